// A graphics object that records its Draw calls (the base class routes DrawIfVisible and
// DrawShadow through Draw), so tests can see what a drawing pass asked for.
#pragma once

#include "gui/CGraphicsObj.h"

#include <vector>

struct DrawCall
{
    const CGraphicsObj* object;
    float zoom;
    Gdiplus::PointF offset;
    Gdiplus::ARGB colour;
};

class RecordingShape : public CGraphicsObj
{
  public:
    RecordingShape(std::vector<DrawCall>& log, Gdiplus::ARGB colour) : m_log(log)
    {
        m_colour = colour;
    }
    void Draw(Gdiplus::Graphics*, float zoom, Gdiplus::PointF offset) override
    {
        m_log.push_back(DrawCall{this, zoom, offset, m_colour});
    }

  private:
    std::vector<DrawCall>& m_log;
};
