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
//
// Both boxes also show a MIDI message as one line of text (MidiMessageText).
#pragma once

#include "gui/GuiValues.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

struct MidiMessage;

namespace textforms
{
// The forms read into the connector values' descriptions (gui/GuiValues.h); a font's size is
// the em size factor, which the font pull multiplies by the zoom.
using PenForm = PenValue;
using FontForm = FontValue;
using StringFormatForm = StringFormatValue;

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

// The line a MIDI monitor shows for a note off or on, controller, program change, channel
// aftertouch or pitch bend ("NOTEON note=60 vel=100 ch=1": the data bytes and the message's
// channel 1..16, 0 for none; a bend shows its second data byte); false for any other message.
bool MidiMessageText(const MidiMessage& message, CString& text);
} // namespace textforms
