// What the drawing elements of a front panel share: reading their inputs during a draw pass
// and turning grid units into the pixels of the pass (x * zoom - offset x, widths * zoom).
// Pens and fonts are pulled at zoom 1.0, so that widths and sizes arrive in grid units, and
// are built here at the zoom of the pass. Every helper answers "nothing" for an unlinked
// input or a producer without a value; the caller then draws nothing and passes the pass on.
#pragma once

#include "gui/GuiValues.h"
#include "platform/gdiplus/Gdiplus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CInst;

namespace viewdraw
{
// Where the pass draws grid point (0, 0), and how many pixels one grid unit covers.
struct Pass
{
    float offsetX = 0;
    float offsetY = 0;
    float zoom = 8;

    Gdiplus::RectF ToPixels(const Area& a) const
    {
        return Gdiplus::RectF(a.x * zoom - offsetX, a.y * zoom - offsetY, a.width * zoom,
                              a.height * zoom);
    }
};

// The area of the input, or nothing.
std::optional<Area> PullArea(CInst* owner, int inIndex, uint32_t stamp);
// The colour of the input, or nothing.
std::optional<Gdiplus::ARGB> PullColour(CInst* owner, int inIndex, uint32_t stamp);
// The pen of the input (pulled at zoom 1.0) with its width times the zoom, or null.
std::unique_ptr<Gdiplus::Pen> PullScaledPen(CInst* owner, int inIndex, uint32_t stamp, float zoom);
// The font of the input (pulled at zoom 1.0): the same family, style and unit at its size
// times the zoom, or null.
std::unique_ptr<Gdiplus::Font> PullScaledFont(CInst* owner, int inIndex, uint32_t stamp,
                                              float zoom);
// The string format of the input, or null.
std::unique_ptr<Gdiplus::StringFormat> PullStringFormat(CInst* owner, int inIndex, uint32_t stamp);
// The colour matrix of the input, or null (the producer's value).
const ColourMatrix* PullColourMatrix(CInst* owner, int inIndex, uint32_t stamp);
// The bitmap of the input, or null (the producer's bitmap).
Gdiplus::Bitmap* PullBitmap(CInst* owner, int inIndex, uint32_t stamp);
// The sum of the input's linked floats; `unlinked` when it has no link.
float PullFloat(CInst* owner, int inIndex, uint32_t stamp, float unlinked = 0);
bool IsLinked(CInst* owner, int inIndex);

// The two patterns of the shape elements: with an area on input 1 and a pen on input 2 (the
// pen pulled at zoom 1.0 with `penStamp`, built at the zoom of the pass), `stroke` gets the
// pen and the area in pixels; with an area on input 1 and a colour on input 2, `fill` gets a
// solid brush of the colour and the area in pixels. Nothing is pulled after a missing value.
template <class Stroke>
void StrokeArea(CInst* owner, uint32_t stamp, uint32_t penStamp, Gdiplus::Graphics* g,
                const Pass& pass, Stroke stroke)
{
    if (auto area = PullArea(owner, 1, stamp); area && g)
        if (auto pen = PullScaledPen(owner, 2, penStamp, pass.zoom))
            stroke(pen.get(), pass.ToPixels(*area));
}
template <class Fill>
void FillArea(CInst* owner, uint32_t stamp, Gdiplus::Graphics* g, const Pass& pass, Fill fill)
{
    if (auto area = PullArea(owner, 1, stamp); area && g)
        if (auto colour = PullColour(owner, 2, stamp))
        {
            const Gdiplus::SolidBrush brush{Gdiplus::Color(*colour)};
            fill(&brush, pass.ToPixels(*area));
        }
}

// The input's text lower-cased (ASCII, as in the C locale); empty when unlinked.
std::string PullLowerText(CInst* owner, int inIndex, uint32_t stamp);

// Image attributes that apply the matrix to bitmaps (enabled, no grey matrix, default flags).
std::unique_ptr<Gdiplus::ImageAttributes> BitmapAttributes(const ColourMatrix& matrix);

// Where a whole bitmap goes: over the area of the input (pulled with `stamp`), or at its
// natural size from the view's origin without one: pixel size x zoom x 0.125, so that at the
// default zoom 8 one bitmap pixel covers one pixel.
Gdiplus::RectF BitmapDestination(CInst* owner, int inIndex, uint32_t stamp,
                                 const Gdiplus::Bitmap& bitmap, const Pass& pass);
// The whole-bitmap elements: the bitmap of input 2 (pulled with a fresh stamp) over the
// destination of input 1, through the matrix that `matrixOf` answers (asked only when there is
// a bitmap; null draws plainly).
void DrawWholeBitmap(CInst* owner, uint32_t stamp, Gdiplus::Graphics* g, const Pass& pass,
                     const std::function<const ColourMatrix*()>& matrixOf);
// Draws the source rectangle (bitmap pixels) of the bitmap into the destination (pixels of the
// pass), through the matrix when there is one.
void DrawBitmapPart(Gdiplus::Graphics* g, Gdiplus::Bitmap* bitmap, const Gdiplus::RectF& dest,
                    const Gdiplus::RectF& source, const ColourMatrix* matrix);

// The text drawn when no font is linked: "Arial Black", em size `em` pixels, regular.
std::unique_ptr<Gdiplus::Font> DefaultTextFont(float em);
// The layout used when no string format is linked: centred both ways, no flags.
std::unique_ptr<Gdiplus::StringFormat> CentredFormat();
} // namespace viewdraw
