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
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
};

// Units of a font size or of an image's source rectangle.
enum Unit : int
{
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// Order of a transform relative to the one already there: Prepend applies the new one first.
enum MatrixOrder : int
{
    MatrixOrderPrepend = 0,
    MatrixOrderAppend = 1,
};

enum FillMode : int
{
    FillModeAlternate = 0,
    FillModeWinding = 1,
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

struct Point
{
    int X = 0;
    int Y = 0;

    Point() = default;
    Point(int x, int y) : X(x), Y(y) {}
    friend bool operator==(const Point&, const Point&) = default;
};

// An integer rectangle (pixel areas of bitmaps).
struct Rect
{
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;

    Rect() = default;
    Rect(int x, int y, int width, int height) : X(x), Y(y), Width(width), Height(height) {}
    friend bool operator==(const Rect&, const Rect&) = default;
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
    bool IsEmptyArea() const { return !(Width > 0) || !(Height > 0); }
    bool Contains(REAL x, REAL y) const
    {
        return x >= X && x < X + Width && y >= Y && y < Y + Height;
    }
    friend bool operator==(const RectF&, const RectF&) = default;
};

// A colour as 0xAARRGGBB.
class Color
{
  public:
    Color() = default;
    Color(ARGB argb) : m_argb(argb) {}
    Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
    static constexpr ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
    }
    BYTE GetA() const { return BYTE(m_argb >> 24); }
    BYTE GetR() const { return BYTE(m_argb >> 16); }
    BYTE GetG() const { return BYTE(m_argb >> 8); }
    BYTE GetB() const { return BYTE(m_argb); }
    ARGB GetValue() const { return m_argb; }
    void SetValue(ARGB argb) { m_argb = argb; }
    friend bool operator==(const Color&, const Color&) = default;

  private:
    ARGB m_argb = 0xFF000000;
};
} // namespace Gdiplus
