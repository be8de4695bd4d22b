// The in-place edit window under Xvfb, driven by xdotool as a user would: Return ends a
// single-line edit and breaks a multi-line one; Escape restores the text it had when it got the
// focus; Tab and a click outside end it with their flags; the wheel changes nothing; losing the
// focus ends it; the notice is sent once however often the end is entered; the window stands
// where it was asked for (xwininfo -tree); the pointer grab is gone after every end; the font
// and colour rules.
#include "components/gui/CInPlaceEdit.h"
#include "platform/runloop/RunLoop.h"
#include "tests/editor_host/XInputSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using xinput::Settle;
using xinput::WaitFor;
using xinput::Xdotool;

namespace
{
// A host's top-level window at the screen's origin, 400 x 300.
struct HostWindow
{
    // Without a display the constructor leaves display null and window 0, and users of the struct
    // check display before going on.
    HostWindow()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0,
                                     0xFFFFFF);
        XMapWindow(display, window);
        // Waits until the server has handled the creation and mapping, so that other clients, such
        // as the xwininfo process, can use the window's id.
        XSync(display, False);
    }
    ~HostWindow()
    {
        if (!display)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // True when another client can take the pointer: no grab of ours is left.
    bool PointerIsFree()
    {
        // The server refuses a grab with AlreadyGrabbed while another client holds one. The probe
        // therefore only works because it uses this host's own connection, apart from the one the
        // edit grabs with.
        const int result = XGrabPointer(display, window, False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        // Gives back a grab the probe itself obtained, which would otherwise block later input. If
        // the probe was refused, this doesn't touch the other client's grab.
        XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return result == GrabSuccess;
    }
    Display* display = nullptr;
    Window window = 0;
};

struct Notices : IInPlaceEditParent
{
    void OnInPlaceEditNotify(CInPlaceEdit* sender, int controlId, int code) override
    {
        seen.push_back({sender, controlId, code});
    }
    struct Seen
    {
        CInPlaceEdit* sender;
        int controlId;
        int code;
    };
    std::vector<Seen> seen;
};

// Records the calls that reach the virtual hooks, including those the edit makes on itself, so the
// tests can see the end being entered again.
class RecordingEdit : public CInPlaceEdit
{
  public:
    void EndEdit(bool byTab, bool byClick) override
    {
        // Recorded before the base class runs, because the base destroys the window and that
        // enters EndEdit a second time. The flags of the first, real end thus stay at the front of
        // the list.
        ends.emplace_back(byTab, byClick);
        CInPlaceEdit::EndEdit(byTab, byClick);
    }
    std::vector<std::pair<bool, bool>> ends;
    int changes = 0;

  protected:
    void OnChange() override { ++changes; }
};

// The rectangle of a child window as xwininfo -tree lists it under its parent.
std::string TreeGeometry(unsigned long parent, unsigned long child)
{
    const auto r = xinput::Run("xwininfo", {"-tree", "-id", std::to_string(parent)});
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", child);
    // Matches the id, then lazily skips within the same line to the first size and position, which
    // xwininfo gives relative to the parent. The optional minus admits negative offsets such as
    // "+-5".
    const std::regex line(std::string(id) + R"([^\n]*?(\d+x\d+\+-?\d+\+-?\d+))");
    std::smatch m;
    return std::regex_search(r.output, m, line) ? m[1].str() : "";
}

// An open edit in a host window. Members are destroyed in reverse order, so the edit goes before
// the notices and the host it was given.
struct Rig
{
    explicit Rig(uint32_t style, const char* text = "abc")
    {
        // On an early return opened stays false, which the tests assert on before they send input.
        if (!host.display)
            return;
        kestrune::UiLock ui;
        // The rectangle is left, top, right, bottom: 100 wide and 20 high at (10, 20).
        opened = edit.Create(style, PixelRect{10, 20, 110, 40}, host.window, 4, &notices);
        if (!opened)
            return;
        edit.SetWindowText(text);
        // The focus comes after the text because the edit remembers the text it has at that moment
        // as the one Escape restores; the tests expect "abc" there.
        edit.SetFocus();
        // Everything is selected, so the first typed character replaces the text: typing "xy" over
        // "abc" gives "xy".
        edit.SetSel(0, -1);
    }
    ~Rig()
    {
        kestrune::UiLock ui;
        // Runs before any member is destroyed, so the edit's window is gone before its parent. It
        // also runs when the edit has already ended and has no window.
        edit.DestroyWindow();
    }
    bool Ended()
    {
        // The end of an edit is seen from outside by its window disappearing; callers don't hold
        // UiLock while they wait.
        return WaitFor([&] { return !edit.HasWindow(); });
    }
    HostWindow host;
    Notices notices;
    RecordingEdit edit;
    bool opened = false;
};

struct EndCase
{
    const char* name;
    // One of the CInPlaceEdit styles. It decides, for instance, whether Return ends the edit or
    // breaks the line.
    uint32_t style;
    std::vector<std::vector<std::string>> input; // xdotool calls
    const char* text;                            // m_text at the end
    bool byTab;
    bool byClick;
};
} // namespace

TEST(InPlaceEdit, EachWayOfEndingGivesItsTextAndFlagsAndOneNotice)
{
    const std::vector<EndCase> cases = {
        {"return, single line",
         CInPlaceEdit::kStyleSingleLine,
         {{"type", "xy"}, {"key", "Return"}},
         "xy",
         false,
         false},
        {"return breaks, tab ends, multi-line",
         CInPlaceEdit::kStyleMultiLine,
         {{"type", "a"}, {"key", "Return"}, {"type", "b"}, {"key", "Tab"}},
         "a\r\nb",
         true,
         false},
        {"escape restores",
         CInPlaceEdit::kStyleSingleLine,
         {{"type", "zz"}, {"key", "Escape"}},
         "abc",
         false,
         false},
        {"tab", CInPlaceEdit::kStyleSingleLine, {{"key", "Tab"}}, "abc", true, false},
        {"click outside",
         CInPlaceEdit::kStyleSingleLine,
         {{"mousemove", "300", "250"}, {"click", "1"}},
         "abc",
         false,
         true},
        {"password",
         CInPlaceEdit::kStylePassword,
         {{"type", "pw"}, {"key", "KP_Enter"}},
         "pw",
         false,
         false},
    };
    for (const EndCase& c : cases)
    {
        // Each case gets its own window and edit, since ending destroys the window and the
        // recorded ends and notices must start empty.
        Rig rig(c.style);
        ASSERT_TRUE(rig.opened) << c.name;
        Settle();
        for (const auto& args : c.input)
            ASSERT_TRUE(Xdotool(args)) << c.name;
        ASSERT_TRUE(rig.Ended()) << c.name;
        // Declared after the rig, so it is released first at the end of the pass, before the rig's
        // destructor takes the lock itself.
        kestrune::UiLock ui;
        EXPECT_EQ(rig.edit.m_text, c.text) << c.name;
        // Typing changes m_text but not the remembered text, which is still "abc" in every case.
        EXPECT_EQ(rig.edit.m_initialText, "abc") << c.name;
        // An ASSERT, because calling front() on an empty vector would be undefined.
        ASSERT_FALSE(rig.edit.ends.empty()) << c.name;
        EXPECT_EQ(rig.edit.ends.front(), std::make_pair(c.byTab, c.byClick)) << c.name;
        // The window's destruction took the focus and entered the end again: no second notice.
        EXPECT_EQ(rig.edit.ends.size(), 2u) << c.name;
        ASSERT_EQ(rig.notices.seen.size(), 1u) << c.name;
        EXPECT_EQ(rig.notices.seen[0].sender, &rig.edit);
        EXPECT_EQ(rig.notices.seen[0].controlId, 4);
        EXPECT_EQ(rig.notices.seen[0].code, CInPlaceEdit::kNotifyEnded);
        EXPECT_TRUE(rig.edit.m_bEnded);
        // The edit drops its font when it ends.
        EXPECT_FALSE(rig.edit.m_font.has_value());
        EXPECT_TRUE(rig.host.PointerIsFree()) << c.name;
    }
}

TEST(InPlaceEdit, StandsWhereAskedHoldsThePointerAndIgnoresTheWheel)
{
    Rig rig(CInPlaceEdit::kStyleSingleLine, "abcdef");
    ASSERT_TRUE(rig.opened);
    Settle();
    unsigned long id = 0;
    {
        kestrune::UiLock ui;
        // The id is copied out under the lock so that xwininfo can be run below without holding
        // it.
        id = rig.edit.GetWindowId();
        EXPECT_TRUE(rig.edit.HasMouseCapture());
        EXPECT_EQ(rig.edit.GetStyle(), 0x50000080u);
    }
    EXPECT_EQ(TreeGeometry(rig.host.window, id), "100x20+10+20");
    EXPECT_FALSE(rig.host.PointerIsFree());
    // The edit covers x 10 to 110 and y 20 to 40, so (60, 30) is inside it; outside, a button
    // press would end the edit.
    ASSERT_TRUE(Xdotool({"mousemove", "60", "30"}));
    // X reports the wheel as buttons 4 (up) and 5 (down).
    for (const char* button : {"4", "5", "4", "5"})
        ASSERT_TRUE(Xdotool({"click", button}));
    Settle();
    {
        kestrune::UiLock ui;
        EXPECT_TRUE(rig.edit.HasWindow());
        EXPECT_EQ(rig.edit.GetWindowText(), "abcdef");
        // The selection still ends at 6, the end of "abcdef", so the wheel clicks did not move or
        // collapse it as an ordinary click would.
        EXPECT_EQ(rig.edit.GetWidget().Model().SelectionEnd(), 6u);
        EXPECT_TRUE(rig.edit.ends.empty());
    }
    // A click inside places the caret and keeps the edit open (and the grab, once released).
    ASSERT_TRUE(Xdotool({"mousemove", "12", "30"}));
    // x 12 is two pixels inside the left edge, so the caret lands near the start. The check below
    // allows any offset under 3 because the exact one depends on glyph widths.
    ASSERT_TRUE(Xdotool({"click", "1"}));
    // The collapsed selection shows that the click has been handled; checking the caret earlier
    // could read the old state.
    ASSERT_TRUE(WaitFor([&] { return !rig.edit.GetWidget().Model().HasSelection(); }));
    ASSERT_TRUE(WaitFor([&] { return rig.edit.HasMouseCapture(); }));
    {
        kestrune::UiLock ui;
        EXPECT_TRUE(rig.edit.HasWindow());
        EXPECT_LT(rig.edit.GetWidget().Model().GetCaret(), 3u);
        EXPECT_TRUE(rig.edit.ends.empty());
    }
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(rig.Ended());
    EXPECT_TRUE(rig.host.PointerIsFree());
}

TEST(InPlaceEdit, LosingTheFocusEndsTheEditWithoutFlags)
{
    Rig rig(CInPlaceEdit::kStyleSingleLine);
    ASSERT_TRUE(rig.opened);
    Settle();
    // The host's own connection moves the focus, so the edit loses it without any key or click
    // reaching it. That is why both flags are expected false.
    XSetInputFocus(rig.host.display, rig.host.window, RevertToPointerRoot, CurrentTime);
    XSync(rig.host.display, False);
    ASSERT_TRUE(rig.Ended());
    kestrune::UiLock ui;
    ASSERT_FALSE(rig.edit.ends.empty());
    EXPECT_EQ(rig.edit.ends.front(), std::make_pair(false, false));
    EXPECT_EQ(rig.notices.seen.size(), 1u);
}

TEST(InPlaceEdit, TypingReportsEveryChangeAndAWindowCanBeMadeAgain)
{
    Rig rig(CInPlaceEdit::kStyleSingleLine, "");
    ASSERT_TRUE(rig.opened);
    {
        kestrune::UiLock ui;
        // Setting up the rig sets the text too, so the count restarts here and covers only the
        // keys sent below.
        rig.edit.changes = 0;
    }
    Settle();
    ASSERT_TRUE(Xdotool({"type", "abc"}));
    ASSERT_TRUE(Xdotool({"key", "BackSpace"}));
    // Three letters and one backspace make four changes. Waiting for them also ensures the typing
    // has arrived before Return ends the edit.
    ASSERT_TRUE(WaitFor([&] { return rig.edit.changes == 4; }));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(rig.Ended());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.edit.m_text, "ab");
    // The object is reused: a new window starts with the end not yet reported.
    ASSERT_TRUE(rig.edit.Create(CInPlaceEdit::kStyleSingleLine, PixelRect{0, 0, 50, 20},
                                rig.host.window, 4, &rig.notices));
    EXPECT_FALSE(rig.edit.m_bEnded);
    rig.edit.EndEdit(false, false);
    rig.edit.EndEdit(false, false);
    // One notice came from Return and one from the first of the two calls above; the second call
    // adds none.
    EXPECT_EQ(rig.notices.seen.size(), 2u);
    EXPECT_FALSE(rig.edit.HasWindow());
    // Without a window the end does nothing.
    rig.edit.EndEdit(true, true);
    EXPECT_EQ(rig.notices.seen.size(), 2u);
}

TEST(InPlaceEdit, FontsAndColours)
{
    HostWindow host;
    ASSERT_NE(host.display, nullptr);
    // Held for the whole test: it calls the edit directly and waits for no input.
    kestrune::UiLock ui;
    CInPlaceEdit edit;
    // COLORREF keeps red in the lowest byte, while the rendered frame checked below has it in bits
    // 16 to 23.
    edit.m_textColour = 0x0000FF; // red, as COLORREF
    ASSERT_TRUE(edit.Create(CInPlaceEdit::kStyleSingleLine, PixelRect{0, 0, 80, 18}, host.window, 1,
                            nullptr));
    // The window's own font: Arial of the client height.
    ASSERT_TRUE(edit.m_font.has_value());
    EXPECT_EQ(edit.m_font->face, "Arial");
    EXPECT_EQ(edit.m_font->height, 18);
    EXPECT_EQ(edit.m_font->weight, 400);
    struct FontCase
    {
        // As the rows show, 1 gives weight 700 and 2 gives italic, while 0 and 3 give neither.
        int style;
        float size;
        int height;
        int weight;
        bool italic;
    };
    // Sizes go to the nearest whole height: 11.4 gives 11 and 11.5 gives 12. The negative row fits
    // adding a half and cutting toward zero: -3.7 + 0.5 = -3.2, so -3, where rounding to nearest
    // would give -4. Size 0 falls back to the client height, 18.
    for (const FontCase& c :
         {FontCase{1, 11.4f, 11, 700, false}, FontCase{1, 11.5f, 12, 700, false},
          FontCase{2, 9.49f, 9, 400, true}, FontCase{0, 0.0f, 18, 400, false},
          FontCase{3, 20.7f, 21, 400, false}, FontCase{1, -3.7f, -3, 700, false}})
    {
        edit.SetTextFont("Tahoma", c.style, c.size);
        ASSERT_TRUE(edit.m_font.has_value());
        EXPECT_EQ(edit.m_font->face, "Tahoma");
        EXPECT_EQ(edit.m_font->height, c.height) << c.size;
        EXPECT_EQ(edit.m_font->weight, c.weight) << c.style;
        EXPECT_EQ(edit.m_font->italic, c.italic) << c.style;
    }
    edit.SetBackColour(0x00FF00); // green
    EXPECT_EQ(edit.m_backColour, 0x00FF00u);
    ASSERT_TRUE(edit.m_brush.has_value());
    // The brush must follow the colour, so both are checked.
    EXPECT_EQ(*edit.m_brush, 0x00FF00u);
    edit.SetTextFont("Arial", 0, 16.0f);
    edit.SetWindowText("W");
    // Draws at once, so the frame can be read on the next line without waiting for an expose
    // event.
    edit.GetWidget().Render();
    const std::vector<uint32_t>& frame = edit.GetWidget().GetFrame();
    ASSERT_EQ(frame.size(), 80u * 18u);
    // The frame is stored row by row, 80 pixels each, so this is x 79 in row 9: the right edge,
    // halfway down. The top byte is opaque alpha.
    EXPECT_EQ(frame[79 + 9 * 80], 0xFF00FF00u); // the background, far right of the text
    bool red = false;
    // Looks for any pixel with strong red and little green. The margins tolerate smoothed glyph
    // edges, and the green background can't pass.
    for (uint32_t p : frame)
        red = red || ((p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) < 0x40);
    EXPECT_TRUE(red) << "the text is drawn in the text colour";
    edit.DestroyWindow();
}

TEST(InPlaceEdit, CutCopyPasteCommandsAndAFailedCreation)
{
    HostWindow host;
    ASSERT_NE(host.display, nullptr);
    kestrune::UiLock ui;
    RecordingEdit edit;
    // A parent id of 0 makes the creation fail, and the same object must still be usable for the
    // successful Create below.
    EXPECT_FALSE(
        edit.Create(CInPlaceEdit::kStyleSingleLine, PixelRect{0, 0, 10, 10}, 0ul, 1, nullptr));
    EXPECT_FALSE(edit.HasWindow());
    edit.EndEdit(false, false); // nothing to end
    ASSERT_TRUE(edit.Create(CInPlaceEdit::kStyleSingleLine, PixelRect{0, 0, 80, 18}, host.window, 1,
                            nullptr));
    edit.SetWindowText("copy me");
    edit.SetSel(0, 4);
    edit.OnCommand(CInPlaceEdit::kCommandCopy);
    // Selects "me", leaving "copy " with its space. The paste then gives "copy me" only if the cut
    // replaced the "copy" put on the clipboard just before; otherwise the result would be "copy
    // copy".
    edit.SetSel(5, -1);
    edit.OnCommand(CInPlaceEdit::kCommandCut);
    EXPECT_EQ(edit.GetWindowText(), "copy ");
    edit.OnCommand(CInPlaceEdit::kCommandPaste);
    EXPECT_EQ(edit.GetWindowText(), "copy me");
    edit.OnCommand(0x1E124); // not one of ours
    EXPECT_EQ(edit.GetWindowText(), "copy me");
    // Done explicitly while the lock is held and the host window still exists.
    edit.DestroyWindow();
}
