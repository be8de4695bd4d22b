// ICO files, the icons of exported applications. ELF files carry no icon resources, so the
// icon travels as an entry of the application's archive; the parser checks it before it goes
// in and yields the group-icon directory a resource writer would build from it, and the
// application decodes its pictures for its window.
#pragma once

#include "platform/x11/WindowIcon.h"

#include <cstdint>
#include <optional>
#include <vector>

struct IconImage
{
    uint8_t width, height, colourCount, reserved;
    uint16_t planes, bitCount;
    uint32_t bytes, offset;
};

struct IconDirectory
{
    uint16_t type = 0;
    std::vector<IconImage> images;
};

// The directory of an ICO file; nothing when the bytes are no icon file or an image lies
// outside them.
std::optional<IconDirectory> ParseIconFile(const std::vector<uint8_t>& bytes);
// The group-icon resource for the directory: reserved 0, type, count, then per image its
// metrics, byte count and resource id k + 1 (14 bytes each).
std::vector<uint8_t> BuildGroupIconResource(const IconDirectory& directory);

// The pictures of an ICO file, in directory order, each of the size its image holds: PNG
// images, and device-independent bitmaps (BITMAPINFOHEADER, uncompressed, 1 to 32 bits per
// pixel, twice the picture's height: the colours, then the mask whose set bits are
// transparent). 32-bit colours carry their alpha, unless every alpha is 0 (an icon of the
// time before alpha): then, as for fewer bits, the mask decides (a mask cut short shows every
// pixel). Images that cannot be decoded, or of more than 256 pixels a side, are left out;
// nothing for bytes that are no icon file.
std::vector<kestrune::WindowIcon> DecodeIconPictures(const std::vector<uint8_t>& bytes);
