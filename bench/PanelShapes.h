// The front panel the drawing benchmarks draw: 100 elements (50 filled rectangles, 50 filled
// ellipses) chained output 0 to input 0, spread over the canvas, overlapping, half
// transparent, each with its area (input 1) and colour (input 2) from a source of its own.
#pragma once

#include "engine/ComponentFactory.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Gdiplus.h"
#include "tests/support/ModelTestComponents.h"

#include <vector>

namespace benchpanel
{
using namespace modeltest;

constexpr int kElements = 100;
constexpr int kFillRectangle = 218;
constexpr int kFillEllipse = 220;

struct Shape
{
    Area area; // grid units
    Gdiplus::ARGB colour;
    bool ellipse;
};

// The same shapes for every side of a comparison; `scale` stretches the places and sizes.
inline std::vector<Shape> Shapes(float scale = 1.0f)
{
    std::vector<Shape> shapes;
    for (int i = 0; i < kElements; ++i)
    {
        const float x = float((i * 37) % 112) * scale;
        const float y = float((i * 53) % 84) * scale;
        const float w = (4.0f + float(i % 13)) * scale;
        const float h = (3.0f + float(i % 11)) * scale;
        const Gdiplus::ARGB colour = 0x80000000u | (uint32_t(i * 2654435761u) & 0x00FFFFFFu);
        shapes.push_back({{x, y, w, h}, colour, i % 2 == 1});
    }
    return shapes;
}

class AreaOut : public CInst
{
  public:
    AreaOut(CInstCustom* parent, Area a) : CInst(0, nullptr, parent, 0, 0), area(a)
    {
        AppendOutput(kConnectorTypeArea, 4, 3);
    }
    AreaValue* R2L_GetArea(uint32_t, int) override { return &area; }
    Area area;
};

class ColourOut : public CInst
{
  public:
    ColourOut(CInstCustom* parent, Gdiplus::ARGB argb) : CInst(0, nullptr, parent, 0, 0)
    {
        colour.argb = argb;
        AppendOutput(kConnectorTypeColour, 4, 3);
    }
    ColourValue* R2L_GetColor(uint32_t, int) override { return &colour; }
    ColourValue colour;
};

// The elements in an engine's root module; `first` takes the View input of the chain.
struct Panel
{
    explicit Panel(float scale = 1.0f)
    {
        CInst* previous = nullptr;
        for (const Shape& s : Shapes(scale))
        {
            CInst* e = CreateComponentById(s.ellipse ? kFillEllipse : kFillRectangle, &t.engine,
                                           t.root, 0, 0);
            Place(t.root, e);
            Wire(t.root, Place(t.root, new AreaOut(t.root, s.area)), 0, e, 1);
            Wire(t.root, Place(t.root, new ColourOut(t.root, s.colour)), 0, e, 2);
            if (previous)
                Wire(t.root, previous, 0, e, 0);
            else
                first = e;
            previous = e;
        }
    }
    TestEngine t;
    CInst* first = nullptr;
};
} // namespace benchpanel
