// The option selector base and the index selector: selection in both modes, the payload, the
// options rebuilt from text (sorted, selected by text, an index beyond a shorter list back to
// 0), triggers only on change, the texts fitted with an ellipsis, and the panel icon.
#include "BusesTestSupport.h"

#include "components/gui/CInstProperty.h"
#include "components/stream/buses/CInstIndexSelector.h"
#include "engine/CMouseEventInfo.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/FakeTextMeasurer.h"

#include <gtest/gtest.h>

using namespace busestest;
using modeltest::Place;
using modeltest::TestEngine;
using modeltest::TestSink;
using modeltest::TestSource;
using modeltest::Wire;

namespace
{
struct Selector
{
    Selector()
    {
        sel = Make<CInstIndexSelector>(t, CInstIndexSelector::kTypeId);
        options = Place(t.root, new TestSource(t.root, modeltest::kString));
        sort = Place(t.root, new TestSource(t.root, modeltest::kBoolean));
        Wire(t.root, options, 0, sel, 0);
        Wire(t.root, sort, 0, sel, 1);
        for (int k = 0; k < 2; ++k)
        {
            sinks[k] =
                Place(t.root, new TestSink(t.root, k == 0 ? modeltest::kInt : modeltest::kString));
            Wire(t.root, sel, k, sinks[k], 0);
        }
    }
    void ByText(const char* text)
    {
        if (!byText)
        {
            byText = Place(t.root, new TestSource(t.root, modeltest::kString));
            Wire(t.root, byText, 0, sel, 2);
        }
        byText->s = CString(text);
    }
    void Trigger(int input = 0) { sel->L2R_TriggerId(sel->NewStamp(), input); }
    std::string Text() { return sel->R2L_GetString(1, 1).Str(); }
    int Index() { return sel->R2L_GetInt(1, 0); }
    TestEngine t;
    CInstIndexSelector* sel;
    TestSource* options;
    TestSource* sort;
    TestSource* byText = nullptr;
    TestSink* sinks[2];
};
} // namespace

TEST(IndexSelector, OptionsFromTextSortedAndSelectedByText)
{
    Selector s;
    EXPECT_EQ(s.sel->GetSelectedIndex(), -1); // no options yet
    EXPECT_EQ(s.Index(), 0);
    EXPECT_EQ(s.Text(), "");
    struct Step
    {
        const char* options;
        bool sort;
        const char* byText; // null: input 2 unlinked
        int index;
        const char* text;
        int triggers; // on each output, counted from the start
    };
    const Step steps[] = {
        {"b, c, a", true, nullptr, 0, "a", 1}, // sorted a, b, c; nothing selected -> 0
        {"b, c, a", true, nullptr, 0, "a", 1}, // the same text and switch: nothing sent
        {"b, c, a", true, "c", 2, "c", 2},     // selected by its text
        {"b, c, a", true, "zz", 2, "c", 2},    // no such option: the selection stays
        {"b, c, a", true, "", 2, "c", 2},      // empty: nothing changes
        {"b, c, a", false, "", 2, "a", 3},     // unsorted: b, c, a
        {"x,y,z,w,v", false, "", 2, "z", 4},   // a new list keeps index 2
    };
    for (const Step& st : steps)
    {
        s.options->s = CString(st.options);
        s.sort->b = st.sort;
        if (st.byText)
            s.ByText(st.byText);
        s.Trigger();
        EXPECT_EQ(s.Index(), st.index) << st.options << ' ' << (st.byText ? st.byText : "-");
        EXPECT_EQ(s.Text(), st.text) << st.options;
        EXPECT_EQ(s.sinks[0]->triggers, st.triggers) << st.options;
        EXPECT_EQ(s.sinks[1]->triggers, st.triggers) << st.options;
    }
    // An index of 4 with a new list of 3 options becomes 0.
    s.sel->StoreSelection(4);
    s.options->s = CString("p,q,r");
    s.Trigger();
    EXPECT_EQ(s.Index(), 0);
    EXPECT_EQ(s.Text(), "p");
    // No options: both outputs answer their empty values.
    s.options->s = CString("");
    s.Trigger();
    EXPECT_EQ(s.sel->GetSelectedIndex(), -1);
    EXPECT_EQ(s.Index(), 0);
    EXPECT_EQ(s.Text(), "");
}

TEST(IndexSelector, ClicksSelectAndNeverDeselect)
{
    Selector s;
    s.options->s = CString("one,two,three");
    s.Trigger();
    const int before = s.sinks[0]->triggers;
    // Row 1 lies at y 2.2 + 2 .. 3.8 + 2 and x 0.5 .. 0.5 + 12 - 2.5.
    CMouseEventInfo click(0, 3.0f, 4.5f, 8);
    s.sel->OnSchematicMouse(click);
    EXPECT_EQ(s.Index(), 1);
    EXPECT_EQ(s.sinks[0]->triggers, before + 1);
    s.sel->OnSchematicMouse(click); // the selected row: stays selected
    EXPECT_EQ(s.Index(), 1);
    CMouseEventInfo outside(0, 11.0f, 4.5f, 8);
    s.sel->OnSchematicMouse(outside);
    EXPECT_EQ(s.Index(), 1);
    // The list is at least 9 high (three inputs), the rectangle 2 wider than the body.
    EXPECT_EQ(s.sel->GetListHeight(), 9);
    EXPECT_EQ(s.sel->GetRect(1).Width, 14);
    EXPECT_NE(s.sel->HitTest(Gdiplus::PointF(1, 3)), nullptr);
    EXPECT_EQ(s.sel->HitTest(Gdiplus::PointF(1, 9)), nullptr);
    // Output 3 answers the joined list only while the panel is open.
    EXPECT_EQ(s.sel->R2L_GetString(1, 3).Str(), "");
    s.sel->ToggleProperties();
    EXPECT_EQ(s.sel->R2L_GetString(1, 3).Str(), "one,two,three");
}

TEST(OptionSelector, MultipleSelectionAndThePayload)
{
    TestEngine t;
    auto* sel = Make<CInstIndexSelector>(t, CInstIndexSelector::kTypeId);
    EXPECT_EQ(sel->m_width, 12);
    sel->SetSize(7, 0);
    EXPECT_EQ(sel->m_width, 6); // never below 6
    sel->SetSize(14, 0);
    // Multiple selection: option 5 grows the flags to six bytes.
    sel->m_singleSelection = false;
    sel->StoreSelection(5);
    EXPECT_EQ(sel->m_selectedFlags, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(sel->CountSelected(), 1);
    EXPECT_EQ(sel->GetSelectedIndex(), 5);
    EXPECT_TRUE(sel->IsSelected(5));
    EXPECT_FALSE(sel->IsSelected(9));
    const std::vector<uint8_t> multi = SavePayload(sel);
    // width 12, height 8, count 1, index 5, panel closed, no panel record
    const std::vector<uint8_t> expected = {0, 0, 0x40, 0x41, 0, 0, 0, 0x41, 1,
                                           0, 0, 0,    5,    0, 0, 0, 0,    0};
    EXPECT_EQ(multi, expected);
    // Single selection saves the index; a payload of version 12 reads nothing.
    TestEngine t2;
    auto* back = Make<CInstIndexSelector>(t2, CInstIndexSelector::kTypeId);
    back->SetSize(20, 0);
    std::vector<uint8_t> old;
    CMemFile file(old);
    CArchive ar(&file, CArchive::load);
    back->CInstOptionSelector::LoadBinData(ar, 12);
    EXPECT_EQ(back->m_width, 18);
    back->m_selectedIndex = 2;
    const std::vector<uint8_t> single = SavePayload(back);
    TestEngine t3;
    auto* again = Make<CInstIndexSelector>(t3, CInstIndexSelector::kTypeId);
    LoadPayload(again, single, 156);
    EXPECT_EQ(again->m_selectedIndex, 2);
    EXPECT_EQ(again->m_width, 18);
}

TEST(OptionSelector, TextsAreFittedWithAnEllipsis)
{
    // The fake measurer: 0.5 em per character; em 11 -> 5.5 pixels per character.
    FakeTextMeasurer m;
    struct Case
    {
        const char* text;
        float limit;
        const char* shown;
    };
    const Case cases[] = {
        {"abc", 17, "abc"},          // 16.5 < 17: drawn whole
        {"abc", 16.5f, "..."},       // "a..." is 22 wide: nothing fits but the dots
        {"abcdefgh", 34, "abc..."},  // "abc..." 33 fits, "abcd..." 38.5 does not
        {"abcdefgh", 44, "abcd..."}, // "abcde..." is 44 wide: not narrower
        {"ab", 11, "..."},           {"abcdefgh", 44.5f, "abcdefgh" /* 44 < 44.5 */},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CInstOptionSelector::FitText(m, CString(c.text), 0, 11, c.limit).Str(),
                  std::string(c.shown))
            << c.text << ' ' << c.limit;
}

TEST(IndexSelector, DrawsThePanelIconOnlyWhileThePanelIsOpen)
{
    Selector s;
    s.options->s = CString("one,two");
    s.Trigger();
    const float zoom = 10;
    // The icon's ellipse: X = (1 + 12 - 2.8) z = 102, Y = (1 + 9 - 1.25) z = 87.5, 28 x 25
    // pixels; it hangs below the body, which ends at y 100. (122, 105) lies inside it, clear
    // of the pen's strokes.
    const int cx = 122;
    const int cy = 105 - 18;
    rig::Canvas closed(200, 200);
    s.sel->DrawAt(&closed.g, Gdiplus::PointF(1, 1), zoom);
    const Gdiplus::ARGB before = closed.At(cx, cy + 18);
    s.sel->ToggleProperties();
    rig::Canvas open(200, 200);
    s.sel->DrawAt(&open.g, Gdiplus::PointF(1, 1), zoom);
    if (std::getenv("KESTRUNE_SAVE_PICTURES"))
        open.bitmap.Save("/tmp/index-selector.png", &rig::PngEncoder());
    EXPECT_EQ(before, 0xFFFFFFFFu);               // below the body, nothing drawn when closed
    EXPECT_EQ(open.At(cx, cy + 18), 0xFF606060u); // the icon hangs below the body
    // The pen's vertical stroke at x = X + 0.45 w, from y = Y + 0.55 h down.
    const int px = int((1 + 12 - 2.8f) * zoom + 0.45f * 28);
    const int py = int((1 + 9 - 1.25f) * zoom + 0.7f * 25);
    EXPECT_EQ(open.At(px, py) | 0xFF000000u, 0xFFE6E6E6u) << std::hex << open.At(px, py);
    // The body, the selected row's dark green, the white title bar.
    EXPECT_EQ(open.At(60, 90), 0xFF606060u);
    EXPECT_EQ(open.At(90, 40), 0xFF004000u); // row 0: x 15 .. 110, y 32 .. 48
    EXPECT_EQ(open.At(90, 60), 0xFF808080u); // row 1, not selected
    EXPECT_EQ(open.At(60, 12), 0xFFFFFFFFu);
}

// The properties panel: opening it binds the drop-list module of resource 4004 to a panel
// record, the record travels with the payload, and a row chosen in the panel becomes the
// selection and triggers both outputs.
TEST(IndexSelector, ThePanelIsTheDropListModuleAndItsRecordIsSaved)
{
    Selector s;
    s.options->s = "one,two,three";
    s.Trigger();
    EXPECT_EQ(s.sel->GetPropertiesPanel(), nullptr);
    s.sel->ToggleProperties();
    PropertiesPanel* panel = s.sel->GetPropertiesPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->GetModule(), nullptr);
    EXPECT_TRUE(s.sel->IsPropertiesOpen());
    EXPECT_GT(panel->GetModule()->m_pContents->GetComponentCount(), 0); // the resource's inside

    const int before = s.sinks[0]->triggers;
    s.sel->StoreSelection(0);
    // The drop list answers what the panel shows; a choice made there comes back.
    s.sel->OnPropertyChanged(s.sel->NewStamp(), 0, 0);
    EXPECT_EQ(s.sinks[0]->triggers, before + 1);
    EXPECT_EQ(s.sinks[1]->triggers, before + 1);

    // Payload: open flag, record flag, the record's own payload; it loads back.
    const std::vector<uint8_t> bytes = SavePayload(s.sel);
    TestEngine t1;
    const size_t base =
        SavePayload(Make<CInstIndexSelector>(t1, CInstIndexSelector::kTypeId)).size() - 2;
    ASSERT_GT(bytes.size(), base + 2);
    EXPECT_EQ(bytes[base], 1);
    EXPECT_EQ(bytes[base + 1], 1);
    TestEngine t2;
    auto* back = Make<CInstIndexSelector>(t2, CInstIndexSelector::kTypeId);
    LoadPayload(back, bytes, 156);
    EXPECT_TRUE(back->IsPropertiesOpen());
    ASSERT_NE(back->GetPropertiesPanel(), nullptr);
    EXPECT_EQ(SavePayload(back), bytes);

    // Closing keeps the record and its module; the joined list is no longer answered.
    s.sel->ToggleProperties();
    EXPECT_FALSE(s.sel->IsPropertiesOpen());
    EXPECT_EQ(s.sel->GetPropertiesPanel(), panel);
    EXPECT_EQ(s.sel->R2L_GetString(1, 3).Str(), "");
}
