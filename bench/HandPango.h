// Hand-written reference loops that draw text through Pango set their layouts up as the
// drawing layer does: metrics and outlines unhinted, grey antialiasing.
#pragma once

#include <pango/pangocairo.h>

namespace benchtext
{
// The layout's font: the family at the size in pixels, unhinted, antialiased in grey.
inline void SetUnhintedFont(PangoLayout* layout, const char* family, double pixels)
{
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), o);
    cairo_font_options_destroy(o);
    PangoFontDescription* d = pango_font_description_from_string(family);
    pango_font_description_set_absolute_size(d, pixels * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_context_changed(layout);
}
} // namespace benchtext
