// The dialogs' hyperlink under Xvfb: its text drawn underlined in blue until it was opened,
// purple after; the hand cursor while the real pointer is over it; a click opens its target
// (the text itself) once, or a second time from the target's folder when the first try fails.
#include "gui/DialogWindow.h"
#include "platform/dialogs/DialogService.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/UiLoopSupport.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
using kestrune::DialogWindow;
using testx::OnUiLoop;

constexpr int kLinkId = 7510;
const DialogWindow::Rect kLinkRect{12, 40, 300, 18};

struct Opened
{
    std::string target, folder;
};

// Counts the link's pixels of the frame that are mostly blue (unvisited) or mostly purple
// (visited), and the longest run of such pixels on one row (the underline spans the text).
struct InkCount
{
    int blue = 0, purple = 0, longestRow = 0;
};

InkCount CountInk(const DialogWindow& d, int width)
{
    InkCount n;
    const std::vector<uint32_t>& f = d.GetFrame();
    for (int y = kLinkRect.y; y < kLinkRect.y + kLinkRect.h; ++y)
    {
        int run = 0;
        for (int x = kLinkRect.x; x < kLinkRect.x + kLinkRect.w; ++x)
        {
            const uint32_t p = f[size_t(y) * size_t(width) + size_t(x)];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Hue, not exact values: the text and its underline are antialiased.
            const bool blue = b - std::max(r, g) > 60;
            const bool purple = std::min(r, b) - g > 40 && std::abs(r - b) < 40;
            n.blue += blue;
            n.purple += purple;
            run = blue || purple ? run + 1 : 0;
            n.longestRow = std::max(n.longestRow, run);
        }
    }
    return n;
}

void MovePointerTo(unsigned long window, int x, int y)
{
    kestrune::RunChildProcess("xdotool", {"mousemove", "--window", std::to_string(window),
                                          std::to_string(x), std::to_string(y)});
}

void ClickAt(unsigned long window, int x, int y)
{
    MovePointerTo(window, x, y);
    kestrune::RunChildProcess("xdotool", {"click", "1"});
}

struct LinkCase
{
    const char* name;
    std::string text;
    std::vector<bool> answers; // what the opener answers on its first and second try
    bool visited;
    int tries;
};

class DialogLink : public testing::TestWithParam<LinkCase>
{
};

TEST_P(DialogLink, OpensItsTargetAndShowsWhetherItWasOpened)
{
    const LinkCase& c = GetParam();
    utilstest::TempFolder folder;
    std::string text = c.text;
    if (text.empty()) // a file of a real folder: the second try may run there
        text = (folder.Path() / "notes.txt").string();
    std::vector<Opened> opened;
    size_t answer = 0;
    DialogWindow::LinkOpener previous = DialogWindow::SetLinkOpener(
        [&](const std::string& target, const std::string& in)
        {
            opened.push_back({target, in});
            return answer < c.answers.size() && c.answers[answer++];
        });
    DialogWindow d;
    constexpr int kWidth = 324, kHeight = 100;
    bool shown = false;
    InkCount before, after;
    int cursorOver = -1, cursorAway = -1;
    OnUiLoop(
        [&]
        {
            d.Add(DialogWindow::Kind::kText, 0, {12, 12, 300, 18}, "Where it comes from:");
            d.Add(DialogWindow::Kind::kLink, kLinkId, kLinkRect, CString(text.c_str()));
            d.Add(DialogWindow::Kind::kButton, IDOK, {232, 66, 80, 26}, "OK");
            shown = d.Open("Link", kWidth, kHeight);
            d.ProcessPendingEvents();
            before = CountInk(d, kWidth);
        });
    ASSERT_TRUE(shown);
    const unsigned long window = d.GetWindowId();
    MovePointerTo(window, kLinkRect.x + 20, kLinkRect.y + 9);
    OnUiLoop(
        [&]
        {
            d.ProcessPendingEvents();
            cursorOver = d.GetCursorId();
        });
    MovePointerTo(window, 150, 85);
    OnUiLoop(
        [&]
        {
            d.ProcessPendingEvents();
            cursorAway = d.GetCursorId();
        });
    ClickAt(window, kLinkRect.x + 20, kLinkRect.y + 9);
    OnUiLoop(
        [&]
        {
            d.ProcessPendingEvents();
            after = CountInk(d, kWidth);
            d.Close();
        });
    DialogWindow::SetLinkOpener(std::move(previous));

    EXPECT_EQ(cursorOver, 5007) << "the hand over the link";
    EXPECT_EQ(cursorAway, 0) << "the arrow beside it";
    EXPECT_GT(before.blue, 40) << "an unopened link is blue";
    EXPECT_EQ(before.purple, 0);
    EXPECT_GT(before.longestRow, 40) << "the underline runs along the text";
    ASSERT_EQ(int(opened.size()), c.tries);
    EXPECT_EQ(opened[0].target, text);
    EXPECT_EQ(opened[0].folder, "");
    if (c.tries > 1)
    {
        EXPECT_EQ(opened[1].folder, folder.Path().string()) << "the second try runs in its folder";
    }
    EXPECT_EQ(d.IsLinkVisited(kLinkId), c.visited);
    if (c.visited)
    {
        EXPECT_GT(after.purple, 40) << "an opened link is purple";
        EXPECT_EQ(after.blue, 0);
    }
    else
    {
        EXPECT_GT(after.blue, 40) << "a link that did not open stays blue";
        EXPECT_EQ(after.purple, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, DialogLink,
    testing::Values(LinkCase{"AddressOpens", "https://example.org/", {true}, true, 1},
                    // An address has no folder of its own: no second try.
                    LinkCase{"AddressFails", "https://example.org/", {false}, false, 1},
                    LinkCase{"FileOpensOnTheSecondTry", "", {false, true}, true, 2},
                    LinkCase{"FileFailsTwice", "", {false, false}, false, 2}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });
} // namespace
