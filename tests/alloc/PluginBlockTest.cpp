// The plugin's process call allocates nothing while no MIDI is pending or queued: the host's
// time information, the block through the compiled code of the pass-through example and the
// empty MIDI flush, after a warm-up block.
#include "tests/plugin_shell/PluginShellSupport.h"
#define KESTRUNE_COUNTING_NEW_COUNTERS_ONLY // main.cpp has the replacements
#include "tests/support/CountingNew.h"

#include <gtest/gtest.h>

using namespace shelltest;

TEST(PluginBlock, ProcessReplacingAllocatesNothing)
{
    utilstest::TempFolder dir;
    TestHost host;
    host.time.sampleRate = 44100.0;
    host.time.tempo = 120.0;
    host.time.flags = kVstTempoValid | kVstTransportPlaying | kVstTransportChanged;
    const std::string path = dir / "pt.so";
    MakePlugin(Example("passthrough.module"), path);
    OpenedPlugin p(path);
    ASSERT_TRUE(p);
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.5f)), out = in;
    float* ins[] = {in[0].data(), in[1].data()};
    float* outs[] = {out[0].data(), out[1].data()};
    p->processReplacing(p.get(), ins, outs, 256); // warm-up
    const long before = countingnew::ThreadAllocationsSoFar();
    for (int block = 0; block < 50; ++block)
    {
        host.time.samplePos += 256;
        p->processReplacing(p.get(), ins, outs, 256);
    }
    EXPECT_EQ(countingnew::ThreadAllocationsSoFar() - before, 0);
    EXPECT_EQ(out, in);
}
