// The host components across the plugin's threads, for the ThreadSanitizer build: the audio
// thread runs blocks through the audio bridges and changes the playing state in them, the UI
// thread ticks the playing-state component and pulls the host's identity, and a third thread
// tells the host's values again and again while host-info components come and go in another
// engine. Every thread takes the locks the real paths take; the test checks that the work
// arrived, the sanitizer that nothing raced.
#include "components/host/CInstIsPlayingBool.h"
#include "components/host/CInstStreamVstInput.h"
#include "components/host/CInstStreamVstOutput.h"
#include "components/host/CInstVstHostInfo.h"
#include "engine/CEngineState.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace hosttest;

namespace
{
constexpr int kRounds = 200;
constexpr int kFrames = 64;

TEST(HostThreads, BlocksTicksAndHostInfoRunTogether)
{
    ResetHostInfo();
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    SetWindowsTimerLoop(&loop);
    {
        TestEngine plugin;
        auto* input = Create<CInstStreamVstInput>(plugin.root, CInstStreamVstInput::kTypeId);
        auto* output = Create<CInstStreamVstOutput>(plugin.root, CInstStreamVstOutput::kTypeId);
        Wire(plugin.root, input, 0, output, 0);
        auto* playing = Create<CInstIsPlayingBool>(plugin.root, CInstIsPlayingBool::kTypeId);
        auto* ticks = Place(plugin.root, new TestSink(plugin.root, kBoolean));
        Wire(plugin.root, playing, 0, ticks, 0);
        auto* info = Create<CInstVstHostInfo>(plugin.root, CInstVstHostInfo::kTypeId);
        auto* vendor = Place(plugin.root, new TestSink(plugin.root, kString));
        Wire(plugin.root, info, 0, vendor, 0);
        plugin.engine.RebuildStreams(true);

        TestEngine other;
        std::atomic<bool> wrong{false};

        std::thread audio(
            [&]
            {
                std::vector<float> in(kFrames), out(kFrames);
                for (int i = 0; i < kRounds; ++i)
                {
                    for (int j = 0; j < kFrames; ++j)
                        in[static_cast<size_t>(j)] = static_cast<float>(i * kFrames + j);
                    plugin.engine.GetEngineState()->SetPlaying(i % 2 == 0);
                    float* inputs[] = {in.data()};
                    float* outputs[] = {out.data()};
                    plugin.engine.ProcessBlock(inputs, outputs, kFrames, 0, i % 2 == 0, true);
                    if (out != in)
                        wrong = true;
                }
            });
        std::thread host(
            [&]
            {
                for (int i = 0; i < kRounds; ++i)
                {
                    auto* extra = Create<CInstVstHostInfo>(other.root, CInstVstHostInfo::kTypeId);
                    SetHostInfo("Host", i % 2 ? "Vendor A" : "Vendor B", i);
                    EngineLock lock; // the editor's edits hold it
                    other.root->m_pContents->RemoveComponent(extra);
                    delete extra;
                }
            });
        for (int i = 0; i < kRounds; ++i)
        {
            loop.Advance(10);
            CString name;
            {
                EngineLock lock; // a pull from the UI side walks the graph under it
                name = vendor->PullString();
            }
            if (!name.IsEmpty() && name != "Vendor A" && name != "Vendor B")
                wrong = true;
        }
        audio.join();
        host.join();
        loop.Advance(10);
        EXPECT_FALSE(wrong);
        EXPECT_GT(ticks->triggers, 0);
        EXPECT_EQ(vendor->triggers, kRounds);
    }
    SetWindowsTimerLoop(nullptr);
    ResetHostInfo();
}
} // namespace
