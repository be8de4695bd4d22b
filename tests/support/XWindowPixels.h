// What an X window shows, read back from the server on a test's own connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace testx
{
// The window's top-left w x h pixels as 0xFFRRGGBB words, row by row; empty when the server
// cannot read them (the window is not shown).
inline std::vector<uint32_t> ReadWindowPixels(Display* display, unsigned long window, int w, int h)
{
    std::vector<uint32_t> out;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image)
        return out;
    out.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(0xFF000000u | uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return out;
}
} // namespace testx
