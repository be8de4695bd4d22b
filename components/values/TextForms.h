// The small text forms in which a string stands for a drawing value or an array: the edit box
// answers colour, pen, font, string-format, area and array pulls by reading its string value
// in these forms, and the multi-line edit box reads the same. Numbers are read as the C
// library's atof and atol read them, in the C locale: an empty or non-numeric field reads 0.
//
//   colour         a colour word (BLACK, TRED ...; any case) or "(a:r:g:b)", each part clamped
//                  to 0..255; anything else is opaque white
//   pen            colour, width (times the zoom; 0.2 without one), dash word or number
//   font           family, size factor, style number or the words BOLD ITALIC UNDERLINE STRIKE
//   string format  flags (RIGHTTO VERT NOWRAP), alignment, line alignment (CENT RIGHT FAR BOTT
//                  DOWN), each a number or words
//   area           x, y, width, height; missing leading fields read 0, the rest goes to height
//   arrays         comma-separated fields (line breaks separate too, fields are trimmed, empty
//                  fields stay)
#pragma once

#include "gui/GuiValues.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

namespace textforms
{
struct PenForm
{
    uint32_t colour = 0xFF000000;
    float width = 0;
    int dashStyle = 0; // Solid 0, Dash 1, Dot 2, DashDot 3, DashDotDot 4
};

struct FontForm
{
    CString family = "Arial";
    float size = 1; // em size factor, times the zoom for the font
    int style = 0;  // Bold 1, Italic 2, Underline 4, Strikeout 8
};

struct StringFormatForm
{
    int flags = 0;         // DirectionRightToLeft 1, DirectionVertical 2, NoWrap 4096
    int alignment = 0;     // Near 0, Center 1, Far 2
    int lineAlignment = 0; // the same
};

uint32_t ParseColour(const CString& text);
// `colour` is the colour the last colour parse left; field 0, when present, replaces it.
PenForm ParsePen(const CString& text, float zoom, uint32_t& colour);
FontForm ParseFont(const CString& text);
StringFormatForm ParseStringFormat(const CString& text);
AreaValue ParseArea(const CString& text);

std::vector<CString> SplitFields(const CString& text);
std::vector<float> ParseFloatArray(const CString& text);
std::vector<int32_t> ParseIntArray(const CString& text);
std::vector<CString> ParseStringArray(const CString& text);
} // namespace textforms
