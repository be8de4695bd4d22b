// Drawing pieces that component, module and link drawing share: the caption bubble above a
// component, the textured border, the index tags of growing connector columns, the two
// process-wide switches that toolbox previews turn off while they draw (the shadow pass and
// module captions), and the shortening of a text with ".." to a width.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include "platform/gdiplus/Region.h"

namespace Gdiplus
{
class Font;
class Graphics;
} // namespace Gdiplus

// Puts a Graphics' clip back as it was when the scope ends.
class SavedClipScope
{
  public:
    explicit SavedClipScope(Gdiplus::Graphics* g);
    ~SavedClipScope();
    SavedClipScope(const SavedClipScope&) = delete;
    SavedClipScope& operator=(const SavedClipScope&) = delete;

  private:
    Gdiplus::Graphics* m_g;
    Gdiplus::Region m_region;
};

// The caption above a component, at (x, y) grid units over a box `width` units wide: Arial at
// 1.1 x zoom in a rounded box with a vertical grey gradient. An empty caption draws nothing.
void DrawLabelBubble(Gdiplus::Graphics* g, const CString& text, Gdiplus::PointF at, float width,
                     float zoom);

// The standard box of a component (`rows` connector rows, 2 x rows + 3 units high, `width`
// units wide) at (x, y) grid units: its shadow (grey with half its alpha, moved by its shadow
// offset), and the box with its title bar showing `name`.
void DrawStandardBoxShadow(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, float width,
                           int rows);
void DrawStandardBox(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, float width, int rows,
                     const CString& name);

// A textured border along the rounded rectangle r (pixels, corner diameter zoom): a pen
// zoom / 4 wide whose brush tiles the bitmap resource at zoom / 8 per texel. Nothing when the
// library has no bitmap of that id.
void DrawTexturedBorder(Gdiplus::Graphics* g, int bitmapId, Gdiplus::RectF r, float zoom);

// The index tags of a growing column of connectors: tag k (0 .. count - 1) sits at
// y + 2.2 + 2k grid units, 1.6 high, IndexTagWidth(k) wide, filled grey and showing k in white.
// A tag of a left column starts at x, flat on the left and round on the right; a tag of a right
// column ends at x, round on the left.
float IndexTagWidth(int index);
void DrawIndexTags(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, int count,
                   bool rightColumn);
// One tag of a connector row: r (pixels) filled grey, flat at one end and a half circle at the
// other (the right end, or the left end with roundLeft), with `text` in white in `textRect`
// (pixels), centred (kept on one line with noWrap).
void DrawRowTag(Gdiplus::Graphics* g, Gdiplus::RectF r, bool roundLeft, const CString& text,
                Gdiplus::RectF textRect, const Gdiplus::Font* font, bool noWrap);

// The grip of a handle that adds or removes connector rows by dragging: r (pixels) filled with
// `fill` less an eighth of a unit on the right and a quarter below, outlined an eighth of a unit
// wide in `outline`, with six white dots in two rows of three.
void DrawRowGrip(Gdiplus::Graphics* g, Gdiplus::RectF r, float zoom, Gdiplus::ARGB fill,
                 Gdiplus::ARGB outline);

// The grey marks of a text shown in a box: a small triangle pointing down in the bottom right
// corner of `area` (pixels) when lines lie below what is shown, one pointing up in the top right
// corner when the text is scrolled down.
void DrawTextScrollMarks(Gdiplus::Graphics* g, Gdiplus::RectF area, float zoom, bool linesBelow,
                         bool scrolledDown);

// Components draw their shadow pass while this is on (the default).
bool IsShadowOptionOn();
void SetShadowOption(bool on);
// Modules draw their caption bubble while this is on (the default).
bool IsModuleCaptionOn();
void SetModuleCaptionOn(bool on);

// The width of `text` in `font`, measured in a layout 1024 pixels wide.
float MeasureTextWidth(Gdiplus::Graphics* g, const CString& text, const Gdiplus::Font* font);

// The text cut to fit below `limit` pixels: the first character and "..", then the first 2,
// 3, ... characters and "..", while the measured width stays below the limit and characters
// remain; the answer keeps one character fewer than the last candidate, then "..". An answer
// of ".." alone is empty.
CString ShortenWithDots(Gdiplus::Graphics* g, const CString& text, const Gdiplus::Font* font,
                        float limit);
