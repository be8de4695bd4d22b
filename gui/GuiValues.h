// The values that GUI connectors carry between components: the area (a rectangle in grid
// units), the point array (points given as two float vectors) and the bitmap array. A pull
// hands out a pointer to a value the answering component owns; the caller reads it before its
// next pull and copies what it keeps. A single bitmap travels as a plain Gdiplus::Bitmap
// pointer (the producer's drawing bitmap, or null), with the same ownership rule.
#pragma once

#include <cstdint>
#include <vector>

namespace Gdiplus
{
class Bitmap;
}

struct AreaValue
{
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// An ARGB colour; a value that has not been given one is opaque black.
struct ColourValue
{
    std::uint32_t argb = 0xFF000000u;
};

// The view rectangle (grid units) that a view answers to R2L_GetViewArea: x, y, width, height.
struct ViewArea
{
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// The first `count` entries of both vectors are the points; either vector may be absent.
struct PointArrayValue
{
    std::int32_t count = 0;
    const std::vector<float>* x = nullptr;
    const std::vector<float>* y = nullptr;
};

// An ordered list of bitmaps; an entry may be null (an empty slot). The holder (the producing
// component) owns every bitmap in it: they go when it is cleared or deleted.
struct BitmapArray
{
    BitmapArray() = default;
    ~BitmapArray() { Clear(); }
    BitmapArray(const BitmapArray&) = delete;
    BitmapArray& operator=(const BitmapArray&) = delete;

    void Clear();

    std::vector<Gdiplus::Bitmap*> bitmaps;
};
