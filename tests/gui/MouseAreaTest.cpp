// The mouse area: which events pass to its Mouse output (presses inside the area with the
// right and bottom edges outside it, releases and moves everywhere, a captured move twice),
// the handled and stop bytes towards earlier siblings, and the tip of the position query,
// which covers every edge.
#include "tests/gui/ViewChainSupport.h"

#include "components/gui/CInstMouseArea.h"
#include "engine/CInstInput.h"

#include <gtest/gtest.h>

#include <optional>

using namespace modeltest;
using namespace viewtest;

namespace
{
constexpr int kMouse = kConnectorTypeMouse;

struct Arrival
{
    int kind;
    float x;
    float y;
    bool stop;    // the stop byte as the event arrived
    bool handled; // the handled byte as the event arrived
};

// A mouse component on the area's Mouse output: records what arrives, may take the event.
class MouseSink : public CInst
{
  public:
    explicit MouseSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kMouse, 0, 3);
    }
    void L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int) override
    {
        arrivals.push_back(
            {event->m_kind, event->m_x, event->m_y, event->m_stop != 0, event->m_result != 0});
        if (takes)
            event->m_result = 1;
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, Gdiplus::PointF*, int) override
    {
        return answers ? &own : nullptr;
    }
    void TakeCapture() { m_inputs[0]->R2L_SetMouseCapture(NewStamp(), nullptr); }
    std::vector<int> Kinds() const
    {
        std::vector<int> kinds;
        for (const Arrival& a : arrivals)
            kinds.push_back(a.kind);
        return kinds;
    }
    bool takes = false;
    bool answers = false;
    MousePositionInfo own{7, CString("below")};
    std::vector<Arrival> arrivals;
};

// above -> mouse area -> sink, the area (2, 3, 4, 5) on input 1 and a tip on input 2.
struct AreaRig
{
    explicit AreaRig(std::optional<Area> a = Area{2, 3, 4, 5})
    {
        above = Place(t.root, new Above(t.root));
        area = Make<CInstMouseArea>(t, CInstMouseArea::kTypeId);
        sink = Place(t.root, new MouseSink(t.root));
        Wire(t.root, above, 0, area, 0);
        Wire(t.root, area, 0, sink, 0);
        if (a)
        {
            source = Place(t.root, new AreaSource(t.root, *a));
            Wire(t.root, source, 0, area, 1);
        }
        tip = Place(t.root, new TestSource(t.root, kString));
        Wire(t.root, tip, 0, area, 2);
    }
    void Send(CMouseEventInfo& event) { area->L2R_MouseEvent(area->NewStamp(), &event, 0); }
    TestEngine t;
    Above* above = nullptr;
    CInstMouseArea* area = nullptr;
    MouseSink* sink = nullptr;
    AreaSource* source = nullptr;
    TestSource* tip = nullptr;
};

struct EventCase
{
    const char* name;
    int kind;
    float x;
    float y;
    bool captured; // the sink holds the capture (its link is flagged)
    std::vector<int> seen;
};

const EventCase kEventCases[] = {
    {"press at the top-left corner", kMouseLeftDown, 2, 3, false, {kMouseLeftDown}},
    {"press just inside the far corner", kMouseLeftDown, 5.99f, 7.99f, false, {kMouseLeftDown}},
    {"press at the right edge", kMouseLeftDown, 6, 4, false, {}},
    {"press at the bottom edge", kMouseLeftDown, 4, 8, false, {}},
    {"press left of the area", kMouseLeftDown, 1.99f, 4, false, {}},
    {"left up inside", kMouseLeftUp, 3, 4, false, {kMouseLeftUp}},
    {"right press inside", kMouseRightDown, 3, 4, false, {kMouseRightDown}},
    {"double click outside", kMouseLeftDoubleClick, 9, 9, false, {}},
    {"wheel inside", kMouseWheel, 3, 4, false, {kMouseWheel}},
    {"wheel outside", kMouseWheel, 9, 4, false, {}},
    // kind 3, the plain move, reaches the mouse components wherever the pointer is
    {"move outside", kMouseMove, 20, 20, false, {kMouseMove}},
    {"leave point", kMouseMove, -999, -999, false, {kMouseMove}},
    // kinds 2 and 4 follow the capture flag of the link only
    {"release outside, captured", kMouseCaptureRelease, 20, 20, true, {kMouseCaptureRelease}},
    {"release, not captured", kMouseCaptureRelease, 3, 4, false, {}},
    // kind 4, the captured move, arrives twice: as itself and then as a plain move
    {"captured move outside", kMouseCapturedMove, 20, 20, true, {kMouseCapturedMove, kMouseMove}},
    {"captured move, link not flagged", kMouseCapturedMove, 3, 4, false, {kMouseMove}},
};

TEST(MouseArea, WhichEventsReachTheMouseOutput)
{
    for (const EventCase& c : kEventCases)
    {
        AreaRig rig;
        if (c.captured)
            rig.sink->TakeCapture();
        CMouseEventInfo event(c.kind, c.x, c.y, 8);
        rig.Send(event);
        EXPECT_EQ(rig.sink->Kinds(), c.seen) << c.name;
        for (const Arrival& a : rig.sink->arrivals)
        {
            EXPECT_EQ(a.x, c.x) << c.name; // the area moves no point
            EXPECT_EQ(a.y, c.y) << c.name;
        }
        EXPECT_EQ(event.m_kind, c.kind) << c.name; // the copy's kind stays in the copy
    }
}

TEST(MouseArea, WithoutAnAreaOnlyReleasesAndMovesPass)
{
    AreaRig rig(std::nullopt);
    rig.sink->TakeCapture();
    for (int kind : {kMouseLeftDown, kMouseRightDown, kMouseWheel, kMouseLeftUp})
    {
        CMouseEventInfo event(kind, 3, 4, 8);
        rig.Send(event);
    }
    EXPECT_TRUE(rig.sink->arrivals.empty());
    for (int kind : {kMouseMove, kMouseCaptureRelease})
    {
        CMouseEventInfo event(kind, 3, 4, 8);
        rig.Send(event);
    }
    EXPECT_EQ(rig.sink->Kinds(), (std::vector<int>{kMouseMove, kMouseCaptureRelease}));
    AreaRig none(Area{});
    none.source->none = true; // a producer without an area
    CMouseEventInfo press(kMouseLeftDown, 0, 0, 8);
    none.Send(press);
    EXPECT_TRUE(none.sink->arrivals.empty());
}

TEST(MouseArea, ACapturedMoveIsCopiedAfterTheFirstPass)
{
    AreaRig rig;
    rig.sink->TakeCapture();
    ASSERT_EQ(rig.above->log, (std::vector<std::string>{"setCapture"})); // on up the chain
    rig.sink->takes = true;
    CMouseEventInfo event(kMouseCapturedMove, 20, 21, 8);
    event.m_value = 0.5f;
    rig.Send(event);
    ASSERT_EQ(rig.sink->Kinds(), (std::vector<int>{kMouseCapturedMove, kMouseMove}));
    // The copy starts as the first pass left the event: handled by the sink.
    EXPECT_FALSE(rig.sink->arrivals[0].handled);
    EXPECT_TRUE(rig.sink->arrivals[1].handled);
    EXPECT_EQ(rig.sink->arrivals[1].x, 20);
    EXPECT_EQ(rig.sink->arrivals[1].y, 21);
    EXPECT_EQ(event.m_result, 1);
    EXPECT_EQ(event.m_kind, kMouseCapturedMove);
    EXPECT_EQ(event.m_value, 0.5f);
}

TEST(MouseArea, HandledEventsStopAtTheArea)
{
    // A press the sink takes sets the stop byte, so that the earlier siblings of the area
    // (painted below it) do not see it; one it leaves goes on to them.
    for (bool takes : {true, false})
    {
        TestEngine t;
        auto* above = Place(t.root, new Above(t.root));
        auto* lower = Make<CInstMouseArea>(t, CInstMouseArea::kTypeId);
        auto* upper = Make<CInstMouseArea>(t, CInstMouseArea::kTypeId);
        auto* lowerSink = Place(t.root, new MouseSink(t.root));
        auto* upperSink = Place(t.root, new MouseSink(t.root));
        auto* source = Place(t.root, new AreaSource(t.root, Area{0, 0, 10, 10}));
        Wire(t.root, above, 0, lower, 0); // painted first
        Wire(t.root, above, 0, upper, 0); // painted last, sees the mouse first
        Wire(t.root, source, 0, lower, 1);
        Wire(t.root, source, 0, upper, 1);
        Wire(t.root, lower, 0, lowerSink, 0);
        Wire(t.root, upper, 0, upperSink, 0);
        upperSink->takes = takes;
        CMouseEventInfo press(kMouseLeftDown, 5, 5, 8);
        above->m_outputs[0]->L2R_MouseEvent(above->NewStamp(), &press);
        EXPECT_EQ(upperSink->arrivals.size(), 1u);
        EXPECT_EQ(lowerSink->arrivals.size(), takes ? 0u : 1u) << takes;
        EXPECT_EQ(press.m_stop, takes ? 1 : 0);
    }
}

TEST(MouseArea, AMoveAlreadyTakenPassesTheLastLinkOnly)
{
    AreaRig rig;
    // Links are visited from the last to the first: `later` comes before the rig's sink.
    auto* later = Place(rig.t.root, new MouseSink(rig.t.root));
    Wire(rig.t.root, rig.area, 0, later, 0);
    CMouseEventInfo taken(kMouseMove, 1, 1, 8);
    taken.m_result = 1;
    rig.Send(taken);
    ASSERT_EQ(later->arrivals.size(), 1u);
    EXPECT_TRUE(later->arrivals[0].stop);
    EXPECT_TRUE(rig.sink->arrivals.empty());
    CMouseEventInfo fresh(kMouseMove, 1, 1, 8);
    rig.Send(fresh);
    EXPECT_EQ(rig.sink->arrivals.size(), 1u);
    EXPECT_EQ(fresh.m_stop, 0);
}

struct TipCase
{
    const char* name;
    float x;
    float y;
    bool tip;
};

const TipCase kTipCases[] = {
    {"top-left corner", 2, 3, true}, {"right edge", 6, 4, true},
    {"bottom edge", 4, 8, true},     {"far corner", 6, 8, true},
    {"inside", 3, 4, true},          {"right of it", 6.01f, 4, false},
    {"left of it", 1.99f, 4, false}, {"below it", 4, 8.01f, false},
    {"above it", 4, 2.99f, false},   {"leave point", -999, -999, false},
};

TEST(MouseArea, ThePositionQueryIncludesEveryEdge)
{
    for (const TipCase& c : kTipCases)
    {
        AreaRig rig;
        rig.tip->s = "tip";
        EXPECT_EQ(rig.area->m_info.cursor, -1);
        Gdiplus::PointF p(c.x, c.y);
        MousePositionInfo* info = rig.area->L2R_GetMousePositionInfo(rig.area->NewStamp(), &p, 0);
        if (!c.tip)
        {
            EXPECT_EQ(info, nullptr) << c.name;
            continue;
        }
        ASSERT_EQ(info, &rig.area->m_info) << c.name;
        EXPECT_EQ(info->cursor, 0) << c.name;
        EXPECT_EQ(info->text, "tip") << c.name;
    }
}

TEST(MouseArea, RightEdgePressIsRefusedWhereTheTipShows)
{
    AreaRig rig;
    CMouseEventInfo press(kMouseLeftDown, 6, 4, 8);
    rig.Send(press);
    EXPECT_TRUE(rig.sink->arrivals.empty());
    Gdiplus::PointF p(6, 4);
    EXPECT_NE(rig.area->L2R_GetMousePositionInfo(rig.area->NewStamp(), &p, 0), nullptr);
}

TEST(MouseArea, BackslashNInTheTipIsALineBreak)
{
    const struct
    {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"line 1\\nline 2", "line 1\nline 2"},
        {"a\\nb\\nc", "a\nb\nc"},
        {"no break \\t here", "no break \\t here"},
        {"ends in \\", "ends in \\"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        AreaRig rig;
        rig.tip->s = c.typed;
        Gdiplus::PointF p(3, 4);
        MousePositionInfo* info = rig.area->L2R_GetMousePositionInfo(rig.area->NewStamp(), &p, 0);
        ASSERT_NE(info, nullptr) << c.typed;
        EXPECT_EQ(info->text, c.shown) << c.typed;
    }
}

TEST(MouseArea, AnAnswerFromTheMouseOutputWins)
{
    AreaRig rig;
    rig.sink->answers = true;
    Gdiplus::PointF p(30, 30); // outside the area: the answer does not depend on it
    EXPECT_EQ(rig.area->L2R_GetMousePositionInfo(rig.area->NewStamp(), &p, 0), &rig.sink->own);
    const int pulls = rig.source->pulls;
    Gdiplus::PointF inside(3, 4);
    EXPECT_EQ(rig.area->L2R_GetMousePositionInfo(rig.area->NewStamp(), &inside, 0), &rig.sink->own);
    EXPECT_EQ(rig.source->pulls, pulls); // the area is not asked
    AreaRig none(std::nullopt);
    EXPECT_EQ(none.area->L2R_GetMousePositionInfo(none.area->NewStamp(), &inside, 0), nullptr);
}

TEST(MouseArea, DrawPassesGoOnAlongTheMouseOutput)
{
    TestEngine t;
    auto* above = Place(t.root, new Above(t.root));
    auto* area = Make<CInstMouseArea>(t, CInstMouseArea::kTypeId);
    auto* below = Place(t.root, new Below(t.root));
    Wire(t.root, above, 0, area, 0);
    Wire(t.root, area, 0, below, 0);
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    area->L2R_Draw(5, g.get(), 1, 2, 8, 0, nullptr);
    area->L2R_ViewAreaChanged(6, 0);
    EXPECT_EQ(below->log, (std::vector<std::string>{"draw", "viewAreaChanged"}));
    below->InvalidateRect(Gdiplus::RectF(1, 1, 2, 2));
    EXPECT_EQ(above->log, (std::vector<std::string>{"invalidateRect"}));
}
} // namespace
