// What the X11 window (X11Window.cpp) and its CLIPBOARD ownership (X11Clipboard.cpp) share;
// nothing outside platform/x11 includes this. No X11 header is included here.
#pragma once

#include "platform/x11/X11Window.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace kestrune
{
namespace x11internal
{
// The last X error recorded on one of our connections, cleared: 0 for none.
int TakeError(_XDisplay* display);
} // namespace x11internal

// When `owner` is the window of ours that owns the CLIPBOARD: the bytes it offers for the
// target (true when there are some).
bool ReadOwnClipboard(unsigned long owner, const char* target, std::vector<uint8_t>* bytes);

// The window's side of the CLIPBOARD: what it offers and the increments still being sent.
struct ClipboardOwner
{
    using Offers = std::vector<X11Window::ClipboardData>;
    // Shared with the transfers that still send them, and with the process's record of its
    // own clipboard (which our own windows read without a round trip through the server).
    std::shared_ptr<const Offers> offers;
    bool owned = false;
    unsigned long time = 0; // the server time the ownership began (0: not known)
    // A transfer in increments (INCR): the requestor deletes the property, we write the
    // next piece; a piece of no bytes ends it.
    struct Transfer
    {
        unsigned long requestor = 0;
        unsigned long property = 0;
        unsigned long type = 0;
        std::shared_ptr<const Offers> offers;
        size_t offer = 0;
        size_t sent = 0;
        bool ended = false; // the empty piece is written
        std::chrono::steady_clock::time_point last;
    };
    std::vector<Transfer> transfers;
    size_t pieceLimit = 0; // 0: what the server's maximum request size allows
};
} // namespace kestrune
