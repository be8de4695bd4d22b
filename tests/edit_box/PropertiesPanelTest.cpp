// Properties panels in a module: closing a panel keeps its module and layout and reopening
// shows them again; the layout goes with the component into the file and back; an open panel
// joins the holding module's properties view (its swatch is drawn there in the owner's colour)
// and a closed one leaves it; the badge shows while the panel is open; a press on each built-in
// panel sets its owner's value. The owners are the components that carry each panel; for the
// colour panel a small colour owner of the test's stands in.
#include "components/gui/CInstProperty.h"
#include "components/stream/buses/CInstIndexSelector.h"
#include "components/values/CInstAllEdit.h"
#include "components/values/CInstTriggers.h"
#include "engine/CMouseEventInfo.h"
#include "engine/ComponentFactory.h"
#include "gui/SchematicDrawing.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicItem.h"
#include "tests/drawing/DrawingSupport.h"
#include "tests/support/PropertiesViewHolder.h"
#include "tests/support/RecordBytes.h"

#if __has_include("components/gui/CInstGuiEdit.h")
#include "components/gui/CInstGuiEdit.h"
#define KESTRUNE_HAS_GUI_EDIT 1
#endif

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <memory>

using namespace modeltest;
using drawtest::Near;

namespace
{
constexpr float kZoom = 8.0f;

// A colour owner: output 0 answers its colour; its panel is the colour panel.
class ColourOwner : public CInstProperty
{
  public:
    explicit ColourOwner(CInstCustom* parent) : CInstProperty(0, parent->m_pSynth, parent, 4, 4)
    {
        AppendOutput(kConnectorTypeColour, 4, 3);
    }
    ColourValue* R2L_GetColor(uint32_t, int) override { return &colour; }
    void CreatePropertiesPanel() override { FillPanelFromResource(4001); }
    void OnPropertyChanged(uint32_t, int, int) override { ++changes; }
    ColourValue colour{0xFF2040C0u};
    int changes = 0;
};

using paneltest::Holder;

// The module GUI the panel's "Properties" receiver leads to.
CInstModuleGui* PanelGui(CInst* owner)
{
    PropertiesPanel* panel = owner->GetPropertiesPanel();
    if (!panel || !panel->GetModule())
        return nullptr;
    for (CInst* c : panel->GetModule()->m_pContents->m_components)
        if (c->GetTypeId() == CInstModuleGui::kFrontPanelTypeId)
            return static_cast<CInstModuleGui*>(c);
    return nullptr;
}

CInstWirelessIn* PanelReceiver(CInst* owner)
{
    for (CInst* c : owner->GetPropertiesPanel()->GetModule()->m_pContents->m_components)
        if (c->IsWirelessIn())
            return static_cast<CInstWirelessIn*>(c);
    return nullptr;
}

void LoadComponent(CInst* c, const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    c->LoadBinData(ar, kSchematicFileVersion);
}

TEST(PropertiesPanels, ClosingKeepsTheModuleAndItsLayoutAndReopeningRestoresIt)
{
    Holder h;
    auto* button = h.Add<CInstButtonTrigger>(CInstButtonTrigger::kTypeId);
    ASSERT_NE(button, nullptr);
    button->ToggleProperties();
    ASSERT_TRUE(button->IsPropertiesOpen());
    CInstCustom* module = button->GetPropertiesPanel()->GetModule();
    ASSERT_NE(module, nullptr);
    CInstModuleGui* gui = PanelGui(button);
    ASSERT_NE(gui, nullptr);
    // The user moves and resizes the part.
    gui->SetViewRect(true, Gdiplus::RectF(5, 7, 9, 4));

    button->ToggleProperties(); // closed: the module stays, as the user left it
    EXPECT_FALSE(button->IsPropertiesOpen());
    ASSERT_EQ(button->GetPropertiesPanel()->GetModule(), module);
    button->ToggleProperties(); // open again: the same parts where the user left them
    EXPECT_EQ(button->GetPropertiesPanel()->GetModule(), module);
    EXPECT_EQ(PanelGui(button), gui);
    EXPECT_EQ(gui->GetViewRect().X, 5.0f);
    EXPECT_EQ(gui->GetViewRect().Height, 4.0f);
    PanelReceiver(button)->m_order = 3;

    // Destroying the module takes its layout into the record first.
    const float moduleWidth = gui->m_moduleWidth;
    const float moduleHeight = gui->m_moduleHeight;
    button->DestroyPropertiesPanel();
    EXPECT_EQ(button->GetPropertiesPanel()->GetModule(), nullptr);
    const PropertiesPanel* record = button->GetPropertiesPanel();
    ASSERT_EQ(record->m_layout.size(), 1u);
    const std::array<int32_t, 6>& entry = record->m_layout[0];
    EXPECT_EQ(std::bit_cast<float>(entry[0]), 5.0f);
    EXPECT_EQ(std::bit_cast<float>(entry[1]), 7.0f);
    EXPECT_EQ(entry[2], static_cast<int32_t>(moduleWidth));
    EXPECT_EQ(entry[3], static_cast<int32_t>(moduleHeight));
    EXPECT_EQ(std::bit_cast<float>(entry[4]), 9.0f);
    EXPECT_EQ(std::bit_cast<float>(entry[5]), 4.0f);
    EXPECT_EQ(record->m_layoutOrder, (std::vector<int16_t>{3}));

    // Built anew from its resource, the module takes the layout back.
    button->CreatePropertiesPanel();
    CInstModuleGui* fresh = PanelGui(button);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetViewRect().X, 5.0f);
    EXPECT_EQ(fresh->GetViewRect().Y, 7.0f);
    EXPECT_EQ(fresh->GetViewRect().Width, 9.0f);
    EXPECT_EQ(PanelReceiver(button)->m_order, 3);
}

TEST(PropertiesPanels, SavingAnOpenPanelTakesItsLayoutAndReloadingRestoresIt)
{
    Holder h;
    auto* box = h.Add<CInstAllEdit>(406);
    ASSERT_NE(box, nullptr);
    box->ToggleProperties();
    PanelGui(box)->SetViewRect(true, Gdiplus::RectF(2, 3, 6, 2));
    const std::vector<uint8_t> bytes = SavePayload(box);
    box->ToggleProperties(); // closed: its part leaves the view, the reloaded one's comes alone

    auto* again = h.Add<CInstAllEdit>(406);
    LoadComponent(again, bytes);
    ASSERT_TRUE(again->IsPropertiesOpen());
    EXPECT_EQ(again->GetPropertiesPanel()->GetModule(), nullptr); // built when first shown
    again->ToggleProperties(); // the flag was set: this closes, the next opens
    again->ToggleProperties();
    ASSERT_TRUE(again->IsPropertiesOpen());
    CInstModuleGui* gui = PanelGui(again);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->GetViewRect().X, 2.0f);
    EXPECT_EQ(gui->GetViewRect().Y, 3.0f);
    EXPECT_EQ(gui->GetViewRect().Width, 6.0f);
    EXPECT_EQ(gui->GetViewRect().Height, 2.0f);
    EXPECT_EQ(SavePayload(again), bytes);
}

// Saved layouts that name no place or no size (the oldest records hold no view size and read
// as 0; a damaged one may hold anything) leave those of the part as the panel module has them.
TEST(PropertiesPanels, LayoutWordsThatAreNoPlaceOrSizeKeepThePartsOwn)
{
    struct Case
    {
        float x, y, w, h;
        Gdiplus::RectF expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {3, 4, 0, 0, {3, 4, 8, 3}},
        {nan, 4, -2, 5, {0, 4, 8, 5}},
        {inf, -inf, nan, inf, {0, 0, 8, 3}},
        {1, 2, 6, 1, {1, 2, 6, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        Holder h;
        auto* button = h.Add<CInstButtonTrigger>(CInstButtonTrigger::kTypeId);
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << uint8_t(0) << uint8_t(1) << int32_t(1) << c.x << c.y << int32_t(9) << int32_t(4)
               << c.w << c.h << int32_t(0);
            ar.Close();
        }
        LoadComponent(button, file.Data());
        button->ToggleProperties();
        CInstModuleGui* gui = PanelGui(button);
        ASSERT_NE(gui, nullptr);
        const Gdiplus::RectF r = gui->GetViewRect();
        EXPECT_EQ(r.X, c.expected.X);
        EXPECT_EQ(r.Y, c.expected.Y);
        EXPECT_EQ(r.Width, c.expected.Width);
        EXPECT_EQ(r.Height, c.expected.Height);
    }
}

TEST(PropertiesPanels, AnOpenColourPanelJoinsThePropertiesViewAndLeavesItWhenClosed)
{
    Holder h;
    auto* owner = Place(h.module, new ColourOwner(h.module));
    EXPECT_EQ(h.sender->CountReceivers(), 0);
    owner->ToggleProperties();
    ASSERT_NE(PanelGui(owner), nullptr);
    EXPECT_EQ(h.sender->m_receivers, (std::vector<CInstWirelessIn*>{PanelReceiver(owner)}));
    // The swatch (0.5, 0.5, 5 x 3 grid units) in the owner's colour, on the panel's face.
    {
        std::unique_ptr<rig::Canvas> view = h.Draw();
        EXPECT_EQ(view->At(20, 16), 0xFF2040C0u);
        EXPECT_EQ(view->At(100, 16), 0xFFE0E0E0u);
        EXPECT_EQ(view->At(150, 16), 0xFFFFFFFFu); // beyond the panel
    }
    owner->colour.argb = 0xFF00FF00u;
    EXPECT_EQ(h.Draw()->At(20, 16), 0xFF00FF00u);

    CInstCustom* module = owner->GetPropertiesPanel()->GetModule();
    owner->ToggleProperties();
    EXPECT_EQ(h.sender->CountReceivers(), 0);
    EXPECT_EQ(owner->GetPropertiesPanel()->GetModule(), module);
    EXPECT_EQ(h.Draw()->Ink(), Gdiplus::Rect());
}

TEST(PropertiesPanels, TheBadgeShowsWhileThePanelIsOpen)
{
    Holder h;
    auto* button = h.Add<CInstButtonTrigger>(CInstButtonTrigger::kTypeId);
    // At grid point (0, 0) the badge box is (2.2 z, 3.75 z), 2.8 z by 2.5 z, the shadow the same
    // box moved by 0.4 z; the letter's stem runs down from 0.55 h at 0.45 w.
    const float bx = 2.2f * kZoom, by = 3.75f * kZoom, w = 2.8f * kZoom, bh = 2.5f * kZoom;
    const Gdiplus::Point body(int(bx + 0.7f * w), int(by + 0.8f * bh));
    const Gdiplus::Point stem(int(bx + 0.45f * w), int(by + 0.7f * bh));
    const Gdiplus::Point shadow(int(bx + 0.5f * w), int(by + bh + 0.1f * kZoom));
    const bool shadowWas = IsShadowOptionOn();
    for (bool withShadow : {false, true})
    {
        SCOPED_TRACE(withShadow);
        SetShadowOption(withShadow);
        // The badge alone, on white.
        rig::Canvas badge(60, 60);
        button->DrawPropertiesBadge(&badge.g, Gdiplus::PointF(0, 0), kZoom);
        EXPECT_TRUE(Near(badge.At(body.X, body.Y), 0xFF606060u, 8));
        EXPECT_TRUE(Near(badge.At(stem.X, stem.Y), 0xFFE6E6E6u, 40))
            << std::hex << badge.At(stem.X, stem.Y);
        EXPECT_EQ(Near(badge.At(shadow.X, shadow.Y), drawtest::OverWhite(0x80808080u), 8),
                  withShadow);
        const Gdiplus::Rect ink = badge.Ink();
        const float reach = withShadow ? 0.4f * kZoom : 0.0f;
        EXPECT_NEAR(ink.X, bx, 1);
        EXPECT_NEAR(ink.Y, by, 1);
        EXPECT_NEAR(ink.Width, bx + w + reach, 1.5); // Ink gives right and bottom edges
        EXPECT_NEAR(ink.Height, by + bh + reach, 1.5);

        // The component draws it while the panel is open, and only then.
        auto draw = [&]
        {
            auto canvas = std::make_unique<rig::Canvas>(60, 60);
            button->DrawAt(&canvas->g, Gdiplus::PointF(0, 0), kZoom);
            return canvas;
        };
        std::unique_ptr<rig::Canvas> closed = draw();
        button->ToggleProperties();
        std::unique_ptr<rig::Canvas> open = draw();
        button->ToggleProperties();
        int changed = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if (open->At(x, y) != closed->At(x, y))
                {
                    ++changed;
                    EXPECT_TRUE(x >= ink.X && x < ink.Width && y >= ink.Y && y < ink.Height)
                        << x << "," << y;
                }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(open->At(stem.X, stem.Y), badge.At(stem.X, stem.Y));
        std::unique_ptr<rig::Canvas> again = draw();
        EXPECT_EQ(again->At(stem.X, stem.Y), closed->At(stem.X, stem.Y));
    }
    SetShadowOption(shadowWas);
}

// Presses on each panel's face change the owner's value as its kind says.
TEST(PropertiesPanels, APressOnEachPanelSetsItsOwnersValue)
{
    Holder h;
    // 4002: a press is a trigger of the button.
    auto* button = h.Add<CInstButtonTrigger>(CInstButtonTrigger::kTypeId);
    auto* triggers = Place(h.module, new TestSink(h.module));
    Wire(h.module, button, 0, triggers, 0);
    button->ToggleProperties();
    h.Press(4, 1.5f);
    EXPECT_EQ(triggers->triggers, 1);
    button->ToggleProperties();

    // 4003: each press turns the Boolean box over; opening the panel leaves it as it was.
    auto* check = h.Add<CInstAllEdit>(406);
    check->ToggleProperties();
    EXPECT_FALSE(check->m_boolValue);
    h.Press(4, 1.5f);
    EXPECT_TRUE(check->m_boolValue);
    h.Press(4, 1.5f);
    EXPECT_FALSE(check->m_boolValue);
    check->ToggleProperties();

    // 4004: a press on row k (two grid units high) selects option k.
    auto* selector = h.Add<CInstIndexSelector>(CInstIndexSelector::kTypeId);
    auto* options = Place(h.module, new TestSource(h.module, kString));
    options->s = "a,b,c,d";
    Wire(h.module, options, 0, selector, 0);
    selector->RebuildOptions();
    selector->ToggleProperties();
    h.Press(3, 5.5f);
    EXPECT_EQ(selector->m_selectedIndex, 2);
    h.Press(3, 0.25f);
    EXPECT_EQ(selector->m_selectedIndex, 0);
    selector->ToggleProperties();
    h.Press(3, 5.5f); // closed: the press reaches nothing
    EXPECT_EQ(selector->m_selectedIndex, 0);
}

// 4000: the edit field's text becomes the edit box's value.
TEST(PropertiesPanels, TheEditPanelsFieldSetsTheEditBoxsValue)
{
#ifdef KESTRUNE_HAS_GUI_EDIT
    Holder h;
    auto* box = h.Add<CInstAllEdit>(11);
    box->ToggleProperties();
    CInstGuiEdit* field = nullptr;
    for (CInst* c : box->GetPropertiesPanel()->GetModule()->m_pContents->m_components)
        if (auto* edit = dynamic_cast<CInstGuiEdit*>(c))
            field = edit;
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_controlText, CString("0")); // shown from the owner on opening
    field->m_controlText = "7.5";
    field->SendText();
    EXPECT_EQ(box->m_floatValue, 7.5f);
#else
    GTEST_SKIP() << "the front-panel edit control (type 193) is not built in";
#endif
}
} // namespace

// Index paths cross a properties panel through its owner: a part of the panel is named by its
// place in the panel's module, then by the owner's place; resolving goes into the open panel
// (making its module again when it was destroyed) and stops at a closed one.
TEST(PropertiesPanels, PathsGoThroughTheOwnerOfAnOpenPanel)
{
    Holder h;
    auto* button = h.Add<CInstButtonTrigger>(CInstButtonTrigger::kTypeId);
    ASSERT_NE(button, nullptr);
    button->ToggleProperties();
    CInstModuleGui* gui = PanelGui(button);
    ASSERT_NE(gui, nullptr);
    const CSchematicItem root(h.t.root);
    std::vector<int32_t> elements;
    ASSERT_TRUE(CSchematicItem(gui).BuildPathTo(root, elements));
    const CModuleContents& panel = *button->GetPropertiesPanel()->GetModule()->m_pContents;
    EXPECT_EQ(elements, (std::vector<int32_t>{gui->m_index, button->m_index, h.module->m_index}));
    ASSERT_TRUE(panel.HoldsComponent(gui));
    EXPECT_TRUE(CSchematicItem(gui).FlagOwningPanelOpen());
    EXPECT_FALSE(CSchematicItem(button).FlagOwningPanelOpen());

    std::vector<int32_t> path{static_cast<int32_t>(elements.size())};
    path.insert(path.end(), elements.begin(), elements.end());
    CSchematicItem found;
    ASSERT_TRUE(ResolveItemPath(&found, root, path.data()));
    EXPECT_EQ(found.GetInst(), gui);

    // Mapping into the holding module itself finds the part again.
    EXPECT_EQ(CSchematicItem(gui)
                  .MapToModuleCopy(CSchematicItem(h.module), CSchematicItem(h.module))
                  .GetInst(),
              gui);

    // The module destroyed while the panel is open: resolving makes it again.
    button->DestroyPropertiesPanel();
    ASSERT_TRUE(ResolveItemPath(&found, root, path.data()));
    EXPECT_EQ(found.GetInst(), PanelGui(button));
    EXPECT_NE(found.GetInst(), nullptr);

    button->ToggleProperties(); // closed
    EXPECT_FALSE(ResolveItemPath(&found, root, path.data()));
    // Without its owner's binding a module with no parent is no way up.
    CSchematicItem loose(PanelGui(button));
    button->GetPropertiesPanel()->m_pOwner = nullptr;
    EXPECT_FALSE(loose.BuildPathTo(root, elements));
    EXPECT_TRUE(elements.empty());
    button->GetPropertiesPanel()->m_pOwner = button;
}
