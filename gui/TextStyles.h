// The program's text styles: a style code and an em size in pixels give a font (Segoe UI in
// bold, italic or regular, Segoe UI Black, or Arial), and families fall back to another name
// when the first is not installed. Also the text measurer that the graphics objects and the
// symbol layout use once the drawing layer is up (InstallDrawingTextMeasurer).
#pragma once

#include "gui/ITextMeasurer.h"
#include "platform/gdiplus/Font.h"

#include <memory>

// A new font (pixel units) of the style; the caller owns it.
Gdiplus::Font* CreateStyledFont(unsigned style, float emPixels);
// The family of the name, else of the fallback name (which may be missing too).
Gdiplus::FontFamily* CreateFontFamilyWithFallback(const char* name, const char* fallback);

// Measures with the drawing layer's text layout (MeasureStringInWidth in a 1000-pixel box).
class DrawingTextMeasurer : public ITextMeasurer
{
  public:
    Gdiplus::SizeF MeasureText(const CString& text, int fontStyle, float emPixels) override;
};

// Makes CreateTextMeasurer hand out DrawingTextMeasurers.
void InstallDrawingTextMeasurer();
