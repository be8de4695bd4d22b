// The US keyboard layout as a Windows program sees it, for the text-to-key rules of the key
// components: which key, and which of Shift, Ctrl and Alt, type a character. Fixed, whatever
// layout the X server has: schematics name keys by their US characters.
#pragma once

#include <cstdint>

namespace kestrune
{
// The stand-in for VkKeyScanA on a US layout: the virtual-key code of the key that types `ch`
// in the low byte and the modifiers in the high byte (1 Shift, 2 Ctrl, 4 Alt); -1 when no key
// types it (the bytes from 0x80 on).
int16_t VkKeyScanUs(char ch);
} // namespace kestrune
