// Bitmap resource lookup over the rows of resources/BitmapResources.def. The rows are checked
// while compiling (complete rows, known palette keys, ascending ids), so a lookup only finds
// the row and paints its pixels.
#include "resources/BitmapResources.h"

#include "platform/gdiplus/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace
{
struct PaletteEntry
{
    char key;
    std::uint32_t argb;
};

struct BitmapRow
{
    int id;
    int width;
    int height;
    std::string_view pixels;
    std::span<const PaletteEntry> palette;
};

constexpr const PaletteEntry* FindKey(std::span<const PaletteEntry> palette, char key)
{
    for (const PaletteEntry& e : palette)
        if (e.key == key)
            return &e;
    return nullptr;
}

constexpr bool PixelsFit(std::string_view pixels, int width, int height,
                         std::span<const PaletteEntry> palette)
{
    if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height))
        return false;
    for (char key : pixels)
        if (!FindKey(palette, key))
            return false;
    return true;
}

#define KESTRUNE_BITMAP(id, width, height, pixels, ...)                                            \
    constexpr PaletteEntry kPalette##id[] = {__VA_ARGS__};                                         \
    static_assert(PixelsFit(pixels, width, height, kPalette##id),                                  \
                  "bitmap " #id ": a row is incomplete or a key is not in the palette");
#include "resources/BitmapResources.def"
#undef KESTRUNE_BITMAP

#define KESTRUNE_BITMAP(id, width, height, pixels, ...) {id, width, height, pixels, kPalette##id},
constexpr BitmapRow kBitmaps[] = {
#include "resources/BitmapResources.def"
};
#undef KESTRUNE_BITMAP

constexpr bool IdsAscend()
{
    for (std::size_t i = 1; i < std::size(kBitmaps); ++i)
        if (kBitmaps[i - 1].id >= kBitmaps[i].id)
            return false;
    return true;
}
static_assert(IdsAscend(), "bitmap resources must be listed once each, in ascending id order");
} // namespace

std::unique_ptr<Gdiplus::Bitmap> LoadBitmapResource(int id)
{
    auto it = std::lower_bound(std::begin(kBitmaps), std::end(kBitmaps), id,
                               [](const BitmapRow& row, int key) { return row.id < key; });
    if (it == std::end(kBitmaps) || it->id != id)
        return nullptr;
    auto bitmap =
        std::make_unique<Gdiplus::Bitmap>(it->width, it->height, Gdiplus::PixelFormat32bppARGB);
    for (int y = 0; y < it->height; ++y)
        for (int x = 0; x < it->width; ++x)
        {
            const char key = it->pixels[std::size_t(y) * std::size_t(it->width) + std::size_t(x)];
            bitmap->SetPixel(x, y, Gdiplus::Color(FindKey(it->palette, key)->argb));
        }
    return bitmap;
}
