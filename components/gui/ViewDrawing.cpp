// The shared input reading of the front-panel drawing elements.
#include "components/gui/ViewDrawing.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"

namespace viewdraw
{
namespace
{
// Reads typed values from a component's inputs and builds the GDI+ objects that draw them. The
// readers share one pattern: find the connector, ask it under the caller's stamp, and turn a
// missing connector or value into an empty result or a fallback. Pens, fonts and formats are new
// objects that the caller owns, while matrices and bitmaps are the very pointers the input
// answered. The bitmap functions at the end combine these readers into a complete drawing step. No
// state is kept between calls.
CInstInput* Input(CInst* owner, int inIndex)
{
    return owner ? owner->GetInput(inIndex) : nullptr;
}
} // namespace

// An input that exists but has no links counts as unlinked, and so does a null owner.
bool IsLinked(CInst* owner, int inIndex)
{
    CInstInput* in = Input(owner, inIndex);
    return in && in->GetLinkCount() > 0;
}

std::optional<Area> PullArea(CInst* owner, int inIndex, uint32_t stamp)
{
    CInstInput* in = Input(owner, inIndex);
    const Area* a = in ? in->R2L_GetArea(stamp) : nullptr;
    if (!a)
        return std::nullopt;
    return *a;
}

std::optional<Gdiplus::ARGB> PullColour(CInst* owner, int inIndex, uint32_t stamp)
{
    CInstInput* in = Input(owner, inIndex);
    const ColourValue* c = in ? in->R2L_GetColor(stamp) : nullptr;
    if (!c)
        return std::nullopt;
    return c->argb;
}

std::unique_ptr<Gdiplus::Pen> PullScaledPen(CInst* owner, int inIndex, uint32_t stamp, float zoom)
{
    CInstInput* in = Input(owner, inIndex);
    const PenValue* pen = in ? in->R2L_GetPen(stamp, 1.0f) : nullptr;
    if (!pen)
        return nullptr;
    // The zoom is applied to a copy, since scaling the producer's own value would compound with
    // each draw. A width of 0.5 at zoom 8 becomes 4 pixels.
    PenValue scaled = *pen;
    scaled.width = pen->width * zoom;
    return CreateGdiplusPen(scaled);
}

std::unique_ptr<Gdiplus::Font> PullScaledFont(CInst* owner, int inIndex, uint32_t stamp, float zoom)
{
    CInstInput* in = Input(owner, inIndex);
    const FontValue* font = in ? in->R2L_GetFont(stamp, 1.0f) : nullptr;
    if (!font)
        return nullptr;
    FontValue scaled = *font;
    scaled.size = font->size * zoom;
    return CreateGdiplusFont(scaled);
}

std::unique_ptr<Gdiplus::StringFormat> PullStringFormat(CInst* owner, int inIndex, uint32_t stamp)
{
    CInstInput* in = Input(owner, inIndex);
    const StringFormatValue* format = in ? in->R2L_GetStringFormat(stamp) : nullptr;
    if (!format)
        return nullptr;
    return CreateGdiplusStringFormat(*format);
}

const ColourMatrix* PullColourMatrix(CInst* owner, int inIndex, uint32_t stamp)
{
    CInstInput* in = Input(owner, inIndex);
    return in ? in->R2L_GetColorMatrix(stamp) : nullptr;
}

Gdiplus::Bitmap* PullBitmap(CInst* owner, int inIndex, uint32_t stamp)
{
    CInstInput* in = Input(owner, inIndex);
    return in ? in->R2L_GetBitmap(stamp) : nullptr;
}

float PullFloat(CInst* owner, int inIndex, uint32_t stamp, float unlinked)
{
    CInstInput* in = Input(owner, inIndex);
    // The links are counted before the pull, so a linked value of 0 stays 0 and is not replaced by
    // the fallback.
    if (!in || in->GetLinkCount() == 0)
        return unlinked;
    return in->R2L_GetFloat(stamp);
}

std::string PullLowerText(CInst* owner, int inIndex, uint32_t stamp)
{
    CInstInput* in = Input(owner, inIndex);
    std::string text = in ? std::string(in->R2L_GetString(stamp).GetString()) : std::string();
    // Only A to Z are changed, by plain comparison, so the result does not depend on the process
    // locale and non-ASCII bytes pass through.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::unique_ptr<Gdiplus::ImageAttributes> BitmapAttributes(const ColourMatrix& matrix)
{
    Gdiplus::ColorMatrix cells;
    // The 25 values are stored row by row: index 7 goes to row 1, column 2.
    for (int i = 0; i < 25; ++i)
        cells.m[i / 5][i % 5] = matrix.m[i];
    auto attributes = std::make_unique<Gdiplus::ImageAttributes>();
    attributes->SetColorMatrix(&cells, Gdiplus::ColorMatrixFlagsDefault,
                               Gdiplus::ColorAdjustTypeBitmap);
    return attributes;
}

Gdiplus::RectF BitmapDestination(CInst* owner, int inIndex, uint32_t stamp,
                                 const Gdiplus::Bitmap& bitmap, const Pass& pass)
{
    // A linked area takes precedence and the bitmap is stretched to it, without keeping its
    // proportions.
    if (auto area = PullArea(owner, inIndex, stamp))
        return pass.ToPixels(*area);
    // A bitmap 64 pixels wide covers 64 * 8 * 0.125 = 64 pixels at zoom 8 and 128 at zoom 16.
    return Gdiplus::RectF(0.0f - pass.offsetX, 0.0f - pass.offsetY,
                          float(bitmap.GetWidth()) * pass.zoom * 0.125f,
                          float(bitmap.GetHeight()) * pass.zoom * 0.125f);
}

void DrawWholeBitmap(CInst* owner, uint32_t stamp, Gdiplus::Graphics* g, const Pass& pass,
                     const std::function<const ColourMatrix*()>& matrixOf)
{
    // The bitmap comes first, so that without one neither the area nor the matrix is pulled.
    Gdiplus::Bitmap* bitmap = PullBitmap(owner, 2, owner->NewStamp());
    if (!bitmap || !g)
        return;
    const Gdiplus::RectF dest = BitmapDestination(owner, 1, stamp, *bitmap, pass);
    const Gdiplus::RectF whole(0, 0, float(bitmap->GetWidth()), float(bitmap->GetHeight()));
    DrawBitmapPart(g, bitmap, dest, whole, matrixOf());
}

void DrawBitmapPart(Gdiplus::Graphics* g, Gdiplus::Bitmap* bitmap, const Gdiplus::RectF& dest,
                    const Gdiplus::RectF& source, const ColourMatrix* matrix)
{
    // The attributes must outlive the DrawImage call below, which gets only a raw pointer; null
    // there means no colour change.
    const std::unique_ptr<Gdiplus::ImageAttributes> attributes =
        matrix ? BitmapAttributes(*matrix) : nullptr;
    g->DrawImage(bitmap, dest, source.X, source.Y, source.Width, source.Height, Gdiplus::UnitPixel,
                 attributes.get());
}

std::unique_ptr<Gdiplus::Font> DefaultTextFont(float em)
{
    const Gdiplus::FontFamily family("Arial Black");
    // UnitPixel keeps the em size independent of the resolution of the graphics.
    return std::make_unique<Gdiplus::Font>(&family, em, Gdiplus::FontStyleRegular,
                                           Gdiplus::UnitPixel);
}

std::unique_ptr<Gdiplus::StringFormat> CentredFormat()
{
    auto format = std::make_unique<Gdiplus::StringFormat>(0, 0);
    // This centres along the line; the line alignment below centres the text block across it.
    format->SetAlignment(Gdiplus::StringAlignmentCenter);
    format->SetLineAlignment(Gdiplus::StringAlignmentCenter);
    return format;
}
} // namespace viewdraw
