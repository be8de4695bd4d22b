// A feed for the graph elements' inputs: one output of a chosen type that answers the value
// the test sets (float array, area, pen, colour, point array, boolean, int or float).
#pragma once

#include "tests/support/ModelTestComponents.h"

#include "catalogue/ComponentFactory.h"
#include "gui/GuiValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graphtest
{
using namespace modeltest;

class Feed : public CInst
{
  public:
    Feed(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(type, 4, 3);
    }
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override
    {
        return floats ? &values : nullptr;
    }
    AreaValue* R2L_GetArea(uint32_t, int) override { return none ? nullptr : &area; }
    PenValue* R2L_GetPen(uint32_t, float zoom, int) override
    {
        penZooms.push_back(zoom);
        return none ? nullptr : &pen;
    }
    ColourValue* R2L_GetColor(uint32_t, int) override { return none ? nullptr : &colour; }
    PointArrayValue* R2L_GetPointArray(uint32_t, int) override
    {
        points = PointArrayValue{count, &xs, &ys};
        return &points;
    }
    bool R2L_GetBoolean(uint32_t, int) override { return number != 0; }
    int R2L_GetInt(uint32_t, int) override { return static_cast<int>(number); }
    float R2L_GetFloat(uint32_t, int) override { return number; }

    bool none = false; // answers no area, pen or colour
    bool floats = true;
    std::vector<float> values;
    Area area;
    PenValue pen;
    ColourValue colour;
    std::vector<float> xs, ys;
    int32_t count = 0;
    PointArrayValue points;
    float number = 0;
    std::vector<float> penZooms;
};

inline CInst* MakeById(TestEngine& t, int typeId)
{
    CInst* c = CreateComponentById(typeId, &t.engine, t.root, 0, 0);
    EXPECT_NE(c, nullptr) << "type " << typeId;
    return Place(t.root, c);
}

inline Feed* FeedInput(TestEngine& t, CInst* to, int input, int type)
{
    Feed* f = Place(t.root, new Feed(t.root, type));
    Wire(t.root, f, 0, to, input);
    return f;
}

// The coordinates of a recorded path ("M0,32 L40,0 C1,2 ..."), in order.
inline std::vector<Gdiplus::PointF> PathPoints(const std::string& call)
{
    std::vector<Gdiplus::PointF> points;
    for (size_t i = 0; i < call.size(); ++i)
    {
        const char c = call[i];
        if ((c != 'M' && c != 'L' && c != 'C') || (i > 0 && call[i - 1] != ' '))
            continue;
        float x = 0, y = 0;
        if (std::sscanf(call.c_str() + i + 1, "%f,%f", &x, &y) == 2)
            points.push_back({x, y});
    }
    return points;
}

// The recorded calls that begin with `prefix`.
inline std::vector<std::string> CallsStarting(const std::vector<std::string>& calls,
                                              const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}
} // namespace graphtest
