// Mouse events along links and the capture: the flag of a link, the stop byte, the engine's
// capture list, and the Mouse Capture component that turns captured events into plain ones.
#include "tests/mouse/MouseTestSupport.h"

#include "components/gui/CInstMouseCapture.h"
#include "engine/CSynth.h"

#include <gtest/gtest.h>

using namespace mousetest;

namespace
{
// A panel output with three links, to recorders r0, r1, r2 (link order); the recorders are
// visited from r2 to r0.
TEST(MouseRouting, LinksPassWhatTheirCaptureFlagAndTheStopByteLet)
{
    struct Row
    {
        const char* name;
        int flagged;            // the recorder whose input asks for the capture, -1: none
        int stopper;            // the recorder that sets the stop byte, -1: none
        std::vector<int> kinds; // sent in order
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"a captured move reaches only the flagged link of three", 1, -1, {4}, {"r1:4"}},
        {"a capture release too", 2, -1, {2}, {"r2:2"}},
        {"nothing flagged: neither passes", -1, -1, {4, 2}, {}},
        {"a press passes every link and unflags it", 1, -1, {0, 4}, {"r2:0", "r1:0", "r0:0"}},
        {"plain moves pass every link", 0, -1, {3}, {"r2:3", "r1:3", "r0:3"}},
        {"the stop byte on the second-to-last link keeps the event from the first",
         -1,
         1,
         {0},
         {"r2:0", "r1:0"}},
        {"a stop on the last link visited stops nothing more",
         -1,
         0,
         {9},
         {"r2:9", "r1:9", "r0:9"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        modeltest::TestEngine t;
        std::vector<std::string> log;
        auto* panel = Place(t.root, new viewtest::Above(t.root));
        std::vector<EventRecorder*> r;
        std::vector<CLink*> links;
        for (int i = 0; i < 3; ++i)
        {
            r.push_back(Place(t.root, new EventRecorder(t.root, &log, "r" + std::to_string(i))));
            links.push_back(Wire(t.root, panel, 0, r.back(), 0));
        }
        if (row.flagged >= 0)
            r[static_cast<size_t>(row.flagged)]->m_inputs[0]->R2L_SetMouseCapture(panel->NewStamp(),
                                                                                  nullptr);
        if (row.stopper >= 0)
            r[static_cast<size_t>(row.stopper)]->stop = true;
        for (int kind : row.kinds)
        {
            CMouseEventInfo event(kind, 1, 1, 8);
            panel->m_outputs[0]->L2R_MouseEvent(panel->NewStamp(), &event);
        }
        EXPECT_EQ(log, row.expected);
        for (size_t i = 0; i < 3; ++i)
        {
            const bool stillFlagged = static_cast<int>(i) == row.flagged && row.kinds[0] != 0;
            EXPECT_EQ((links[i]->m_flags & CLink::kFlagMouseCapture) != 0, stillFlagged) << i;
        }
        EXPECT_EQ(panel->log, row.flagged >= 0 ? std::vector<std::string>{"setCapture"}
                                               : std::vector<std::string>{});
    }
}

// The Mouse Capture component between the panel and a recorder.
struct CaptureRig
{
    CaptureRig() : rig(426)
    {
        capture = static_cast<CInstMouseCapture*>(rig.element);
        behind = Place(rig.t.root, new EventRecorder(rig.t.root, nullptr, "behind"));
        Wire(rig.t.root, capture, 0, behind, 0);
    }
    void Trigger(int input, uint32_t stamp) { capture->L2R_TriggerId(stamp, input); }
    Rig rig;
    CInstMouseCapture* capture = nullptr;
    EventRecorder* behind = nullptr;
};

TEST(MouseCaptureComponent, EveryCaptureIsListedAndOneReleaseTakesThemAllOff)
{
    CaptureRig c;
    CSynth& engine = c.rig.t.engine;
    c.Trigger(1, 100);
    c.Trigger(1, 101);
    EXPECT_EQ(c.rig.Listed(), 2);
    EXPECT_EQ(engine.GetMouseCaptureComponent(), c.capture);
    EXPECT_TRUE(c.capture->m_captured);
    EXPECT_TRUE(c.rig.Flagged());
    c.Trigger(2, 101); // the stamp of the last trigger: ignored
    EXPECT_EQ(c.rig.Listed(), 2);
    EXPECT_TRUE(c.capture->m_captured);
    c.Trigger(2, 102);
    EXPECT_EQ(c.rig.Listed(), 0);
    EXPECT_EQ(engine.GetMouseCaptureComponent(), nullptr);
    EXPECT_FALSE(c.capture->m_captured);
    EXPECT_FALSE(c.rig.Flagged());
    c.Trigger(0, 103); // other inputs do nothing
    EXPECT_EQ(c.rig.Listed(), 0);
    EXPECT_EQ(c.rig.above->log,
              (std::vector<std::string>{"setCapture", "setCapture", "clearCapture"}));
}

TEST(MouseCaptureComponent, WhileCapturedCapturedEventsBecomePlainInTheRecordItself)
{
    struct Row
    {
        const char* name;
        bool captured;
        bool releaseAllFirst; // the engine's release of every capture comes before the event
        int kind;
        int after; // the kind the sender sees afterwards (and the recorder behind it)
    };
    const Row rows[] = {
        {"captured move to move", true, false, 4, 3},
        {"capture release to button up", true, false, 2, 1},
        {"a press stays", true, false, 0, 0},
        {"plain move stays", true, false, 3, 3},
        {"after the release-all still converted", true, true, 4, 3},
        {"after the release-all the release too", true, true, 2, 1},
        {"not captured: unchanged", false, false, 4, 4},
        {"not captured: release unchanged", false, false, 2, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CaptureRig c;
        if (row.captured)
            c.Trigger(1, 500);
        if (row.releaseAllFirst)
        {
            c.rig.t.engine.ReleaseMouseCaptures();
            EXPECT_FALSE(c.rig.Flagged());
            EXPECT_EQ(c.rig.Listed(), 0);
            EXPECT_TRUE(c.capture->m_captured);
        }
        const CMouseEventInfo sent = c.rig.Send(row.kind, 2, 3);
        EXPECT_EQ(sent.m_kind, row.after);
        // Behind it, a captured move or release would need a flagged link of its own.
        const bool passes = row.after != kMouseCapturedMove && row.after != kMouseCaptureRelease;
        EXPECT_EQ(c.behind->kinds, passes ? std::vector<int>{row.after} : std::vector<int>{});
        EXPECT_EQ(sent.m_result, 0);
    }
}

TEST(MouseCaptureComponent, TheCapturedPathCarriesTheDragAsPlainMoves)
{
    CaptureRig c;
    c.Trigger(1, 7);
    c.rig.SendFromPanel(4, 1, 1); // flagged by the capture: passes, converted
    c.rig.SendFromPanel(2, 1, 1);
    EXPECT_EQ(c.behind->kinds, (std::vector<int>{3, 1}));
    c.rig.t.engine.ReleaseMouseCaptures();
    c.rig.SendFromPanel(4, 1, 1); // the link is unflagged now
    EXPECT_EQ(c.behind->kinds, (std::vector<int>{3, 1}));
}
} // namespace
