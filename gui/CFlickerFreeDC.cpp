// The paint double buffer (see CFlickerFreeDC.h).
#include "gui/CFlickerFreeDC.h"

#include "platform/gdiplus/Gdiplus.h"

#include <algorithm>
#include <cmath>

using namespace Gdiplus;

// The background fill happens here, so the paint starts from a cleared rectangle. The target
// pointer is kept and used again in the destructor, so the target must outlive this object.
CFlickerFreeDC::CFlickerFreeDC(Graphics* target, const PaintRect* rect, ARGB background)
    : m_target(target)
{
    // Without a target the rectangle stays zero, no bitmap is made and GetGraphics returns null.
    if (!target)
        return;
    if (rect)
        m_rect = *rect;
    else
    {
        // The clip's bounds within the surface (a target without a clip reports an
        // unbounded one).
        RectF bounds;
        target->GetClipBounds(&bounds);
        // Edges round outward and are then held to the surface: a clip from x 10.3, 20.4 wide, on
        // a 200-wide surface gives left 10 and right 31.
        const double w = target->DeviceWidth(), h = target->DeviceHeight();
        m_rect =
            PaintRect{static_cast<int>(std::clamp(std::floor(double(bounds.X)), 0.0, w)),
                      static_cast<int>(std::clamp(std::floor(double(bounds.Y)), 0.0, h)),
                      static_cast<int>(
                          std::clamp(std::ceil(double(bounds.X) + double(bounds.Width)), 0.0, w)),
                      static_cast<int>(
                          std::clamp(std::ceil(double(bounds.Y) + double(bounds.Height)), 0.0, h))};
    }
    const int w = m_rect.right - m_rect.left;
    const int h = m_rect.bottom - m_rect.top;
    const bool canCopy =
        target->DeviceWidth() > 0 && target->DeviceHeight() > 0 && !target->GetRecorder();
    // An empty or inverted rectangle gets no bitmap either.
    if (canCopy && w > 0 && h > 0)
    {
        m_bitmap = std::make_unique<Bitmap>(w, h, PixelFormat32bppPARGB);
        m_memory = std::make_unique<Graphics>(m_bitmap.get());
        // With the rectangle at (10, 5), a point drawn at (10, 5) lands on bitmap pixel (0, 0).
        m_memory->TranslateTransform(static_cast<REAL>(-m_rect.left),
                                     static_cast<REAL>(-m_rect.top));
    }
    SolidBrush fill{Color(background)};
    GetGraphics()->FillRectangle(&fill, RectF(static_cast<REAL>(m_rect.left),
                                              static_cast<REAL>(m_rect.top), static_cast<REAL>(w),
                                              static_cast<REAL>(h)));
}

CFlickerFreeDC::~CFlickerFreeDC()
{
    if (m_target && m_memory)
    {
        // The memory Graphics draws into the bitmap, so it is released before the bitmap is read.
        m_memory.reset();
        m_target->DrawImage(m_bitmap.get(), static_cast<REAL>(m_rect.left),
                            static_cast<REAL>(m_rect.top));
    }
}

Graphics* CFlickerFreeDC::GetGraphics() const
{
    return m_memory ? m_memory.get() : m_target;
}
