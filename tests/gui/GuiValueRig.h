// What the drawing-value tests share: components made by type id inside a test engine's root
// module, a colour source, and sources and sinks wired to given connectors.
#pragma once

#include "engine/ComponentFactory.h"
#include "gui/GuiValues.h"
#include "tests/support/MakeComponent.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

namespace guivaluerig
{
using namespace modeltest;

template <class T> T* Make(TestEngine& t, int typeId)
{
    return MakeComponent<T>(t, typeId, 2, 2);
}

class ColourSource : public CInst
{
  public:
    explicit ColourSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeColour, 2, 3);
    }
    ColourValue* R2L_GetColor(uint32_t, int) override { return present ? &colour : nullptr; }
    ColourValue colour;
    bool present = true;
};

inline TestSource* Source(TestEngine& t, int type, CInst* to, int input)
{
    auto* s = Place(t.root, new TestSource(t.root, type));
    Wire(t.root, s, 0, to, input);
    return s;
}

inline ColourSource* Colour(TestEngine& t, CInst* to, int input, uint32_t argb)
{
    auto* s = Place(t.root, new ColourSource(t.root));
    s->colour.argb = argb;
    Wire(t.root, s, 0, to, input);
    return s;
}

// A sink on output `output` of `from`, of the output's type.
inline TestSink* Sink(TestEngine& t, CInst* from, int output, int type)
{
    auto* s = Place(t.root, new TestSink(t.root, type));
    Wire(t.root, from, output, s, 0);
    return s;
}
} // namespace guivaluerig
