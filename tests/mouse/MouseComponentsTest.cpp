// The mouse button, move, wheel and hover components: which kinds they take, the order of
// their outputs, their pulls and the hover flag's edges.
#include "tests/mouse/MouseTestSupport.h"

#include "components/gui/CInstMouseOver.h"

#include <gtest/gtest.h>

using namespace mousetest;

namespace
{
// Every component gets each kind from 0 to 10, one at a time, so a component that also reacted to
// a neighbouring kind would fail here. Only the kind paired with it in the table may change its
// log, the event's result or its stored point.
TEST(MouseButtons, EachTakesItsKindFiresXYAndTriggerInOrderAndMarksItHandled)
{
    struct Row
    {
        int typeId;
        int kind;
    };
    const Row rows[] = {{89, 0}, {213, 1}, {209, 5}, {333, 6}, {334, 7}, {335, 8}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.typeId);
        for (int kind = 0; kind <= 10; ++kind)
        {
            // A new rig for each kind starts with an empty log and a point of 0. One shared by the
            // whole loop would still hold 3.5 from the matching kind, and the zero check for later
            // kinds would fail.
            Rig r(row.typeId);
            const CMouseEventInfo event = r.Send(kind, 3.5f, 7.25f);
            if (kind != row.kind)
            {
                EXPECT_TRUE(r.log.empty()) << kind;
                EXPECT_EQ(event.m_result, 0) << kind;
                EXPECT_EQ(r.element->R2L_GetFloat(1, 0), 0.0f);
                continue;
            }
            EXPECT_EQ(r.log, (std::vector<std::string>{"out0", "out1", "out2"}));
            EXPECT_EQ(event.m_result, 1);
            EXPECT_EQ(r.element->R2L_GetFloat(1, 0), 3.5f);
            EXPECT_EQ(r.element->R2L_GetFloat(1, 1), 7.25f);
            EXPECT_EQ(r.element->R2L_GetFloat(1, 2), 0.0f);
            // The stored x is 3.5, yet an int pull gives 0 and not 3: unlike the move component,
            // the buttons convert nothing.
            EXPECT_EQ(r.element->R2L_GetInt(1, 0), 0); // the base's answer
            // Each output had a stamp of its own.
            EXPECT_NE(r.outputs[0]->stamps[0], r.outputs[1]->stamps[0]);
            EXPECT_NE(r.outputs[1]->stamps[0], r.outputs[2]->stamps[0]);
        }
    }
}

// Both components hang on the same panel output, so each sees kind 0 and then kind 7. Type 89
// fires on the 0 and stays silent on the 7, type 334 does the reverse, which leaves exactly one
// entry from each.
TEST(MouseButtons, ADoubleClickReachesTheButtonDownAndTheDoubleClickBoth)
{
    modeltest::TestEngine t;
    std::vector<std::string> log;
    auto* panel = Place(t.root, new viewtest::Above(t.root));
    CInst* down = Place(t.root, CreateComponent(t.root, 89, &t.engine, 0, 0));
    CInst* twice = Place(t.root, CreateComponent(t.root, 334, &t.engine, 0, 0));
    Wire(t.root, panel, 0, down, 0);
    Wire(t.root, panel, 0, twice, 0);
    auto* downOut = Place(t.root, new TriggerRecorder(t.root, &log, "down"));
    auto* twiceOut = Place(t.root, new TriggerRecorder(t.root, &log, "double"));
    Wire(t.root, down, 2, downOut, 0);
    Wire(t.root, twice, 2, twiceOut, 0);
    for (int kind : {0, 7})
    {
        CMouseEventInfo event(kind, 1, 1, 8);
        // Each event travels under a new stamp, so the second cannot pass for a repeat of the
        // first.
        panel->m_outputs[0]->L2R_MouseEvent(panel->NewStamp(), &event);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"down", "double"}));
}

TEST(MouseMove, PlainAndCapturedMovesGiveThePointAsFloatAndTruncatedInt)
{
    struct Row
    {
        int kind;
        float x;
        float y;
        bool fires;
        int intX;
        int intY;
    };
    // Truncation goes towards zero: -2.7 gives -2, where rounding down would give -3, and 4.9
    // gives 4. Both 1e10 and -1e10 lie outside the int range and give the same INT32_MIN.
    const Row rows[] = {
        {3, -2.7f, 4.9f, true, -2, 4},
        {4, -2.7f, 4.9f, true, -2, 4},
        {4, 1e10f, -1e10f, true, INT32_MIN, INT32_MIN}, // no int: the converter's answer
        {0, 5, 5, false, 0, 0},
        {2, 5, 5, false, 0, 0},
        {9, 5, 5, false, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.kind);
        Rig r(222);
        const CMouseEventInfo event = r.Send(row.kind, row.x, row.y);
        const std::vector<std::string> fired = {"out0", "out1"};
        EXPECT_EQ(r.log, row.fires ? fired : std::vector<std::string>{});
        // A move stays unhandled even when it fires, unlike a button or wheel event.
        EXPECT_EQ(event.m_result, 0);
        EXPECT_EQ(r.element->R2L_GetInt(1, 0), row.intX);
        EXPECT_EQ(r.element->R2L_GetInt(1, 1), row.intY);
        EXPECT_EQ(r.element->R2L_GetFloat(1, 0), row.fires ? row.x : 0.0f);
        EXPECT_EQ(r.element->R2L_GetInt(1, 2), 0);
    }
}

TEST(MouseWheel, StoresTheTurnInNotchesAndFiresOnce)
{
    struct Row
    {
        int kind;
        float wheel;
        bool fires;
        float value;
        int asInt;
    };
    // Kinds 9 and 10 are both taken, and the sign is kept. A turn of -2.5 reads back as -2.5 in
    // float and as -2 in int.
    const Row rows[] = {
        {9, 2, true, 2, 2},  {10, -1, true, -1, -1}, {9, -2.5f, true, -2.5f, -2},
        {3, 2, false, 0, 0}, {4, 2, false, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.kind);
        Rig r(1111);
        EXPECT_EQ(r.element->R2L_GetFloat(1, 0), 0.0f); // never turned
        const CMouseEventInfo event = r.Send(row.kind, 1, 1, row.wheel);
        EXPECT_EQ(r.log.size(), row.fires ? 1u : 0u);
        EXPECT_EQ(event.m_result, row.fires ? 1 : 0);
        EXPECT_EQ(r.element->R2L_GetFloat(1, 0), row.value);
        EXPECT_EQ(r.element->R2L_GetInt(1, 0), row.asInt);
        // Index 1 answers 0 even while a turn is stored.
        EXPECT_EQ(r.element->R2L_GetInt(1, 1), 0);
    }
}

TEST(MouseOver, TheFlagFollowsTheAreaWithItsLeftAndTopEdgesInside)
{
    struct Step
    {
        int kind;
        float x;
        float y;
        bool inside; // afterwards
        // The log is not cleared between steps, so this is a running total for the row; a step
        // that repeats the previous total must not have fired.
        int fired;   // triggers of output 0 so far
    };
    struct Row
    {
        const char* name;
        bool linked;
        std::vector<Step> steps;
    };
    // With the area at 10, 10 and 5 by 5, a point is inside while 10 <= x < 15 and 10 <= y < 15.
    // So (10, 10) and (14.9, 14.9) are in, (15, 12) and (12, 15) are out, and the four steps flip
    // the flag four times.
    const Row rows[] = {
        {"corners",
         true,
         {{3, 10, 10, true, 1},
          {3, 15, 12, false, 2},
          {4, 14.9f, 14.9f, true, 3},
          {4, 12, 15, false, 4}}},
        {"leaving the window fires once",
         true,
         {{3, 12, 12, true, 1}, {3, -999, -999, false, 2}, {3, -999, -999, false, 2}}},
        {"other kinds change nothing", true, {{0, 12, 12, false, 0}, {2, 12, 12, false, 0}}},
        {"no area: the flag stays", false, {{3, 12, 12, false, 0}, {4, 12, 12, false, 0}}},
    };
    for (int typeId : {225, 499})
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(typeId));
            // One rig serves all steps of a row, because the trigger depends on the flag the step
            // before left behind.
            Rig r(typeId);
            viewtest::AreaSource* area = nullptr;
            if (row.linked)
            {
                area = Place(r.t.root, new viewtest::AreaSource(r.t.root, Area{10, 10, 5, 5}));
                Wire(r.t.root, area, 0, r.element, 1);
            }
            for (const Step& step : row.steps)
            {
                const CMouseEventInfo event = r.Send(step.kind, step.x, step.y);
                EXPECT_EQ(r.element->R2L_GetBoolean(1, 0), step.inside) << step.x;
                EXPECT_EQ(r.element->R2L_GetBoolean(1, 3), step.inside); // every output index
                EXPECT_EQ(static_cast<int>(r.log.size()), step.fired) << step.x;
                // Hovering never claims the event, not even on the step that flips the flag.
                EXPECT_EQ(event.m_result, 0);
            }
        }
}

TEST(MouseOver, TheViewVariantStopsTheEventButPassesTheChainsOtherOperations)
{
    Rig r(225);
    auto* behind = Place(r.t.root, new viewtest::Below(r.t.root));
    Wire(r.t.root, r.element, 0, behind, 0);
    r.Send(3, 1, 1);
    // The move is held back although no area is linked and the flag did not change.
    EXPECT_TRUE(behind->events.empty());
    // A redraw request from below goes up to the panel as in every view element.
    r.element->R2L_Invalidate(r.element->NewStamp(), 0);
    EXPECT_EQ(r.above->log, std::vector<std::string>{"invalidate"});
}
} // namespace
