// What the dialog component tests share: a recorder of what the components' path (or colour)
// output, OK and Cancel say, in the order they say it, and components made by type id.
#pragma once

#include "engine/CInstInput.h"
#include "engine/ComponentFactory.h"
#include "gui/GuiValues.h"
#include "tests/support/MakeComponent.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dialogtest
{
using namespace modeltest;

// Input 0 reads the value output, inputs 1 and 2 hear OK and Cancel.
class AnswerRecorder : public CInst
{
  public:
    AnswerRecorder(CInstCustom* parent, int valueType)
        : CInst(0, nullptr, parent, 0, 0), m_valueType(valueType)
    {
        AppendInput(valueType, 0, 3);
        AppendInput(kConnectorTypeTrigger, 0, 5);
        AppendInput(kConnectorTypeTrigger, 0, 7);
    }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override
    {
        stamps.push_back(stamp);
        if (inIndex == 1)
            log.push_back("ok");
        else if (inIndex == 2)
            log.push_back("cancel");
        else if (m_valueType == kConnectorTypeColour)
        {
            ColourValue* c = m_inputs[0]->R2L_GetColor(NewStamp());
            char text[16];
            snprintf(text, sizeof text, "%08X", c ? c->argb : 0u);
            log.push_back(std::string("colour=") + text);
        }
        else
            log.push_back(std::string("path=") +
                          m_inputs[0]->R2L_GetString(NewStamp()).GetString());
    }
    std::vector<std::string> log;
    std::vector<uint32_t> stamps;

  private:
    int m_valueType;
};

// A recorder on the component's outputs (three at most).
inline AnswerRecorder* Record(TestEngine& t, CInst* component, int valueType)
{
    auto* r = Place(t.root, new AnswerRecorder(t.root, valueType));
    for (int i = 0; i < 3 && i < component->GetOutputCount(); ++i)
        Wire(t.root, component, i, r, i);
    return r;
}

inline TestSource* StringInput(TestEngine& t, CInst* to, int input, const char* text)
{
    auto* s = Place(t.root, new TestSource(t.root, kString));
    s->s = text;
    Wire(t.root, s, 0, to, input);
    return s;
}
} // namespace dialogtest
