// The host's threads at once, as hosts call a plugin: one thread sets and reads parameters,
// another changes the program, asks for parameter displays and gets and sets chunks, while
// the audio thread runs blocks and sets parameters between them. Built for ThreadSanitizer
// (scripts/test --tsan): the test passes when every thread finishes, every value read back is
// one the host set, and the sanitizer reports nothing. KESTRUNE_HOST_THREAD_ROUNDS sets the
// rounds of each thread (default 300, a few seconds under the sanitizer).
#include "PluginShellSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace shelltest;

namespace
{
int Rounds()
{
    const char* text = std::getenv("KESTRUNE_HOST_THREAD_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 300;
}

bool IsHostValue(float v)
{
    // The plugin's own defaults and the values the threads set.
    for (float known : {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 0.375f})
        if (v == known)
            return true;
    return false;
}
} // namespace

TEST(HostThreads, ParametersProgramsChunksAndBlocksRunAtOnce)
{
    utilstest::TempFolder dir;
    TestHost host;
    host.time.sampleRate = 44100.0;
    host.time.tempo = 120.0;
    host.time.flags = kVstTempoValid;
    const std::string path = dir / "threads.so";
    MakePlugin(Fixture("plugin/presets.module"), path,
               {"--programs", "1", "--parameters", "3", "--preset-path", "0"});
    OpenedPlugin p(path);
    ASSERT_TRUE(p);
    AEffect* e = p.get();
    const int rounds = Rounds();
    std::atomic<int> running{2};
    std::atomic<bool> strange{false};

    std::thread audio(
        [&]
        {
            std::vector<std::vector<float>> in(static_cast<size_t>(e->numInputs),
                                               std::vector<float>(64, 0.1f)),
                out(static_cast<size_t>(e->numOutputs), std::vector<float>(64));
            for (int i = 0; running.load() > 0 || i < 10; ++i)
            {
                ProcessReplacing(e, in, out, 64);
                // Hosts automate from the audio thread between blocks.
                e->setParameter(e, i % 3, 0.375f);
                if (!IsHostValue(e->getParameter(e, (i + 1) % 3)))
                    strange = true;
            }
        });
    std::thread parameters(
        [&]
        {
            const float values[] = {0.125f, 0.25f, 0.5f, 0.75f};
            for (int i = 0; i < rounds; ++i)
            {
                e->setParameter(e, i % 3, values[i % 4]);
                if (!IsHostValue(e->getParameter(e, (i + 2) % 3)))
                    strange = true;
            }
            --running;
        });
    std::thread programs(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                Dispatch(e, effSetProgram, 0, 0);
                char text[kVstMaxProgNameLen + 1] = {};
                Dispatch(e, effGetParamDisplay, i % 3, 0, text);
                void* data = nullptr;
                const bool program = (i & 1) != 0;
                const intptr_t size = Dispatch(e, effGetChunk, program ? 1 : 0, 0, &data);
                if (size > 0 && data)
                {
                    std::vector<uint8_t> chunk(static_cast<const uint8_t*>(data),
                                               static_cast<const uint8_t*>(data) + size);
                    Dispatch(e, effSetChunk, program ? 1 : 0, size, chunk.data());
                }
            }
            --running;
        });
    parameters.join();
    programs.join();
    audio.join();
    EXPECT_FALSE(strange);
}
