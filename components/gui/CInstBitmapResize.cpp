// The resize: a new bitmap of the scaled size with the input stretched into it, at the
// drawing layer's default quality.
#include "components/gui/CInstBitmapResize.h"

#include "components/gui/BitmapSurface.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/gdiplus/Graphics.h"
#include "resources/StringResources.h"

// Stretches the input bitmap by a factor into a new ARGB bitmap when input 2 fires, then fires
// both outputs. Without an input bitmap the earlier result stays and nothing fires.
CString CInstBitmapResize::GetName()
{
    return LoadResourceString(20547);
}
CString CInstBitmapResize::GetHelp()
{
    return LoadResourceString(20546);
}

void CInstBitmapResize::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 2)
        return;
    CInstInput* in = GetInput(0);
    const Gdiplus::Bitmap* source = in ? in->R2L_GetBitmap(stamp) : nullptr;
    const float factor = kestrune::PullFloat(this, 1, stamp);
    if (!source)
        return;
    // Each side is cut to whole pixels on its own: 101 x 50 at factor 0.5 becomes 50 x 25.
    const std::int64_t width = bitmapsurface::ScaledSide(source->GetWidth(), factor);
    const std::int64_t height = bitmapsurface::ScaledSide(source->GetHeight(), factor);
    std::unique_ptr<Gdiplus::Bitmap> result =
        bitmapsurface::Make(width, height, Gdiplus::PixelFormat32bppARGB);
    {
        // The inner block destroys the Graphics object, and so ends the drawing, before the bitmap
        // is handed on.
        Gdiplus::Graphics g(result.get());
        if (result->HasPixels() && source->HasPixels())
            g.DrawImage(source, Gdiplus::RectF(0, 0, float(result->GetWidth()),
                                               float(result->GetHeight())));
    }
    // Replaced only after the drawing, since a loop of links could make the source this
    // component's own bitmap.
    m_bitmap = std::move(result);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
    if (CInstOutput* out = GetOutput(1))
        out->L2R_TriggerId(NewStamp());
}
