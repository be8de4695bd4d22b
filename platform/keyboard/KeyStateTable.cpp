#include "platform/keyboard/KeyStateTable.h"

#include <X11/keysym.h> // the keysym values only: no Xlib here

#include <algorithm>

namespace kestrune
{
namespace
{
struct KeysymRow
{
    int virtualKey;
    uint32_t keysym;
};

constexpr KeysymRow kKeysymRows[] = {
#define VIRTUAL_KEY(code, name) {code, XK_##name},
#include "platform/x11/VirtualKeys.def"
#undef VIRTUAL_KEY
};

// Buttons are kept in the same list as keys, tagged by a bit no keysym has.
constexpr uint32_t kButtonTag = 0x80000000u;

int ButtonVirtualKey(int button)
{
    switch (button)
    {
    case 1:
        return 0x01; // VK_LBUTTON
    case 2:
        return 0x04; // VK_MBUTTON
    case 3:
        return 0x02; // VK_RBUTTON
    case 8:
        return 0x05; // VK_XBUTTON1
    case 9:
        return 0x06; // VK_XBUTTON2
    default:
        return 0;
    }
}

uint32_t KeyOf(uint32_t keysym)
{
    if (keysym >= XK_A && keysym <= XK_Z)
        return keysym - XK_A + XK_a;
    return keysym & ~kButtonTag;
}
} // namespace

void KeyStateTable::Add(uint32_t entry)
{
    std::lock_guard lock(m_mutex);
    auto end = m_down.begin() + m_count;
    if (std::find(m_down.begin(), end, entry) != end || m_count == kMaxKeysDown)
        return;
    m_down[static_cast<size_t>(m_count++)] = entry;
    RebuildLocked();
}

void KeyStateTable::Remove(uint32_t entry)
{
    std::lock_guard lock(m_mutex);
    auto end = m_down.begin() + m_count;
    auto found = std::find(m_down.begin(), end, entry);
    if (found == end)
        return;
    *found = m_down[static_cast<size_t>(--m_count)];
    RebuildLocked();
}

void KeyStateTable::Press(uint32_t keysym)
{
    Add(KeyOf(keysym));
}

void KeyStateTable::Release(uint32_t keysym)
{
    Remove(KeyOf(keysym));
}

void KeyStateTable::PressButton(int button)
{
    if (ButtonVirtualKey(button))
        Add(kButtonTag | static_cast<uint32_t>(button));
}

void KeyStateTable::ReleaseButton(int button)
{
    if (ButtonVirtualKey(button))
        Remove(kButtonTag | static_cast<uint32_t>(button));
}

void KeyStateTable::ReleaseAll()
{
    std::lock_guard lock(m_mutex);
    ReleaseAllLocked();
}

void KeyStateTable::ReleaseAllLocked()
{
    m_count = 0;
    RebuildLocked();
}

void KeyStateTable::FocusEntered(uintptr_t window)
{
    std::lock_guard lock(m_mutex);
    const auto end = m_focused.begin() + m_focusedCount;
    if (std::find(m_focused.begin(), end, window) == end &&
        m_focusedCount < static_cast<int>(m_focused.size()))
        m_focused[static_cast<size_t>(m_focusedCount++)] = window;
}

void KeyStateTable::FocusLeft(uintptr_t window)
{
    std::lock_guard lock(m_mutex);
    const auto end = m_focused.begin() + m_focusedCount;
    if (const auto found = std::find(m_focused.begin(), end, window); found != end)
        *found = m_focused[static_cast<size_t>(--m_focusedCount)];
    if (m_focusedCount == 0)
        ReleaseAllLocked();
}

void KeyStateTable::RebuildLocked()
{
    uint64_t bits[4] = {};
    auto set = [&](int vk)
    {
        if (vk > 0 && vk < 256)
            bits[vk / 64] |= uint64_t(1) << (vk % 64);
    };
    for (int i = 0; i < m_count; ++i)
    {
        const uint32_t key = m_down[static_cast<size_t>(i)];
        if (key & kButtonTag)
        {
            set(ButtonVirtualKey(static_cast<int>(key & ~kButtonTag)));
            continue;
        }
        for (const KeysymRow& row : kKeysymRows)
            if (row.keysym == key)
                set(row.virtualKey);
    }
    for (size_t w = 0; w < 4; ++w)
        m_virtualKeys[w].store(bits[w], std::memory_order_release);
}

bool KeyStateTable::IsVirtualKeyDown(int virtualKey) const
{
    if (virtualKey <= 0 || virtualKey >= 256)
        return false;
    const uint64_t word =
        m_virtualKeys[static_cast<size_t>(virtualKey / 64)].load(std::memory_order_acquire);
    return (word >> (virtualKey % 64)) & 1u;
}

int VirtualKeyOfKeysym(uint32_t keysym)
{
    const uint32_t key = KeyOf(keysym);
    // The first row of a keysym holds the code key messages carry (the rows list the generic
    // modifier codes before the left and right ones).
    for (const KeysymRow& row : kKeysymRows)
        if (row.keysym == key)
            return row.virtualKey;
    return 0;
}

KeyStateTable& ProcessKeyStateTable()
{
    // Never destroyed: a window or a query may still come while the process ends.
    static KeyStateTable& table = *new KeyStateTable;
    return table;
}
} // namespace kestrune
