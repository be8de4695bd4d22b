// The window side against the audio thread: every block delivers a trigger that takes a stamp
// and gives a wave display a new wave (of another length each time, so its buffer moves), while
// a window thread draws the schematic (in the editor's run mode) under the draw lock, as the
// navigator's thumbnails do, and opens and closes the plugin's editor, which takes a stamp for the
// editor-open component without the engine lock. Built for ThreadSanitizer: the test passes when
// the sanitizer reports nothing and no stamp was handed out twice. The number of audio blocks is
// the stress count (main.cpp).
#include "StressCount.h"
#include "components/samples/CInstWaveTable.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstVSTEditorOpen.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

using namespace modeltest;

namespace
{
constexpr int kFrames = 64;

// Records the stamps of the triggers that reach its input.
class StampRecorder : public CInst
{
  public:
    explicit StampRecorder(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kFloat, 0, 3);
    }
    void L2R_TriggerId(uint32_t stamp, int) override { stamps.push_back(stamp); }
    std::vector<uint32_t> stamps; // written by the window thread only
};

// A block's trigger event: takes a stamp of its own, points the source at the next wave and
// fires it into the display (on the audio thread, under the engine lock of the block).
class WaveFeeder : public CInst
{
  public:
    WaveFeeder(CInstCustom* parent, TestSource* source) : CInst(0, nullptr, parent, 0, 0)
    {
        m_source = source;
        for (size_t n : {size_t{256}, size_t{300}})
        {
            std::vector<float>& wave = m_waves.emplace_back(n);
            for (size_t j = 0; j < n; ++j)
                wave[j] = 0.5f * static_cast<float>(std::sin(static_cast<double>(j) * 0.1));
        }
    }
    void T_Event(CTimedEventBase*, int16_t) override
    {
        stamps.push_back(NewStamp());
        m_source->floats = &m_waves[stamps.size() % m_waves.size()];
        m_source->Fire();
    }
    std::vector<uint32_t> stamps; // written under the engine lock
    size_t LastLength() const { return m_waves[stamps.size() % m_waves.size()].size(); }

  private:
    TestSource* m_source;
    std::vector<std::vector<float>> m_waves;
};

// The schematic's primitives are drawn only in the editor's run mode; the stress program runs
// as the plugin otherwise.
struct EditorRunMode
{
    EditorRunMode() { SetRunMode(kRunModeEditor); }
    ~EditorRunMode() { SetRunMode(m_saved); }
    EditorRunMode(const EditorRunMode&) = delete;
    EditorRunMode& operator=(const EditorRunMode&) = delete;
    int m_saved = GetRunMode();
};

TEST(Stress, TheWindowDrawsAndOpensTheEditorWhileBlocksChangeAWaveDisplay)
{
    EditorRunMode runMode;
    const int blocks = StressCount();
    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
    CInstDispWave* display = nullptr;
    WaveFeeder* feeder = nullptr;
    StampRecorder* recorder = nullptr;
    {
        EngineLock lock;
        auto* source = Place(root, new TestSource(root, kFloatArray));
        display = Place(root, new CInstDispWave(CInstDispWave::kTypeId, &engine, root, 8, 1));
        Wire(root, source, 0, display, 0);
        feeder = Place(root, new WaveFeeder(root, source));
        auto* editorOpen =
            Place(root, new CInstVSTEditorOpen(CInstVSTEditorOpen::kTypeId, &engine, root, 1, 24));
        recorder = Place(root, new StampRecorder(root));
        Wire(root, editorOpen, 0, recorder, 0);
    }
    engine.CompilePluginStreams(false);

    std::atomic<bool> done{false};
    std::atomic<int> draws{0};
    int ran = 0;
    std::vector<float> buffer(kFrames);
    float* outputs[] = {buffer.data()};
    // Blocks go on until the window has drawn a few times, so both sides overlap.
    std::thread audio(
        [&]
        {
            for (; ran < blocks || draws < 10; ++ran)
            {
                auto* trigger = new CTimedEventBase(kTimedEventTrigger, engine.GetSchedulerTime());
                trigger->m_pTargetComponent = feeder;
                engine.PostTimedEvent(trigger);
                engine.ProcessBlock(nullptr, outputs, kFrames, 0, true, true);
            }
            done = true;
        });
    int toggles = 0;
    std::thread window(
        [&]
        {
            constexpr int w = 240, h = 160;
            std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
            while (draws < 10 || !done)
            {
                Gdiplus::Graphics g(pixels.data(), w, h, w * 4);
                root->DrawSchematicAt(&g, 4.0f, Gdiplus::PointF(0, 0), nullptr, nullptr, false,
                                      nullptr, false, false, false);
                ++draws;
                SetEditorOpen(&engine, !engine.IsEditorOpen());
                ++toggles;
                std::this_thread::yield();
            }
        });
    audio.join();
    window.join();
    // One more block delivers the last block's trigger.
    engine.ProcessBlock(nullptr, outputs, kFrames, 0, true, true);

    EXPECT_GE(draws.load(), 10);
    EngineLock lock;
    EXPECT_EQ(static_cast<int>(feeder->stamps.size()), ran);
    // The display holds the last wave, scaled by its largest magnitude (about 0.5) to 1.
    const std::vector<float>& shown = display->GetSamples();
    ASSERT_EQ(shown.size(), feeder->LastLength());
    float peak = 0;
    for (float v : shown)
        peak = std::max(peak, std::fabs(v));
    EXPECT_FLOAT_EQ(peak, 1.0f);
    // Each stamp was handed out once, whichever thread took it.
    std::set<uint32_t> all(feeder->stamps.begin(), feeder->stamps.end());
    all.insert(recorder->stamps.begin(), recorder->stamps.end());
    EXPECT_EQ(all.size(), feeder->stamps.size() + recorder->stamps.size());
    EXPECT_EQ(static_cast<int>(recorder->stamps.size()), toggles);
    engine.GetScheduler()->DiscardAll();
}
} // namespace
