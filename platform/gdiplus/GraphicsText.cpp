// Text drawing and measuring of the Graphics through Pango (never through its markup parser:
// texts are plain Windows-1252 bytes converted to UTF-8).
//
// The layout follows the interface: lines are padded by a sixth of the em on both sides
// (not for the typographic format); they wrap at word boundaries inside the layout width less
// that padding unless NoWrap is set; alignment and line alignment place the text inside the
// layout rectangle, or around the origin when the rectangle has no width or height; drawing
// clips to a layout rectangle of non-zero size unless NoClip is set. Hinting of metrics is
// off, so a text measures the same on every surface and at every transform.
//
// Vertical text (DirectionVertical) is the same layout turned a quarter clockwise: the
// glyphs lie on their sides, lines run from the top down and follow each other from the
// right edge leftwards; alignment then places the text along the lines (Near at the top) and
// line alignment across them (Near at the right). It measures with width and height swapped.
// Around an origin point (no layout size) the text hangs below and to the left of it.
#include "platform/gdiplus/detail/CairoBridge.h"

#include "platform/text/Numbers.h"
#include "platform/text/Win1252.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace Gdiplus
{
namespace detail
{
void ApplyFontOptions(PangoContext* context, bool antialias)
{
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(o, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    pango_cairo_context_set_font_options(context, o);
    cairo_font_options_destroy(o);
}

PangoContext* MeasuringContext()
{
    // One context for measuring, shared; Pango contexts are not thread-safe, so callers hold
    // the measuring lock.
    static PangoContext* context = []
    {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        ApplyFontOptions(c, true);
        return c;
    }();
    return context;
}

namespace
{
// The alignment along the lines, mirrored for right-to-left text.
StringAlignment Alignment(const StringFormat* f)
{
    const StringAlignment align = f->GetAlignment();
    if (!(f->GetFormatFlags() & StringFormatFlagsDirectionRightToLeft))
        return align;
    return align == StringAlignmentNear  ? StringAlignmentFar
           : align == StringAlignmentFar ? StringAlignmentNear
                                         : align;
}

// Whether the lines wrap inside the box's width.
bool Wraps(const RectF& box, const StringFormat* f)
{
    return box.Width > 0 && !(f->GetFormatFlags() & StringFormatFlagsNoWrap);
}

// Sets the layout up for the text in the font and format (the layout width from the box).
void PrepareLines(PangoLayout* layout, const std::string& utf8, const Font* font, const RectF& box,
                  const StringFormat* f)
{
    const int flags = f->GetFormatFlags();
    const double em = font->EmPixels();
    const double pad = f->IsTypographic() ? 0.0 : em / 6.0;
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font->Family().ResolvedName().c_str());
    pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
    pango_font_description_set_weight(
        desc, (font->GetStyle() & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(
        desc, (font->GetStyle() & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    PangoAttrList* attrs = pango_attr_list_new();
    if (font->GetStyle() & FontStyleUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font->GetStyle() & FontStyleStrikeout)
        pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    if (flags & StringFormatFlagsDirectionRightToLeft)
    {
        pango_layout_set_auto_dir(layout, FALSE);
        pango_context_set_base_dir(pango_layout_get_context(layout), PANGO_DIRECTION_RTL);
    }
    if (Wraps(box, f))
    {
        const StringAlignment align = Alignment(f);
        pango_layout_set_width(layout, int(std::max(0.0, box.Width - 2 * pad) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, align == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                           : align == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                          : PANGO_ALIGN_LEFT);
    }
    else
        pango_layout_set_width(layout, -1);
}

TextBox LayoutLines(PangoLayout* layout, const std::string& utf8, const Font* font,
                    const RectF& box, const StringFormat* f, bool prepared)
{
    const int flags = f->GetFormatFlags();
    const double em = font->EmPixels();
    const double pad = f->IsTypographic() ? 0.0 : em / 6.0;
    const StringAlignment align = Alignment(f);
    const bool hasWidth = box.Width > 0, hasHeight = box.Height > 0;
    const bool wrap = Wraps(box, f);
    if (!prepared)
        PrepareLines(layout, utf8, font, box, f);

    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double textW = double(logical.width) / PANGO_SCALE;
    const double textH = double(logical.height) / PANGO_SCALE;

    TextBox out;
    double boxW = textW + 2 * pad;
    double left;
    if (wrap)
    {
        // Pango aligns the lines inside the layout width.
        left = box.X;
        double inner = std::max(0.0, box.Width - 2 * pad);
        double lineLeft = double(logical.x) / PANGO_SCALE;
        out.originX = box.X + pad;
        out.bounds.X = REAL(box.X + lineLeft);
        boxW = std::min(double(box.Width), std::min(inner, textW) + 2 * pad);
        out.bounds.Width = REAL(boxW);
    }
    else
    {
        double space = hasWidth ? box.Width : 0.0;
        left = align == StringAlignmentCenter ? box.X + (space - boxW) / 2
               : align == StringAlignmentFar  ? box.X + space - boxW
                                              : box.X;
        out.originX = left + pad - double(logical.x) / PANGO_SCALE;
        out.bounds.X = REAL(left);
        out.bounds.Width = REAL(hasWidth ? std::min(boxW, double(box.Width)) : boxW);
        if (hasWidth && boxW > box.Width)
            out.bounds.X = REAL(std::max(left, double(box.X)));
    }
    double spaceH = hasHeight ? box.Height : 0.0;
    StringAlignment lineAlign = f->GetLineAlignment();
    double top = lineAlign == StringAlignmentCenter ? box.Y + (spaceH - textH) / 2
                 : lineAlign == StringAlignmentFar  ? box.Y + spaceH - textH
                                                    : box.Y;
    out.originY = top - double(logical.y) / PANGO_SCALE;
    out.bounds.Y = REAL(top);
    out.bounds.Height = REAL(hasHeight ? std::min(textH, double(box.Height)) : textH);
    if (hasHeight && textH > box.Height)
        out.bounds.Y = REAL(std::max(top, double(box.Y)));
    out.clip = hasWidth && hasHeight && !(flags & StringFormatFlagsNoClip);
    (void)left;
    return out;
}
} // namespace

TextBox LayoutText(PangoLayout* layout, const std::string& utf8, const Font* font, const RectF& box,
                   const StringFormat* format, bool prepared)
{
    const StringFormat* f = format ? format : StringFormat::GenericDefault();
    if (!(f->GetFormatFlags() & StringFormatFlagsDirectionVertical))
        return LayoutLines(layout, utf8, font, box, f, prepared);
    // Lines run down from the top and follow each other leftwards from the right edge: the
    // horizontal layout of a box turned a quarter clockwise about its top-right corner.
    TextBox out = LayoutLines(layout, utf8, font, RectF(0, 0, box.Height, box.Width), f, prepared);
    out.vertical = true;
    out.pivotX = box.X + box.Width;
    out.pivotY = box.Y;
    const RectF b = out.bounds;
    out.bounds =
        RectF(REAL(out.pivotX - (b.Y + b.Height)), REAL(out.pivotY + b.X), b.Height, b.Width);
    return out;
}

std::string LayoutKey(const std::string& utf8, const Font* font, const RectF& box,
                      const StringFormat* format)
{
    const StringFormat* f = format ? format : StringFormat::GenericDefault();
    const int flags = f->GetFormatFlags();
    const bool vertical = flags & StringFormatFlagsDirectionVertical;
    const RectF lines = vertical ? RectF(0, 0, box.Height, box.Width) : box;
    const auto exact = [](double v) { return kestrune::FormatC("%a", v); };
    std::string key = font->Family().ResolvedName() + '\n' + exact(font->EmPixels()) + ' ' +
                      std::to_string(font->GetStyle()) + ' ' + std::to_string(flags) + ' ' +
                      std::to_string(int(f->IsTypographic()));
    if (Wraps(lines, f))
        key += ' ' + std::to_string(int(Alignment(f))) + ' ' + exact(lines.Width);
    return key + '\n' + utf8;
}
} // namespace detail

namespace
{
std::mutex g_measureLock;

std::string TextOf(const char* text, int length)
{
    if (!text)
        return {};
    std::string_view bytes =
        length < 0 ? std::string_view(text) : std::string_view(text, size_t(length));
    return kestrune::Win1252ToUtf8(bytes);
}
} // namespace

Status Graphics::DrawString(const char* text, int length, const Font* font, const RectF& box,
                            const StringFormat* format, const Brush* brush)
{
    if (!text || !font || !brush)
        return Fail(InvalidParameter);
    return DrawText(std::string(text, length < 0 ? std::strlen(text) : size_t(length)),
                    TextOf(text, length), font, box, format, brush);
}

Status Graphics::DrawStringUtf8(const std::string& utf8, const Font* font, const RectF& box,
                                const StringFormat* format, const Brush* brush)
{
    if (!font || !brush)
        return Fail(InvalidParameter);
    return DrawText(utf8, utf8, font, box, format, brush);
}

Status Graphics::DrawText(const std::string& recorded, const std::string& utf8, const Font* font,
                          const RectF& box, const StringFormat* format, const Brush* brush)
{
    const StringFormat* f = format ? format : StringFormat::GenericDefault();
    if (m_recorder)
        Rec("DrawString \"" + recorded + "\" " + font->Family().ResolvedName() + " " +
            detail::Num(font->EmPixels()) + "px style=" + std::to_string(font->GetStyle()) +
            " at " + detail::Num(box.X) + "," + detail::Num(box.Y) + "," + detail::Num(box.Width) +
            "," + detail::Num(box.Height) + " flags=" + std::to_string(f->GetFormatFlags()) +
            " align=" + std::to_string(int(f->GetAlignment())) + "/" +
            std::to_string(int(f->GetLineAlignment())));
    if (!font->IsAvailable())
        return Fail(font->GetLastStatus());
    detail::DrawScope scope(m_backend.get(), m_clip.Data(), m_world, SmoothingModeAntiAlias,
                            m_pixelOffset, m_compositing, false);
    cairo_t* cr = scope.cr();
    if (!cr)
        return Ok;
    cairo_pattern_t* pattern = detail::CreateBrushPattern(brush, cr);
    if (!pattern)
        return Ok;
    bool aa = m_textHint != TextRenderingHintSingleBitPerPixel &&
              m_textHint != TextRenderingHintSingleBitPerPixelGridFit;
    // The same text in the same font and format as the last one (a schematic's names, say)
    // keeps its laid-out lines: only its place in the box is worked out again.
    std::string key = detail::LayoutKey(utf8, font, box, f) + (aa ? "\na" : "\n");
    detail::GraphicsBackend& b = *m_backend;
    const bool prepared = b.textLayout && b.textKey == key;
    if (prepared)
        pango_cairo_update_layout(cr, b.textLayout);
    else
    {
        if (b.textLayout)
            g_object_unref(b.textLayout);
        b.textLayout = pango_cairo_create_layout(cr);
        b.textKey = std::move(key);
        detail::ApplyFontOptions(pango_layout_get_context(b.textLayout), aa);
        pango_layout_context_changed(b.textLayout);
    }
    PangoLayout* layout = b.textLayout;
    detail::TextBox tb = detail::LayoutText(layout, utf8, font, box, f, prepared);
    if (tb.clip)
    {
        cairo_rectangle(cr, box.X, box.Y, box.Width, box.Height);
        cairo_clip(cr);
    }
    cairo_set_source(cr, pattern); // a gradient stays put when vertical text turns
    if (tb.vertical)
    {
        // Metrics are unhinted, so the layout measured unturned draws the same turned.
        cairo_translate(cr, tb.pivotX, tb.pivotY);
        cairo_rotate(cr, M_PI / 2);
    }
    cairo_move_to(cr, tb.originX, tb.originY);
    pango_cairo_show_layout(cr, layout);
    cairo_pattern_destroy(pattern);
    return Ok;
}

Status Graphics::DrawString(const char* text, int length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush)
{
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

Status Graphics::MeasureString(const char* text, int length, const Font* font, const RectF& layout,
                               const StringFormat* format, RectF* bounds, int* codepointsFitted,
                               int* linesFilled) const
{
    Status s = MeasureStringStatic(text, length, font, layout, format, bounds);
    if (s != Ok)
        return Fail(s);
    if (codepointsFitted)
        *codepointsFitted = text ? int(length < 0 ? std::strlen(text) : size_t(length)) : 0;
    if (linesFilled)
        *linesFilled = 1;
    return Ok;
}

Status Graphics::MeasureStringStatic(const char* text, int length, const Font* font,
                                     const RectF& box, const StringFormat* format, RectF* bounds)
{
    if (!text || !font || !bounds)
        return InvalidParameter;
    if (!font->IsAvailable())
        return font->GetLastStatus();
    std::string utf8 = TextOf(text, length);
    std::lock_guard<std::mutex> lock(g_measureLock);
    PangoLayout* layout = pango_layout_new(detail::MeasuringContext());
    detail::TextBox tb = detail::LayoutText(layout, utf8, font, box, format);
    g_object_unref(layout);
    *bounds = tb.bounds;
    return Ok;
}
} // namespace Gdiplus

namespace Gdiplus
{
Status Graphics::DrawStringRuns(const char* text, int length, const Font* font,
                                const PointF& origin, const TextRun* runs, int count, ARGB plain)
{
    if (!text || !font || (count > 0 && !runs) || count < 0)
        return Fail(InvalidParameter);
    const size_t n = length < 0 ? std::strlen(text) : size_t(length);
    if (m_recorder)
    {
        std::string line = "DrawStringRuns \"" + std::string(text, n) + "\" " +
                           font->Family().ResolvedName() + " " + detail::Num(font->EmPixels()) +
                           "px at " + detail::Num(origin.X) + "," + detail::Num(origin.Y);
        for (int i = 0; i < count; ++i)
            line += " " + std::to_string(runs[i].first) + "-" + std::to_string(runs[i].last) + ":" +
                    std::to_string(runs[i].colour);
        Rec(line);
    }
    if (!font->IsAvailable())
        return Fail(font->GetLastStatus());
    if (n == 0)
        return Ok;
    // The colour of each character, later runs over earlier ones, then the UTF-8 text with the
    // byte where each character starts.
    std::vector<ARGB> colours(n, plain);
    for (int i = 0; i < count; ++i)
    {
        const int64_t first = std::max<int64_t>(runs[i].first, 0);
        const int64_t last = std::min<int64_t>(runs[i].last, int64_t(n) - 1);
        for (int64_t c = first; c <= last; ++c)
            colours[size_t(c)] = runs[i].colour;
    }
    std::string utf8;
    utf8.reserve(n + n / 4);
    std::vector<unsigned> starts(n + 1);
    for (size_t i = 0; i < n; ++i)
    {
        starts[i] = unsigned(utf8.size());
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80)
            utf8.push_back(char(b));
        else
            utf8 += kestrune::Win1252ToUtf8(std::string_view(text + i, 1));
    }
    starts[n] = unsigned(utf8.size());

    detail::DrawScope scope(m_backend.get(), m_clip.Data(), m_world, SmoothingModeAntiAlias,
                            m_pixelOffset, m_compositing, false);
    cairo_t* cr = scope.cr();
    if (!cr)
        return Ok;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    const bool aa = m_textHint != TextRenderingHintSingleBitPerPixel &&
                    m_textHint != TextRenderingHintSingleBitPerPixelGridFit;
    detail::ApplyFontOptions(pango_layout_get_context(layout), aa);
    pango_context_set_round_glyph_positions(pango_layout_get_context(layout), FALSE);
    pango_layout_context_changed(layout);
    const detail::TextBox tb = detail::LayoutText(
        layout, utf8, font, RectF(origin.X, origin.Y, 0, 0), StringFormat::GenericTypographic());
    PangoAttrList* attrs = pango_layout_get_attributes(layout);
    attrs = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
    const auto channel = [](ARGB c, int shift) { return guint16(((c >> shift) & 0xFF) * 257); };
    for (size_t i = 0; i < n;)
    {
        size_t j = i + 1;
        while (j < n && colours[j] == colours[i])
            ++j;
        const ARGB c = colours[i];
        if (c != plain)
        {
            PangoAttribute* fg =
                pango_attr_foreground_new(channel(c, 16), channel(c, 8), channel(c, 0));
            fg->start_index = starts[i];
            fg->end_index = starts[j];
            pango_attr_list_insert(attrs, fg);
            if ((c >> 24) != 0xFF)
            {
                PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(c, 24));
                alpha->start_index = starts[i];
                alpha->end_index = starts[j];
                pango_attr_list_insert(attrs, alpha);
            }
        }
        i = j;
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    cairo_set_source_rgba(cr, ((plain >> 16) & 0xFF) / 255.0, ((plain >> 8) & 0xFF) / 255.0,
                          (plain & 0xFF) / 255.0, ((plain >> 24) & 0xFF) / 255.0);
    cairo_move_to(cr, tb.originX, tb.originY);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return Ok;
}
} // namespace Gdiplus

namespace Gdiplus
{
Status Graphics::MeasureCellStatic(const Font* font, REAL* advance, REAL* lineHeight)
{
    if (!font || !advance || !lineHeight)
        return InvalidParameter;
    if (!font->IsAvailable())
        return font->GetLastStatus();
    // A context of its own: the shared one rounds glyph positions to whole pixels.
    static PangoContext* context = []
    {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        detail::ApplyFontOptions(c, true);
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    constexpr int kCells = 64;
    const std::string cells(kCells, 'M');
    std::lock_guard<std::mutex> lock(g_measureLock);
    PangoLayout* layout = pango_layout_new(context);
    const detail::TextBox tb =
        detail::LayoutText(layout, cells, font, RectF(), StringFormat::GenericTypographic());
    g_object_unref(layout);
    *advance = tb.bounds.Width / kCells;
    *lineHeight = tb.bounds.Height;
    return Ok;
}
} // namespace Gdiplus
