// The editor window's back buffer: a premultiplied bitmap with a Graphics on it, drawn to the
// window's Graphics whole, clipped to a repaint rectangle, or through a cached bitmap. The
// size is kept when the buffer is dropped, so the next draw recreates it.
#pragma once

#include "platform/gdiplus/Graphics.h"

struct PaintRect
{
    int left, top, right, bottom;
};

class OffscreenBuffer
{
  public:
    ~OffscreenBuffer() { Release(); }
    void Create(int w, int h);
    void Recreate();
    void Resize(int w, int h);
    void CreateCached(Gdiplus::Graphics* target);
    // False when the buffer had to be created and must be painted first.
    bool DrawTo(Gdiplus::Graphics* target, const PaintRect* clip);
    bool DrawCachedTo(Gdiplus::Graphics* target);
    void Release();

    Gdiplus::Bitmap* GetBitmap() const { return m_bitmap; }
    Gdiplus::Graphics* GetGraphics() const { return m_graphics; }
    Gdiplus::CachedBitmap* GetCached() const { return m_cached; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

  private:
    Gdiplus::Bitmap* m_bitmap = nullptr;
    Gdiplus::CachedBitmap* m_cached = nullptr;
    Gdiplus::Graphics* m_graphics = nullptr;
    int m_width = 0;
    int m_height = 0;
};
