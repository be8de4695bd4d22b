// The text element: the font and format objects are made and deleted on every pass.
#include "components/gui/CInstDrawText.h"

#include "components/gui/ViewDrawing.h"
#include "engine/CInstInput.h"
#include "resources/StringResources.h"

CInstDrawText::CInstDrawText(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawText::GetName()
{
    return LoadResourceString(21462);
}
CString CInstDrawText::GetHelp()
{
    return LoadResourceString(21461);
}

void CInstDrawText::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                             int inIndex, const Gdiplus::RectF* clip)
{
    const viewdraw::Pass pass{x, y, zoom};
    auto area = viewdraw::PullArea(this, 1, stamp);
    auto colour = viewdraw::PullColour(this, 2, stamp);
    if (area && colour && g)
    {
        const Gdiplus::RectF layout = pass.ToPixels(*area);
        const Gdiplus::SolidBrush brush{Gdiplus::Color(*colour)};
        CInstInput* textInput = GetInput(3);
        const CString text = textInput ? textInput->R2L_GetString(stamp) : CString();
        std::unique_ptr<Gdiplus::Font> font = viewdraw::PullScaledFont(this, 4, NewStamp(), zoom);
        std::unique_ptr<Gdiplus::StringFormat> format =
            viewdraw::PullStringFormat(this, 5, NewStamp());
        const std::unique_ptr<Gdiplus::Font> defaultFont = viewdraw::DefaultTextFont(zoom);
        const std::unique_ptr<Gdiplus::StringFormat> defaultFormat = viewdraw::CentredFormat();
        g->DrawString(text.GetString(), text.GetLength(), font ? font.get() : defaultFont.get(),
                      layout, format ? format.get() : defaultFormat.get(), &brush);
    }
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
