// The back buffer (see OffscreenBuffer.h).
#include "gui/OffscreenBuffer.h"

#include <algorithm>

using namespace Gdiplus;

void OffscreenBuffer::Create(int w, int h)
{
    m_width = w;
    m_height = h;
    m_bitmap = new Bitmap(w, h, PixelFormat32bppPARGB);
    m_graphics = new Graphics(m_bitmap);
}

void OffscreenBuffer::Recreate()
{
    if (m_width && m_height)
        Create(m_width, m_height);
}

void OffscreenBuffer::Resize(int w, int h)
{
    if (w == m_width && h == m_height)
        return;
    Release();
    m_width = w;
    m_height = h;
}

void OffscreenBuffer::CreateCached(Graphics* target)
{
    delete m_cached;
    m_cached = m_bitmap ? new CachedBitmap(m_bitmap, target) : nullptr;
}

bool OffscreenBuffer::DrawTo(Graphics* target, const PaintRect* clip)
{
    if (!m_bitmap)
    {
        Create(m_width, m_height);
        return false;
    }
    if (!clip)
    {
        target->DrawImage(m_bitmap, 0.0f, 0.0f);
        return true;
    }
    int x0 = std::max(clip->left, 0), cw = std::min(m_width, clip->right) - x0;
    int y0 = std::max(clip->top, 0), ch = std::min(m_height, clip->bottom) - y0;
    if (cw <= 0 || ch <= 0)
        return true;
    if (Bitmap* part = m_bitmap->Clone(Rect(x0, y0, cw, ch), PixelFormat32bppPARGB))
    {
        target->DrawImage(part, float(x0), float(y0));
        delete part;
    }
    return true;
}

bool OffscreenBuffer::DrawCachedTo(Graphics* target)
{
    if (m_bitmap)
    {
        if (!m_cached)
            CreateCached(target);
        if (m_width == 0 || m_height == 0)
            return true;
        if (target->DrawCachedBitmap(m_cached, 0, 0) == Ok)
            return true;
        Release();
    }
    Create(m_width, m_height);
    return false;
}

void OffscreenBuffer::Release()
{
    delete m_graphics;
    delete m_bitmap;
    delete m_cached;
    m_graphics = nullptr;
    m_bitmap = nullptr;
    m_cached = nullptr;
}
