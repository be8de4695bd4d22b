// The values that GUI connectors carry between components: the area (a rectangle in grid
// units), the colour, the pen, font and string-format descriptions, the point array (points
// given as two float vectors) and the bitmap array. A pull
// hands out a pointer to a value the answering component owns; the caller reads it before its
// next pull and copies what it keeps. A single bitmap travels as a plain Gdiplus::Bitmap
// pointer (the producer's drawing bitmap, or null), with the same ownership rule.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class CInstModuleGui;

namespace Gdiplus
{
class Bitmap;
class Font;
class Pen;
class StringFormat;
} // namespace Gdiplus

// The value of Area connectors and the answer of view-area queries: x, y, width, height in
// grid units, laid out as a Gdiplus::RectF. Width and height may be negative. The older names
// of the two uses stay as aliases of the one type, so that a view area can be handed out as
// an area without a copy.
struct Area
{
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};
using AreaValue = Area;
using ViewArea = Area;

// An ARGB colour; a value that has not been given one is opaque black.
struct ColourValue
{
    std::uint32_t argb = 0xFF000000u;
};

// What a front-panel component answers about a point (the position query of the view chain):
// the cursor type (the editor's cursor kinds, GetCursorResourceId) and the tip text (empty:
// no tip). The answering component owns it.
struct MousePositionInfo
{
    std::int32_t cursor = 0;
    CString text;
};

// A component's schematic hit record (CInst::HitTest) begins with the cursor kind the
// component names for the point (an edit box's 1 is the text cursor); a module's record is
// its panel's position answer, which carries the tip too.
struct HitRecord;
inline HitRecord* ToHitRecord(MousePositionInfo* info)
{
    return reinterpret_cast<HitRecord*>(info);
}
inline std::int32_t GetHitCursorKind(const HitRecord* record)
{
    std::int32_t kind = 0;
    std::memcpy(&kind, record, sizeof kind);
    return kind;
}

// The pen, font and string-format values are plain descriptions in the drawing layer's
// numbering; `status` is the drawing layer's status of creating the object from the
// description (0 Ok; a font whose family is not installed has 14, FontFamilyNotFound). A
// component that draws with one builds the object with the Create functions below.

struct PenValue
{
    std::uint32_t colour = 0xFF000000u; // ARGB
    float width = 1;                    // world units
    std::int32_t dashStyle = 0;         // Solid 0, Dash 1, Dot 2, DashDot 3, DashDotDot 4
    std::int32_t status = 0;
};

struct FontValue
{
    CString family = "Arial"; // Windows-1252 bytes
    float size = 1;           // em size in `unit`
    std::int32_t style = 0;   // Bold 1, Italic 2, Underline 4, Strikeout 8
    std::int32_t unit = 2;    // World 0, Pixel 2, Point 3, ...
    std::int32_t status = 0;
};

struct StringFormatValue
{
    std::int32_t flags = 0;         // DirectionRightToLeft 1, DirectionVertical 2, NoWrap 4096
    std::int32_t alignment = 0;     // Near 0, Center 1, Far 2
    std::int32_t lineAlignment = 0; // the same
    std::int32_t status = 0;
};

// The drawing objects a description stands for (pen of unit World, a font of the family at
// the size; never null: a failed creation shows in the object's status).
std::unique_ptr<Gdiplus::Pen> CreateGdiplusPen(const PenValue& pen);
std::unique_ptr<Gdiplus::Font> CreateGdiplusFont(const FontValue& font);
std::unique_ptr<Gdiplus::StringFormat> CreateGdiplusStringFormat(const StringFormatValue& format);
// Builds the object once and stores its creation status in the description.
void SetCreationStatus(PenValue& pen);
void SetCreationStatus(FontValue& font);
void SetCreationStatus(StringFormatValue& format);
// The description of an existing object, with the object's own status: a pen's colour is its
// solid colour (opaque black for a pen that fills with another brush); a font keeps the family
// name it was asked for.
PenValue DescribePen(const Gdiplus::Pen& pen);
FontValue DescribeFont(const Gdiplus::Font& font);
StringFormatValue DescribeStringFormat(const Gdiplus::StringFormat& format);

// A colour matrix: 25 floats in rows of five (entry row * 5 + column). A colour is the row
// vector (red, green, blue, alpha, 1) multiplied from the left, so row i says how much source
// channel i adds to each destination channel and row 4 holds the offsets. New ones are the
// identity.
struct ColourMatrix
{
    float m[25] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
};

// A view component that puts an inner frame into an outer one (a scale, a section) maps
// areas between the two frames.
class IGuiItemTransform
{
  public:
    virtual ~IGuiItemTransform() = default;
    // Inner frame to outer frame; returns `out`.
    virtual Area* TransformArea(Area* out, const Area* in) = 0;
    // Outer frame to inner frame; returns `out`.
    virtual Area* InverseTransformArea(Area* out, const Area* in) = 0;
};

// One module GUI found by a GUI-item collection (L2R_GetGuiItems) and the view transforms
// between it and the collecting panel, innermost first. A rectangle of the GUI maps into the
// panel's frame through TransformArea from first to last, and back through
// InverseTransformArea from last to first.
struct GuiItemSelection
{
    CInstModuleGui* gui = nullptr;
    std::vector<IGuiItemTransform*> transforms;

    Area ToOuter(Area area) const
    {
        for (IGuiItemTransform* t : transforms)
            t->TransformArea(&area, &area);
        return area;
    }
    Area ToInner(Area area) const
    {
        for (auto it = transforms.rbegin(); it != transforms.rend(); ++it)
            (*it)->InverseTransformArea(&area, &area);
        return area;
    }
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
