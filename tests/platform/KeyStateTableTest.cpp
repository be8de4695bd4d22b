// The key table fed directly, as our windows' key, button and focus events feed it: which
// virtual-key codes each key holds, both keys of a pair, repeats, capitals, buttons, the focus
// leaving, codes out of range; and the US layout's character-to-key table.
#include "platform/keyboard/KeyStateTable.h"
#include "platform/keyboard/UsKeyboardLayout.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using kestrune::KeyStateTable;

namespace
{
std::vector<int> DownCodes(const KeyStateTable& table)
{
    std::vector<int> codes;
    for (int vk = -1; vk <= 256; ++vk)
        if (table.IsVirtualKeyDown(vk))
            codes.push_back(vk);
    return codes;
}
} // namespace

TEST(KeyStateTable, EachEventLeavesTheCodesItsKeysHold)
{
    KeyStateTable table;
    enum Op
    {
        kPress,
        kRelease,
        kButtonDown,
        kButtonUp,
        kFocusOut
    };
    struct Row
    {
        Op op;
        uint32_t what; // keysym or button
        std::vector<int> down;
    };
    const Row rows[] = {
        {kPress, XK_Control_L, {17, 162}},
        {kPress, XK_Control_L, {17, 162}}, // a repeat
        {kPress, XK_Control_R, {17, 162, 163}},
        {kRelease, XK_Control_L, {17, 163}}, // the other Control still holds 17
        {kRelease, XK_Control_R, {}},
        {kRelease, XK_Control_R, {}}, // a release of a key that is up
        {kPress, XK_A, {65}},         // a capital is its letter's key
        {kRelease, XK_a, {}},
        {kPress, XK_Shift_R, {16, 161}},
        {kPress, XK_KP_End, {16, 97, 161}}, // the number pad's 1 without Num Lock
        {kPress, XK_F12, {16, 97, 123, 161}},
        {kPress, 0x1008FF11, {16, 97, 123, 161}}, // a key with no virtual-key code
        {kFocusOut, 0, {}},
        {kButtonDown, 1, {1}},
        {kButtonDown, 3, {1, 2}},
        {kButtonDown, 4, {1, 2}}, // the wheel is no button that stays down
        {kButtonDown, 2, {1, 2, 4}},
        {kButtonUp, 1, {2, 4}},
        {kButtonDown, 8, {2, 4, 5}},
        {kPress, XK_Alt_L, {2, 4, 5, 18, 164}},
        {kFocusOut, 0, {}},
    };
    int n = 0;
    for (const Row& row : rows)
    {
        switch (row.op)
        {
        case kPress:
            table.Press(row.what);
            break;
        case kRelease:
            table.Release(row.what);
            break;
        case kButtonDown:
            table.PressButton(static_cast<int>(row.what));
            break;
        case kButtonUp:
            table.ReleaseButton(static_cast<int>(row.what));
            break;
        case kFocusOut:
            table.ReleaseAll();
            break;
        }
        EXPECT_EQ(DownCodes(table), row.down) << "row " << n;
        ++n;
    }
}

TEST(KeyStateTable, AFullTableDropsFurtherPressesAndRecovers)
{
    KeyStateTable table;
    for (uint32_t k = 0; k < KeyStateTable::kMaxKeysDown; ++k)
        table.Press(0x1000000 + k); // keys without codes fill the list
    table.Press(XK_Shift_L);
    EXPECT_FALSE(table.IsVirtualKeyDown(16));
    table.Release(0x1000000);
    table.Press(XK_Shift_L);
    EXPECT_TRUE(table.IsVirtualKeyDown(16));
    table.ReleaseAll();
    EXPECT_TRUE(DownCodes(table).empty());
}

// Each window reads its own connection, so the focus-out of the window the focus left may be
// read after the window it went to read its focus-in and the keys typed into it.
TEST(KeyStateTable, TheFocusMovingBetweenOurWindowsKeepsTheKeysInEitherOrder)
{
    const uintptr_t a = 1, b = 2;
    struct Row
    {
        const char* what;
        bool outFirst; // a's focus-out read before b's focus-in
    };
    for (const Row& row : {Row{"b's focus-in first", false}, Row{"a's focus-out first", true}})
    {
        SCOPED_TRACE(row.what);
        KeyStateTable table;
        table.FocusEntered(a);
        if (row.outFirst)
            table.FocusLeft(a);
        table.FocusEntered(b);
        table.Press(XK_Control_L);
        table.Press(XK_Shift_L);
        if (!row.outFirst)
            table.FocusLeft(a);
        table.Press(XK_t);
        EXPECT_EQ(DownCodes(table), (std::vector<int>{0x10, 0x11, 0x54, 0xA0, 0xA2}));
        // The focus leaving the last of ours: a key released elsewhere is never reported.
        table.FocusLeft(b);
        EXPECT_TRUE(DownCodes(table).empty());
    }
    // A window whose focus-in was never read still empties the table when nothing of ours is
    // focused.
    KeyStateTable table;
    table.Press(XK_a);
    table.FocusLeft(a);
    EXPECT_TRUE(DownCodes(table).empty());
}

TEST(UsKeyboardLayout, CharactersGiveTheirKeyAndShiftState)
{
    struct Row
    {
        char ch;
        int16_t expected;
    };
    const Row rows[] = {
        {'a', 0x41},     {'z', 0x5A},    {'A', 0x141},    {'Z', 0x15A}, {'0', 0x30},  {'9', 0x39},
        {')', 0x130},    {'!', 0x131},   {'@', 0x132},    {'(', 0x139}, {' ', 0x20},  {';', 0xBA},
        {':', 0x1BA},    {'=', 0xBB},    {'+', 0x1BB},    {',', 0xBC},  {'<', 0x1BC}, {'-', 0xBD},
        {'_', 0x1BD},    {'.', 0xBE},    {'>', 0x1BE},    {'/', 0xBF},  {'?', 0x1BF}, {'`', 0xC0},
        {'~', 0x1C0},    {'[', 0xDB},    {'{', 0x1DB},    {'\\', 0xDC}, {'|', 0x1DC}, {']', 0xDD},
        {'}', 0x1DD},    {'\'', 0xDE},   {'"', 0x1DE},    {'\t', 0x09}, {'\r', 0x0D}, {'\n', 0x20D},
        {'\x01', 0x241}, {'\x1b', 0x1B}, {'\x7f', 0x208}, {'\x80', -1}, {'\xe9', -1}, {'\xff', -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(kestrune::VkKeyScanUs(row.ch), row.expected) << int(row.ch);
    // Every printable character has a key, with no modifier but Shift.
    for (int ch = 0x20; ch < 0x7F; ++ch)
    {
        const int16_t v = kestrune::VkKeyScanUs(static_cast<char>(ch));
        EXPECT_GE(v, 0) << ch;
        EXPECT_EQ(v & ~0x1FF, 0) << ch;
    }
}
