// Text styles, family fallback and the drawing text measurer (see TextStyles.h).
#include "gui/TextStyles.h"

#include "gui/DrawingFunctions.h"

using namespace Gdiplus;

namespace
{
// Turns a numeric style code into a GDI+ font and measures text with such a font. FaceOf maps the
// code to a family and a font style, the family falls back to Arial when it is not installed, and
// the size is in pixels. DrawingTextMeasurer builds its font the same way on each call.
struct StyleFace
{
    const char* family;
    int style;
};

StyleFace FaceOf(unsigned style)
{
    switch (style)
    {
    case 1:
    case 2:
    case 8:
        return {"Segoe UI", FontStyleBold};
    case 5:
    case 15:
    case 16:
    case 18:
        return {"Segoe UI Black", FontStyleRegular};
    case 6:
        return {"Segoe UI", FontStyleItalic};
    case 0:
    case 3:
    case 4:
    case 7:
    case 13:
    case 14:
    case 17:
        return {"Segoe UI", FontStyleRegular};
    default:
        return {"Arial", FontStyleRegular}; // 9 to 12 and every value above 18
    }
}
} // namespace

FontFamily* CreateFontFamilyWithFallback(const char* name, const char* fallback)
{
    auto* family = new FontFamily(name);
    if (!family->IsAvailable())
    {
        delete family;
        family = new FontFamily(fallback);
    }
    return family;
}

Font* CreateStyledFont(unsigned style, float emPixels)
{
    StyleFace face = FaceOf(style);
    std::unique_ptr<FontFamily> family(CreateFontFamilyWithFallback(face.family, "Arial"));
    // The style survives a fallback: without Segoe UI, code 1 becomes Arial bold, while code 5
    // without Segoe UI Black becomes Arial regular.
    return new Font(family.get(), emPixels, face.style, UnitPixel);
}

SizeF DrawingTextMeasurer::MeasureText(const CString& text, int fontStyle, float emPixels)
{
    // fontStyle is a style code for FaceOf, not a FontStyle; a negative one becomes a large
    // unsigned value and gets Arial.
    std::unique_ptr<Font> font(CreateStyledFont(unsigned(fontStyle), emPixels));
    RectF box = MeasureStringInWidth(nullptr, text, font.get(), 1000);
    return SizeF(box.Width, box.Height);
}

void InstallDrawingTextMeasurer()
{
    SetTextMeasurerFactory([]() -> std::unique_ptr<ITextMeasurer>
                           { return std::make_unique<DrawingTextMeasurer>(); });
}
