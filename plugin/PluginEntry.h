// The library's outer shell: the start-up state shared by every plugin instance of the
// process, the entry the host calls for a new plugin, and the unload path.
//
// One plugin file can be instantiated several times in one process; each instantiation
// reads the archive appended to the library file afresh (LoadEmbeddedFiles), and the plugin
// object's constructor consumes the schematic stream it found. The entry runs on the host's
// user-interface thread, one call at a time, under the UI lock.
#pragma once

#include "platform/dll/MemoryDll.h"
#include "platform/mfc/CString.h"
#include "platform/vst/VstAbi.h"

#include <functional>
#include <memory>

class CArchive;
class CFile;
class CMemFile;
class VstSynth;

struct PluginStartState
{
    CString pluginFilePath;                      // this library's file
    std::unique_ptr<CMemFile> embeddedSchematic; // consumed by the plugin's constructor
    bool embeddedFilesLoaded = false;
    // DLLs of the archive mapped from memory. Shared: every engine state copies the map, so a
    // later instance's reading never unmaps what an earlier instance still uses.
    EmbeddedDllMap embeddedDlls;
    int32_t instanceCount = 0; // entry calls so far; never decremented
    bool refuse = false;       // set when a plugin could not create its editor
    VstSynth* lastPlugin = nullptr;
};
PluginStartState& GetPluginStartState();

// The entry the exported symbols VSTPluginMain and main lead to: the plugin's AEffect record,
// or null (no archive, no schematic, a host without a VST version, a corrupt schematic).
AEffect* PluginEntry(audioMasterCallback host);

// Reads the schematic stream from its start: through the document container when it is
// zipped, else through a plain archive over it. The archive's exception passes through.
void ReadSchematicStream(CFile* stream, const std::function<void(CArchive&)>& read);

// Reads the archive appended to the plugin file once per instance. False (with the message
// "File corrupted!") when the archive has no entries.
bool LoadEmbeddedFiles();

// The unload path: ends the threads and timers the run-time started (the shared tickers, the
// device-event queue, the UI loop) and frees the start-up state; the next entry call would
// start afresh.
void ShutdownPluginRuntime();
