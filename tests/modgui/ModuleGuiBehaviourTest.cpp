// The module GUI in its module: registration order and the body rules, body switching, the
// size rule, mouse routing from the schematic and from the panel above (capture, leave, the
// panel bounds), geometry and its clamping, window areas at a zoom, view areas and follow
// edges, and redraw requests up the chain.
#include "engine/CSynthRooms.h"
#include "tests/modgui/ModuleGuiTestSupport.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "schematic/CInstMHelp.h"

#include <gtest/gtest.h>

using namespace modguitest;
using modeltest::Place;
using modeltest::Wire;

// ---- registration and the body ----

TEST(ModuleGuiRegistration, NewGuisHaveTheirKindsDefaults)
{
    ModuleInEngine m;
    CInstModuleGui* front = m.AddGui(1191);
    EXPECT_EQ(front->GetBodyRect(), Gdiplus::RectF(1, 1, 2, 1));
    EXPECT_EQ(front->m_moduleWidth, 6.0f);
    EXPECT_EQ(front->m_moduleHeight, 3.0f);
    EXPECT_FALSE(front->IsPropertiesPanel());
    CInstModuleGui* props = m.AddGui(1192);
    EXPECT_EQ(props->m_moduleWidth, 20.0f);
    EXPECT_EQ(props->m_moduleHeight, 8.0f);
    EXPECT_TRUE(props->IsPropertiesPanel());
    EXPECT_TRUE(props->ShowsBackground());
}

TEST(ModuleGuiRegistration, ListOrderAndWhichGuiBecomesTheBody)
{
    ModuleInEngine m;
    CInstCustom* mod = m.module;
    CInstModuleGui* props1 = m.AddGui(1192); // no body yet: a properties panel becomes it
    EXPECT_EQ(mod->m_guiComponent, props1);
    EXPECT_EQ(mod->m_moduleGui, nullptr);
    CInstModuleGui* front1 = m.AddGui(1191);
    EXPECT_EQ(mod->m_guiComponent, front1);
    EXPECT_EQ(mod->m_moduleGui, front1);
    CInstModuleGui* props2 = m.AddGui(1192); // leaves the front-panel body alone
    EXPECT_EQ(mod->m_guiComponent, front1);
    CInstModuleGui* front2 = m.AddGui(1191);
    EXPECT_EQ(mod->m_guiComponent, front2);
    EXPECT_EQ(mod->m_guiList, (std::vector<CInstModuleGui*>{props1, front1, props2, front2}));
    EXPECT_EQ(mod->FindModuleGui(), front1);
    EXPECT_EQ(mod->FindPanelGui(), props1);
    EXPECT_EQ(mod->CountFrontPanelGuis(), 2);

    // removing a GUI other than the front panel returns the body to the front panel
    mod->m_guiComponent = props2;
    mod->m_pContents->RemoveComponent(props1);
    delete props1;
    EXPECT_EQ(mod->m_guiComponent, front2);
    // removing the front panel the body returns to leaves the body empty
    props2->Detach();
    mod->m_guiComponent = front2;
    front2->Detach();
    EXPECT_EQ(mod->m_guiComponent, nullptr);
    EXPECT_EQ(mod->m_moduleGui, nullptr);
    EXPECT_EQ(mod->m_guiList, (std::vector<CInstModuleGui*>{front1}));
    front2->Reattach();
    EXPECT_EQ(mod->m_guiComponent, front2);
    EXPECT_EQ(mod->m_guiList.back(), front2);
}

TEST(ModuleGuiRegistration, DeletingADetachedGuiLeavesTheBodyAlone)
{
    ModuleInEngine m;
    CInstModuleGui* front = m.AddGui(1191);
    CInstModuleGui* props = m.AddGui(1192);
    m.module->ToggleModuleGuiView(); // the user hides the front panel: no body
    ASSERT_EQ(m.module->m_guiComponent, nullptr);
    props->Detach();
    m.module->m_pContents->RemoveComponent(props);
    delete props;
    EXPECT_EQ(m.module->m_guiComponent, nullptr);
    EXPECT_EQ(m.module->m_guiList, (std::vector<CInstModuleGui*>{front}));
}

TEST(ModuleGuiRegistration, TheActiveGuiIsForgottenWithTheComponent)
{
    ModuleInEngine m;
    CInstModuleGui* gui = m.AddGui(1191);
    CMouseEventInfo event(kMouseLeftDown, 0, 0, 8);
    gui->OnSchematicMouse(event);
    EXPECT_EQ(m.t.engine.GetActiveModuleGui(), gui);
    m.module->m_pContents->RemoveComponent(gui);
    delete gui;
    EXPECT_EQ(m.t.engine.GetActiveModuleGui(), nullptr);
}

TEST(ModuleGuiRegistration, TogglesMoveTheBodyBetweenNoneFrontPanelAndProperties)
{
    ModuleInEngine m;
    CInstCustom* mod = m.module;
    CInstModuleGui* front = m.AddGui(1191);
    CInstModuleGui* props = m.AddGui(1192);
    mod->m_propertiesPinned = true;
    mod->TogglePropertiesView();
    EXPECT_EQ(mod->m_guiComponent, props);
    EXPECT_FALSE(mod->m_propertiesPinned);
    EXPECT_EQ(mod->GetGridWidth(), 20);
    mod->TogglePropertiesView();
    EXPECT_EQ(mod->m_guiComponent, front);
    mod->ToggleModuleGuiView();
    EXPECT_EQ(mod->m_guiComponent, nullptr);
    EXPECT_EQ(mod->GetGridWidth(), 6); // the plain box again
    mod->TogglePropertiesView();       // properties from no body; nothing to return to
    EXPECT_EQ(mod->m_guiComponent, props);
    mod->TogglePropertiesView();
    EXPECT_EQ(mod->m_guiComponent, nullptr);
    mod->TogglePropertiesView();
    mod->ToggleModuleGuiView(); // from the properties panel to the front panel
    EXPECT_EQ(mod->m_guiComponent, front);
    EXPECT_EQ(mod->m_moduleGui, front);
}

TEST(ModuleGuiRegistration, ModuleSizeComesFromTheBodyGui)
{
    ModuleInEngine m;
    CInstCustom* mod = m.module;
    CInstModuleGui* gui = m.AddGui(1191);
    mod->SetSize(20, 9); // with a GUI the height is kept
    EXPECT_EQ(gui->m_moduleWidth, 18.0f);
    EXPECT_EQ(gui->m_moduleHeight, 9.0f);
    EXPECT_EQ(mod->m_width, 6); // the module's own size waits for the plain box
    EXPECT_EQ(mod->GetRect(2), Gdiplus::RectF(16, 8, 40, 18));
    // attached edges followed the new size: right limit 18 - 3, bottom limit 9 - 1
    EXPECT_EQ(gui->GetBodyRect(), Gdiplus::RectF(1, 1, 14, 7));
    mod->ToggleModuleGuiView();
    EXPECT_EQ(mod->GetRect(2), Gdiplus::RectF(16, 8, 16, 6));
}

// ---- mouse routing ----

namespace
{
// A module at (10, 4) whose front panel sits at (2, 3) on its box and at (5, 6) in the panel
// above; a GUI item below it, and a view above it.
struct RoutedGui : ModuleInEngine
{
    RoutedGui()
    {
        gui = AddGui(1191);
        gui->m_bodyX = 2;
        gui->m_bodyY = 3;
        gui->m_panelX = 5;
        gui->m_panelY = 6;
        gui->m_panelWidth = 4;
        gui->m_panelHeight = 2;
        item = Place(module, new ViewItem(module));
        toItem = Wire(module, gui, 0, item, 0);
        above = Place(module, new ViewAbove(module));
        Wire(module, above, 0, gui, 0);
    }
    CInstModuleGui* gui;
    ViewItem* item;
    CLink* toItem;
    ViewAbove* above;
};
} // namespace

TEST(ModuleGuiMouse, SchematicEventsArriveInPanelCoordinatesAndThePointIsRestored)
{
    RoutedGui r;
    CMouseEventInfo event(kMouseLeftDown, 13.5f, 8.25f, 8);
    r.module->OnSchematicMouse(event); // the module passes it to its body GUI
    EXPECT_EQ(r.t.engine.GetActiveModuleGui(), r.gui);
    ASSERT_EQ(r.item->events.size(), 1u);
    EXPECT_FLOAT_EQ(r.item->events[0].x, 13.5f - 10 - 2);
    EXPECT_FLOAT_EQ(r.item->events[0].y, 8.25f - 4 - 3);
    EXPECT_EQ(event.m_x, 13.5f);
    EXPECT_EQ(event.m_y, 8.25f);
}

TEST(ModuleGuiMouse, PlainMovesPassOnlyWhenAsked)
{
    for (bool passes : {false, true})
    {
        RoutedGui r;
        r.gui->m_movesDefault = passes;
        CMouseEventInfo event(kMouseMove, 100, 100, 8); // outside the panel: moves are not bounded
        r.gui->OnSchematicMouse(event);
        r.gui->L2R_MouseEvent(r.gui->NewStamp(), &event, 0);
        EXPECT_EQ(r.item->events.size(), passes ? 2u : 0u);
    }
}

TEST(ModuleGuiMouse, EventsFromThePanelAboveAreBoundedByThePanel)
{
    struct Case
    {
        float x, y;
        bool passed;
    };
    // panel at (5, 6), 4 x 2: left and top inclusive, right and bottom exclusive
    const Case cases[] = {
        {5, 6, true}, {8.9f, 7.9f, true}, {9, 6, false}, {5, 8, false}, {4.9f, 7, false}};
    for (const Case& c : cases)
    {
        RoutedGui r;
        CMouseEventInfo event(kMouseLeftDown, c.x, c.y, 8);
        r.gui->L2R_MouseEvent(r.gui->NewStamp(), &event, 0);
        ASSERT_EQ(r.item->events.size(), c.passed ? 1u : 0u) << c.x << "," << c.y;
        if (c.passed)
        {
            EXPECT_FLOAT_EQ(r.item->events[0].x, c.x - 5);
        }
        EXPECT_EQ(event.m_x, c.x);
    }
}

TEST(ModuleGuiMouse, MovesAndCaptureReleasesTravelOnlyThroughTheCapturingLink)
{
    RoutedGui r;
    CMouseEventInfo move(kMouseCapturedMove, 6, 7, 8);
    r.gui->L2R_MouseEvent(r.gui->NewStamp(), &move, 0);
    EXPECT_TRUE(r.item->events.empty()); // no capture yet
    r.item->TakeCapture();
    EXPECT_EQ(r.gui->m_captureLink, r.toItem);
    EXPECT_EQ(r.above->captures, 1); // passed upwards
    CMouseEventInfo far(kMouseCapturedMove, 50, 50, 8);
    r.gui->L2R_MouseEvent(r.gui->NewStamp(), &far, 0);
    ASSERT_EQ(r.item->events.size(), 1u); // captured moves go anywhere
    EXPECT_FLOAT_EQ(r.item->events[0].x, 45);
    // the same stamp twice reaches the GUI once
    const uint32_t stamp = r.gui->NewStamp();
    r.gui->L2R_MouseEvent(stamp, &far, 0);
    r.gui->L2R_MouseEvent(stamp, &far, 0);
    EXPECT_EQ(r.item->events.size(), 2u);
    r.gui->R2L_ClearMouseCapture(r.gui->NewStamp(), 0);
    r.gui->L2R_MouseEvent(r.gui->NewStamp(), &far, 0);
    EXPECT_EQ(r.item->events.size(), 2u);
}

TEST(ModuleGuiMouse, ACapturingLinkThatWasRemovedIsNotFollowed)
{
    RoutedGui r;
    r.item->TakeCapture();
    r.toItem->Disconnect(false);
    delete r.toItem;
    CMouseEventInfo move(kMouseCapturedMove, 6, 7, 8);
    r.gui->L2R_MouseEvent(r.gui->NewStamp(), &move, 0); // ASan: no use of the freed link
    EXPECT_TRUE(r.item->events.empty());
}

TEST(ModuleGuiMouse, HiddenPanelsTakeNoEvents)
{
    RoutedGui r;
    r.gui->m_shown = false;
    CMouseEventInfo event(kMouseLeftDown, 6, 7, 8);
    r.gui->L2R_MouseEvent(r.gui->NewStamp(), &event, 0);
    Gdiplus::PointF p(6, 7);
    EXPECT_EQ(r.gui->L2R_GetMousePositionInfo(r.gui->NewStamp(), &p, 0), nullptr);
    EXPECT_TRUE(r.item->events.empty());
}

TEST(ModuleGuiMouse, PositionQueriesIncludeThePanelsFarEdges)
{
    struct Case
    {
        float x, y;
        bool answered;
    };
    const Case cases[] = {{5, 6, true}, {9, 8, true}, {9.01f, 8, false}, {5, 5.9f, false}};
    for (const Case& c : cases)
    {
        RoutedGui r;
        Gdiplus::PointF p(c.x, c.y);
        MousePositionInfo* info = r.gui->L2R_GetMousePositionInfo(r.gui->NewStamp(), &p, 0);
        EXPECT_EQ(info != nullptr, c.answered) << c.x << "," << c.y;
        if (c.answered)
        {
            EXPECT_EQ(r.item->points.back(), Gdiplus::PointF(c.x - 5, c.y - 6));
        }
    }
}

// ---- geometry ----

TEST(ModuleGuiGeometry, SetBodyRectRoundsHalfToEvenAndClampsTwice)
{
    ModuleInEngine m;
    CInstModuleGui* gui = m.AddGui(1191);
    gui->SetBodyRect(Gdiplus::RectF(0.4f, 0.6f, 10.5f, 2), true);
    EXPECT_EQ(gui->GetBodyRect(), Gdiplus::RectF(1, 1, 2, 1));
    EXPECT_EQ(gui->m_attachedEdges.m_bits, RectEdgeBool::kAll);
    m.module->SetSize(14, 6); // 12 x 6: right limit 9, bottom limit 5
    gui->SetBodyRect(Gdiplus::RectF(2.5f, 1.5f, 3.5f, 2.5f), true);
    EXPECT_EQ(gui->GetBodyRect(), Gdiplus::RectF(2, 2, 4, 2));
    EXPECT_EQ(gui->m_attachedEdges.m_bits, 0);
    gui->SetBodyRect(Gdiplus::RectF(3, 1, 6, 4), true);
    EXPECT_EQ(gui->m_attachedEdges.m_bits,
              RectEdgeBool::kTop | RectEdgeBool::kRight | RectEdgeBool::kBottom);
}

TEST(ModuleGuiGeometry, MarginsWithoutBackground)
{
    ModuleInEngine m;
    CInstModuleGui* gui = m.AddGui(1191);
    auto* flag = Place(m.module, new modeltest::TestSource(m.module, modeltest::kBoolean));
    flag->b = true;
    Wire(m.module, flag, 0, gui, 2);
    EXPECT_FALSE(gui->ShowsBackground());
    gui->SetBodyRect(Gdiplus::RectF(-5, -5, 100, 100),
                     true); // module 6 x 3: x >= -1, y >= 0, right 5, bottom 3
    EXPECT_EQ(gui->GetBodyRect(), Gdiplus::RectF(-1, 0, 6, 3));
    EXPECT_EQ(gui->m_attachedEdges.m_bits, RectEdgeBool::kAll);
}

TEST(ModuleGuiGeometry, ContainsPointIsRelativeToTheModuleAndHalfOpen)
{
    ModuleInEngine m;
    m.AddGui(1191); // body (1, 1, 2, 1)
    EXPECT_TRUE(m.module->ContainsPoint(1, 1));
    EXPECT_TRUE(m.module->ContainsPoint(2.99f, 1.99f));
    EXPECT_FALSE(m.module->ContainsPoint(3, 1));
    EXPECT_FALSE(m.module->ContainsPoint(1, 2));
    m.module->ToggleModuleGuiView();
    EXPECT_FALSE(m.module->ContainsPoint(1, 1)); // no body GUI
}

TEST(ModuleGuiGeometry, SetViewRectSizesTheModuleAroundThePanel)
{
    ModuleInEngine m;
    CInstModuleGui* gui = m.AddGui(1191);
    gui->SetViewRect(true, Gdiplus::RectF(2, 3, 10, 6));
    EXPECT_EQ(gui->GetViewRect(), Gdiplus::RectF(2, 3, 10, 6));
    EXPECT_EQ(m.module->GetGridWidth(), 1 + 10 + 3);
    EXPECT_EQ(m.module->GetGridHeight(), 1 + 6 + 1);
    EXPECT_EQ(gui->GetBodyRect(), Gdiplus::RectF(1, 1, 10, 6));
    EXPECT_EQ(gui->m_attachedEdges.m_bits, RectEdgeBool::kAll);
    // a GUI outside any module answers zeros
    CInstModuleGui loose(1191, nullptr, nullptr, 0, 0);
    loose.m_panelWidth = 5;
    EXPECT_EQ(loose.GetViewRect(), Gdiplus::RectF());
}

TEST(ModuleGuiGeometry, WindowAreaAtTheViewedModulesZoomAndScroll)
{
    RoutedGui r;
    CSynthRooms::Editor(r.t.engine).m_pViewedModule = r.t.root;
    r.t.root->m_zoom = 2.5f;
    r.t.root->m_scrollX = 4;
    r.t.root->m_scrollY = 1;
    int parent = 0;
    CSynthRooms::Editor(r.t.engine).m_pSchematicControlParent =
        reinterpret_cast<ISchematicControlParent*>(&parent);
    Gdiplus::RectF rect(1, 0.5f, 2, 1);
    CMouseEventInfo event(kMouseLeftDown, 0, 0, 8);
    r.gui->OnSchematicMouse(event); // the active GUI answers itself
    WndArea* area = r.gui->R2L_GetWndArea(r.gui->NewStamp(), &rect, 3.0f, 0);
    ASSERT_EQ(area, &r.gui->m_area);
    EXPECT_EQ(r.gui->m_area.GetOwner(), r.gui);
    EXPECT_EQ(
        r.gui->m_area.GetRect(),
        Gdiplus::RectF((10 + 1 + 2) * 2.5f - 4, (4 + 0.5f + 3) * 2.5f - 1, 2 * 2.5f, 1 * 2.5f));
    EXPECT_EQ(r.gui->m_area.GetZoom(), 3.0f);
    EXPECT_EQ(r.above->asked.size(), 0u);

    // another GUI is active: the panel above is asked first, with the panel's offset
    CSynthRooms::Editor(r.t.engine).m_pActiveModuleGui = nullptr;
    WndArea fromAbove;
    r.above->answer = &fromAbove;
    EXPECT_EQ(r.gui->R2L_GetWndArea(r.gui->NewStamp(), &rect, 3.0f, 0), &fromAbove);
    ASSERT_EQ(r.above->asked.size(), 1u);
    EXPECT_EQ(r.above->asked[0], Gdiplus::RectF(6, 6.5f, 2, 1));
    // nothing above and no editor: no answer
    r.above->answer = nullptr;
    CSynthRooms::Editor(r.t.engine).m_pSchematicControlParent = nullptr;
    EXPECT_EQ(r.gui->R2L_GetWndArea(r.gui->NewStamp(), &rect, 3.0f, 0), nullptr);
}

TEST(ModuleGuiGeometry, FollowEdgesTrackTheViewAbove)
{
    struct Case
    {
        uint8_t edges;
        Gdiplus::RectF after; // the panel after the view grows from 20 x 10 to 26 x 13
    };
    const Case cases[] = {
        {0, {5, 6, 4, 2}},
        {RectEdgeBool::kLeft | RectEdgeBool::kRight, {11, 6, 4, 2}},
        {RectEdgeBool::kLeft, {11, 6, 1, 2}}, // the right edge stays at 9: width at least 1
        {RectEdgeBool::kRight | RectEdgeBool::kBottom, {5, 6, 10, 5}},
        {RectEdgeBool::kTop, {5, 9, 4, 1}},
    };
    for (const Case& c : cases)
    {
        RoutedGui r;
        r.above->area = ViewArea{0, 0, 20, 10};
        r.gui->SetFollowEdges(true, c.edges, true);
        ASSERT_TRUE(r.gui->m_followOffsets.has_value());
        EXPECT_EQ(*r.gui->m_followOffsets, Gdiplus::RectF(5 - 20, 6 - 10, 4, 2));
        r.above->area = ViewArea{0, 0, 26, 13};
        r.gui->L2R_ViewAreaChanged(r.gui->NewStamp(), 0);
        EXPECT_EQ(r.gui->GetViewRect(), c.after) << int(c.edges);
    }
}

// A panel whose view output comes back to its own input follows its own size: with the left
// edge alone it would swing between two widths for ever, each swing nested in the last until
// the stack ran out. Each notification from outside takes one step; what that step sends round
// to the panel itself is not followed again.
TEST(ModuleGuiGeometry, APanelThatFollowsItsOwnViewTakesOneStepPerNotification)
{
    struct Case
    {
        uint8_t edges;
        Gdiplus::RectF first, second; // after the first and the second notification
    };
    const Case cases[] = {
        {RectEdgeBool::kLeft | RectEdgeBool::kRight, {7, 6, 6, 2}, {7, 6, 6, 2}}, // settles
        {RectEdgeBool::kLeft, {7, 6, 4, 2}, {5, 6, 6, 2}},                        // swings
    };
    for (const Case& c : cases)
    {
        ModuleInEngine m;
        CInstModuleGui* gui = m.AddGui(1191);
        gui->m_panelX = 5;
        gui->m_panelY = 6;
        gui->m_panelWidth = 4;
        gui->m_panelHeight = 2;
        Wire(m.module, gui, 0, gui, 0);
        gui->SetFollowEdges(true, c.edges, true); // offsets (1, 4, 4, 2) from its own 4 x 2
        gui->m_panelWidth = 6;
        gui->L2R_ViewAreaChanged(gui->NewStamp(), 0);
        EXPECT_EQ(gui->GetViewRect(), c.first) << int(c.edges);
        gui->L2R_ViewAreaChanged(gui->NewStamp(), 0);
        EXPECT_EQ(gui->GetViewRect(), c.second) << int(c.edges);
    }
}

TEST(ModuleGuiGeometry, ViewAreaAndRedrawRequestsTravelUpWithThePanelOffset)
{
    RoutedGui r;
    ViewArea* a = r.item->m_inputs[0]->R2L_GetViewArea(r.item->NewStamp());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 5);
    EXPECT_EQ(a->width, 4);
    EXPECT_EQ(r.item->m_inputs[0]->R2L_GetModuleGui(r.item->NewStamp()), r.gui);
    r.item->m_inputs[0]->R2L_Invalidate(r.item->NewStamp());
    Gdiplus::RectF tiny(0, 0, 1e-8f, 1);
    r.gui->R2L_InvalidateRect(r.gui->NewStamp(), &tiny, 0); // empty: dropped
    ASSERT_EQ(r.above->invalidated.size(), 1u);
    EXPECT_EQ(r.above->invalidated[0], Gdiplus::RectF(5, 6, 4, 2));
    r.gui->m_shown = false;
    r.item->m_inputs[0]->R2L_Invalidate(r.item->NewStamp());
    EXPECT_EQ(r.above->invalidated.size(), 1u);
}

TEST(ModuleGuiGeometry, GuiItemQueriesStopAtTheModuleGui)
{
    RoutedGui r;
    GuiItemList items;
    EXPECT_FALSE(r.module->GetGuiItems(&items, true, false)); // its item adds none
    EXPECT_TRUE(items.empty());
    r.above->m_outputs[0]->L2R_GetGuiItems(r.above->NewStamp(), &items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].gui, r.gui);
    EXPECT_TRUE(items[0].transforms.empty());
}

// ---- the module help component ----

TEST(ModuleHelp, TextTurnsBackslashNIntoLineBreaks)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"line\\ntwo", "line\ntwo"},
                          {"no break", "no break"},
                          {"\\n\\n", "\n\n"},
                          {"end\\", "end\\"}};
    for (const Case& c : cases)
    {
        ModuleInEngine m;
        CInst* help = Place(m.module, CreateComponent(m.module, 170, &m.t.engine, 1, 1));
        ASSERT_NE(dynamic_cast<CInstMHelp*>(help), nullptr);
        auto* text = Place(m.module, new modeltest::TestSource(m.module, modeltest::kString));
        text->s = c.in;
        Wire(m.module, text, 0, help, 0);
        EXPECT_EQ(static_cast<CInstMHelp*>(help)->GetText(), c.out) << c.in;
        EXPECT_FALSE(help->TriggersOnInput(0));
    }
}

TEST(ModuleGuiGeometry, ConnectorsRaiseTheBodyGuisHeight)
{
    ModuleInEngine m;
    CInstModuleGui* gui = m.AddGui(1191); // 6 x 3, body (1, 1, 2, 1) attached on all sides
    for (int i = 0; i < 3; ++i)
        Place(m.module, CreateComponent(m.module, 138, &m.t.engine, 1, 2 + 3 * i));
    m.module->UpdateInOuts();
    ASSERT_EQ(m.module->GetInputCount(), 3);
    EXPECT_EQ(gui->m_moduleHeight, 8.0f);
    EXPECT_EQ(m.module->m_height, 3); // the plain box's own height is not touched
    EXPECT_EQ(gui->GetBodyRect(), Gdiplus::RectF(1, 1, 2, 6));
}

TEST(ModuleGuiGeometry, ViewAreaChangesArePassedOnOnlyOnceTheEngineHasLoaded)
{
    for (bool loaded : {true, false})
    {
        RoutedGui r;
        CSynthRooms::Editor(r.t.engine).m_loaded = loaded;
        const int before = r.item->viewChanges;
        r.gui->SetBodyRect(Gdiplus::RectF(1, 1, 2, 1), true);
        r.module->RefreshModuleGui();
        EXPECT_EQ(r.item->viewChanges - before, loaded ? 2 : 0);
        r.gui->SetBodyRect(Gdiplus::RectF(1, 1, 2, 1), false); // without notification: never
        EXPECT_EQ(r.item->viewChanges - before, loaded ? 2 : 0);
    }
}
