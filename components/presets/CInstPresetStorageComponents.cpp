// The preset storage components (see CInstPresetStorageComponents.h).
#include "components/presets/CInstPresetStorageComponents.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/files/PathUtils.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/CStringArray.h"
#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
constexpr size_t kProgramHeader = 60;
constexpr size_t kBankHeader = 160;
constexpr int32_t kProgramExtra = 52;
constexpr int32_t kBankExtra = 152;
constexpr size_t kProgramNameField = 28;
constexpr size_t kProgramNameLength = 27;

void PutBig(std::vector<uint8_t>& out, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<uint8_t>(u >> shift));
}

int32_t GetBig(const uint8_t* p)
{
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

void PutText(std::vector<uint8_t>& out, const char* text, size_t n)
{
    out.insert(out.end(), text, text + n);
}

PresetNameList SplitNames(const CString& text)
{
    CStringList parts;
    SplitString(text, parts, ",", false, true);
    return PresetNameList(parts.begin(), parts.end());
}

CString JoinNames(const PresetNameList& names)
{
    CString joined;
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (i)
            joined += "\r\n";
        joined += names[i];
    }
    return joined;
}
} // namespace

CString PadPluginUniqueId(const CString& id)
{
    CString padded = id;
    while (padded.GetLength() < 4)
        padded += " ";
    return padded;
}

// ---- shared ----

CString CInstPresetStorageComponent::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_result : CString();
}

int CInstPresetStorageComponent::PullInt(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetInt(NewStamp()) : 0;
}

bool CInstPresetStorageComponent::PullBoolean(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in && in->R2L_GetBoolean(NewStamp());
}

CString CInstPresetStorageComponent::PullString(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetString(NewStamp()) : CString();
}

bool CInstPresetStorageComponent::IsLinked(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in && in->GetLinkCount() > 0;
}

int CInstPresetStorageComponent::FirstItemProgram()
{
    PresetItemList items;
    CollectPresetItems(items);
    return items.empty() ? 0 : items[0]->GetCurrentProgram();
}

void CInstPresetStorageComponent::ShowProgram(int program)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_SetCurrentProg(program, true);
    if (CSynth* engine = GetSynth())
    {
        EngineLock lock;
        engine->SetNoStreamRebuild(false);
    }
}

#define KESTRUNE_PRESET_NAME(Class, Id)                                                            \
    CString Class::GetName()                                                                       \
    {                                                                                              \
        return LoadResourceString(Id);                                                             \
    }                                                                                              \
    CString Class::GetHelp()                                                                       \
    {                                                                                              \
        return LoadResourceString(Id);                                                             \
    }
KESTRUNE_PRESET_NAME(CInstPresetShowOrder, 35286)
KESTRUNE_PRESET_NAME(CInstPresetToPlainText, 35273)
KESTRUNE_PRESET_NAME(CInstPresetFromPlainText, 35256)
KESTRUNE_PRESET_NAME(CInstPresetLoad, 35300)
KESTRUNE_PRESET_NAME(CInstPresetSave, 35325)
#undef KESTRUNE_PRESET_NAME

int CInstPresetShowOrder::R2L_GetInt(uint32_t, int)
{
    return 0;
}
int CInstPresetToPlainText::R2L_GetInt(uint32_t, int)
{
    return 0;
}
int CInstPresetFromPlainText::R2L_GetInt(uint32_t, int)
{
    return 0;
}
int CInstPresetSave::R2L_GetInt(uint32_t, int)
{
    return 0;
}
int CInstPresetLoad::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 4 ? m_versionRead : 0;
}

// ---- show order ----

void CInstPresetShowOrder::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 1 || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    m_result.Empty();
    PresetItemList items;
    if (PullBoolean(0))
        CollectItemsByParameterOrder(items);
    else
        CollectItemsByOrder(items);
    for (CInstPresetBase* item : items)
    {
        if (!m_result.IsEmpty())
            m_result += "\r\n";
        m_result += item->GetPresetName();
    }
    TriggerOutput(1, stamp);
}

// ---- table out and in ----

void CInstPresetToPlainText::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 2 || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    PresetNameList names = SplitNames(PullString(0));
    m_result.Empty();
    WritePresetTable(m_result, names, PullBoolean(1));
    TriggerOutput(1, stamp);
    TriggerOutput(2, stamp);
}

void CInstPresetFromPlainText::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 3 || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    const CString table = PullString(0);
    const bool currentOnly = PullBoolean(2);
    const int flags = PullInt(1);
    CSynth* engine = GetSynth();
    if (engine)
        engine->BeginPresetChange(true, (flags & 1) == 0, (flags & 2) == 0);
    bool ok = false;
    {
        EngineLock lock;
        m_result.Empty();
        PresetNameList names;
        ok = ReadPresetTable(table, names, currentOnly);
        if (ok)
            m_result = JoinNames(names);
    }
    if (!engine)
        return;
    ShowProgram(FirstItemProgram());
    TriggerOutput(1, NewStamp());
    TriggerOutput(ok ? 2 : 3, NewStamp());
    engine->EndPresetChange(true, true, (flags & 4) == 0);
}

// ---- files ----

void CInstPresetLoad::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 6 || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    const CString path = PullString(0);
    const bool programFile = PullBoolean(2);
    const CString id = PadPluginUniqueId(PullString(3));
    const int32_t low = std::max(PullInt(4), 0);
    const int32_t high =
        IsLinked(5) ? std::max(low, PullInt(5)) : std::numeric_limits<int32_t>::max();
    const int flags = PullInt(1);
    CSynth* engine = GetSynth();
    if (engine)
        engine->BeginPresetChange(true, (flags & 1) == 0, (flags & 2) == 0);
    int program = -1;
    bool ok = false;
    {
        EngineLock lock;
        m_result.Empty();
        CFile file;
        if (file.Open(path, CFile::modeRead | CFile::typeBinary))
        {
            try
            {
                CArchive ar(&file, CArchive::load);
                std::vector<uint8_t> header(programFile ? kProgramHeader : kBankHeader);
                ar.ReadExact(header.data(), header.size());
                const int32_t version = GetBig(&header[20]);
                int32_t versionRead = version;
                bool accepted = std::memcmp(&header[0], "CcnK", 4) == 0 &&
                                std::memcmp(&header[8], programFile ? "FPCh" : "FBCh", 4) == 0 &&
                                GetBig(&header[12]) == 1 &&
                                std::memcmp(&header[16], id.GetString(), 4) == 0 &&
                                version >= low && version <= high;
                int32_t tagged = 0;
                if (accepted && ReadChunkVersionTag(ar, tagged))
                {
                    accepted = tagged >= low && tagged <= high;
                    versionRead = tagged;
                }
                PresetNameList names;
                const int selected = accepted ? ReadPresetChunk(ar, names, programFile) : -1;
                if (selected >= 0)
                {
                    m_result = JoinNames(names);
                    program = programFile ? -1 : selected;
                    m_versionRead = versionRead;
                    ok = true;
                }
            }
            catch (const CArchiveException&)
            {
                program = -1;
                ok = false;
            }
            catch (const CFileException&)
            {
                program = -1;
                ok = false;
            }
        }
    }
    if (program < 0)
        program = FirstItemProgram();
    if (!engine)
        return;
    ShowProgram(program);
    TriggerOutput(1, NewStamp());
    if (ok)
    {
        TriggerOutput(4, NewStamp());
        TriggerOutput(2, NewStamp());
    }
    else
        TriggerOutput(3, NewStamp());
    engine->EndPresetChange(true, true, (flags & 4) == 0);
}

// A failed save leaves the file that was there: the new file is written beside it and takes
// its place only once it is whole.
void CInstPresetSave::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 5 || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    const CString path = PullString(0);
    PresetNameList names = SplitNames(PullString(1));
    const bool programFile = PullBoolean(2);
    const CString id = PadPluginUniqueId(PullString(3));
    const int32_t version = std::max(PullInt(4), 0);
    const CString folder = GetFolderOfPath(path);
    if (!folder.IsEmpty())
        CreateFolderPath(folder);

    CMemFile chunk(1024);
    int programs = 0;
    {
        CArchive ar(&chunk, CArchive::store);
        WriteChunkVersionTag(ar, version);
        programs = WritePresetChunk(ar, names, programFile, false);
        ar.Close();
    }
    const auto length = static_cast<int32_t>(chunk.GetLength());
    std::vector<uint8_t> out;
    PutText(out, "CcnK", 4);
    PutBig(out, length + (programFile ? kProgramExtra : kBankExtra));
    PutText(out, programFile ? "FPCh" : "FBCh", 4);
    PutBig(out, 1);
    PutText(out, id.GetString(), 4);
    PutBig(out, version);
    PutBig(out, programFile ? 1 : programs);
    if (programFile)
    {
        char name[kProgramNameField] = {};
        if (!names.empty())
            std::strncpy(name, names[0].GetString(), kProgramNameLength);
        PutText(out, name, sizeof name);
    }
    else
        out.insert(out.end(), 128, 0);
    PutBig(out, length);
    out.insert(out.end(), chunk.Data().begin(), chunk.Data().end());

    const CString temporary = path + ".part";
    bool ok = false;
    if (std::FILE* f = std::fopen(temporary.GetString(), "wb"))
    {
        ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        ok = std::fclose(f) == 0 && ok;
        ok = ok && std::rename(temporary.GetString(), path.GetString()) == 0;
        if (!ok)
            std::remove(temporary.GetString());
    }
    TriggerOutput(ok ? 1 : 2, stamp);
}
