// One picture of a top-level window's icon, as the window manager and the task bar take it:
// straight (not premultiplied) 0xAARRGGBB words, row by row from the top, width x height of them.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrune
{
struct WindowIcon
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};
} // namespace kestrune
