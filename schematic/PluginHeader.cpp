/*
 * Writes an exported module as a stream with a plugin or an application header, reads the leading
 * fields back and tells the two kinds apart. Each writer gathers its fields from the export
 * record, the settings, the engine and the installed preset queries, then hands over to
 * WriteExportedModule for the bitmaps, the module record and the index paths. Nothing in the
 * stream names its fields, so reader and writer agree by order and type alone. The preset queries
 * are shared state and must be installed before an export for the preset fields and path to be
 * filled.
 */
#include "schematic/PluginHeader.h"

#include "code/asm/Wavetables.h"
#include "engine/BitmapStore.h"
#include "engine/CEngineState.h"
#include "engine/CSynth.h"
#include "engine/CSynthStreams.h"
#include "platform/app/CAppSettings.h"
#include "platform/mfc/CArchive.h"
#include "schematic/AppBackground.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicItem.h"

#include <ctime>

PluginHeaderFields ReadPluginHeaderFields(CArchive& ar)
{
    PluginHeaderFields f;
    // Order and field types must match WritePluginHeaderFields: the type picks the extraction
    // operator, so a changed width would shift everything read after it.
    ar >> f.programCount >> f.parameterCount >> f.uniqueId >> f.synth >> f.zoom >> f.constant >>
        f.effectName >> f.vendor >> f.vendorVersion >> f.reserved >> f.day >> f.month >> f.year >>
        f.fileVersion >> f.noWavetableFiles >> f.lastMaxCodeSize >> f.rubyTimeout >>
        f.triggerLimitMode;
    return f;
}

void WritePluginHeaderFields(CArchive& ar, const PluginHeaderFields& f)
{
    ar << f.programCount << f.parameterCount << f.uniqueId << f.synth << f.zoom << f.constant
       << f.effectName << f.vendor << f.vendorVersion << f.reserved << f.day << f.month << f.year
       << f.fileVersion << f.noWavetableFiles << f.lastMaxCodeSize << f.rubyTimeout
       << f.triggerLimitMode;
}

int32_t PackPluginUniqueId(const CString& text, int32_t fallback)
{
    if (text.GetLength() < 4)
        return fallback;
    const std::string& bytes = text.Str();
    uint32_t id = 0;
    // "ABCD" gives 0x41424344. The cast to uint8_t matters for characters from 0x80 up: a signed
    // char would extend its sign and set the bytes already packed above it.
    for (int i = 0; i < 4; ++i)
        id = (id << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    return static_cast<int32_t>(id);
}

std::vector<int32_t> ReadPluginIndexPath(CArchive& ar)
{
    int32_t n = 0;
    ar >> n;
    std::vector<int32_t> path{n};
    if (n <= 0)
        return path;
    // Checked before the resize, so that a corrupt count fails here and not in the allocation; n
    // is widened to 64 bits first, so the product cannot wrap.
    ar.RequireBytes(static_cast<uint64_t>(n) * sizeof(int32_t));
    // One more than n because the count stays at index 0: a stored 2, 5, 3 comes back as {2, 5,
    // 3}.
    path.resize(static_cast<size_t>(n) + 1);
    for (int32_t i = 1; i <= n; ++i)
        ar >> path[static_cast<size_t>(i)];
    return path;
}

void WritePluginIndexPath(CArchive& ar, const std::vector<int32_t>& path)
{
    // An empty path is written as a count of 0 alone. A vector from ReadPluginIndexPath does not
    // fit here as it is: its leading count would be written as an index.
    ar << static_cast<int32_t>(path.size());
    for (int32_t index : path)
        ar << index;
}

namespace
{
// Raises the engine state's export flag for a scope: excluded child modules are then written
// as placeholders, and index paths are built as the export writes the tree.
class ExportFlagScope
{
  public:
    // A null engine, or one without a state, leaves m_pState null and makes the whole scope a
    // no-op.
    explicit ExportFlagScope(CSynth* engine) : m_pState(engine ? engine->GetEngineState() : nullptr)
    {
        if (m_pState)
        {
            // The old value is kept, not assumed false, so that a scope inside another leaves the
            // flag raised when it ends.
            m_previous = m_pState->m_exportInProgress;
            m_pState->m_exportInProgress = true;
        }
    }
    ~ExportFlagScope()
    {
        if (m_pState)
            m_pState->m_exportInProgress = m_previous;
    }
    // A copy would restore the flag a second time, at the end of its own life.
    ExportFlagScope(const ExportFlagScope&) = delete;
    ExportFlagScope& operator=(const ExportFlagScope&) = delete;

  private:
    CEngineState* m_pState;
    bool m_previous = false;
};

PresetManagerQueries& Queries()
{
    static PresetManagerQueries queries;
    return queries;
}

std::vector<int32_t> PathFrom(CInstCustom* module, CInst* target)
{
    std::vector<int32_t> path;
    // A failed search may have left indices behind; clearing them makes "no target" and "no path"
    // look the same, a count of 0.
    if (!target || !CSchematicItem(target).BuildPathTo(CSchematicItem(module), path))
        path.clear();
    return path;
}

// Fields 17 to 21 of the plugin header, 15 to 17 of the application header: the bitmap store
// (unused entries dropped for the save), the module's record written as the export writes it,
// the index path to the preset storage and, for a plugin, to the delay compensation.
void WriteExportedModule(CInstCustom* module, CArchive& ar, CInst* presetStorage,
                         CInst* delayCompensation, bool withDelayPath)
{
    // Without an engine there is no bitmap store, and a zero count takes its place so that the
    // module record still follows where a reader expects it.
    CSynth* engine = module->GetSynth();
    BitmapStore* bitmaps = engine ? &engine->GetBitmapStore() : nullptr;
    if (bitmaps)
    {
        bitmaps->BeginSave();
        bitmaps->SaveBitmaps(ar);
    }
    else
        ar << int32_t{0};

    {
        ExportFlagScope exporting(engine);
        // The loading state is raised only around SaveBin and then put back to what it was, since
        // the caller may already be loading.
        const bool wasLoadingContents = engine && engine->IsLoadingContents();
        if (engine)
            engine->SetLoadingContents(true);
        module->SaveBin(ar);
        if (engine)
            engine->SetLoadingContents(wasLoadingContents);
    }

    // The first scope ended with its block, so the flag is raised again for the paths: their
    // indices must fit the tree as SaveBin wrote it.
    ExportFlagScope exporting(engine);
    WritePluginIndexPath(ar, PathFrom(module, presetStorage));
    if (withDelayPath)
        WritePluginIndexPath(ar, PathFrom(module, delayCompensation));
    if (bitmaps)
        bitmaps->EndSave();
}

void SetDateNowUtc(int16_t* day, int16_t* month, int16_t* year)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // tm_mon counts from 0 and tm_year from 1900, so a December 2024 date arrives as 11 and 124
    // and is stored as 12 and 2024.
    gmtime_r(&now, &utc);
    *day = static_cast<int16_t>(utc.tm_mday);
    *month = static_cast<int16_t>(utc.tm_mon + 1);
    *year = static_cast<int16_t>(utc.tm_year + 1900);
}
} // namespace

void SetPresetManagerQueries(const PresetManagerQueries& queries)
{
    Queries() = queries;
}

const PresetManagerQueries& GetPresetManagerQueries()
{
    return Queries();
}

void CInstCustom::WritePluginHeader(CArchive& ar, const VstExportSettings& record, bool is64)
{
    (void)is64; // code components keep their compiled code for the 64-bit target
    CSynth* engine = GetSynth();
    CAppSettings* settings = GetAppSettings();

    PluginHeaderFields f;
    const PresetManagerQueries& presets = Queries();
    // asComponent stands for the whole set: once it is set, programCount and parameterCount are
    // called unchecked, so they must be installed together.
    CInstPresetManager* manager = presets.asComponent ? FindPresetStorage() : nullptr;
    f.programCount = manager ? static_cast<int16_t>(presets.programCount(manager)) : 0;
    f.parameterCount = manager ? static_cast<int16_t>(presets.parameterCount(manager)) : 0;
    f.uniqueId = record.m_uniqueId;
    f.synth = static_cast<uint8_t>(record.m_type & 0xFF);
    // A module without a parent falls back to its own zoom.
    f.zoom = m_pParent ? m_pParent->m_zoom : m_zoom;
    f.effectName = record.m_name;
    f.vendor = record.m_vendor;
    f.vendorVersion = record.m_version;
    SetDateNowUtc(&f.day, &f.month, &f.year);
    // The flag is the setting inverted: 1 only when settings exist and wavetable files are turned
    // off.
    f.noWavetableFiles = settings && !settings->m_createWavetableFiles ? 1 : 0;
    f.lastMaxCodeSize = GetLastMaxCodeSize();
    f.rubyTimeout = settings ? settings->m_rubyTimeout : 0;
    f.triggerLimitMode =
        engine && engine->GetEngineState() ? engine->GetEngineState()->GetTriggerLimit() : 0;
    WritePluginHeaderFields(ar, f);

    WriteExportedModule(this, ar, manager ? presets.asComponent(manager) : nullptr,
                        FindComponentByType(kDelayCompensationTypeId), true);
}

void WriteApplicationHeader(CInstCustom* module, CArchive& ar, const AppExportSettings& record,
                            bool is64)
{
    (void)is64; // code components keep their compiled code for the 64-bit target
    CSynth* engine = module->GetSynth();
    CAppSettings* settings = GetAppSettings();
    ApplicationHeaderFields f;
    const float zoom = module->m_pParent ? module->m_pParent->m_zoom : module->m_zoom;
    const Gdiplus::RectF gui = module->GetGuiRect();
    f.width = gui.Width * zoom;
    f.height = gui.Height * zoom;
    f.fullScreen = record.m_fullScreen ? 1 : 0;
    // The two menu bits are set when the menu is off, the other two when the option is on. Devices
    // menu on, right-click menu off, default audio on and ESC off give 0 + 2 + 4 + 0 = 6.
    f.options = (record.m_devicesMenu ? 0 : 1) | (record.m_rightClickMenu ? 0 : 2) |
                (record.m_defaultAudio ? 4 : 0) | (record.m_escQuits ? 8 : 0);
    f.zoom = zoom;
    f.name = record.m_name;
    SchematicCounts counts;
    if (module->m_pContents)
        module->m_pContents->CountStatistics(&counts, true, false, false, false);
    f.moduleCount = counts.modules + counts.panelModules;
    f.noWavetableFiles = settings && !settings->m_createWavetableFiles ? 1 : 0;
    f.lastMaxCodeSize = GetLastMaxCodeSize();
    f.rubyTimeout = settings ? settings->m_rubyTimeout : 0;
    SetDateNowUtc(&f.day, &f.month, &f.year);
    f.triggerLimitMode =
        engine && engine->GetEngineState() ? engine->GetEngineState()->GetTriggerLimit() : 0;
    // The colour fields are left out here because they close the stream, after the module;
    // ReadApplicationHeaderFields likewise stops at the trigger-limit mode.
    ar << f.width << f.height << f.fullScreen << f.options << f.zoom << f.constant << f.name
       << f.moduleCount << f.noWavetableFiles << f.lastMaxCodeSize << f.rubyTimeout << f.reserved
       << f.day << f.month << f.year << f.triggerLimitMode;
    const PresetManagerQueries& presets = Queries();
    CInstPresetManager* manager = presets.asComponent ? module->FindPresetStorage() : nullptr;
    // With false, not even an empty delay path is written, so the colour follows the preset path
    // directly.
    WriteExportedModule(module, ar, manager ? presets.asComponent(manager) : nullptr, nullptr,
                        false);
    const uint32_t background = FindAppBackgroundColour(module);
    // The colour is packed as 0xRRGGBB and each cast keeps the low byte: 0x336699 gives 0x33, 0x66
    // and 0x99.
    f.red = static_cast<uint8_t>(background >> 16);
    f.green = static_cast<uint8_t>(background >> 8);
    f.blue = static_cast<uint8_t>(background);
    ar << f.red << f.green << f.blue;
}

ApplicationHeaderFields ReadApplicationHeaderFields(CArchive& ar)
{
    ApplicationHeaderFields f;
    ar >> f.width >> f.height >> f.fullScreen >> f.options >> f.zoom >> f.constant >> f.name >>
        f.moduleCount >> f.noWavetableFiles >> f.lastMaxCodeSize >> f.rubyTimeout >> f.reserved >>
        f.day >> f.month >> f.year >> f.triggerLimitMode;
    return f;
}

bool IsPluginHeader(const PluginHeaderFields& fields)
{
    // Comparing floats exactly works because the constant, 8, has an exact binary form and is
    // stored, not computed.
    return fields.constant == kPluginHeaderConstant &&
           fields.fileVersion == kPluginHeaderFileVersion;
}

bool IsApplicationHeader(const ApplicationHeaderFields& fields)
{
    // There is no version field to test here, so the full-screen byte, written only as 0 or 1,
    // serves as the second check.
    return fields.constant == kPluginHeaderConstant && fields.fullScreen <= 1;
}
