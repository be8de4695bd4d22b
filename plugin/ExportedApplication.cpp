#include "plugin/ExportedApplication.h"

#include "components/stream/CInstOptionSelector.h"
#include "engine/CEngineState.h"
#include "engine/CSynth.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/SystemAudioLayer.h"
#include "platform/mfc/CArchive.h"
#include "platform/midi/ProcessMidiSystem.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/IconFile.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/PluginHeader.h"

#include <optional>

namespace
{
// The first entry that is neither a schematic nor a library and decodes as an icon file. The
// reader has checked every entry's place against the file's length.
std::vector<kestrune::WindowIcon> ReadEmbeddedIcon(const CString& path,
                                                   const std::vector<EmbeddedFileEntry>& entries)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return {};
    for (const EmbeddedFileEntry& entry : entries)
    {
        const CString ending = entry.name.Right(4);
        if (ending == ".kts" || ending == ".dll")
            continue;
        std::vector<uint8_t> bytes(static_cast<size_t>(entry.size));
        file.Seek(entry.offset, CFile::begin);
        if (file.Read(bytes.data(), uint32_t(entry.size)) != uint32_t(entry.size))
            continue;
        std::vector<kestrune::WindowIcon> pictures = DecodeIconPictures(bytes);
        if (!pictures.empty())
            return pictures;
    }
    return {};
}
} // namespace

bool LoadExportedApplication(const CString& path, ExportedApplicationInfo* info, CString* error)
{
    // An application plays through this system's audio devices (the plugin plays through its
    // host and installs none). A layer installed before, a test's double, stays.
    if (!GetAudioDriverLayer())
        InstallSystemAudioLayer();
    EmbeddedFileArchiveReader reader(path);
    auto files = reader.TakeMemoryFiles();
    if (files.empty())
    {
        *error = path + " carries no schematic";
        return false;
    }
    const EmbeddedDllMap dlls = reader.TakeDllMap();
    info->icon = ReadEmbeddedIcon(path, reader.GetEntries());
    // The engine lives as long as the process: the application runs until it is ended.
    InstallProcessMidiSystem();
    auto* engine = new CSynth();
    CInstCustom* module = nullptr;
    // A file's load, as the plugin's: components that read their inputs once loading has
    // ended queue for it, and the draw order of panels and receivers is not moved behind what
    // is in place as a paste would. It ends after the queued components have relinked.
    std::optional<ModuleLoadScope> loading(std::in_place, engine);
    try
    {
        LoadFailureDescribedScope described;
        ReadSchematicStream(files.front().get(),
                            [&](CArchive& ar)
                            {
                                const ApplicationHeaderFields f = ReadApplicationHeaderFields(ar);
                                info->name = f.name;
                                info->moduleCount = f.moduleCount;
                                info->width = f.width;
                                info->height = f.height;
                                info->fullScreen = f.fullScreen;
                                info->options = f.options;
                                engine->GetRootModule()->m_zoom = f.zoom;
                                engine->SetNoStreamRebuild(true);
                                CEngineState* state = engine->GetEngineState();
                                state->SetEmbeddedDlls(dlls);
                                state->SetTriggerLimit(f.triggerLimitMode);
                                module = ReadExportedModule(ar, engine);
                                ReadPluginIndexPath(ar);
                                uint8_t colour[3];
                                ar >> colour[0] >> colour[1] >> colour[2];
                                info->backgroundColour = uint32_t(colour[0]) << 16 |
                                                         uint32_t(colour[1]) << 8 | colour[2];
                            });
    }
    catch (const CArchiveException& e)
    {
        *error = DescribeLoadFailure(path, e);
        return false;
    }
    if (!module)
    {
        *error = path + ": no module";
        return false;
    }
    engine->ResolveWirelessPaths();
    engine->RelinkQueuedComponents();
    loading.reset();
    engine->SetLoaded(true);
    engine->SetNoStreamRebuild(false);
    engine->RebuildStreams(true);
    engine->NotifyAfterLoad();
    info->engine = engine;
    info->module = module;
    info->componentCount = module->m_pContents ? int(module->m_pContents->m_components.size()) : 0;
    return true;
}

void StartDefaultAudio(CSynth* engine)
{
    if (!engine || GetAudioState() != kAudioStateNone)
        return;
    for (IAudioDeviceSelector* selector :
         {static_cast<IAudioDeviceSelector*>(engine->GetAsioOutSelector()),
          static_cast<IAudioDeviceSelector*>(engine->GetDirectSoundOutSelector())})
    {
        auto* component = dynamic_cast<CInstOptionSelector*>(selector);
        if (!component || selector->GetSelectedIndex() >= 0)
            continue;
        component->SetSelection(0, true);
        return;
    }
}
