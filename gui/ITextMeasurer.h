// Text measuring for the graphics objects. Titles and connector labels size themselves by
// their text, and the symbol layout widens component bodies to fit; all of that needs only
// the extent of a line of text, not a drawing surface. The drawing layer supplies the real
// measurer (fonts through its text engine) by installing a factory; until one is installed,
// CreateTextMeasurer answers null and callers that need a measurer skip their measuring work
// (the symbol table is then built without laying out its boxes).
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <memory>

class ITextMeasurer
{
  public:
    virtual ~ITextMeasurer() = default;
    // The width and height in pixels of one line of Windows-1252 text, in the font of a style
    // code at an em size in pixels, measured in a 1000 x 1000 pixel layout box without
    // wrapping.
    virtual Gdiplus::SizeF MeasureText(const CString& text, int fontStyle, float emPixels) = 0;
};

using TextMeasurerFactory = std::unique_ptr<ITextMeasurer> (*)();

// Installs the process-wide factory (null removes it); answers the previous one.
TextMeasurerFactory SetTextMeasurerFactory(TextMeasurerFactory factory);

// A new measurer from the installed factory, or null when none is installed.
std::unique_ptr<ITextMeasurer> CreateTextMeasurer();
