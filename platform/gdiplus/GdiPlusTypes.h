// The small value types of the drawing interface: points, sizes, rectangles and ARGB colours,
// with the member names GDI+ gives them (X, Y, Width, Height), so that code written against
// that interface reads the same here. Nothing in this header draws; the drawing classes
// (Graphics, pens, brushes) live beside it and are only forward-declared by the code that
// merely passes them on.
#pragma once

#include <cstdint>

namespace Gdiplus
{
using REAL = float;
using BYTE = std::uint8_t;
using ARGB = std::uint32_t;

// Result of an operation, with the numbering the interface uses.
enum Status : int
{
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
};

class Graphics;

struct PointF
{
    REAL X = 0;
    REAL Y = 0;

    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    bool Equals(const PointF& p) const { return X == p.X && Y == p.Y; }
    friend bool operator==(const PointF&, const PointF&) = default;
};

struct SizeF
{
    REAL Width = 0;
    REAL Height = 0;

    SizeF() = default;
    SizeF(REAL width, REAL height) : Width(width), Height(height) {}
    friend bool operator==(const SizeF&, const SizeF&) = default;
};

struct RectF
{
    REAL X = 0;
    REAL Y = 0;
    REAL Width = 0;
    REAL Height = 0;

    RectF() = default;
    RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    bool Equals(const RectF& r) const { return *this == r; }
    friend bool operator==(const RectF&, const RectF&) = default;
};
} // namespace Gdiplus
