// Drawing surfaces of the bitmap components: a bitmap of a size computed from inputs, which is
// empty (no image: draws nothing, measures 0 x 0) when the size is below 1 pixel or above the
// named bounds, and the draw pass that a component sends from its View output into a bitmap.
#pragma once

#include "engine/CInst.h"
#include "platform/gdiplus/Bitmap.h"

#include <cstdint>
#include <memory>

namespace bitmapsurface
{
// The largest surface: as many pixels as the drawing layer's images may hold, and no side
// longer than a bitmap header can name.
constexpr int kMaxSide = 65535;
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;

// A w x h bitmap of the format, transparent; an empty one outside 1 .. the bounds.
std::unique_ptr<Gdiplus::Bitmap> Make(std::int64_t width, std::int64_t height,
                                      Gdiplus::PixelFormat format);

// A side scaled by a factor in single precision, truncated toward zero; 0 when the product is
// below 1, not a number, or longer than kMaxSide (so that it is refused like a size of 0).
std::int64_t ScaledSide(unsigned side, float factor);

// Draws the chain below the owner's output `viewOutput` into the bitmap at the zoom (a new
// stamp, origin (0, 0), no repaint rectangle, smooth quality), then fires the owner's outputs
// `bitmapOutput` and `triggerOutput`, each with a new stamp.
void DrawInto(CInst& owner, Gdiplus::Bitmap& bitmap, float zoom, int bitmapOutput, int viewOutput,
              int triggerOutput);
} // namespace bitmapsurface

// The base of the components that own the bitmap they hand out on their Bitmap output 0 (null
// until they made one).
class CInstBitmapHolder : public CInst
{
  public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstBitmapHolder"; }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int) override { return m_bitmap.get(); }

  protected:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};
