// Drawing surfaces: sizes are checked against the bounds before any pixel is allocated.
#include "components/gui/BitmapSurface.h"

#include "components/gui/DrawingQualityScope.h"
#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "platform/gdiplus/Graphics.h"

#include <cmath>

namespace bitmapsurface
{
std::unique_ptr<Gdiplus::Bitmap> Make(std::int64_t width, std::int64_t height,
                                      Gdiplus::PixelFormat format)
{
    const bool fits = width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
                      width * height <= kMaxPixels;
    if (!fits)
        return std::make_unique<Gdiplus::Bitmap>(0, 0, format);
    return std::make_unique<Gdiplus::Bitmap>(int(width), int(height), format);
}

std::int64_t ScaledSide(unsigned side, float factor)
{
    const float scaled = static_cast<float>(side) * factor;
    if (!(scaled >= 1.0f) || scaled > static_cast<float>(kMaxSide))
        return 0;
    return static_cast<std::int64_t>(scaled);
}

void DrawInto(CInst& owner, Gdiplus::Bitmap& bitmap, float zoom, int bitmapOutput, int viewOutput,
              int triggerOutput)
{
    Gdiplus::Graphics g(&bitmap);
    DrawingQualityScope quality;
    quality.BeginSmooth(&g, false);
    if (CInstOutput* view = owner.GetOutput(viewOutput))
        view->L2R_Draw(owner.NewStamp(), &g, 0, 0, zoom, nullptr);
    if (CInstOutput* out = owner.GetOutput(bitmapOutput))
        out->L2R_TriggerId(owner.NewStamp());
    if (CInstOutput* out = owner.GetOutput(triggerOutput))
        out->L2R_TriggerId(owner.NewStamp());
    quality.End();
}
} // namespace bitmapsurface
