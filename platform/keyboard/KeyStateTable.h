// The keys and mouse buttons that are down, as the windows of this process saw them: the
// stand-in for the key state a Windows thread's message queue keeps (GetKeyState). The windows
// feed it from the KeyPress, KeyRelease, ButtonPress and ButtonRelease events they receive and
// clear it when the keyboard focus leaves them (a key released elsewhere is never reported), so
// only keys typed into our own windows are ever seen: nothing asks the X server for its global
// key map.
//
// Feeding runs on the UI loop; the queries may come from any thread (the interpreter thread,
// the audio thread pulling a key component) and never wait or allocate: the answer is a bitmap
// of Windows virtual-key codes, rebuilt after every change.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kestrune
{
class KeyStateTable
{
  public:
    // An X server has at most 248 key codes; a press beyond this many keys down is dropped.
    static constexpr int kMaxKeysDown = 256;

    // A key of one of our windows went down or up. `keysym` is the key's own symbol, the one
    // of its first level (XLookupKeysym(event, 0)), so that press and release name the same
    // key whatever the modifiers did between them; a capital Latin letter is taken as its key.
    // A repeated press of a key already down changes nothing.
    void Press(uint32_t keysym);
    void Release(uint32_t keysym);
    // Mouse button `button` (X numbering: 1 left, 2 middle, 3 right, 8 and 9 the side buttons)
    // went down or up over one of our windows; other buttons (the wheel) are not kept.
    void PressButton(int button);
    void ReleaseButton(int button);
    // The keyboard focus left our windows: nothing is down any more.
    void ReleaseAll();
    // One of our windows (any id that names it) took or lost the keyboard focus. Each window
    // reads its own connection, so the focus-out of the window the focus left can be handled
    // after the focus-in of ours it went to and the keys typed there: the table is emptied
    // (ReleaseAll) only when no window of ours holds the focus any more.
    void FocusEntered(uintptr_t window);
    void FocusLeft(uintptr_t window);

    // Whether a key or button holding the Windows virtual-key code is down; false for codes
    // outside 1..255. Any thread.
    bool IsVirtualKeyDown(int virtualKey) const;

  private:
    // An entry is a key (its folded keysym) or a tagged button.
    void Add(uint32_t entry);
    void Remove(uint32_t entry);
    void ReleaseAllLocked();
    void RebuildLocked();

    std::mutex m_mutex; // guards the list of entries and the focused windows (the feeding side)
    std::array<uint32_t, kMaxKeysDown> m_down{};
    int m_count = 0;
    // Our windows that hold the focus as their own events last said: one, or two while the
    // focus moves between them. A window beyond this many is not kept.
    std::array<uintptr_t, 8> m_focused{};
    int m_focusedCount = 0;
    std::array<std::atomic<uint64_t>, 4> m_virtualKeys{};
};

// The one table of the process, fed by every window of ours.
KeyStateTable& ProcessKeyStateTable();

// The Windows virtual key that a key message names for the key with this (level 0) keysym:
// the generic code of a modifier (16 for either Shift), a letter's capital; 0 when none.
int VirtualKeyOfKeysym(uint32_t keysym);
} // namespace kestrune
