// CFlickerFreeDC: the double buffer of a paint. Everything a paint draws goes into a memory
// bitmap of the painted rectangle, filled first with the target's background colour; when the
// object goes, the bitmap is copied to the target at the rectangle's place in one step, so the
// target never shows a half-painted frame. The Graphics it hands out draws in the target's
// coordinates (its origin is moved to the rectangle's top-left corner).
//
// Without a rectangle the target's clip bounds are painted. A target that cannot take a
// bitmap copy (a recording-only Graphics, the stand-in of a printer's context) is drawn on
// directly.
#pragma once

#include "gui/OffscreenBuffer.h"
#include "platform/gdiplus/GdiPlusTypes.h"

#include <memory>

namespace Gdiplus
{
class Bitmap;
class Graphics;
} // namespace Gdiplus

class CFlickerFreeDC
{
  public:
    CFlickerFreeDC(Gdiplus::Graphics* target, const PaintRect* rect = nullptr,
                   Gdiplus::ARGB background = 0xFFFFFFFF);
    ~CFlickerFreeDC();
    CFlickerFreeDC(const CFlickerFreeDC&) = delete;
    CFlickerFreeDC& operator=(const CFlickerFreeDC&) = delete;

    // Where the paint draws.
    Gdiplus::Graphics* GetGraphics() const;
    const PaintRect& GetRect() const { return m_rect; }
    // False when the paint goes straight to the target.
    bool UsesMemory() const { return m_memory != nullptr; }

  private:
    Gdiplus::Graphics* m_target;
    PaintRect m_rect{};
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    std::unique_ptr<Gdiplus::Graphics> m_memory;
};
