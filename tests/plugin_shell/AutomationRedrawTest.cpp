// The host's automation of a preset parameter, through the plugin's entry, reaching a redraw
// limiter and a whole-view redraw element behind the float and the float-array item of the
// presets fixture (tests/fixtures/plugin/presets.module), with the editor open: called on a
// host thread, the limited trigger and the redraw wait for the next 10 ms tick and run on the
// window thread (here the test's thread, which drives the timer loop by hand); the same change
// made on the panel passes at once. The external-event flag is up only while the host's value
// reaches the components.
#include "components/gui/CInstDrawInvalidate.h"
#include "components/gui/CInstRedrawLimiter.h"
#include "components/presets/CInstPresetBase.h"
#include "engine/CInstTicker.h"
#include "engine/ComponentFactory.h"
#include "engine/ExternalEvent.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/VstSynth.h"
#include "tests/plugin_shell/PluginShellSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace shelltest;

namespace
{
// Records the thread of every trigger and whether an external event was being delivered.
struct TriggerRecorder : CInst
{
    explicit TriggerRecorder(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeTrigger, 0, 3);
    }
    void L2R_TriggerId(uint32_t, int) override
    {
        threads.push_back(std::this_thread::get_id());
        external.push_back(IsInExternalEvent());
    }
    std::vector<std::thread::id> threads;
    std::vector<bool> external;
};

// The view above the redraw element: records the thread of every whole-view request.
struct ViewRecorder : CInst
{
    explicit ViewRecorder(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeView, 4, 3);
    }
    void R2L_Invalidate(uint32_t, int) override { threads.push_back(std::this_thread::get_id()); }
    std::vector<std::thread::id> threads;
};

template <class T> T* Make(CSynth* engine, CInstCustom* module, int typeId)
{
    auto* made = dynamic_cast<T*>(CreateComponentById(typeId, engine, module, 30, 2));
    return made ? modeltest::Place(module, made) : nullptr;
}

class AutomationRedraw : public testing::Test
{
  protected:
    // The plugin's timers run on a loop whose clock the test moves.
    void SetUp() override { SetWindowsTimerLoop(&loop); }
    void TearDown() override
    {
        ShutdownCentralTickers();
        SetWindowsTimerLoop(nullptr);
    }
    std::string Plugin()
    {
        const std::string path = dir / "automation.so";
        MakePlugin(Fixture("plugin/presets.module"), path,
                   {"--programs", "1", "--parameters", "3", "--preset-path", "0"});
        return path;
    }
    // Calls setParameter on a thread of the host's.
    static void Automate(AEffect* e, int32_t index, float value)
    {
        std::thread host([&] { e->setParameter(e, index, value); });
        host.join();
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    utilstest::TempFolder dir;
    TestHost host;
};
} // namespace

TEST_F(AutomationRedraw, WaitsForTheTickOnTheWindowThreadWhileThePanelPassesAtOnce)
{
    using modeltest::Place;
    using modeltest::Wire;
    OpenedPlugin p(Plugin());
    AEffect* e = p.get();
    ASSERT_NE(e, nullptr);
    auto* synth = static_cast<VstSynth*>(static_cast<AudioEffect*>(e->object));
    CSynth* engine = synth->GetEngine();
    CInstCustom* module = synth->GetExportedModule();
    ASSERT_NE(module, nullptr);
    // The float item (parameter 0) and the array item (parameters 1 and 2).
    CInstPresetFloat* gain = nullptr;
    CInstPresetFloatArray* env = nullptr;
    for (int i = 0; i < module->m_pContents->GetComponentCount(); ++i)
    {
        CInst* c = module->m_pContents->GetComponent(i);
        gain = gain ? gain : dynamic_cast<CInstPresetFloat*>(c);
        env = env ? env : dynamic_cast<CInstPresetFloatArray*>(c);
    }
    ASSERT_TRUE(gain && env);

    // item -> limiter -> passed; item -> redraw element -> view; item -> direct (no deferral).
    auto* limiter = Make<CInstRedrawLimiter>(engine, module, CInstRedrawLimiter::kTypeId);
    auto* redraw = Make<CInstDrawInvalidate>(engine, module, CInstDrawInvalidate::kTypeId);
    ASSERT_TRUE(limiter && redraw);
    auto* passed = Place(module, new TriggerRecorder(module));
    auto* direct = Place(module, new TriggerRecorder(module));
    auto* view = Place(module, new ViewRecorder(module));
    auto* knob = Place(module, new modeltest::TestSource(module, kConnectorTypeFloat));
    for (CInst* item : {static_cast<CInst*>(gain), static_cast<CInst*>(env)})
    {
        Wire(module, item, 0, limiter, 0);
        Wire(module, item, 0, redraw, 1);
        Wire(module, item, 0, direct, 0);
    }
    Wire(module, limiter, 0, passed, 0);
    Wire(module, view, 0, redraw, 0);
    Wire(module, knob, 0, gain, 1);
    SetEditorOpen(engine, true);
    loop.Advance(10); // a quiet tick: the limiter's window is shut
    const std::thread::id window = std::this_thread::get_id();

    for (int32_t index : {0, 2})
    {
        const size_t before = passed->threads.size();
        Automate(e, index, 0.75f);
        EXPECT_FLOAT_EQ(e->getParameter(e, index), 0.75f) << index;
        EXPECT_EQ(passed->threads.size(), before) << index;
        EXPECT_EQ(view->threads.size(), before) << index;
        ASSERT_EQ(direct->threads.size(), before + 1) << index;
        EXPECT_TRUE(direct->external.back()) << index;
        EXPECT_NE(direct->threads.back(), window) << index;
        EXPECT_FALSE(IsInExternalEvent()) << index;
        loop.Advance(10);
        ASSERT_EQ(passed->threads.size(), before + 1) << index;
        ASSERT_EQ(view->threads.size(), before + 1) << index;
        EXPECT_EQ(passed->threads.back(), window) << index;
        EXPECT_EQ(view->threads.back(), window) << index;
    }

    // Calls that return before the value reaches the item leave nothing behind.
    struct Early
    {
        const char* name;
        int32_t index;
        float value;
    };
    for (const Early& c : {Early{"sameValue", 0, 0.75f}, Early{"noParameter", 7, 0.5f}})
    {
        Automate(e, c.index, c.value);
        EXPECT_FALSE(IsInExternalEvent()) << c.name;
        loop.Advance(10);
        EXPECT_EQ(direct->threads.size(), 2u) << c.name;
        EXPECT_EQ(passed->threads.size(), 2u) << c.name;
        EXPECT_EQ(view->threads.size(), 2u) << c.name;
    }

    // The panel sets the float item on the window thread: everything at once.
    knob->f = 0.5f;
    knob->Fire();
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.5f);
    EXPECT_EQ(direct->external, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(passed->threads, (std::vector<std::thread::id>(3, window)));
    EXPECT_EQ(view->threads, (std::vector<std::thread::id>(3, window)));
    SetEditorOpen(engine, false);
}
