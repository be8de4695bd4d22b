#include "plugin/IconFile.h"

#include "platform/gdiplus/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
template <class T> T Get(const std::vector<uint8_t>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <class T> void Put(std::vector<uint8_t>& b, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

constexpr int kLargestSide = 256;
constexpr uint32_t kInfoHeaderBytes = 40;

// Decoded by the drawing layer's codecs: straight ARGB words.
bool DecodeWith(const std::vector<uint8_t>& encoded, kestrune::WindowIcon* out)
{
    std::unique_ptr<Gdiplus::Bitmap> bitmap(
        Gdiplus::Bitmap::FromBytes(encoded.data(), encoded.size()));
    if (!bitmap || !bitmap->HasPixels() || bitmap->GetWidth() > unsigned(kLargestSide) ||
        bitmap->GetHeight() > unsigned(kLargestSide))
        return false;
    out->width = int(bitmap->GetWidth());
    out->height = int(bitmap->GetHeight());
    out->argb = bitmap->StraightWords();
    return true;
}

// An icon's bitmap: its colour rows go to the BMP decoder behind a file header of their own,
// with the picture's height (32 bits with an alpha mask, so their alpha survives); the mask
// rows are applied here.
bool DecodeIconBitmap(const std::vector<uint8_t>& image, kestrune::WindowIcon* out)
{
    if (image.size() < kInfoHeaderBytes)
        return false;
    const uint32_t headerBytes = Get<uint32_t>(image, 0);
    const int32_t width = Get<int32_t>(image, 4), doubleHeight = Get<int32_t>(image, 8);
    const uint16_t bitCount = Get<uint16_t>(image, 14);
    const uint32_t compression = Get<uint32_t>(image, 16), coloursUsed = Get<uint32_t>(image, 32);
    if (headerBytes < kInfoHeaderBytes || headerBytes > image.size() || width <= 0 ||
        width > kLargestSide || doubleHeight < 2 || doubleHeight > 2 * kLargestSide ||
        compression != 0)
        return false;
    const int height = doubleHeight / 2;
    const bool paletted = bitCount == 1 || bitCount == 4 || bitCount == 8;
    if (!paletted && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    const uint64_t paletteBytes =
        paletted ? 4 * uint64_t(coloursUsed && coloursUsed < (1u << bitCount) ? coloursUsed
                                                                              : 1u << bitCount)
                 : 0;
    const uint64_t colourRow = (uint64_t(bitCount) * uint64_t(width) + 31) / 32 * 4;
    const uint64_t maskRow = (uint64_t(width) + 31) / 32 * 4;
    const uint64_t colourStart = headerBytes + paletteBytes;
    const uint64_t maskStart = colourStart + colourRow * uint64_t(height);
    if (maskStart > image.size())
        return false;
    const bool alpha = bitCount == 32;
    const uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    std::vector<uint8_t> file{'B', 'M'};
    const uint32_t offset =
        14 + kInfoHeaderBytes + (alpha ? sizeof masks : 0) + uint32_t(paletteBytes);
    Put(file, uint32_t(offset + (maskStart - colourStart)));
    Put<uint32_t>(file, 0);
    Put(file, offset);
    const size_t header = file.size();
    file.insert(file.end(), image.begin(), image.begin() + kInfoHeaderBytes);
    std::memcpy(file.data() + header, &kInfoHeaderBytes, 4);
    std::memcpy(file.data() + header + 8, &height, 4);
    if (alpha)
    {
        const uint32_t alphaBitFields = 6;
        std::memcpy(file.data() + header + 16, &alphaBitFields, 4);
        for (uint32_t m : masks)
            Put(file, m);
    }
    file.insert(file.end(), image.begin() + headerBytes, image.begin() + long(maskStart));
    if (!DecodeWith(file, out) || out->width != width || out->height != height)
        return false;
    const bool hasAlpha = alpha && std::any_of(out->argb.begin(), out->argb.end(),
                                               [](uint32_t p) { return p >> 24; });
    if (hasAlpha)
        return true;
    const bool hasMask = maskStart + maskRow * uint64_t(height) <= image.size();
    for (int y = 0; y < height; ++y)
    {
        // Bottom-up, as the colour rows.
        const uint8_t* bits = image.data() + maskStart + maskRow * uint64_t(height - 1 - y);
        for (int x = 0; x < width; ++x)
        {
            uint32_t& p = out->argb[size_t(y) * size_t(width) + size_t(x)];
            const bool transparent = hasMask && (bits[x / 8] >> (7 - x % 8)) & 1;
            p = (p & 0x00FFFFFF) | (transparent ? 0 : 0xFF000000u);
        }
    }
    return true;
}
} // namespace

std::optional<IconDirectory> ParseIconFile(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 6 || Get<uint16_t>(bytes, 0) != 0)
        return std::nullopt;
    IconDirectory directory;
    directory.type = Get<uint16_t>(bytes, 2);
    const uint16_t count = Get<uint16_t>(bytes, 4);
    if (directory.type != 1 || count == 0 || 6 + size_t(count) * 16 > bytes.size())
        return std::nullopt;
    for (uint16_t k = 0; k < count; ++k)
    {
        const size_t e = 6 + size_t(k) * 16;
        IconImage image{bytes[e],
                        bytes[e + 1],
                        bytes[e + 2],
                        bytes[e + 3],
                        Get<uint16_t>(bytes, e + 4),
                        Get<uint16_t>(bytes, e + 6),
                        Get<uint32_t>(bytes, e + 8),
                        Get<uint32_t>(bytes, e + 12)};
        if (uint64_t(image.offset) + image.bytes > bytes.size())
            return std::nullopt;
        directory.images.push_back(image);
    }
    return directory;
}

std::vector<uint8_t> BuildGroupIconResource(const IconDirectory& directory)
{
    std::vector<uint8_t> group;
    Put<uint16_t>(group, 0);
    Put<uint16_t>(group, directory.type);
    Put<uint16_t>(group, uint16_t(directory.images.size()));
    uint16_t id = 1;
    for (const IconImage& image : directory.images)
    {
        group.insert(group.end(), {image.width, image.height, image.colourCount, image.reserved});
        Put(group, image.planes);
        Put(group, image.bitCount);
        Put(group, image.bytes);
        Put(group, id++);
    }
    return group;
}

std::vector<kestrune::WindowIcon> DecodeIconPictures(const std::vector<uint8_t>& bytes)
{
    std::vector<kestrune::WindowIcon> pictures;
    const std::optional<IconDirectory> directory = ParseIconFile(bytes);
    if (!directory)
        return pictures;
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const IconImage& entry : directory->images)
    {
        const std::vector<uint8_t> image(bytes.begin() + long(entry.offset),
                                         bytes.begin() +
                                             long(uint64_t(entry.offset) + entry.bytes));
        kestrune::WindowIcon picture;
        const bool png = image.size() >= sizeof kPngSignature &&
                         std::memcmp(image.data(), kPngSignature, sizeof kPngSignature) == 0;
        if (png ? DecodeWith(image, &picture) : DecodeIconBitmap(image, &picture))
            pictures.push_back(std::move(picture));
    }
    return pictures;
}
