// The editor link: queued redraw requests (merge of overlapping rectangles, whole views, the
// loading flag, requests queued from several threads), the drain (whole views first, dropped
// while redraws are held, only views of the viewed module, grid to pixel rounding, under the
// engine lock), immediate redraws, the navigator refresh setting, the viewed module, the size
// request to the host and the mouse captures released on a button-up. The editor window is a
// recording fake.
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/IEditorFrame.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "tests/engine_root/HostRecorder.h"
#include "tests/support/LockProbes.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/NullSchematicWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace modeltest;
using Gdiplus::RectF;

namespace
{
// Records every call as text: "all", "item <name>", "rect <name> l t r b", "conn <name> 1",
// "invalidate", "capture", "release", "nav <mode>".
struct FakeWindow : NullSchematicWnd
{
    bool IsVisible() override { return visible; }
    void Redraw() override { Record("all"); }
    void RedrawItem(CInst* item) override { Record("item " + Name(item)); }
    void RedrawItemRect(CInst* item, const PixelRect& r) override
    {
        Record("rect " + Name(item) + " " + std::to_string(r.left) + " " + std::to_string(r.top) +
               " " + std::to_string(r.right) + " " + std::to_string(r.bottom));
    }
    void RedrawItemConnectors(CInst* item, bool flag) override
    {
        Record("conn " + Name(item) + (flag ? " 1" : " 0"));
    }
    void Invalidate() override { Record("invalidate"); }
    void SetCapture() override { Record("capture"); }
    void ReleaseCapture() override { Record("release"); }
    void RefreshNavigator(int mode) override { Record("nav " + std::to_string(mode)); }

    // Appends to both vectors in one go, so lockHeld[i] tells what the lock probe saw during
    // calls[i]. The tests clear only calls, so the indexes match just until the first clear. The
    // vectors have no lock of their own; the thread tests rely on draining from the test's thread
    // alone.
    void Record(const std::string& call)
    {
        calls.push_back(call);
        lockHeld.push_back(EngineLockHeldElsewhere());
    }
    // A null item gets the text "null" instead of being dereferenced, so an unexpected call
    // without an item shows up as a mismatch in the list and does not crash the test.
    static std::string Name(CInst* item)
    {
        return item ? std::string(item->m_caption.GetString()) : "null";
    }
    IEditorFrame* GetFrame() override { return frame; }
    bool visible = true;
    IEditorFrame* frame = nullptr;
    std::vector<std::string> calls;
    std::vector<bool> lockHeld;
};

// The standalone application's main window: records its requests.
struct FakeFrame : IEditorFrame
{
    void OnFrameRequest(int32_t code) override { codes.push_back(code); }
    void PostCloseRequest() override {}
    std::vector<int> codes;
};

// Gives each test a fresh engine with the fake window attached and two captioned sinks in the root
// module. The captions are what the recorded calls show, so a test can compare plain strings
// instead of pointers.
class Redraw : public ::testing::Test
{
  protected:
    Redraw()
    {
        CSynthRooms::Editor(t.engine).m_pEditorWindow = &window;
        a = Named(Place(t.root, new TestSink(t.root)), "a");
        b = Named(Place(t.root, new TestSink(t.root)), "b");
    }
    // The settings object outlives the fixture, and some tests overwrite the navigator setting.
    // The old value is read by a member initialiser, before any test body runs, and put back here
    // so that later tests do not inherit the change.
    ~Redraw() override { GetAppSettings()->m_navigatorUpdates = m_savedNavigator; }
    static TestSink* Named(TestSink* c, const char* name)
    {
        c->m_caption = name;
        return c;
    }
    // Indexing adds an empty entry for a view that has none. A test that expects the whole request
    // map to be empty must therefore check that before it calls this.
    std::vector<RectF>& Queued(CInst* view)
    {
        return t.engine.GetEngineState()->m_redrawRequests[view];
    }

    TestEngine t;
    FakeWindow window;
    TestSink* a;
    TestSink* b;
    int m_savedNavigator = GetAppSettings()->m_navigatorUpdates; // 2: no navigator refresh
};
} // namespace

// ---- the queue ----

TEST_F(Redraw, QueueMergesOverlappingRectanglesIntoTheirUnion)
{
    struct Case
    {
        const char* name;
        std::vector<RectF> first;
        RectF next;
        bool merge;
        std::vector<RectF> expected;
    };
    // In "twoOverlapped" the new rectangle spans x 1 to 6 and y 1 to 2. Joined with the first (x 0
    // to 2) it gives x 0 to 6, joined with the second (x 5 to 7) it gives x 1 to 7, both with y 0
    // to 2. The two results now overlap each other but are not merged again, and the new rectangle
    // gets no entry of its own.
    const Case cases[] = {
        {"overlap", {{0, 0, 4, 4}}, {2, 2, 4, 4}, true, {{0, 0, 6, 6}}},
        {"disjoint", {{0, 0, 4, 4}}, {10, 10, 1, 1}, true, {{0, 0, 4, 4}, {10, 10, 1, 1}}},
        // Touching edges do not overlap: each must start strictly before the other ends.
        {"touching", {{0, 0, 4, 4}}, {4, 0, 2, 4}, true, {{0, 0, 4, 4}, {4, 0, 2, 4}}},
        {"touchingLeft", {{0, 0, 4, 4}}, {-2, 0, 2, 4}, true, {{0, 0, 4, 4}, {-2, 0, 2, 4}}},
        {"touchingBelow", {{0, 0, 4, 4}}, {0, 4, 4, 1}, true, {{0, 0, 4, 4}, {0, 4, 4, 1}}},
        {"overlapOnOneAxisOnly", {{0, 0, 4, 4}}, {2, 5, 4, 4}, true, {{0, 0, 4, 4}, {2, 5, 4, 4}}},
        {"noMerge", {{0, 0, 4, 4}}, {2, 2, 4, 4}, false, {{0, 0, 4, 4}, {2, 2, 4, 4}}},
        // Every overlapped rectangle takes the new one in.
        {"twoOverlapped",
         {{0, 0, 2, 2}, {5, 0, 2, 2}},
         {1, 1, 5, 1},
         true,
         {{0, 0, 6, 2}, {1, 0, 6, 2}}},
        {"inside", {{0, 0, 8, 8}}, {1, 1, 1, 1}, true, {{0, 0, 8, 8}}},
    };
    for (const Case& c : cases)
    {
        // The engine is shared by all the cases, so what the previous case queued for the view has
        // to go first.
        t.engine.DropRedrawRequests(a);
        // Queued without merging, so that the starting list is exactly the one in the table,
        // whatever its rectangles cover.
        for (const RectF& r : c.first)
            t.engine.QueueRedraw(a, r, false);
        t.engine.QueueRedraw(a, c.next, c.merge);
        EXPECT_EQ(Queued(a), c.expected) << c.name;
    }
    EXPECT_TRUE(CSynthRooms::Editor(t.engine).m_wholeViewRedraws.empty());
}

TEST_F(Redraw, AnEmptyRectangleQueuesTheWholeView)
{
    // One side that is zero, negative or as small as 1.1920929e-7 is enough to make the rectangle
    // empty, however long the other side is.
    const RectF empties[] = {{3, 3, 0, 5}, {3, 3, 5, 0}, {0, 0, 1.1920929e-7f, 4}, {0, 0, 4, -1}};
    for (const RectF& r : empties)
    {
        // The set would otherwise still hold the view from the previous rectangle, and the check
        // would pass even if this one queued nothing.
        CSynthRooms::Editor(t.engine).m_wholeViewRedraws.clear();
        t.engine.QueueRedraw(a, r, true);
        EXPECT_EQ(CSynthRooms::Editor(t.engine).m_wholeViewRedraws, std::set<CInst*>{a})
            << r.Width << "x" << r.Height;
    }
    // Has to come before the call of Queued below, which itself adds an entry to this map.
    EXPECT_TRUE(t.engine.GetEngineState()->m_redrawRequests.empty());
    t.engine.QueueRedraw(a, {0, 0, 2.4e-7f, 2.4e-7f}, true); // just above the limit
    EXPECT_EQ(Queued(a).size(), 1u);
}

TEST_F(Redraw, NothingIsQueuedWhileLoading)
{
    // Both kinds of request are tried, a whole view and a rectangle. They are discarded and not
    // postponed: once the flag is off again, both queues are still empty.
    t.engine.GetEngineState()->m_loading = true;
    t.engine.QueueRedraw(a, {}, true);
    t.engine.QueueRedraw(a, {0, 0, 1, 1}, true);
    t.engine.GetEngineState()->m_loading = false;
    EXPECT_TRUE(CSynthRooms::Editor(t.engine).m_wholeViewRedraws.empty());
    EXPECT_TRUE(t.engine.GetEngineState()->m_redrawRequests.empty());
}

TEST_F(Redraw, DroppedViewsAreNeverDrawn)
{
    // The view gets a rectangle and a whole-view request, because dropping has to clear both
    // stores. The request for the other view must survive, which also proves that the drain really
    // drew.
    t.engine.QueueRedraw(a, {0, 0, 1, 1}, true);
    t.engine.QueueRedraw(a, {}, true);
    t.engine.QueueRedraw(b, {}, true);
    t.engine.DropRedrawRequests(a);
    t.engine.DrainRedrawQueue();
    EXPECT_EQ(window.calls, std::vector<std::string>{"item b"});
}

// ---- the drain ----

TEST_F(Redraw, DrainRedrawsWholeViewsFirstThenRectanglesUnderTheEngineLock)
{
    // Position and rectangle are in grid units, the scroll offsets in pixels. Left is (10 + 1) * 8
    // - 5.5 = 82.5, cut to 82; top is (20 + 2) * 8 - 0.25 = 175.75, cut to 175. Right is (10 + 1 +
    // 3) * 8 - 5.5 = 106.5, raised to 107; bottom is (20 + 2 + 4) * 8 - 0.25 = 207.75, raised to
    // 208.
    a->m_x = 10;
    a->m_y = 20;
    t.root->m_zoom = 8;
    t.root->m_scrollX = 5.5f;
    t.root->m_scrollY = 0.25f;
    // Queued first on purpose: it must still be drawn last, after the two whole views.
    t.engine.QueueRedraw(a, {1, 2, 3, 4}, false);
    t.engine.QueueRedraw(b, {}, false);
    t.engine.QueueRedraw(nullptr, {}, false); // no view: the whole window
    t.engine.DrainRedrawQueue();
    ASSERT_EQ(window.calls.size(), 3u);
    // Whole views wait in a set of pointers, so their order among themselves is not fixed and the
    // first two calls are compared as a set.
    EXPECT_EQ(std::set<std::string>(window.calls.begin(), window.calls.begin() + 2),
              (std::set<std::string>{"all", "item b"}));
    EXPECT_EQ(window.calls[2], "rect a 82 175 107 208");
    EXPECT_EQ(window.lockHeld, std::vector<bool>(3, true));
    // The queue is empty afterwards.
    window.calls.clear();
    t.engine.DrainRedrawQueue();
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(Redraw, QueuedRectanglesBecomeWindowPixels)
{
    struct Case
    {
        RectF rect;
        int gx, gy;
        float zoom, ox, oy;
        PixelRect expected; // worked out by hand from the rounding rule
    };
    // Rounding up means truncating and adding one when there is a fraction, which is not a ceiling
    // for negative values. In the last case the right edge is 1 - 3.5 = -2.5, truncated to -2,
    // then -1; a ceiling would give -2. The bottom is 1 - 2.5 = -1.5, truncated to -1, then 0.
    const Case cases[] = {
        {{1, 2, 3, 4}, 10, 20, 8.0f, 5.5f, 0.25f, {82, 175, 107, 208}},
        // Right and bottom round up unless they are whole numbers already.
        {{0, 0, 2, 2}, 0, 0, 1.0f, 0.0f, 0.0f, {0, 0, 2, 2}},
        {{0, 0, 0.5f, 0.25f}, 0, 0, 1.0f, 0.0f, 0.0f, {0, 0, 1, 1}},
        {{0.5f, 0.5f, 1, 1}, 2, 2, 10.0f, 0.0f, 0.0f, {25, 25, 35, 35}},
        // Left of the window: truncation goes towards zero.
        {{0, 0, 1, 1}, 0, 0, 1.0f, 3.5f, 2.5f, {-3, -2, -1, 0}},
    };
    for (const Case& c : cases)
    {
        window.calls.clear();
        a->m_x = static_cast<uint16_t>(c.gx);
        a->m_y = static_cast<uint16_t>(c.gy);
        t.root->m_zoom = c.zoom;
        t.root->m_scrollX = c.ox;
        t.root->m_scrollY = c.oy;
        // Calls the drawing step directly, without queue or drain, so the case tests only the
        // conversion to pixels.
        t.engine.RedrawQueuedItem(a, c.rect);
        const PixelRect& e = c.expected;
        EXPECT_EQ(window.calls,
                  std::vector<std::string>{"rect a " + std::to_string(e.left) + " " +
                                           std::to_string(e.top) + " " + std::to_string(e.right) +
                                           " " + std::to_string(e.bottom)});
    }
}

TEST_F(Redraw, DrainDropsWhatCannotBeDrawnNow)
{
    struct Case
    {
        const char* name;
        bool window, visible;
        int hold;
        bool inViewedModule;
    };
    const Case cases[] = {
        {"noWindow", false, true, 0, true},
        {"hidden", true, false, 0, true},
        {"held", true, true, 1, true},
        {"otherModule", true, true, 0, false},
    };
    // A sibling of the two sinks. While it is the viewed module, the sinks, which sit in the root,
    // are out of view.
    auto* other = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    for (const Case& c : cases)
    {
        window.calls.clear();
        CSynthRooms::Editor(t.engine).m_pEditorWindow = c.window ? &window : nullptr;
        window.visible = c.visible;
        CSynthRooms::Editor(t.engine).m_holdRedrawCount = c.hold;
        CSynthRooms::Editor(t.engine).m_pViewedModule = c.inViewedModule ? t.root : other;
        // One request of each kind, since the drain has to discard whole views as well as
        // rectangles.
        t.engine.QueueRedraw(a, {}, true);
        t.engine.QueueRedraw(b, {0, 0, 1, 1}, true);
        t.engine.DrainRedrawQueue();
        EXPECT_TRUE(window.calls.empty()) << c.name;
        // Dropped, not kept for later.
        CSynthRooms::Editor(t.engine).m_pEditorWindow = &window;
        window.visible = true;
        // Every obstacle is removed before the second drain. A request that had been kept would be
        // drawn now and show up in the calls.
        CSynthRooms::Editor(t.engine).m_holdRedrawCount = 0;
        CSynthRooms::Editor(t.engine).m_pViewedModule = t.root;
        t.engine.DrainRedrawQueue();
        EXPECT_TRUE(window.calls.empty()) << c.name;
    }
}

TEST_F(Redraw, NavigatorRefreshFollowsTheSetting)
{
    // The three lists match three ways to redraw: from the queue, at once with the navigator
    // following the setting, and at once with the refresh forced. Settings 0 and 1 are passed on
    // as the mode, 2 leaves the refresh out, and a forced refresh uses mode 0 whatever the setting
    // is.
    struct Case
    {
        int setting;
        std::vector<std::string> queued, immediate, forced;
    };
    const Case cases[] = {
        {0, {"item a", "nav 0"}, {"item a", "nav 0"}, {"item a", "nav 0"}},
        {1, {"item a", "nav 1"}, {"item a", "nav 1"}, {"item a", "nav 0"}},
        {2, {"item a"}, {"item a"}, {"item a", "nav 0"}},
    };
    for (const Case& c : cases)
    {
        GetAppSettings()->m_navigatorUpdates = c.setting;
        window.calls.clear();
        // An empty rectangle stands for the whole item here too, hence "item a" and not a "rect"
        // call.
        t.engine.RedrawQueuedItem(a, {});
        EXPECT_EQ(window.calls, c.queued) << c.setting;
        window.calls.clear();
        t.engine.RedrawItem(a, false, nullptr, true, false);
        EXPECT_EQ(window.calls, c.immediate) << c.setting;
        window.calls.clear();
        t.engine.RedrawItem(a, false, nullptr, false, true);
        EXPECT_EQ(window.calls, c.forced) << c.setting;
    }
}

// ---- immediate redraws ----

TEST_F(Redraw, ImmediateRedrawOfAnItemAnAreaOrTheWindow)
{
    // Keeps navigator calls out of the list, which is compared as a whole below.
    GetAppSettings()->m_navigatorUpdates = 2;
    t.root->m_scrollX = 2.5f;
    t.root->m_scrollY = -1.25f;
    // With the offsets 2.5 and -1.25, left is 10 - 2.5 + 0.5 = 8 and top is 20 + 1.25 + 0.5 =
    // 21.75, cut to 21. Right becomes 28 and bottom 41.75, cut to 41. Unlike queued rectangles,
    // all four edges are rounded the same way.
    const PixelRect area{10, 20, 30, 40};
    t.engine.RedrawItem(a, false, nullptr, false, false);
    t.engine.RedrawItem(a, true, &area, false, false);
    t.engine.RedrawItem(nullptr, false, nullptr, false, false);
    t.engine.RedrawItemConnectors(b, true, false);
    // Without an item there are no connectors to draw. This call leaves no trace, so five calls
    // give four entries, whereas a null item in RedrawItem redraws the whole window.
    t.engine.RedrawItemConnectors(nullptr, true, false);
    // Each edge minus the offset, plus 0.5, truncated.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"item a", "rect a 8 21 28 41", "all", "conn b 1"}));
}

TEST_F(Redraw, ImmediateRedrawWaitsForNothingItCannotDraw)
{
    struct Case
    {
        const char* name;
        bool suspended, visible;
        int hold;
    };
    // Each row has a single obstacle, so each one must be enough by itself. The hold is a count,
    // and 2 blocks just as 1 does in the drain test.
    const Case cases[] = {
        {"suspended", true, true, 0}, {"hidden", false, false, 0}, {"held", false, true, 2}};
    for (const Case& c : cases)
    {
        CSynthRooms::Editor(t.engine).m_drawingSuspended = c.suspended;
        window.visible = c.visible;
        CSynthRooms::Editor(t.engine).m_holdRedrawCount = c.hold;
        // Asks for the navigator in both ways, by setting and forced; neither may get through when
        // the item itself is not drawn.
        t.engine.RedrawItem(a, false, nullptr, true, true);
        EXPECT_TRUE(window.calls.empty()) << c.name;
    }
    // Clears the other obstacles, so that the missing window is the only one left. Visibility
    // needs no reset, as the last row leaves it on.
    CSynthRooms::Editor(t.engine).m_holdRedrawCount = 0;
    CSynthRooms::Editor(t.engine).m_drawingSuspended = false;
    CSynthRooms::Editor(t.engine).m_pEditorWindow = nullptr;
    t.engine.RedrawItem(a, false, nullptr, true, true);
    t.engine.RedrawItemConnectors(a, false, true);
    t.engine.CaptureMouseToEditor();
    t.engine.ReleaseMouseCapture();
    EXPECT_TRUE(window.calls.empty());
}

// ---- threads ----

TEST_F(Redraw, RequestsFromManyThreadsAreEachDrawnOnce)
{
    // Each thread has a view of its own and its rectangles start 3 apart with width 1, so nothing
    // can merge. The total must then be exactly 4 * 200 = 800; a lost or doubled request would
    // change it.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<TestSink*> views;
    for (int i = 0; i < kThreads; ++i)
        views.push_back(Named(Place(t.root, new TestSink(t.root)), "v"));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(
            [&, i]
            {
                for (int k = 0; k < kPerThread; ++k) // disjoint rectangles: none merges
                    t.engine.QueueRedraw(views[static_cast<size_t>(i)],
                                         {static_cast<float>(3 * k), 0, 1, 1}, true);
            });
    // These drains run while the threads are still queuing and take whatever is there at the time.
    // How much each pass finds does not matter, only the sum.
    for (int pass = 0; pass < 50; ++pass)
        t.engine.DrainRedrawQueue();
    for (std::thread& th : threads)
        th.join();
    // Only after the joins can nothing more arrive, so this drain picks up all that the passes
    // above left behind.
    t.engine.DrainRedrawQueue();
    EXPECT_EQ(window.calls.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST_F(Redraw, TheLoadingFlagMayChangeWhileOtherThreadsQueue)
{
    std::thread loader(
        [&]
        {
            for (int k = 0; k < 500; ++k)
                t.engine.GetEngineState()->m_loading = (k % 2) == 0;
            t.engine.GetEngineState()->m_loading = false;
        });
    // A request that meets the raised flag is discarded, so how many survive depends on timing.
    // That is why only the upper bound of 500 is checked.
    for (int k = 0; k < 500; ++k)
        t.engine.QueueRedraw(a, {static_cast<float>(3 * k), 0, 1, 1}, false);
    loader.join();
    t.engine.DrainRedrawQueue();
    EXPECT_LE(window.calls.size(), 500u);
}

// ---- viewed module, size requests, mouse captures ----

namespace
{
// Counts the calls and still passes them on, so the module behaves as an ordinary one.
struct CountingModule : CInstCustom
{
    CountingModule(CSynth* engine, CInstCustom* parent) : CInstCustom(engine, parent, 0, 0) {}
    void UpdateInOuts() override
    {
        ++updates;
        CInstCustom::UpdateInOuts();
    }
    int updates = 0;
};

} // namespace

TEST_F(Redraw, SetViewedModuleTellsTheOldOneAndInvalidatesForANewOne)
{
    auto* first = Place(t.root, new CountingModule(&t.engine, t.root));
    auto* second = Place(t.root, new CountingModule(&t.engine, t.root));
    EXPECT_EQ(t.engine.SetViewedModule(first), 1);
    EXPECT_EQ(t.engine.SetViewedModule(second), 1);
    EXPECT_EQ(first->updates, 1);
    // Choosing the module already shown returns 0 and adds no "invalidate" entry.
    EXPECT_EQ(t.engine.SetViewedModule(second), 0); // the same module again
    EXPECT_EQ(second->updates, 1);
    window.visible = false;
    // The result is 0 because the window is hidden, not because the change was refused: the next
    // check finds the new module in place. The window is not invalidated either, so the list stays
    // at two entries.
    EXPECT_EQ(t.engine.SetViewedModule(first), 0);
    EXPECT_EQ(t.engine.GetViewedModule(), first);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"invalidate", "invalidate"}));
}

TEST_F(Redraw, ModuleGuiSizeRequestGoesToTheHostOnlyForTheExportedModule)
{
    struct Case
    {
        const char* name;
        int runMode;
        int depth; // 0: the GUI has no module, 1: in a child of the root module, 2: deeper
        bool userData;
        std::vector<int> expected;
    };
    // Code 10 goes out only when three things hold together: plug-in run mode, a GUI whose module
    // is a direct child of the root, and host user data. The rows after the first each break at
    // least one of them.
    const Case cases[] = {
        {"exported", kRunModePlugin, 1, true, {10}},
        {"deeper", kRunModePlugin, 2, true, {}},
        {"noUserData", kRunModePlugin, 1, false, {}},
        {"editor", kRunModeEditor, 1, true, {}},
        {"noModule", kRunModePlugin, 0, true, {}},
        // The application's main window takes the command 40513 (below).
        {"application", kRunModeApplication, 1, false, {}},
    };
    auto* exported = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    auto* inner = Place(exported, new CInstCustom(&t.engine, exported, 0, 0));
    // Has no parent, which makes it the GUI without a module for depth 0.
    TestSink loose(nullptr);
    for (const Case& c : cases)
    {
        HostRecorder host;
        FakeFrame frame;
        window.frame = &frame;
        CSynthRooms::Runner(t.engine).m_pHostCallback = &HostRecorder::Callback;
        // The callback stays set even when the user data is null. HostRecorder::Callback writes
        // through that pointer, so the engine must not call it in that case.
        CSynthRooms::Runner(t.engine).m_pHostUserData = c.userData ? &host : nullptr;
        CInstCustom* module = c.depth == 1 ? exported : inner;
        TestSink* gui = c.depth == 0 ? &loose : Place(module, new TestSink(module));
        // The run mode is shared by the whole process, so it is changed only around the call under
        // test and set back before the checks.
        SetRunMode(c.runMode);
        t.engine.ResizeWindowToModuleGui(gui);
        SetRunMode(kRunModeEditor);
        EXPECT_EQ(host.codes, c.expected) << c.name;
        const bool application = c.runMode == kRunModeApplication && c.depth == 1;
        EXPECT_EQ(frame.codes, application ? std::vector<int>{40513} : std::vector<int>{})
            << c.name;
        // The frame lives only for this round of the loop, while the window outlives it, so the
        // pointer must not stay behind.
        window.frame = nullptr;
    }
}

TEST_F(Redraw, MouseCapturesAreReleasedOnceWithFreshStamps)
{
    // GUI components whose first inputs hold the capture; each release travels up its link.
    struct CaptureSource : TestSource
    {
        explicit CaptureSource(CInstCustom* parent) : TestSource(parent, kFloat) {}
        void R2L_ClearMouseCapture(uint32_t stamp, int) override { cleared.push_back(stamp); }
        std::vector<uint32_t> cleared;
    };
    auto* source = Place(t.root, new CaptureSource(t.root));
    auto* holderA = Place(t.root, new TestSink(t.root));
    auto* holderB = Place(t.root, new TestSink(t.root));
    // Both sinks hang on the same output, so the clear sent up from either input arrives at the
    // one source, which counts them all.
    Wire(t.root, source, 0, holderA, 0);
    Wire(t.root, source, 0, holderB, 0);
    t.engine.AddMouseCapture(holderA);
    t.engine.AddMouseCapture(holderB);
    t.engine.AddMouseCapture(holderA); // a second capture is a second entry
    EXPECT_EQ(CSynthRooms::Editor(t.engine).m_mouseCaptureList,
              (std::vector<CInst*>{holderA, holderB, holderA}));
    // Set by hand, to show that releasing resets this pointer along with the list.
    CSynthRooms::Editor(t.engine).m_pMouseCaptureComponent = holderB;
    t.engine.ReleaseMouseCaptures();
    ASSERT_EQ(source->cleared.size(), 3u);
    // Every entry is released under a stamp of its own, even though all three end at the same
    // source.
    EXPECT_NE(source->cleared[0], source->cleared[1]);
    EXPECT_NE(source->cleared[1], source->cleared[2]);
    EXPECT_TRUE(CSynthRooms::Editor(t.engine).m_mouseCaptureList.empty());
    EXPECT_EQ(CSynthRooms::Editor(t.engine).m_pMouseCaptureComponent, nullptr);
    t.engine.ReleaseMouseCaptures(); // nothing listed: nothing sent
    EXPECT_EQ(source->cleared.size(), 3u);

    // A component that goes away leaves the list with its redraw requests, every entry of it.
    t.engine.AddMouseCapture(holderA);
    // Listed twice, so that a removal stopping at the first match would leave an entry and the
    // release below would send a fourth clear.
    t.engine.AddMouseCapture(holderA);
    t.engine.DropRedrawRequests(holderA);
    t.engine.ReleaseMouseCaptures();
    EXPECT_EQ(source->cleared.size(), 3u);

    // These two act on the window itself. They are the only window calls in the whole test, so
    // releasing the listed captures above did not touch the window's own capture.
    t.engine.CaptureMouseToEditor();
    t.engine.ReleaseMouseCapture();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"capture", "release"}));
}
