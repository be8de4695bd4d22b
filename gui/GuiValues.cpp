// The bitmap array's ownership (clearing it deletes the bitmaps it holds) and the drawing
// objects of the pen, font and string-format descriptions, and the descriptions of objects.
#include "gui/GuiValues.h"

#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"

#include <string>

void BitmapArray::Clear()
{
    for (Gdiplus::Bitmap* bitmap : bitmaps)
        delete bitmap;
    bitmaps.clear();
}

std::unique_ptr<Gdiplus::Pen> CreateGdiplusPen(const PenValue& pen)
{
    auto object = std::make_unique<Gdiplus::Pen>(Gdiplus::Color(pen.colour), pen.width);
    object->SetDashStyle(static_cast<Gdiplus::DashStyle>(pen.dashStyle));
    return object;
}

std::unique_ptr<Gdiplus::Font> CreateGdiplusFont(const FontValue& font)
{
    const Gdiplus::FontFamily family(font.family.GetString());
    return std::make_unique<Gdiplus::Font>(&family, font.size, font.style,
                                           static_cast<Gdiplus::Unit>(font.unit));
}

std::unique_ptr<Gdiplus::StringFormat> CreateGdiplusStringFormat(const StringFormatValue& format)
{
    auto object = std::make_unique<Gdiplus::StringFormat>(0, 0);
    object->SetFormatFlags(format.flags);
    object->SetAlignment(static_cast<Gdiplus::StringAlignment>(format.alignment));
    object->SetLineAlignment(static_cast<Gdiplus::StringAlignment>(format.lineAlignment));
    return object;
}

void SetCreationStatus(PenValue& pen)
{
    pen.status = CreateGdiplusPen(pen)->GetLastStatus();
}

void SetCreationStatus(FontValue& font)
{
    font.status = CreateGdiplusFont(font)->GetLastStatus();
}

void SetCreationStatus(StringFormatValue& format)
{
    format.status = CreateGdiplusStringFormat(format)->GetLastStatus();
}

PenValue DescribePen(const Gdiplus::Pen& pen)
{
    PenValue value;
    Gdiplus::Color colour(value.colour);
    if (pen.GetPenType() == Gdiplus::PenTypeSolidColor)
        pen.GetColor(&colour);
    value.colour = colour.GetValue();
    value.width = pen.GetWidth();
    value.dashStyle = pen.GetDashStyle();
    value.status = pen.GetLastStatus();
    return value;
}

FontValue DescribeFont(const Gdiplus::Font& font)
{
    FontValue value;
    std::string family;
    font.Family().GetFamilyName(&family);
    value.family = CString(family.c_str(), static_cast<int>(family.size()));
    value.size = font.GetSize();
    value.style = font.GetStyle();
    value.unit = font.GetUnit();
    value.status = font.GetLastStatus();
    return value;
}

StringFormatValue DescribeStringFormat(const Gdiplus::StringFormat& format)
{
    StringFormatValue value;
    value.flags = format.GetFormatFlags();
    value.alignment = format.GetAlignment();
    value.lineAlignment = format.GetLineAlignment();
    value.status = format.GetLastStatus();
    return value;
}
