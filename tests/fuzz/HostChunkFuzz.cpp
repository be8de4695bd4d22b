// libFuzzer target for the host chunk as a host hands it over: the plugin of the preset
// fixture (tests/fixtures/plugin/presets.module, three host parameters, written once by the
// fixture's plugin writer) is opened through the library's entry, and every input goes to its
// dispatcher as effSetChunk: the first byte's bit 0 set makes it a program chunk, else a
// bank chunk, the rest is the chunk. A refused chunk leaves the program and every parameter as
// they were; after any chunk a block runs on another thread and finishes (no lock is left
// taken), and the plugin's own program chunk (effGetChunk) reads back. Never a crash, leak, hang or
// out-of-bounds read. Build and run: scripts/fuzz (clang only; see the script).
#include "engine/WindowsTimer.h"
#include "platform/app/RunMode.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/PluginEntry.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
intptr_t Host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

std::vector<uint8_t> PresetPluginStream()
{
    const std::string fixtures = KESTRUNE_FUZZ_FIXTURES;
    const std::string out = "/tmp/kestrune-host-chunk-" + std::to_string(getpid()) + ".stream";
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        "/usr/bin/python3", {fixtures + "/plugin/make_plugin.py", "--module",
                             fixtures + "/plugin/presets.module", "--out", out, "--stream-only",
                             "--programs", "1", "--parameters", "3", "--preset-path", "0"});
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    std::remove(out.c_str());
    if (r.exitCode != 0 || bytes.empty())
    {
        std::fprintf(stderr, "host_chunk: no plugin stream: %s\n", r.output.c_str());
        std::abort();
    }
    return bytes;
}

struct Setup
{
    Setup()
    {
        SetRunMode(kRunModePlugin);
        SetWindowsTimerLoop(&loop);
        SetMemoryDllCodeRuns(false);
        const std::vector<uint8_t> stream = PresetPluginStream();
        PluginStartState& state = GetPluginStartState();
        state.embeddedSchematic = std::make_unique<CMemFile>(stream.data(), stream.size());
        state.embeddedFilesLoaded = true;
        effect = PluginEntry(&Host);
        if (!effect)
            std::abort();
        Dispatch(effOpen);
        Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        Dispatch(effSetBlockSize, 0, 64);
        Dispatch(effMainsChanged, 0, 1);
    }
    ~Setup() { Dispatch(effClose); }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::vector<float> Parameters()
    {
        std::vector<float> values;
        for (int32_t i = 0; i < effect->numParams; ++i)
            values.push_back(effect->getParameter(effect, i));
        return values;
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    kestrune::MessageCapture messages;
    AEffect* effect = nullptr;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;
    setup.messages.Clear();
    const int32_t program = data[0] & 1;
    const std::vector<float> before = setup.Parameters();
    const intptr_t current = setup.Dispatch(effGetProgram);
    std::vector<uint8_t> chunk(data + 1, data + size);
    const intptr_t applied =
        setup.Dispatch(effSetChunk, program, static_cast<intptr_t>(chunk.size()), chunk.data());
    const std::vector<float> after = setup.Parameters();
    // Bit for bit: a chunk applied before may have left values that are no numbers.
    const bool same = after.size() == before.size() &&
                      std::memcmp(after.data(), before.data(), after.size() * sizeof(float)) == 0;
    if (!applied && (!same || setup.Dispatch(effGetProgram) != current))
        std::abort();
    std::thread audio(
        [&]
        {
            std::vector<float> buffer(64 * 8);
            std::vector<float*> channels;
            for (int i = 0; i < 8; ++i)
                channels.push_back(buffer.data() + 64 * i);
            if (setup.effect->numInputs <= 8 && setup.effect->numOutputs <= 8)
                setup.effect->processReplacing(setup.effect, channels.data(), channels.data(), 64);
        });
    audio.join();
    // The plugin's own program chunk always reads back.
    void* out = nullptr;
    const intptr_t length = setup.Dispatch(effGetChunk, 1, 0, &out);
    const std::vector<uint8_t> own(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + length);
    if (length <= 0 || !setup.Dispatch(effSetChunk, 1, length, const_cast<uint8_t*>(own.data())))
        std::abort();
    return 0;
}
