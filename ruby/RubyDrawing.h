// The drawing classes' program side: connector values into script objects and back, the
// record behind a View, and the LineFormat a code colouring hands to a script's parse method.
// Interpreter thread only. Objects made here hold copies: a script never touches a value that
// a component keeps.
#pragma once

#include "gui/ColourRangeList.h"
#include "ruby/RubyValue.h"

#include <cstdint>

namespace Gdiplus
{
class Bitmap;
class Brush;
class Font;
class Graphics;
class Pen;
class StringFormat;
} // namespace Gdiplus

// Defines Color, Font, StringFormat, LineFormat, CustomLineCap, the pen and brush classes,
// GraphicsPath, BitmapData, Bitmap and View, in that order.
void DefineRubyDrawingClasses();

// A new Color; the ARGB value of a Color object (false for any other value).
RubyValue ColourToRuby(uint32_t argb);
bool RubyToColour(RubyValue value, uint32_t* argb);
// New objects holding copies; the object's own native value, or null for another value.
RubyValue FontToRuby(const Gdiplus::Font& font);
const Gdiplus::Font* RubyToFont(RubyValue value);
RubyValue StringFormatToRuby(const Gdiplus::StringFormat& format);
const Gdiplus::StringFormat* RubyToStringFormat(RubyValue value);
RubyValue PenToRuby(const Gdiplus::Pen& pen);
const Gdiplus::Pen* RubyToPen(RubyValue value);
// The brush of an object of one of the five brush classes (its exact class), else null.
const Gdiplus::Brush* RubyToBrush(RubyValue value);
RubyValue BitmapToRuby(const Gdiplus::Bitmap& bitmap);
// A new copy of the whole image in its own pixel format (an image without pixels copies as
// none); any thread.
Gdiplus::Bitmap* CopyWholeBitmap(const Gdiplus::Bitmap& bitmap);
const Gdiplus::Bitmap* RubyToBitmap(RubyValue value);

// Whether Bitmap#_dump may write a store reference for the running component (the engine's
// flag for writing bitmaps as store indexes, cleared while a component is copied into a
// toolbox entry). Without a probe it may.
class CInst;
using RubyBitmapIndexProbe = bool (*)(CInst* component);
void SetRubyBitmapIndexProbe(RubyBitmapIndexProbe probe);

// The record behind a View: the graphics of the paint in progress (null once the script's
// draw returned), pixels per grid unit, the drawing origin and the view size in grid units.
struct RubyViewInfo
{
    Gdiplus::Graphics* graphics = nullptr;
    float gridStep = 8.0f;
    float x = 0, y = 0, width = 0, height = 0;
};
// A View over a copy of the record; EndRubyView drops its graphics (a kept View then draws
// nothing).
RubyValue NewRubyView(const RubyViewInfo& info);
void EndRubyView(RubyValue view);

// A LineFormat over the program's list, for one call; EndLineFormat detaches it, so an object
// the script kept changes nothing afterwards.
RubyValue NewLineFormat(ColourRangeLines* lines);
void EndLineFormat(RubyValue lineFormat);
