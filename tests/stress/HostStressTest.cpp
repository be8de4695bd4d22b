// The exported plugin as a plugin validator drives it, through the real library and its entry
// (`kestrune export` over libkestrune.so, loaded by the offline host): created and destroyed
// over and over (HostCycles(), 1000 in a validator's run under ASan/LSan: no leak), every
// opcode of the dispatcher with odd indexes, values and floats, garbage chunks, blocks of 1 to
// 8192 frames at odd sample rates, and parameters automated from another thread while blocks
// run (ThreadSanitizer). The test passes when every call returns, every block of the
// pass-through example gives back its input, and the sanitizers report nothing.
#include "StressCount.h"
#include "platform/process/ChildProcess.h"
#include "platform/vst/VstHost.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
std::string Export(const utilstest::TempFolder& dir, const std::string& module,
                   const std::string& name)
{
    const std::string out = dir / (name + ".so");
    const auto r = kestrune::RunChildProcess(
        KESTRUNE_TOOL, {"export", module, "-o", out, "--template", KESTRUNE_PLUGIN_LIBRARY});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
}

// A small deterministic generator for the garbage.
struct Lcg
{
    uint32_t state = 12345;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Runs blocks of `frames` through the plugin and checks that the pass-through gives its input.
bool PassesThrough(kestrune::VstPlugin& plugin, int32_t frames)
{
    const int channels = plugin.GetNumInputs();
    std::vector<std::vector<float>> in(static_cast<size_t>(channels)),
        out(static_cast<size_t>(plugin.GetNumOutputs()), std::vector<float>(frames));
    std::vector<const float*> ins;
    std::vector<float*> outs;
    for (int c = 0; c < channels; ++c)
    {
        for (int32_t i = 0; i < frames; ++i)
            in[c].push_back(0.25f * std::sin(0.01f * static_cast<float>(i)) + 0.125f * c);
        ins.push_back(in[c].data());
    }
    for (auto& o : out)
        outs.push_back(o.data());
    plugin.ProcessBlock(ins.data(), outs.data(), frames, {});
    return out == in;
}

constexpr int32_t kNoPointerValue[] = {42, 69}; // effSet/GetSpeakerArrangement: value is a pointer
} // namespace

TEST(HostStress, CreateDestroyEveryOpcodeGarbageChunksAndBlockSizes)
{
    utilstest::TempFolder dir;
    const std::string path =
        Export(dir, std::string(KESTRUNE_SOURCE_ROOT) + "/examples/passthrough.module", "pt");
    const int32_t indexes[] = {
        0, 1, -1, 7, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    const intptr_t values[] = {
        0, 1, -1, 4096, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    const float opts[] = {0.0f, 0.5f};
    const double rates[] = {44100, 1, 7, 11025, 22050.5, 96000, 192000, 768000};
    const int32_t frames[] = {1, 2, 3, 7, 63, 64, 65, 127, 511, 1000, 2048, 4095, 8191, 8192};
    std::vector<uint8_t> buffer(8192);
    Lcg random;
    const int cycles = HostCycles();
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        kestrune::VstHostOptions options;
        options.sampleRate = rates[cycle % std::size(rates)];
        options.blockSize = 8192;
        kestrune::VstPlugin plugin(path, options);
        plugin.Start();
        ASSERT_TRUE(PassesThrough(plugin, frames[cycle % std::size(frames)])) << cycle;
        // The first cycles sweep the dispatcher; the rest are plain create-and-destroy.
        if (cycle >= 3)
            continue;
        for (int32_t opcode = 2; opcode < 100; ++opcode)
        {
            // effEditOpen needs a window of the host; effSetChunk gets its own garbage below.
            if (opcode == effEditOpen || opcode == effSetChunk)
                continue;
            const bool pointerValue =
                std::find(std::begin(kNoPointerValue), std::end(kNoPointerValue), opcode) !=
                std::end(kNoPointerValue);
            for (int32_t index : indexes)
                for (intptr_t value : values)
                    for (float opt : opts)
                        for (bool withBuffer : {false, true})
                        {
                            std::fill(buffer.begin(), buffer.end(), 0);
                            plugin.Dispatch(opcode, index, pointerValue ? 0 : value,
                                            withBuffer ? buffer.data() : nullptr, opt);
                        }
        }
        // The sweep switched the plugin off and on, and set odd rates and block sizes.
        plugin.Dispatch(effMainsChanged, 0, 0);
        plugin.Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(options.sampleRate));
        plugin.Dispatch(effSetBlockSize, 0, 8192);
        plugin.Dispatch(effMainsChanged, 0, 1);
        for (int i = 0; i < 40; ++i)
        {
            std::vector<uint8_t> chunk(random.Next() % 600);
            for (uint8_t& b : chunk)
                b = static_cast<uint8_t>(random.Next());
            // Some start like a real chunk, so that the reader gets past the magic.
            if (i % 2 && chunk.size() > 16)
            {
                // Each start copies its own length: the two differ (11 and 8 bytes).
                const std::string_view start = i % 4 == 1 ? std::string_view("/C/\0\0\0\0KtCa", 11)
                                                          : std::string_view("KtCc\2\0\0\0", 8);
                std::memcpy(chunk.data(), start.data(), start.size());
            }
            plugin.Dispatch(effSetChunk, i % 3 == 0, static_cast<intptr_t>(chunk.size()),
                            chunk.data());
        }
        for (int32_t n : frames)
            ASSERT_TRUE(PassesThrough(plugin, n)) << cycle << " " << n;
    }
}

TEST(HostStress, ParametersAreAutomatedFromAnotherThreadWhileBlocksRun)
{
    utilstest::TempFolder dir;
    const std::string path =
        Export(dir, std::string(KESTRUNE_FIXTURES) + "/plugin/presets.module", "presets");
    kestrune::VstPlugin plugin(path);
    plugin.Start();
    AEffect* e = plugin.GetEffect();
    ASSERT_EQ(e->numParams, 3);
    std::atomic<bool> done{false};
    std::thread automation(
        [&]
        {
            for (int i = 0; !done.load() || i < 50; ++i)
            {
                const int32_t n = std::max(e->numParams, 1);
                e->setParameter(e, i % n, static_cast<float>(i % 11) / 10.0f);
                (void)e->getParameter(e, (i + 1) % n);
            }
        });
    for (int block = 0; block < std::max(StressCount() / 4, 20); ++block)
    {
        const int32_t frames = 1 + (block * 37) % 512;
        std::vector<std::vector<float>> in(static_cast<size_t>(plugin.GetNumInputs()),
                                           std::vector<float>(frames, 0.1f)),
            out(static_cast<size_t>(plugin.GetNumOutputs()), std::vector<float>(frames));
        std::vector<const float*> ins;
        std::vector<float*> outs;
        for (auto& c : in)
            ins.push_back(c.data());
        for (auto& c : out)
            outs.push_back(c.data());
        plugin.ProcessBlock(ins.data(), outs.data(), frames, {});
        e->setParameter(e, block % std::max(e->numParams, 1), 0.5f);
    }
    done = true;
    automation.join();
}
