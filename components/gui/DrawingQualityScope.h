// DrawingQualityScope: sets a graphics' smoothing mode and text rendering hint for the drawing
// that follows and puts the saved pair back when it ends (at End, or when the scope goes, so
// that an exception leaving the drawing restores them too).
//
//   BeginSmooth: high-quality smoothing; text ClearType grid fit, or anti-aliased without it
//   BeginSharp:  no smoothing; text ClearType grid fit, or the system default without it
#pragma once

#include "platform/gdiplus/Graphics.h"

class DrawingQualityScope
{
  public:
    DrawingQualityScope() = default;
    ~DrawingQualityScope() { End(); }
    DrawingQualityScope(const DrawingQualityScope&) = delete;
    DrawingQualityScope& operator=(const DrawingQualityScope&) = delete;

    void BeginSmooth(Gdiplus::Graphics* g, bool clearType)
    {
        Save(g);
        g->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        g->SetTextRenderingHint(clearType ? Gdiplus::TextRenderingHintClearTypeGridFit
                                          : Gdiplus::TextRenderingHintAntiAlias);
    }
    void BeginSharp(Gdiplus::Graphics* g, bool clearType)
    {
        Save(g);
        g->SetSmoothingMode(Gdiplus::SmoothingModeNone);
        g->SetTextRenderingHint(clearType ? Gdiplus::TextRenderingHintClearTypeGridFit
                                          : Gdiplus::TextRenderingHintSystemDefault);
    }
    void End()
    {
        if (!m_graphics)
            return;
        m_graphics->SetSmoothingMode(m_smoothing);
        m_graphics->SetTextRenderingHint(m_hint);
        m_graphics = nullptr;
    }

  private:
    void Save(Gdiplus::Graphics* g)
    {
        End();
        m_graphics = g;
        m_smoothing = g->GetSmoothingMode();
        m_hint = g->GetTextRenderingHint();
    }

    Gdiplus::Graphics* m_graphics = nullptr;
    Gdiplus::SmoothingMode m_smoothing = Gdiplus::SmoothingModeNone;
    Gdiplus::TextRenderingHint m_hint = Gdiplus::TextRenderingHintSystemDefault;
};
