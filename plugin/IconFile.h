// ICO files, the icons of exported applications. ELF files carry no icon resources, so the
// icon travels as an entry of the application's archive; the parser checks it before it goes
// in and yields the group-icon directory a resource writer would build from it.
#pragma once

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
