// The caret of a dialog's edit fields under Xvfb: only the field that has the keyboard shows
// one, and Tab takes it to the next field. What the window shows is read back from the server.
// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include "gui/DialogWindow.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/UiLoopSupport.h"
#include "tests/support/XWindowPixels.h"

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
using kestrune::DialogWindow;
using testx::OnUiLoop;

constexpr int kWidth = 240, kHeight = 80; // the dialog's client size
constexpr std::array<int, 2> kFields = {8801, 8802};

// The dark pixels of each empty field: the caret's, if any. Each
// field is a child window of its own (of a depth of its own), read on its own.
std::array<int, 2> DarkPixelsInFields(const DialogWindow& d, Display* display)
{
    std::array<int, 2> dark{-1, -1};
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, d.GetWindowId(), &root, &parent, &children, &count))
        return dark;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, children[i], &a))
            continue;
        for (size_t f = 0; f < kFields.size(); ++f)
        {
            DialogWindow::Rect r;
            if (!d.GetControlRect(kFields[f], &r) || r.x != a.x || r.y != a.y)
                continue;
            const std::vector<uint32_t> shown =
                testx::ReadWindowPixels(display, children[i], a.width, a.height);
            if (shown.empty())
                continue;
            dark[f] = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                {
                    const uint32_t p = shown[size_t(y) * size_t(a.width) + size_t(x)];
                    dark[f] += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 96;
                }
        }
    }
    XFree(children);
    return dark;
}

// What the fields show once the window's ticks have drawn them: read until field `lit` shows
// a caret, for up to two seconds.
std::array<int, 2> FieldsOnceDrawn(DialogWindow& d, Display* display, size_t lit)
{
    std::array<int, 2> dark{};
    for (int i = 0; i < 100; ++i)
    {
        OnUiLoop(
            [&]
            {
                d.ProcessPendingEvents();
                dark = DarkPixelsInFields(d, display);
            });
        if (dark[lit] > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return dark;
}
} // namespace

TEST(DialogCaret, OnlyTheFocusedFieldShowsItAndTabMovesIt)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    DialogWindow d;
    bool shown = false;
    std::array<int, 2> first{}, afterTab{};
    OnUiLoop(
        [&]
        {
            d.Add(DialogWindow::Kind::kEdit, kFields[0], {12, 12, 100, 22});
            d.Add(DialogWindow::Kind::kEdit, kFields[1], {124, 12, 100, 22});
            d.SetFirstFocus(kFields[0]);
            shown = d.Open("Fields", kWidth, kHeight);
        });
    ASSERT_TRUE(shown);
    first = FieldsOnceDrawn(d, display, 0);
    kestrune::RunChildProcess("xdotool", {"key", "Tab"});
    afterTab = FieldsOnceDrawn(d, display, 1);
    OnUiLoop([&] { d.Close(); });
    XCloseDisplay(display);
    // The caret is a line the field's height less its margins: a dozen dark pixels or more.
    EXPECT_GE(first[0], 10) << "the focused field shows its caret";
    EXPECT_EQ(first[1], 0) << "the other field shows none";
    EXPECT_EQ(afterTab[0], 0) << "Tab takes the caret away";
    EXPECT_GE(afterTab[1], 10) << "to the next field";
}
