/*
 * Keeps a saved module as a light entry: facts read from its file header first, the module itself
 * only when something needs it. Load reads the version and name, hands the remaining header fields
 * to ReadHeader, and builds the module on a full read; UpdateInfo then fills the facts from the
 * module unless m_bInfoValid says the header gave them. Previews, placing, saving and missing
 * sizes go through EnsureLoaded, which reads m_path again after Unload has dropped the module.
 * Save goes the other way, writing header and module record into memory before the file is
 * replaced.
 */
#include "editor/CModule.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/RunMode.h"
#include "platform/files/PathUtils.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/text/Win1252.h"
#include "schematic/CInstCustom.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace
{
// The component type whose switch gives the module's variant; no class serves it yet, so a
// loaded module keeps the variant its file gave.
constexpr int kVariantComponentTypeId = 526;

// Type ids of files before this version were counted one higher above Mono.
constexpr int16_t kFirstVersionWithCurrentTypeIds = 146;

// A regular file of at most the largest size Load reads; a folder, a pipe or a device is none.
bool IsReadableModuleFile(const CString& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(kestrune::Win1252ToUtf8(path.Str()).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return static_cast<uint64_t>(st.st_size) <= kMaxSavedModuleFileBytes;
}

// The counted list that follows in the archive: the count, checked against the bytes left for
// `bytesEach` bytes per element (a negative count reads as none).
int32_t ReadCount(CArchive& ar, uint64_t bytesEach)
{
    const int32_t count = ar.ReadValue<int32_t>();
    if (count <= 0)
        return 0;
    // The product is formed in 64 bits, so the largest int32 count times 4 can't wrap, and the
    // check comes before the caller reserves memory for the count.
    ar.RequireBytes(static_cast<uint64_t>(count) * bytesEach);
    return count;
}

// Checks the whole length first, then reads in pieces so that a long block needs no buffer of its
// size: 10000 bytes go as 4096, 4096 and 1808.
void Skip(CArchive& ar, uint64_t bytes)
{
    ar.RequireBytes(bytes);
    uint8_t chunk[4096];
    while (bytes > 0)
    {
        const uint64_t n = std::min<uint64_t>(bytes, sizeof chunk);
        ar.ReadExact(chunk, static_cast<size_t>(n));
        bytes -= n;
    }
}
} // namespace

CModule::CModule(const CString& name, const CString& category, CInstCustom* source)
    : m_name(name), m_category(category)
{
    // Without a source the entry starts with no module; one comes later through Load.
    if (!source)
        return;
    // A copy outside every engine and module: the source's engine takes no part in it.
    CInst* copy = source->Clone(nullptr);
    m_pModule = static_cast<CInstCustom*>(copy);
    m_pModule->m_x = 0;
    m_pModule->m_y = 0;
    m_pModule->ResolveAllWireless();
    m_pModule->ReLinkStreamInputs();
}

CModule::~CModule()
{
    delete m_pModule;
    delete m_pPreview;
}

void CModule::AddTag(const CString& tag)
{
    if (std::find(m_tags.begin(), m_tags.end(), tag) == m_tags.end())
        m_tags.push_back(tag);
}

// Load gets the version in a local that is dropped here; only the module counts. With an empty
// m_path Load answers false, so an entry that has neither module nor path stays without one.
bool CModule::EnsureLoaded()
{
    if (m_pModule)
        return true;
    int16_t version = 0;
    Load(m_path, false, version);
    return m_pModule != nullptr;
}

CInst* CModule::CreateInstance(CInstCustom* parent, int x, int y, float zoom)
{
    if (!EnsureLoaded() || !parent)
        return nullptr;
    CInst* copy = m_pModule->Clone(parent);
    if (!copy)
        return nullptr;
    // Adding 0.5 before the cut rounds to the nearest grid unit: x = 100 at zoom 1.5 gives 66.67,
    // then 67. The zoom must not be 0.
    copy->m_x = static_cast<uint16_t>(static_cast<int>(static_cast<float>(x) / zoom + 0.5f));
    copy->m_y = static_cast<uint16_t>(static_cast<int>(static_cast<float>(y) / zoom + 0.5f));
    static_cast<CInstCustom*>(copy)->ResolveAllWireless();
    return copy;
}

ToolboxEntry CModule::MakeToolboxEntry()
{
    ToolboxEntry entry;
    entry.savedModuleName = m_name;
    // The callback holds this entry's plain pointer, so the entry must outlive every ToolboxEntry
    // made from it.
    entry.createSavedModule = [this](CInstCustom* parent, Gdiplus::PointF point, float zoom)
    { return CreateInstance(parent, static_cast<int>(point.X), static_cast<int>(point.Y), zoom); };
    return entry;
}

// The preview and the header facts stay. Getting the module back needs m_path, so an entry built
// from a source and never saved loses its module for good unless m_bKeepLoaded is set.
void CModule::Unload()
{
    if (m_bKeepLoaded)
        return;
    delete m_pModule;
    m_pModule = nullptr;
}

void CModule::DrawPreview(Gdiplus::Graphics* graphics, Gdiplus::RectF rect)
{
    EnsurePreview(Gdiplus::SizeF(rect.Width, rect.Height));
    // The picture has a margin of 5 pixels on each side, so it starts that much before the
    // rectangle: for (20, 30) it is drawn at (15, 25).
    if (m_pPreview)
        graphics->DrawImage(m_pPreview, rect.X - 5.0f, rect.Y - 5.0f);
}

bool CModule::EnsurePreview(Gdiplus::SizeF size)
{
    // The 10 is the two 5-pixel margins: a width of 40.4 gives 40 + 10 = 50 pixels.
    const int width = static_cast<int>(size.Width + 0.5f) + 10;
    const int height = static_cast<int>(size.Height + 0.5f) + 10;
    bool drawn = false;
    if (m_pPreview)
    {
        if (static_cast<int>(m_pPreview->GetWidth()) == width &&
            static_cast<int>(m_pPreview->GetHeight()) == height)
            return false;
        delete m_pPreview;
        m_pPreview = nullptr;
        // Dropping a picture of another size counts as a change, so the answer is true even when
        // the module then fails to load and no picture replaces it.
        drawn = true;
    }
    if (!EnsureLoaded())
        return drawn;
    UpdateInfo(false);
    m_pPreview = new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics g(m_pPreview);
    DrawingQualityScope quality;
    quality.BeginSmooth(&g, false);
    // The caption switch lives outside this entry, so its earlier value is put back after drawing.
    const bool caption = IsModuleCaptionOn();
    SetModuleCaptionOn(false);
    m_pModule->DrawPreview(&g, Gdiplus::RectF(5.0f, 5.0f, size.Width, size.Height));
    SetModuleCaptionOn(caption);
    quality.End();
    return true;
}

// Takes the facts from the module, loading it if needed; `force` does so even when they are marked
// valid, for a module that has changed. Connector types are listed inputs first, then outputs. If
// no module loads, the old facts stay and remain marked as they were.
void CModule::UpdateInfo(bool force)
{
    if (!force && m_bInfoValid)
        return;
    if (!EnsureLoaded())
        return;
    m_ioTypes.clear();
    for (int i = 0; i < m_pModule->GetInputCount(); ++i)
        m_ioTypes.push_back(m_pModule->m_inputs[static_cast<size_t>(i)]->GetType());
    for (int i = 0; i < m_pModule->GetOutputCount(); ++i)
        m_ioTypes.push_back(m_pModule->m_outputs[static_cast<size_t>(i)]->GetType());
    m_bHighLevel = m_pModule->IsHighLevel() ? 1 : 0;
    m_helpText = m_pModule->GetHelpText();
    m_bHasGui = m_pModule->HasModuleGui() ? 1 : 0;
    // A negative width means not yet known; a size from the file is kept, even with `force`.
    if (m_width < 0.0f)
    {
        const Gdiplus::RectF r = m_pModule->GetRect(1.0f);
        m_width = r.Width;
        m_height = r.Height;
    }
    m_bInfoValid = 1;
}

float CModule::GetScaledWidth(float scale)
{
    // A header from 91 to 122 marks the facts valid but gives no size, so UpdateInfo may have left
    // the width at -1; it is measured here at zoom 1.
    if (m_width < 0.0f && EnsureLoaded())
    {
        const Gdiplus::RectF r = m_pModule->GetRect(1.0f);
        m_width = r.Width;
        m_height = r.Height;
    }
    return m_width * scale;
}

float CModule::GetScaledHeight(float scale)
{
    // Called for its side effect: it fills m_height together with m_width.
    GetScaledWidth(1.0f);
    return m_height * scale;
}

bool CModule::HasConnectorType(int typeId)
{
    UpdateInfo(false);
    return std::find(m_ioTypes.begin(), m_ioTypes.end(), typeId) != m_ioTypes.end();
}

// Reads fields in file order, each behind the version that introduced it. A field must be consumed
// even when its value isn't wanted, or everything after it, the module record included, is read
// from the wrong place.
void CModule::ReadHeader(CArchive& ar, int16_t version, bool tagListsWereEmpty)
{
    if (version >= 9)
        Skip(ar, static_cast<uint64_t>(ReadCount(ar, 1)));
    if (version >= 77)
    {
        const int32_t count = ReadCount(ar, 4);
        m_ioTypes.clear();
        m_ioTypes.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t id = ar.ReadValue<int32_t>();
            // In a version 145 file id 7 becomes 6, while 5 and below stay.
            if (version < kFirstVersionWithCurrentTypeIds && id > 5)
                --id;
            m_ioTypes.push_back(id);
        }
        m_bHighLevel = ar.ReadValue<uint8_t>() != 0 ? 1 : 0;
        if (version <= 155)
            Skip(ar, 2);
        ar >> m_helpText;
    }
    if (version >= 91)
    {
        ar >> m_category;
        // Files before 91 leave the flag alone, so the UpdateInfo at the end of Load fetches the
        // module to learn the facts.
        m_bInfoValid = 1;
    }
    if (version >= 100 && version <= 114)
        m_variant = ar.ReadValue<uint8_t>() != 0 ? 1 : 0;
    else if (version >= 115)
        m_variant = ar.ReadValue<int16_t>();
    if (version >= 122)
        m_bHasGui = ar.ReadValue<uint8_t>() != 0 ? 1 : 0;
    if (version >= 123)
        ar >> m_width >> m_height;
    // Earlier files have no tag list, so their category serves as a file tag when m_tags is empty;
    // the search keeps an equal one from being added twice.
    if (version >= 130)
    {
        // Each tag is at least its one-byte length.
        const int32_t count = ReadCount(ar, 1);
        for (int32_t i = 0; i < count; ++i)
        {
            CString tag;
            ar >> tag;
            // The flag was taken before reading began. Testing m_fileTags here instead would keep
            // just the first of three tags, as the list is no longer empty after it; the flag also
            // stops a later full load from repeating the tags.
            if (tagListsWereEmpty)
                m_fileTags.push_back(tag);
        }
    }
    else if (m_tags.empty() && !m_category.IsEmpty() &&
             std::find(m_fileTags.begin(), m_fileTags.end(), m_category) == m_fileTags.end())
        m_fileTags.push_back(m_category);
    // Runs after the tag fallback, so an early file's tag keeps the category as it was before this
    // change. "My Preset" is found at index 3 and becomes "Preset"; a name without that word gives
    // "Other".
    const int mode = GetRunMode();
    if ((mode == 3 || mode == 4) && m_category == "VST")
        m_category = m_name.Find("Preset") >= 0 ? "Preset" : "Other";
}

bool CModule::Load(const CString& path, bool headerOnly, int16_t& version)
{
    // The old module goes before any check, so even a failed Load leaves none, and pointers to it
    // are invalid after the call.
    delete m_pModule;
    m_pModule = nullptr;
    if (path.IsEmpty() || m_bBadFile || !IsReadableModuleFile(path))
        return false;
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return false;
    const bool tagListsWereEmpty = m_tags.empty() && m_fileTags.empty();
    CInstCustom* module = nullptr;
    try
    {
        CArchive ar(&file, CArchive::load);
        ar >> version;
        ar >> m_name;
        if (m_name.IsEmpty())
            m_name = "Unnamed Module";
        if (version > kSchematicFileVersion)
        {
            file.Close();
            // Remembered so that later calls stop before opening the file; a read that throws
            // doesn't set it and is tried again.
            m_bBadFile = 1;
            return false;
        }
        ReadHeader(ar, version, tagListsWereEmpty);
        // Before version 9 the header is just the version and name, so the module is read even for
        // a header-only call.
        if (!headerOnly || version < 9)
        {
            module = new CInstCustom(0, nullptr, nullptr, 0, 0);
            ar.ReadValue<int16_t>(); // the type id the record starts with
            module->LoadBin(ar, version);
        }
    }
    catch (const CArchiveException&)
    {
        // A file cut short or a record that does not read: nothing is loaded.
        delete module;
        return false;
    }
    catch (const std::exception&)
    {
        delete module;
        return false;
    }
    file.Close();
    // Must be set before UpdateInfo, which may call Load again with m_path to get the module of an
    // early file. That inner call has a module by the time it reaches UpdateInfo, so the nesting
    // ends there.
    m_path = path;
    m_pModule = module;
    if (m_pModule)
        AfterModuleLoaded();
    UpdateInfo(false);
    return true;
}

void CModule::AfterModuleLoaded()
{
    m_pModule->ReLinkStreamInputs();
    m_pModule->ResolveAllWireless();
    m_pModule->ReLinkStreamInputs();
}

bool CModule::Save(const CString& path)
{
    if (path.IsEmpty() || !EnsureLoaded())
        return false;
    // Fills in facts an early file's header lacked, since they are written below. The order and
    // widths of the fields must match what ReadHeader expects at kSchematicFileVersion.
    UpdateInfo(false);
    const bool written = WriteArchiveFileReplacing(path,
                                                   [&](CArchive& ar)
                                                   {
                                                       ar << kSchematicFileVersion << m_name
                                                          << int32_t{0};
                                                       ar << static_cast<int32_t>(m_ioTypes.size());
                                                       for (int id : m_ioTypes)
                                                           ar << static_cast<int32_t>(id);
                                                       ar << m_bHighLevel << m_helpText
                                                          << m_category << m_variant << m_bHasGui;
                                                       ar << m_width << m_height;
                                                       ar << static_cast<int32_t>(m_tags.size());
                                                       for (const CString& tag : m_tags)
                                                           ar << tag;
                                                       m_pModule->SaveBin(ar);
                                                   });
    if (!written)
        return false;
    m_path = path;
    return true;
}

bool WriteArchiveFileReplacing(const CString& path, const std::function<void(CArchive&)>& write)
{
    CMemFile stream;
    {
        CArchive ar(&stream, CArchive::store);
        write(ar);
        // Closed before the bytes are taken, so that everything buffered has reached the stream.
        // Since `write` fills memory only, an exception from it leaves the disk untouched.
        ar.Close();
    }
    const CString folder = GetFolderOfPath(path);
    // A bare file name has no folder to make.
    if (!folder.IsEmpty())
        CreateFolderPath(folder);
    const std::vector<uint8_t>& bytes = stream.Data();
    return ReplaceFileContents(kestrune::Win1252ToUtf8(path.Str()), bytes.data(), bytes.size());
}
