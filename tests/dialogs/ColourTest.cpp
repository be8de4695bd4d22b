// The colour value's reference form, the colour picker's zenity form, and the two colour
// sources: the swatch's hits, a picked colour recorded as an undoable change (opaque: the
// dialog carries no alpha), the run-time dialog's alpha input, Cancel, and the payloads.
#include "components/gui/CInstColour.h"
#include "editor/CSchematicWnd.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "platform/dialogs/ZenityDialogs.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeZenity.h"
#include "tests/gui/GuiValueRig.h"
#include "tests/support/PropertiesViewHolder.h"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace dialogtest;

namespace
{
using Strings = std::vector<std::string>;

// Writes the component's payload into a memory file and returns the raw bytes. The inner scope
// destroys the archive before Data() is read, so nothing it still buffers can be missing from the
// result.
std::vector<uint8_t> Saved(CInst* component)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        component->SaveBinData(ar);
    }
    return file.Data();
}

// Feeds a payload to the component as if it came from a file of the given version. The version is
// an argument because these payloads do not carry it, and an archive exception passes through to
// the caller.
void Load(CInst* component, const std::vector<uint8_t>& bytes, int16_t version)
{
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    component->LoadBinData(ar, version);
}
} // namespace

TEST(ColourReference, RedInTheLowByteAndBackAlwaysOpaque)
{
    // 0x80123456 is alpha 80, red 12, green 34, blue 56. The reference form puts red in the low
    // byte and has no room for alpha, hence 0x563412.
    static_assert(ColourToColorRef(0x80123456u) == 0x563412u);
    static_assert(ColorRefToColour(0x563412u) == 0xFF123456u);
    // The round trip is not an identity: white with alpha 00 returns as white with alpha FF.
    static_assert(ColorRefToColour(ColourToColorRef(0x00FFFFFFu)) == 0xFFFFFFFFu);
}

TEST(ColourPicker, ZenityFormAndAnswers)
{
    ColourDialogRequest request;
    request.initial = ColourToColorRef(0xFF123456u);
    // The three bytes go out in decimal, red first: 0x12 is 18, 0x34 is 52, 0x56 is 86.
    EXPECT_EQ(zenity::ColourDialogArguments(request),
              (Strings{"--color-selection", "--color=rgb(18,52,86)"}));
    struct AnswerCase
    {
        const char* output;
        bool ok;
        uint32_t ref;
    };
    // An accepted answer ends up with red lowest, so 1,2,3 becomes 0x030201. The refused ones are
    // a channel above 255, a missing closing parenthesis, five hex digits, an empty answer and a
    // colour name.
    const AnswerCase cases[] = {
        {"rgb(1,2,3)\n", true, 0x030201},
        {"rgba(1,2,3,0.25)\n", true, 0x030201}, // the alpha is dropped
        {"#0a0B0c\n", true, 0x0C0B0A},
        {"rgb(256,0,0)\n", false, 0},
        {"rgb(1,2,3\n", false, 0},
        {"#12345\n", false, 0},
        {"", false, 0},
        {"blue\n", false, 0},
    };
    for (const AnswerCase& c : cases)
    {
        uint32_t ref = 0;
        EXPECT_EQ(zenity::ParseColour(c.output, &ref), c.ok) << c.output;
        // After a refusal only the return value is checked; what the parser leaves in the
        // reference is not part of the contract tested here.
        if (c.ok)
        {
            EXPECT_EQ(ref, c.ref) << c.output;
        }
    }
}

TEST(ColourComponent, TheSwatchIsTheOnlyHit)
{
    TestEngine t;
    auto* colour = MakeComponent<CInstColour>(t, 403);
    ASSERT_NE(colour, nullptr);
    struct HitCase
    {
        float x, y;
        bool hit;
    };
    // The points fit a half-open rectangle: the left edge 1.25 and the top edge 2.0 hit, while
    // 3.75 on the right and 4.0 at the bottom already miss.
    const HitCase cases[] = {
        {3.75f, 3.0f, false}, {1.25f, 2.0f, true}, {3.7f, 3.99f, true}, {1.2f, 3.0f, false},
        {2.0f, 1.99f, false}, {2.0f, 4.0f, false}, {0.0f, 0.0f, false},
    };
    for (const HitCase& c : cases)
    {
        // Seeded with a value that HitTest does not produce here, so the -1 expected below must
        // have been written by the call.
        colour->m_hit = 7;
        HitRecord* hit = colour->HitTest(Gdiplus::PointF(c.x, c.y));
        EXPECT_EQ(hit != nullptr, c.hit) << c.x << "," << c.y;
        if (hit)
        {
            // The returned record is the component's own m_hit seen through another type, not a
            // copy, so the pointer is good only as long as the component lives.
            EXPECT_EQ(reinterpret_cast<int32_t*>(hit), &colour->m_hit);
            EXPECT_EQ(colour->m_hit, -1);
        }
    }
}

TEST(ColourComponent, APickedColourComesBackOpaqueAndUndoRestoresThePrevious)
{
    FakeZenity zenity;
    TestEngine t;
    CSchematicWnd window;
    window.SetEngine(&t.engine);
    t.engine.SetEditorWindow(&window);
    auto* colour = MakeComponent<CInstColour>(t, 403);
    ASSERT_NE(colour, nullptr);
    auto* recorder = Record(t, colour, kConnectorTypeColour);
    // A half-transparent start makes it visible where the alpha is lost on the way through the
    // dialog and the undo stack.
    colour->m_colour.argb = 0x80123456u;

    // Only a left press acts.
    CMouseEventInfo right(kMouseRightDown, 2, 3, 8);
    colour->OnSchematicMouse(right);
    EXPECT_EQ(dialogsupport::PendingDialogs(), 0);

    // The answer has to be in place before the press, because the script reads it when it runs.
    // Its alpha of 0.5 must leave no trace in the result.
    zenity.Answer("rgba(200,100,50,0.5)\n", 0);
    CMouseEventInfo press(kMouseLeftDown, 2, 3, 8);
    colour->OnSchematicMouse(press);
    // This wait relies on the dialog being counted as pending before OnSchematicMouse returns;
    // otherwise the first check could pass before zenity had even started.
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    EXPECT_EQ(zenity.Arguments(), (Strings{"--color-selection", "--color=rgb(18,52,86)"}));
    // 200, 100 and 50 are C8, 64 and 32, and the alpha is filled in as FF.
    EXPECT_EQ(colour->m_colour.argb, 0xFFC86432u);
    EXPECT_EQ(recorder->log, (Strings{"colour=FFC86432"}));

    {
        // Undo runs under both locks, the UI lock taken first and the engine lock second. Keep
        // this order in new code, since taking them the other way round elsewhere could deadlock.
        UiLock ui;
        EngineLock lock;
        ASSERT_TRUE(window.GetUndoStack().Undo());
    }
    EXPECT_EQ(colour->m_colour.argb, 0xFF123456u); // the alpha 0x80 is gone
    // Undo fires the output too, so whatever is linked downstream follows the restored colour.
    EXPECT_EQ(recorder->log.back(), "colour=FF123456");

    // Cancel changes nothing.
    zenity.Answer("", 1);
    colour->OnSchematicMouse(press);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    EXPECT_EQ(colour->m_colour.argb, 0xFF123456u);
    // The two entries are the pick and its undo; a cancelled dialog adds none.
    EXPECT_EQ(recorder->log.size(), 2u);
    // The window is declared after the engine and so is destroyed first. Clearing the pointer
    // keeps the engine from holding a dead window during its own teardown.
    t.engine.SetEditorWindow(nullptr);
}

// The colour's properties panel, used as a user does: a press on its swatch opens the colour
// dialog at the owner's colour, and the pick becomes the owner's colour with the alpha that the
// panel's field shows (the owner's own).
TEST(ColourComponent, ThePanelsSwatchOpensTheDialogAndThePickBecomesTheOwnersColour)
{
    FakeZenity zenity;
    paneltest::Holder h;
    auto* colour = h.Add<CInstColour>(403);
    ASSERT_NE(colour, nullptr);
    colour->m_colour.argb = 0x80123456u;
    colour->ToggleProperties();
    ASSERT_TRUE(colour->IsPropertiesOpen());
    // This answer carries no alpha at all, so the 80 expected in the result can only come from the
    // panel's field.
    zenity.Answer("rgb(200,100,50)\n", 0);
    h.Press(2, 2); // inside the swatch (0.5, 0.5, 5 x 3)
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    EXPECT_EQ(zenity.Arguments(), (Strings{"--color-selection", "--color=rgb(18,52,86)"}));
    // Held to the end of the test, so that reading the colour and closing the panel both fall
    // between two deliveries of the UI loop.
    UiLock ui;
    // The pick supplies C86432 and the panel keeps alpha 80, unlike a press on the component's own
    // swatch, which gives FF.
    EXPECT_EQ(colour->m_colour.argb, 0x80C86432u);
    colour->ToggleProperties();
}

TEST(ColourComponent, PayloadsOfEveryVersion)
{
    TestEngine t;
    auto* colour = MakeComponent<CInstColour>(t, 403);
    ASSERT_NE(colour, nullptr);
    colour->m_colour.argb = 0x80112233u;
    const std::vector<uint8_t> current = Saved(colour);
    // Two flag bytes come first, then alpha, red, green, blue. The colour is written from its
    // highest byte down, not in the little-endian order of the integer, which would be 33 22 11
    // 80.
    EXPECT_EQ(current, (std::vector<uint8_t>{0, 0, 0x80, 0x11, 0x22, 0x33}));

    auto* back = MakeComponent<CInstColour>(t, 403);
    Load(back, current, kSchematicFileVersion);
    EXPECT_EQ(back->m_colour.argb, 0x80112233u);
    // Saving the loaded component again must give identical bytes, which catches a field that is
    // read but not kept.
    EXPECT_EQ(Saved(back), current);

    // Version 53: the open flag creates the record; no panel data follows.
    auto* old = MakeComponent<CInstColour>(t, 403);
    // One flag byte and then the four colour bytes FF 01 02 03.
    Load(old, {1, 0xFF, 1, 2, 3}, 53);
    EXPECT_TRUE(old->m_bShowProperties);
    ASSERT_NE(old->m_pPropertiesPanel, nullptr);
    EXPECT_EQ(old->m_colour.argb, 0xFF010203u);
    // Version 58: the panel flag comes after the colour.
    auto* v58 = MakeComponent<CInstColour>(t, 403);
    // The leading 0 is the open flag and the last 0 the panel flag, so no panel record is created.
    Load(v58, {0, 0x7F, 4, 5, 6, 0}, 58);
    EXPECT_EQ(v58->m_colour.argb, 0x7F040506u);
    EXPECT_EQ(v58->m_pPropertiesPanel, nullptr);
    // A short payload is the archive's error.
    auto* shortOne = MakeComponent<CInstColour>(t, 403);
    // The two flags are there, but only two of the four colour bytes.
    EXPECT_THROW(Load(shortOne, {0, 0, 1, 2}, kSchematicFileVersion), CArchiveException);
    // Here the colour is complete as 01 02 03 04 and the trailing panel flag is what runs out.
    EXPECT_THROW(Load(shortOne, {0, 1, 2, 3, 4}, 58), CArchiveException);
}

TEST(ColourDialogComponent, AlphaFromInputOneAndOpaqueWhenUnlinked)
{
    TestEngine t;
    auto* dialog = MakeComponent<CInstColourDialog>(t, 171);
    ASSERT_NE(dialog, nullptr);
    dialog->m_colorRef = 0x563412;
    // Nothing is linked to input 1 yet, so the alpha is FF.
    EXPECT_EQ(dialog->R2L_GetColor(1, 0)->argb, 0xFF123456u);
    auto* alpha = Place(t.root, new TestSource(t.root, kInt));
    Wire(t.root, alpha, 0, dialog, 1);
    // Only the low byte of the integer counts: 300 is 0x12C and gives 2C, -1 gives FF. A linked 0
    // means fully transparent and is not treated as unlinked.
    for (auto [value, expected] : {std::pair{300, 0x2C123456u}, std::pair{0, 0x00123456u},
                                   std::pair{-1, 0xFF123456u}, std::pair{128, 0x80123456u}})
    {
        alpha->i = value;
        // The stamp stays 1 on every pass and the result still follows the input, so this read
        // must not be cached by stamp.
        EXPECT_EQ(dialog->R2L_GetColor(1, 2)->argb, expected) << value;
    }
    // The payload: red, green, blue.
    EXPECT_EQ(Saved(dialog), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    auto* back = MakeComponent<CInstColourDialog>(t, 171);
    Load(back, {0x12, 0x34, 0x56}, kSchematicFileVersion);
    EXPECT_EQ(back->m_colorRef, 0x563412u);
}

TEST(ColourDialogComponent, OkRecordsTheColourAndCancelFiresOutputTwoWithTheTriggerStamp)
{
    FakeZenity zenity;
    TestEngine t;
    auto* dialog = MakeComponent<CInstColourDialog>(t, 171);
    ASSERT_NE(dialog, nullptr);
    auto* initial = Place(t.root, new guivaluerig::ColourSource(t.root));
    initial->colour.argb = 0x40A0B0C0u;
    // Input 2 supplies the colour the dialog opens with. A0, B0 and C0 become 160, 176 and 192,
    // and its alpha 40 is not passed on.
    Wire(t.root, initial, 0, dialog, 2);
    auto* recorder = Record(t, dialog, kConnectorTypeColour);

    // Without an editor window the colour is applied at once, so OK tells the truth.
    zenity.Answer("rgb(1,2,3)\n", 0);
    dialog->L2R_TriggerId(5, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    EXPECT_EQ(zenity.Arguments(), (Strings{"--color-selection", "--color=rgb(160,176,192)"}));
    // The colour fires before OK, so a listener on OK can already read the new value.
    EXPECT_EQ(recorder->log, (Strings{"colour=FF010203", "ok"}));
    EXPECT_EQ(dialog->m_colorRef, 0x030201u);

    // Cleared so that the checks below see only what the cancelled dialog sends.
    recorder->log.clear();
    recorder->stamps.clear();
    zenity.Answer("", 1);
    dialog->L2R_TriggerId(77, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    EXPECT_EQ(recorder->log, (Strings{"cancel"}));
    // Cancel passes on the stamp of the trigger that opened the dialog, rather than a new one.
    EXPECT_EQ(recorder->stamps, (std::vector<uint32_t>{77}));
    EXPECT_EQ(dialog->m_colorRef, 0x030201u);

    // With an editor window the choice is undoable.
    CSchematicWnd window;
    window.SetEngine(&t.engine);
    t.engine.SetEditorWindow(&window);
    zenity.Answer("rgb(9,8,7)\n", 0);
    dialog->L2R_TriggerId(78, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    EXPECT_EQ(dialog->m_colorRef, 0x070809u);
    {
        UiLock ui;
        EngineLock lock;
        ASSERT_TRUE(window.GetUndoStack().Undo());
    }
    // Undo returns to the earlier pick of 1,2,3, not to the colour on input 2.
    EXPECT_EQ(dialog->m_colorRef, 0x030201u);
    t.engine.SetEditorWindow(nullptr);
}

TEST(ColourComponent, APanelColourIsTakenWithItsAlphaOncePerStamp)
{
    TestEngine t;
    auto* colour = MakeComponent<CInstColour>(t, 403);
    ASSERT_NE(colour, nullptr);
    auto* recorder = Record(t, colour, kConnectorTypeColour);
    colour->OnPropertyChanged(5, 0, 0); // no panel record: nothing happens
    EXPECT_TRUE(recorder->log.empty());

    colour->ToggleProperties();
    ASSERT_NE(colour->m_pPropertiesPanel, nullptr);
    CInstCustom* panel = colour->m_pPropertiesPanel->GetModule();
    ASSERT_NE(panel, nullptr);
    // The panel's colour comes from its colour dialog.
    CInstColourDialog* inner = nullptr;
    // Looks only at the panel's direct contents and keeps the last match. The dialog is found by
    // type, so the panel's layout may change without breaking the test.
    for (CInst* c : panel->m_pContents->m_components)
        if (auto* d = dynamic_cast<CInstColourDialog*>(c))
            inner = d;
    ASSERT_NE(inner, nullptr);
    inner->m_colorRef = 0x030201;
    // Read before the change is announced, to have the panel's full value, alpha included, to
    // compare with.
    const ColourValue* offered = panel->R2L_GetColor(6, 0);
    ASSERT_NE(offered, nullptr);
    colour->OnPropertyChanged(6, 0, 0);
    EXPECT_EQ(colour->m_colour.argb, offered->argb); // alpha included
    // The alpha is masked off because it comes from the panel's own field; only the channels are
    // known here, 0x030201 turned into 0x010203.
    EXPECT_EQ(colour->m_colour.argb & 0x00FFFFFF, 0x010203u);
    // The output fires with the stamp of the property change itself.
    EXPECT_EQ(recorder->stamps, (std::vector<uint32_t>{6}));
    colour->OnPropertyChanged(6, 0, 0); // the same stamp again
    // A repeated stamp must not fire the output a second time, even though the panel still offers
    // a colour.
    EXPECT_EQ(recorder->stamps.size(), 1u);
    colour->ToggleProperties();
}
