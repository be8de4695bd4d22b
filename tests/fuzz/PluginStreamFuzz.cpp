// libFuzzer target for the plugin's start-up: the input is the schematic stream an exported
// plugin carries (the first archive entry, unscrambled), plain or zipped. It goes through the
// entry as the archive reader would hand it over: the program and parameter counts read
// ahead, the document container for a zipped stream, the plugin header, the bitmap store, the
// exported module with everything below it, the two index paths, and the wiring of the pins.
// A plugin that comes out of it runs one block and closes. Any bytes must give a plugin or
// null, never crash, leak or read out of bounds.
// Build and run: scripts/fuzz (clang only; see the script).
#include "engine/WindowsTimer.h"
#include "platform/app/RunMode.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/PluginEntry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
intptr_t Host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Setup
{
    Setup()
    {
        SetRunMode(kRunModePlugin);
        SetWindowsTimerLoop(&loop);
        // Libraries embedded in fuzzed schematics (external-DLL components) are never mapped
        // or run.
        SetMemoryDllCodeRuns(false);
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    kestrune::MessageCapture messages;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static Setup setup;
    setup.messages.Clear();
    PluginStartState& state = GetPluginStartState();
    state.embeddedSchematic = std::make_unique<CMemFile>(data, size);
    state.embeddedFilesLoaded = true;
    if (AEffect* effect = PluginEntry(&Host))
    {
        std::vector<float> buffer(64 * 8);
        std::vector<float*> channels;
        for (int i = 0; i < 8; ++i)
            channels.push_back(buffer.data() + 64 * i);
        if (effect->numInputs <= 8 && effect->numOutputs <= 8)
            effect->processReplacing(effect, channels.data(), channels.data(), 64);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    state.embeddedSchematic.reset();
    state.embeddedFilesLoaded = false;
    return 0;
}
