// Collecting preset items, the preset chunk and the plain-text preset table (see
// CInstPresetStorage.h).
#include "components/presets/CInstPresetStorage.h"

#include "components/presets/PresetText.h"
#include "engine/CInstOutput.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/text/StringUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace
{
constexpr char kTag[3] = {'/', 'C', '/'};
constexpr char kProgramMagic[4] = {'K', 't', 'C', 'c'};
constexpr char kBankMagic[4] = {'K', 't', 'C', 'a'};
constexpr int32_t kChunkVersion = 2;

std::atomic<int32_t> g_vendorVersion{0};

void Refuse()
{
    throw CArchiveException(CArchiveException::badSchema);
}
} // namespace

void WriteChunkVersionTag(CArchive& ar, int32_t version)
{
    ar.Write(kTag, sizeof kTag);
    ar << version;
}

bool ReadChunkVersionTag(CArchive& ar, int32_t& version)
{
    CFile* file = ar.GetFile();
    const uint64_t position = file->GetPosition();
    char bytes[3] = {};
    if (ar.Read(bytes, 3) < 3 || std::memcmp(bytes, kTag, 3) != 0)
    {
        file->Seek(static_cast<int64_t>(position), CFile::begin);
        return false;
    }
    ar >> version;
    return true;
}

void SetPluginVendorVersion(int32_t version)
{
    g_vendorVersion.store(version);
}

int32_t GetOwnChunkVersion()
{
    return GetRunMode() == kRunModePlugin ? std::max(g_vendorVersion.load(), 0) : 0;
}

CString DefaultChunkProgramName(int index)
{
    return FormatString("Program %d", index);
}

void CInstPresetStorage::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void CInstPresetStorage::CollectPresetItems(PresetItemList& items)
{
    items.clear();
    CInstList found;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_GetPresetInsts(&found);
    for (CInst* c : found)
        if (auto* item = dynamic_cast<CInstPresetBase*>(c))
            if (std::ranges::find(items, item) == items.end())
                items.push_back(item);
}

void CInstPresetStorage::CollectItemsByParameterOrder(PresetItemList& items)
{
    CollectPresetItems(items);
    std::vector<std::pair<CInstPresetBase*, bool>> keyed;
    for (CInstPresetBase* item : items)
        keyed.emplace_back(item, item->IsAutomatable());
    std::ranges::stable_sort(keyed,
                             [](const auto& a, const auto& b)
                             {
                                 if (a.second == b.second)
                                     return a.first->GetOrder() < b.first->GetOrder();
                                 return a.second;
                             });
    for (size_t i = 0; i < keyed.size(); ++i)
        items[i] = keyed[i].first;
}

void CInstPresetStorage::CollectItemsByOrder(PresetItemList& items)
{
    CollectPresetItems(items);
    std::ranges::stable_sort(items, [](CInstPresetBase* a, CInstPresetBase* b)
                             { return a->GetOrder() < b->GetOrder(); });
}

void CInstPresetStorage::FitNames(PresetNameList& names, bool currentOnly, int programs,
                                  int current)
{
    if (currentOnly)
    {
        CString name = "Program";
        if (names.size() == 1)
            name = names[0];
        else if (current >= 0 && current < static_cast<int>(names.size()))
            name = names[static_cast<size_t>(current)];
        names.assign(1, name);
        return;
    }
    for (int i = static_cast<int>(names.size()); i < programs; ++i)
        names.push_back(DefaultChunkProgramName(i));
    names.resize(static_cast<size_t>(std::max(programs, 0)));
}

int CInstPresetStorage::WritePresetChunk(CArchive& ar, PresetNameList& names, bool currentOnly,
                                         bool liveCurrent)
{
    PresetItemList items;
    CollectItemsByOrder(items);
    const int p0 = items.empty() ? 0 : items[0]->GetNumPrograms();
    const int c0 = items.empty() ? 0 : items[0]->GetCurrentProgram();
    ar.Write(currentOnly ? kProgramMagic : kBankMagic, 4);
    ar << kChunkVersion << static_cast<int32_t>(currentOnly ? 1 : p0) << static_cast<int32_t>(c0);
    FitNames(names, currentOnly, p0, c0);
    for (const CString& name : names)
        ar << name;
    ar << static_cast<int32_t>(items.size());
    for (CInstPresetBase* item : items)
    {
        ar << static_cast<int32_t>(item->GetPresetType());
        item->SaveChunkData(ar, currentOnly, liveCurrent);
    }
    return p0;
}

namespace
{
// One pass over a preset chunk from its magic: the check (apply clear) reads and checks every
// field and stores nothing, the second pass stores what the first one accepted. Returns the
// program to select; throws CArchiveException on a refusal or a short read.
int ReadChunkPass(CArchive& ar, const PresetItemList& items, bool currentOnly, bool apply,
                  PresetNameList& names)
{
    const int p0 = items.empty() ? 0 : items[0]->GetNumPrograms();
    int result = items.empty() ? 0 : items[0]->GetCurrentProgram();
    char magic[4] = {};
    ar.ReadExact(magic, 4);
    if (std::memcmp(magic, currentOnly ? kProgramMagic : kBankMagic, 4) != 0)
        Refuse();
    const int32_t version = ar.ReadValue<int32_t>();
    const int32_t programs = ar.ReadValue<int32_t>();
    if (version == 2)
    {
        // A negative index would read as the refusal itself; a bank's index names one of its
        // programs.
        ar >> result;
        if (result < 0 || (!currentOnly && result >= p0))
            Refuse();
    }
    else if (version != 1)
        Refuse();
    if (currentOnly ? programs != 1 : (programs < 1 || programs > p0))
        Refuse();
    PresetNameList read(static_cast<size_t>(programs));
    for (CString& name : read)
        ar >> name;
    int32_t n = ar.ReadValue<int32_t>();
    if (n < 0)
        Refuse();
    for (CInstPresetBase* item : items)
    {
        if (n < 1)
        {
            if (apply)
                item->ResetToDefault(currentOnly);
            continue;
        }
        if (ar.ReadValue<int32_t>() != item->GetPresetType())
            Refuse();
        item->LoadChunkData(ar, currentOnly, version, apply);
        --n;
    }
    if (apply)
        names.insert(names.end(), read.begin(), read.end());
    return result;
}
} // namespace

int CInstPresetStorage::ReadPresetChunk(CArchive& ar, PresetNameList& names, bool currentOnly)
{
    PresetItemList items;
    CollectItemsByOrder(items);
    CFile* file = ar.GetFile();
    const uint64_t start = file->GetPosition();
    try
    {
        // The whole chunk is checked before any item takes a value from it.
        ReadChunkPass(ar, items, currentOnly, false, names);
        file->Seek(static_cast<int64_t>(start), CFile::begin);
        return ReadChunkPass(ar, items, currentOnly, true, names);
    }
    catch (const CArchiveException&)
    {
        return -1;
    }
}

int CInstPresetStorage::WritePresetTable(CString& text, PresetNameList& names, bool currentOnly)
{
    PresetItemList items;
    CollectItemsByOrder(items);
    const int p0 = items.empty() ? 0 : items[0]->GetNumPrograms();
    const int c0 = items.empty() ? 0 : items[0]->GetCurrentProgram();
    const int programs = currentOnly ? 1 : p0;
    FitNames(names, currentOnly, p0, c0);
    text = FormatString(
        "Preset Table Format\r\nNumber of programs = %d\r\nNumber of parameters = %d\r\n", programs,
        static_cast<int>(items.size()));
    if (p0 < 1 || items.empty())
        return programs;
    text += "\r\nParameter\tType";
    for (const CString& name : names)
    {
        text += "\t";
        AppendTextString(text, name);
    }
    text += "\r\n";
    for (CInstPresetBase* item : items)
    {
        AppendTextString(text, item->GetPresetName());
        text += "\t";
        text += item->GetTypeName();
        text += "\t";
        item->SaveText(text, currentOnly);
        text += "\r\n";
    }
    return programs;
}

namespace
{
bool ReadCountLine(CString& text, const char* word)
{
    SkipBlanks(text);
    if (!ConsumeWordNoCase(text, word))
        return false;
    SkipBlanks(text);
    if (!ConsumePrefix(text, "="))
        return false;
    SkipBlanks(text);
    int count = 0;
    ReadTextInt(text, count, 0);
    return count > 0;
}
} // namespace

bool CInstPresetStorage::ReadPresetTable(CString text, PresetNameList& names, bool currentOnly)
{
    try
    {
        SkipBlanks(text);
        const bool ordering = ConsumeWordNoCase(text, "Preset Table Format with Ordering");
        if (!ordering && !ConsumeWordNoCase(text, "Preset Table Format"))
            return false;
        if (!ReadCountLine(text, "Number of programs") ||
            !ReadCountLine(text, "Number of parameters"))
            return false;
        SkipBlanks(text);
        if (!ConsumeWordNoCase(text, "Parameter"))
            return false;
        SkipBlanks(text);
        if (!ConsumeWordNoCase(text, "Type"))
            return false;
        if (ordering)
        {
            SkipBlanks(text);
            if (!ConsumeWordNoCase(text, "Order"))
                return false;
        }
        PresetItemList items;
        CollectItemsByOrder(items);
        if (items.empty())
            return false;
        const int p0 = items[0]->GetNumPrograms();
        for (int i = 0; i < p0; ++i)
        {
            CString name;
            ReadTextField(text, name, CString());
            if (!name.IsEmpty())
                names.push_back(name);
        }
        ReadTextLine(text);
        for (CInstPresetBase* item : items)
        {
            SkipBlanks(text);
            CString ignored, type;
            ReadTextField(text, ignored, CString());
            ReadTextField(text, type, CString());
            if (ordering)
            {
                int order = 0;
                ReadTextInt(text, order, 0);
            }
            if (StartsWithNoCase(type, "Float Array ("))
                text = type.Mid(12) + text;
            item->LoadText(text, currentOnly, true);
        }
        return true;
    }
    catch (const CArchiveException&)
    {
        return false;
    }
}
