// The superseded module GUI (types 16 and 400): the defaults and kind of each type, the origin
// inputs that shift mouse points, the inputs that decide plain moves and the frame, the size
// outputs and the size announcements that only a finished load lets through.
#include "tests/modgui/ModuleGuiTestSupport.h"

#include "components/gui/CInstModuleGuiSupersed.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"

#include <gtest/gtest.h>

using namespace modguitest;
using modeltest::Place;
using modeltest::TestSink;
using modeltest::TestSource;
using modeltest::Wire;

namespace
{
CInstModuleGuiSupersed* AddOld(ModuleInEngine& m, int typeId)
{
    return dynamic_cast<CInstModuleGuiSupersed*>(m.AddGui(typeId));
}

TEST(ModuleGuiSupersed, EachTypeHasItsKindAndDefaultSize)
{
    const struct
    {
        int typeId;
        float width, height;
        bool properties;
        int nameId;
    } cases[] = {
        {16, 6, 3, false, 23493},
        {400, 20, 8, true, 23495},
    };
    for (const auto& c : cases)
    {
        ModuleInEngine m;
        CInstModuleGuiSupersed* gui = AddOld(m, c.typeId);
        ASSERT_NE(gui, nullptr) << c.typeId;
        EXPECT_EQ(gui->GetTypeId(), c.typeId);
        EXPECT_EQ(gui->m_moduleWidth, c.width) << c.typeId;
        EXPECT_EQ(gui->m_moduleHeight, c.height) << c.typeId;
        EXPECT_EQ(gui->IsPropertiesPanel(), c.properties) << c.typeId;
        EXPECT_EQ(m.module->FindPanelGui(), c.properties ? gui : nullptr) << c.typeId;
        EXPECT_EQ(m.module->FindModuleGui(), c.properties ? nullptr : gui) << c.typeId;
        EXPECT_EQ(m.module->m_guiComponent, gui) << c.typeId; // the body of an empty module
        EXPECT_EQ(gui->GetName(), LoadResourceString(c.nameId)) << c.typeId;
        EXPECT_FALSE(gui->GetName().IsEmpty()) << c.typeId;
        // The body fills the framed margins of the default size.
        EXPECT_EQ(gui->GetBodyRect(), Gdiplus::RectF(1, 1, c.width - 4, c.height - 2)) << c.typeId;
        EXPECT_EQ(m.module->GetGridWidth(), int(c.width)) << c.typeId;
    }
}

// A 16 or 400 whose panel is (0, 0, 10, 6), a view above it and an item below it.
struct OldGuiRig : ModuleInEngine
{
    explicit OldGuiRig(int typeId)
    {
        gui = AddOld(*this, typeId);
        gui->SetViewRect(true, Gdiplus::RectF(0, 0, 10, 6));
        item = Place(module, new ViewItem(module));
        Wire(module, gui, 0, item, 0);
        above = Place(module, new ViewAbove(module));
        Wire(module, above, 0, gui, 0);
    }
    TestSource* Feed(int input, int type)
    {
        auto* s = Place(module, new TestSource(module, type));
        Wire(module, s, 0, gui, input);
        return s;
    }
    CInstModuleGuiSupersed* gui = nullptr;
    ViewItem* item = nullptr;
    ViewAbove* above = nullptr;
};

TEST(ModuleGuiSupersed, TheOriginInputsShiftMousePoints)
{
    for (int typeId : {16, 400})
    {
        OldGuiRig r(typeId);
        TestSource* x = r.Feed(1, kConnectorTypeFloat);
        TestSource* y = r.Feed(2, kConnectorTypeFloat);
        x->f = 5;
        y->f = 1;
        x->Fire();
        y->Fire();
        EXPECT_EQ(r.gui->m_panelX, 5.0f) << typeId;
        EXPECT_EQ(r.gui->m_panelY, 1.0f) << typeId;
        CMouseEventInfo press(kMouseLeftDown, 7, 4, 8);
        r.above->Send(&press);
        ASSERT_EQ(r.item->events.size(), 1u) << typeId;
        EXPECT_EQ(r.item->events[0].x, 2.0f) << typeId;
        EXPECT_EQ(r.item->events[0].y, 3.0f) << typeId;
        EXPECT_EQ(press.m_x, 7.0f) << typeId; // put back afterwards
        // No stamp check: the same stamp moves the origin again; other inputs change nothing.
        x->f = 6;
        r.gui->L2R_TriggerId(9, 1);
        r.gui->L2R_TriggerId(9, 1);
        EXPECT_EQ(r.gui->m_panelX, 6.0f) << typeId;
        r.gui->L2R_TriggerId(10, 3);
        r.gui->L2R_TriggerId(11, 0);
        EXPECT_EQ(r.gui->m_panelX, 6.0f) << typeId;
        EXPECT_TRUE(r.above->invalidated.empty()) << typeId; // no redraw request
    }
}

TEST(ModuleGuiSupersed, PlainMovesPassAsTheirInputSays)
{
    // Input 4 of type 16 and input 3 of type 400; unlinked, the default flag decides.
    const struct
    {
        int typeId;
        int input;
        int linked; // -1 unlinked, else the Boolean's value
        bool defaultFlag;
        bool passes;
    } cases[] = {
        {16, 4, -1, false, false}, {16, 4, -1, true, true},    {16, 4, 0, true, false},
        {16, 4, 1, false, true},   {400, 3, -1, false, false}, {400, 3, -1, true, true},
        {400, 3, 0, true, false},  {400, 3, 1, false, true},
    };
    for (const auto& c : cases)
    {
        OldGuiRig r(c.typeId);
        r.gui->m_movesDefault = c.defaultFlag;
        if (c.linked >= 0)
            r.Feed(c.input, kConnectorTypeBoolean)->b = c.linked == 1;
        CMouseEventInfo move(kMouseMove, 3, 3, 8); // kind 3, the plain move
        r.above->Send(&move);
        EXPECT_EQ(r.item->events.size(), c.passes ? 1u : 0u)
            << c.typeId << " " << c.linked << " " << c.defaultFlag;
    }
}

TEST(ModuleGuiSupersed, OnlyTheFrontPanelCanDropItsFrame)
{
    for (bool noFrame : {false, true})
    {
        OldGuiRig front(16);
        front.Feed(3, kConnectorTypeBoolean)->b = noFrame;
        EXPECT_EQ(front.gui->ShowsBackground(), !noFrame);
        OldGuiRig props(400);
        props.Feed(3, kConnectorTypeBoolean)->b = noFrame; // the mouse-move input there
        EXPECT_TRUE(props.gui->ShowsBackground());
    }
    OldGuiRig unlinked(16);
    EXPECT_TRUE(unlinked.gui->ShowsBackground());
}

TEST(ModuleGuiSupersed, TheSizeOutputsAnswerThePanelSize)
{
    OldGuiRig r(16);
    const float expected[] = {0, 10, 6, 0};
    for (int out = 0; out < 4; ++out)
        EXPECT_EQ(r.gui->R2L_GetFloat(r.gui->NewStamp(), out), expected[out]) << out;
}

// Sinks on outputs 1 and 2 of a GUI whose module is resized one way or another.
struct ResizeCase
{
    const char* name;
    void (*resize)(CInstCustom* module, CInstModuleGui* gui);
};

const ResizeCase kResizes[] = {
    {"module box", [](CInstCustom* m, CInstModuleGui*) { m->SetSize(24, 12); }},
    {"panel on the box",
     [](CInstCustom* m, CInstModuleGui*) { m->SetGuiBodyRect(Gdiplus::RectF(1, 1, 5, 4)); }},
    {"panel from a view",
     [](CInstCustom*, CInstModuleGui* g) { g->SetViewRect(false, Gdiplus::RectF(0, 0, 7, 3)); }},
};

TEST(ModuleGuiSupersed, AResizeAfterTheLoadFiresBothSizeOutputsOnce)
{
    for (int typeId : {16, 400})
        for (const ResizeCase& c : kResizes)
        {
            OldGuiRig r(typeId);
            r.module->SetSize(30, 16); // room for every case
            auto* width = Place(r.module, new TestSink(r.module, kConnectorTypeFloat));
            auto* height = Place(r.module, new TestSink(r.module, kConnectorTypeFloat));
            Wire(r.module, r.gui, 1, width, 0);
            Wire(r.module, r.gui, 2, height, 0);
            r.t.engine.SetLoaded(false); // while a schematic loads, nothing is announced
            c.resize(r.module, r.gui);
            EXPECT_EQ(width->triggers, 0) << c.name << " " << typeId;
            EXPECT_EQ(height->triggers, 0) << c.name << " " << typeId;
            r.t.engine.SetLoaded(true);
            r.module->SetSize(30, 16);
            width->triggers = height->triggers = 0;
            c.resize(r.module, r.gui);
            EXPECT_EQ(width->triggers, 1) << c.name << " " << typeId;
            EXPECT_EQ(height->triggers, 1) << c.name << " " << typeId;
            EXPECT_EQ(width->PullFloat(), r.gui->m_panelWidth) << c.name << " " << typeId;
            EXPECT_EQ(height->PullFloat(), r.gui->m_panelHeight) << c.name << " " << typeId;
            EXPECT_NE(width->stamps[0], height->stamps[0]); // each with a new stamp
        }
}

TEST(ModuleGuiSupersed, AMoveWithoutNotifyAnnouncesNothing)
{
    OldGuiRig r(16);
    auto* width = Place(r.module, new TestSink(r.module, kConnectorTypeFloat));
    Wire(r.module, r.gui, 1, width, 0);
    r.gui->SetBodyRect(Gdiplus::RectF(1, 1, 2, 1), false);
    EXPECT_EQ(width->triggers, 0);
}
} // namespace
