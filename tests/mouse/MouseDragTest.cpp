// The mouse drag components on a recording desktop: the accumulated values, the order of the
// outputs, the capture they take and give back, the cursor modes and the display count.
#include "tests/mouse/MouseTestSupport.h"

#include "components/gui/CInstMouseDrag.h"
#include "engine/CSynth.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mousetest;

namespace
{
constexpr int kAcuX = 110;
constexpr int kAcuY = 108;
constexpr int kAcuXY = 111;

// A one-axis drag with minimum, maximum, scale, set value and cursor mode on inputs 1 to 5.
struct AxisRig : Rig
{
    AxisRig(int typeId, float minimum, float maximum, float scale, float value, int mode = 0)
        : Rig(typeId)
    {
        Source(1, minimum);
        Source(2, maximum);
        Source(3, scale);
        Source(4, value);
        Source(5, static_cast<float>(mode), kConnectorTypeInt);
        SetValue();
        log.clear();
    }
    void SetValue() { element->L2R_TriggerId(element->NewStamp(), 4); }
    // The pointer coordinate on the component's own axis.
    CMouseEventInfo Press(float at)
    {
        return Send(0, Horizontal() ? at : 0, Horizontal() ? 0 : at);
    }
    CMouseEventInfo Move(float at) { return Send(4, Horizontal() ? at : 0, Horizontal() ? 0 : at); }
    CMouseEventInfo Release() { return Send(2, 0, 0); }
    bool Horizontal() const { return element->GetTypeId() == kAcuX; }
    float Value() { return element->R2L_GetFloat(element->NewStamp(), 0); }
    bool Dragging() { return element->R2L_GetBoolean(element->NewStamp(), 4); }
};

TEST(MouseDragAccumulate, TheValueFollowsTheTravelTimesTheScaleWithinTheLimits)
{
    struct Row
    {
        const char* name;
        int typeId;
        float minimum;
        float maximum;
        float scale;
        float value; // set through input 4 before the drag
        float set;   // what the set value gave
        std::vector<float> moves;
        std::vector<float> expected;
    };
    const Row rows[] = {
        {"0.5 + 20 x 0.01", kAcuX, 0, 1, 0.01f, 0.5f, 0.5f, {20}, {0.7f}},
        {"the same upright", kAcuY, 0, 1, 0.01f, 0.5f, 0.5f, {20}, {0.7f}},
        {"back and clamped", kAcuX, 0, 1, 0.1f, 0.5f, 0.5f, {-2, -10, 30}, {0.3f, 0, 1}},
        {"a minimum above the maximum wins", kAcuX, 5, 2, 1, 3, 5, {-10, 0, 10}, {5, 5, 5}},
        {"set 7 with a maximum of 1", kAcuY, 0, 1, 0, 7, 1, {10}, {1}},
        {"no scale: constant", kAcuX, -100, 100, 0, 4, 4, {50}, {4}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        RecordingCursor cursor;
        AxisRig r(row.typeId, row.minimum, row.maximum, row.scale, row.value);
        EXPECT_FLOAT_EQ(r.Value(), row.set);
        // Pressed at 3: the travel counts from there.
        CMouseEventInfo press = r.Press(3);
        EXPECT_EQ(press.m_result, 1);
        EXPECT_TRUE(r.Dragging());
        EXPECT_EQ(r.log, std::vector<std::string>{"out4"});
        for (size_t i = 0; i < row.moves.size(); ++i)
        {
            r.log.clear();
            CMouseEventInfo move = r.Move(3 + row.moves[i]);
            EXPECT_EQ(move.m_result, 1);
            EXPECT_NEAR(r.Value(), row.expected[i], 1e-6) << i;
            EXPECT_EQ(r.log, (std::vector<std::string>{"out1", "out0", "out2"}));
        }
        r.log.clear();
        const float before = r.Value();
        CMouseEventInfo release = r.Release();
        EXPECT_EQ(release.m_result, 1);
        EXPECT_FALSE(r.Dragging());
        EXPECT_EQ(r.log, (std::vector<std::string>{"out1", "out0", "out2", "out3", "out4"}));
        EXPECT_EQ(r.Value(), before);                // the release computes nothing
        EXPECT_TRUE(RecordingCursor::calls.empty()); // mode 0 leaves the cursor alone
    }
}

TEST(MouseDragAccumulate, AScaleChangeMidDragMovesTheBaseAndMeasuresFromTheSameStart)
{
    for (int typeId : {kAcuX, kAcuY})
    {
        RecordingCursor cursor;
        AxisRig r(typeId, -10, 10, 0.01f, 0.5f);
        r.Press(0);
        r.Move(10);
        EXPECT_NEAR(r.Value(), 0.6, 1e-6);
        r.Set(3, 0.02f);
        r.Move(15); // base 0.6, start 0
        EXPECT_NEAR(r.Value(), 0.6 + 15 * 0.02, 1e-6);
        r.Move(20);
        EXPECT_NEAR(r.Value(), 0.6 + 20 * 0.02, 1e-6);
        r.Set(3, std::nanf("")); // not a number always differs: the base moves each time
        r.Move(25);
        EXPECT_TRUE(std::isnan(r.Value()));
    }
}

TEST(MouseDragAccumulate, SettingTheValueClampsAndFiresWithTheTriggersStamp)
{
    struct Row
    {
        int typeId;
        int input;
        std::vector<std::string> fired;
    };
    const Row rows[] = {
        {kAcuX, 4, {"out0"}},
        {kAcuY, 4, {"out0"}},
        {kAcuXY, 4, {"out0", "out2"}},
        {kAcuXY, 8, {"out1", "out2"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.typeId) + " input " + std::to_string(row.input));
        Rig r(row.typeId);
        const int first = row.input == 8 ? 5 : 1;
        r.Source(first, 0);     // minimum
        r.Source(first + 1, 1); // maximum
        r.Source(row.input, 7);
        const uint32_t stamp = r.element->NewStamp();
        r.element->L2R_TriggerId(stamp, row.input);
        EXPECT_EQ(r.log, row.fired);
        EXPECT_EQ(r.element->R2L_GetFloat(1, row.input == 8 ? 1 : 0), 1.0f);
        EXPECT_EQ(r.outputs[row.input == 8 ? 1 : 0]->stamps, std::vector<uint32_t>{stamp});
        r.Set(row.input, 0.25f);
        r.element->L2R_TriggerId(stamp, row.input); // a repeated stamp
        EXPECT_EQ(r.element->R2L_GetFloat(1, row.input == 8 ? 1 : 0), 1.0f);
        r.log.clear();
        r.element->L2R_TriggerId(r.element->NewStamp(), 3); // not a set input
        EXPECT_TRUE(r.log.empty());
    }
}

TEST(MouseDragAccumulate, TheTwoAxisDragKeepsEachAxisToItself)
{
    RecordingCursor cursor;
    Rig r(kAcuXY);
    const float in[] = {0, 0, 1, 0.01f, 0, -5, 5, 0.1f, 0, 0};
    for (int i = 1; i <= 9; ++i)
        r.Source(i, in[i], i == 9 ? kConnectorTypeInt : kConnectorTypeFloat);
    r.Send(0, 2, 3);
    EXPECT_TRUE(r.element->R2L_GetBoolean(1, 5));
    EXPECT_EQ(r.log, std::vector<std::string>{"out5"});
    r.log.clear();
    r.Send(4, 22, 1); // x: 20 x 0.01, y: -2 x 0.1
    EXPECT_NEAR(r.element->R2L_GetFloat(1, 0), 0.2, 1e-6);
    EXPECT_NEAR(r.element->R2L_GetFloat(1, 1), -0.2, 1e-6);
    EXPECT_EQ(r.log, (std::vector<std::string>{"out2", "out0", "out1", "out3"}));
    r.Set(3, 0.02f); // only x's base moves
    r.Send(4, 32, 1);
    EXPECT_NEAR(r.element->R2L_GetFloat(1, 0), 0.2 + 30 * 0.02, 1e-6);
    EXPECT_NEAR(r.element->R2L_GetFloat(1, 1), -0.2, 1e-6);
    r.Send(4, 500, 500); // each clamped by its own limits
    EXPECT_EQ(r.element->R2L_GetFloat(1, 0), 1.0f);
    EXPECT_EQ(r.element->R2L_GetFloat(1, 1), 5.0f);
    EXPECT_EQ(r.element->R2L_GetInt(1, 1), 5);
    r.log.clear();
    r.Send(2, 0, 0);
    EXPECT_EQ(r.log, (std::vector<std::string>{"out2", "out0", "out1", "out3", "out4", "out5"}));
    EXPECT_FALSE(r.element->R2L_GetBoolean(1, 5));
}

// The pointer drag: its outputs, the capture it takes and gives back, and its cursor mode.
TEST(MouseDrag, PressMoveReleaseFireTheirOutputsAndTheCaptureComesAndGoes)
{
    RecordingCursor cursor;
    RecordingCursor::x = 40;
    RecordingCursor::y = 50;
    Rig r(55);
    r.Source(1, 2, kConnectorTypeInt);
    CMouseEventInfo press = r.Send(0, 1.5f, -2.5f);
    EXPECT_EQ(press.m_result, 1);
    EXPECT_EQ(r.log, (std::vector<std::string>{"out0", "out1", "out2", "out3"}));
    EXPECT_TRUE(r.element->R2L_GetBoolean(1, 2));
    EXPECT_EQ(r.element->R2L_GetInt(1, 1), -2);
    EXPECT_TRUE(r.Flagged());
    EXPECT_EQ(r.Listed(), 1);
    EXPECT_EQ(r.t.engine.GetMouseCaptureComponent(), r.element);
    EXPECT_EQ(RecordingCursor::calls, std::vector<std::string>{"hide"});
    r.Send(0, 9, 9); // a second press while dragging does nothing
    EXPECT_EQ(r.Listed(), 1);
    r.log.clear();
    r.SendFromPanel(4, 6, 7); // along the flagged link
    EXPECT_EQ(r.log, (std::vector<std::string>{"out0", "out1", "out3"}));
    EXPECT_EQ(r.element->R2L_GetFloat(1, 0), 6.0f);
    r.log.clear();
    r.SendFromPanel(2, 0, 0);
    EXPECT_EQ(r.log, (std::vector<std::string>{"out2", "out3"}));
    EXPECT_FALSE(r.element->R2L_GetBoolean(1, 2));
    EXPECT_FALSE(r.Flagged());
    EXPECT_EQ(r.Listed(), 0);
    EXPECT_EQ(r.t.engine.GetMouseCaptureComponent(), nullptr);
    // Mode 2: shown again where it was released, never moved.
    EXPECT_EQ(RecordingCursor::calls, (std::vector<std::string>{"hide", "show"}));
    EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
}

// Mode 1 near the work area's edges (0 .. 1000): the cursor goes back to where the drag began
// and the base moves on, so the value keeps growing.
TEST(MouseDragCursor, ModeOneMovesTheCursorBackAtTheEdgesWhileTheValueGrows)
{
    struct Step
    {
        float pointer; // grid units along the axis
        int cursor;    // the desktop's pointer, pixels along the axis
        float value;
        bool movedBack;
    };
    const Step steps[] = {
        {10, 510, 10, false}, {20, 996, 20, true}, {5, 505, 25, false},
        {6, 0, 26, true},     {2, 995, 28, false}, {3, 1, 29, false},
    };
    for (int typeId : {kAcuX, kAcuY})
    {
        SCOPED_TRACE(typeId);
        RecordingCursor cursor;
        RecordingCursor::x = 500;
        RecordingCursor::y = 300;
        // The vertical drag measures against top 0 and bottom 1000.
        RecordingCursor::area[3] = 1000;
        AxisRig r(typeId, 0, 1000, 1, 0, 1);
        r.Press(0);
        EXPECT_EQ(RecordingCursor::calls, std::vector<std::string>{"hide"});
        for (const Step& step : steps)
        {
            RecordingCursor::calls.clear();
            (r.Horizontal() ? RecordingCursor::x : RecordingCursor::y) = step.cursor;
            r.Move(step.pointer);
            EXPECT_NEAR(r.Value(), step.value, 1e-5) << step.pointer;
            EXPECT_EQ(RecordingCursor::calls, step.movedBack
                                                  ? std::vector<std::string>{"set 500 300"}
                                                  : std::vector<std::string>{})
                << step.pointer;
        }
        RecordingCursor::calls.clear();
        r.Release();
        EXPECT_EQ(RecordingCursor::calls, (std::vector<std::string>{"set 500 300", "show"}));
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
        RecordingCursor::area[3] = 800;
    }
}

TEST(MouseDragCursor, ModeTwoHidesWithoutMovingAndOtherModesAsAsked)
{
    struct Row
    {
        int mode;
        std::vector<std::string> pressed;
        std::vector<std::string> released;
    };
    const Row rows[] = {{0, {}, {}},
                        {2, {"hide"}, {"show"}},
                        {-1, {"hide"}, {"show"}},
                        {1, {"hide"}, {"set 500 300", "show"}}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mode);
        RecordingCursor cursor;
        RecordingCursor::x = 500;
        RecordingCursor::y = 300;
        AxisRig r(kAcuX, 0, 1000, 1, 0, row.mode);
        r.Press(0);
        EXPECT_EQ(RecordingCursor::calls, row.pressed);
        EXPECT_EQ(cursordisplay::GetDisplayCount(), row.mode ? -1 : 0);
        RecordingCursor::calls.clear();
        RecordingCursor::x = 999; // at the edge: only mode 1 moves it back
        r.Move(30);
        if (row.mode != 1)
            EXPECT_TRUE(RecordingCursor::calls.empty());
        RecordingCursor::calls.clear();
        r.Release();
        EXPECT_EQ(RecordingCursor::calls, row.released);
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
    }
}

// The engine's release of every capture ends no drag and shows no cursor; a close restores
// the count, and the drag's late release does not raise it above 0.
TEST(MouseDragCursor, TheReleaseAllLeavesTheDragAndACloseBalancesTheCount)
{
    for (bool released : {true, false})
    {
        SCOPED_TRACE(released);
        RecordingCursor cursor;
        AxisRig r(kAcuX, 0, 1, 1, 0, 2);
        AxisRig other(kAcuXY, 0, 1, 1, 0);
        other.Source(9, 2, kConnectorTypeInt);
        r.Press(0);
        other.Send(0, 0, 0);
        EXPECT_EQ(cursordisplay::GetDisplayCount(), -2);
        r.t.engine.ReleaseMouseCaptures();
        EXPECT_TRUE(r.Dragging());
        EXPECT_FALSE(r.Flagged());
        EXPECT_EQ(cursordisplay::GetDisplayCount(), -2);
        EXPECT_EQ(RecordingCursor::calls, std::vector<std::string>{"hide"});
        cursordisplay::RestoreCursorDisplay(); // the window closes
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
        EXPECT_EQ(RecordingCursor::calls, (std::vector<std::string>{"hide", "show"}));
        if (released)
        {
            r.Release();
            other.Send(2, 0, 0);
            EXPECT_FALSE(r.Dragging());
        }
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
        // The next drag hides again, and its release shows again.
        RecordingCursor::calls.clear();
        AxisRig next(kAcuY, 0, 1, 1, 0, 2);
        next.Press(0);
        next.Release();
        EXPECT_EQ(RecordingCursor::calls, (std::vector<std::string>{"hide", "show"}));
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
    }
}

TEST(MouseDragAbsolute, TakesNoCaptureSoNoCapturedMoveReachesItAndItsOutputsStayZero)
{
    Rig r(102);
    r.SendFromPanel(0, 4, 5); // armed: nothing holds the capture
    EXPECT_TRUE(static_cast<CInstMouseDragAbs*>(r.element)->m_armed);
    EXPECT_FALSE(r.Flagged());
    EXPECT_EQ(r.Listed(), 0);
    CMouseEventInfo move = r.SendFromPanel(4, 6, 7); // the link is not flagged
    EXPECT_EQ(move.m_result, 0);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.element->R2L_GetFloat(1, 0), 0.0f);
    EXPECT_EQ(r.element->R2L_GetFloat(1, 1), 0.0f);
    EXPECT_TRUE(r.above->log.empty()); // no capture, no redraw
    // Sent to it directly, a captured move would report and ask for a redraw.
    r.Send(4, 6, 7);
    EXPECT_EQ(r.log, (std::vector<std::string>{"out0", "out1"}));
    EXPECT_EQ(r.element->R2L_GetFloat(1, 1), 7.0f);
    EXPECT_EQ(r.above->log, std::vector<std::string>{"invalidate"});
    r.Send(2, 0, 0);
    EXPECT_FALSE(static_cast<CInstMouseDragAbs*>(r.element)->m_armed);
    // Not armed while another component holds the capture.
    r.t.engine.SetMouseCaptureComponent(r.above);
    r.Send(0, 1, 1);
    EXPECT_FALSE(static_cast<CInstMouseDragAbs*>(r.element)->m_armed);
    r.t.engine.SetMouseCaptureComponent(nullptr);
}

TEST(MouseDragAccumulate, TheValuesGoRoundTheirPayload)
{
    struct Row
    {
        int typeId;
        std::vector<float> values;
    };
    const Row rows[] = {{kAcuX, {0.75f}}, {kAcuY, {-3.5f}}, {kAcuXY, {0.25f, 9.5f}}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.typeId);
        Rig from(row.typeId);
        auto* one = dynamic_cast<CInstMouseDragAcu*>(from.element);
        auto* two = dynamic_cast<CInstMouseDragAcuXY*>(from.element);
        if (one)
            one->m_axis.value = row.values[0];
        else
        {
            two->m_x.value = row.values[0];
            two->m_y.value = row.values[1];
        }
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            from.element->SaveBinData(ar);
        }
        EXPECT_EQ(file.GetLength(), 4 * row.values.size());
        file.Seek(0, CFile::begin);
        Rig to(row.typeId);
        {
            CArchive ar(&file, CArchive::load);
            to.element->LoadBinData(ar, kSchematicFileVersion);
        }
        for (size_t i = 0; i < row.values.size(); ++i)
            EXPECT_EQ(to.element->R2L_GetFloat(1, static_cast<int>(i)), row.values[i]);
    }
}
} // namespace
