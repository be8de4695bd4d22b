#include "plugin/PluginEntry.h"

#include "components/devices/SyncEventQueue.h"
#include "engine/CInstTicker.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/RunMode.h"
#include "platform/input/SdlInput.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/PluginExport.h"
#include "plugin/SchematicDocument.h"
#include "plugin/VstSynth.h"
#include "schematic/CModuleContents.h"

#include <dlfcn.h>

#include <new>

namespace
{
constexpr char kCorruptedText[] = "File corrupted!";
constexpr char kUnreadableText[] = "The plugin's schematic is damaged and cannot be loaded";
constexpr char kNoSchematicText[] = "The plugin file holds no schematic";

// A plugin file that could not be read is read again by the next entry call.
void ForgetEmbeddedFiles()
{
    PluginStartState& state = GetPluginStartState();
    state.embeddedSchematic.reset();
    state.embeddedFilesLoaded = false;
}

// The library stays mapped until the process ends, also after the host frees it: the
// threads, timers and embedded DLLs of the run-time depend on its code. The handle names the
// file already loaded, so nothing new is ever mapped.
void PinOwnLibrary()
{
    static bool pinned = false;
    if (pinned)
        return;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PluginEntry), &info) && info.dli_fname)
        (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    pinned = true;
}
} // namespace

namespace
{
// Not a static object: the unload hook runs in no fixed order with the library's static
// destructors, so it frees the state itself (ShutdownPluginRuntime).
PluginStartState* g_startState = nullptr;
} // namespace

PluginStartState& GetPluginStartState()
{
    if (!g_startState)
        g_startState = new PluginStartState;
    return *g_startState;
}

void ReadSchematicStream(CFile* stream, const std::function<void(CArchive&)>& read)
{
    stream->Seek(0, CFile::begin);
    if (SchematicDocument::IsZipStream(stream))
    {
        SchematicDocument document(stream, true, false);
        read(document.GetArchive());
        document.Close();
        return;
    }
    CArchive ar(stream, CArchive::load);
    read(ar);
    ar.Close();
}

bool LoadEmbeddedFiles()
{
    PluginStartState& state = GetPluginStartState();
    if (state.embeddedFilesLoaded)
        return true;
    EmbeddedFileArchiveReader reader(state.pluginFilePath);
    if (reader.GetEntries().empty())
    {
        kestrune::ShowMessage(kCorruptedText);
        return false;
    }
    std::vector<std::unique_ptr<CMemFile>> files = reader.TakeMemoryFiles();
    state.embeddedDlls = reader.TakeDllMap();
    state.embeddedSchematic = files.empty() ? nullptr : std::move(files.front());
    state.embeddedFilesLoaded = true;
    PinOwnLibrary();
    return true;
}

AEffect* PluginEntry(audioMasterCallback host)
{
    kestrune::UiLock ui;
    PluginStartState& state = GetPluginStartState();
    if (!LoadEmbeddedFiles())
        return nullptr;
    SetRunMode(kRunModePlugin);
    if (state.instanceCount == 0)
        StartGdiplus();
    ++state.instanceCount;
    if (!state.embeddedSchematic)
    {
        kestrune::ShowMessage(kNoSchematicText);
        ForgetEmbeddedFiles();
        return nullptr;
    }

    int16_t programs = 0, parameters = 0;
    try
    {
        ReadSchematicStream(state.embeddedSchematic.get(),
                            [&](CArchive& ar) { ar >> programs >> parameters; });
    }
    catch (const CArchiveException&)
    {
        kestrune::ShowMessage(kUnreadableText);
        ForgetEmbeddedFiles();
        return nullptr;
    }

    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    VstSynth* plugin = nullptr;
    try
    {
        LoadFailureDescribedScope described;
        plugin = new VstSynth(host, programs, parameters);
    }
    catch (const CArchiveException& e)
    {
        // Which record failed, and "damaged" only when its bytes are.
        kestrune::ShowMessage(DescribeLoadFailure(state.pluginFilePath, e));
    }
    catch (const std::bad_alloc&)
    {
    }
    catch (...)
    {
        // Nothing may unwind into the host, which is no C++ code of ours.
        kestrune::ShowMessage(kUnreadableText);
    }
    state.lastPlugin = plugin;
    if (!plugin)
        return nullptr;
    if (state.refuse)
    {
        delete plugin;
        state.lastPlugin = nullptr;
        return nullptr;
    }
    return plugin->getAeffect();
}

void ShutdownPluginRuntime()
{
    // Only an entry call that read its archive can have started anything. After a start-up
    // that failed, the host unloads the library for real (it was never pinned), and nothing may
    // be made now that its unmapping would leave behind.
    if (g_startState && g_startState->instanceCount > 0)
    {
        ShutdownCentralTickers();
        ShutdownSyncEventQueue();
        kestrune::ShutdownSdlInput();
        kestrune::ShutdownUiLoop();
    }
    delete g_startState;
    g_startState = nullptr;
}
