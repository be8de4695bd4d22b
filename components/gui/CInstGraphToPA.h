// The graph-to-point-array converter: two float arrays (x values on input 0, y values on
// input 1) become one point array of as many points as the shorter array holds. It is only
// pulled: triggers are ignored, and removing an input link does not re-trigger it.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

#include <vector>

class CInstGraphToPA : public CInst
{
  public:
    CInstGraphToPA(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstGraphToPA"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int inIndex) override;
    PointArrayValue* R2L_GetPointArray(uint32_t stamp, int outIndex) override;

    std::vector<float> m_x;
    std::vector<float> m_y;
    PointArrayValue m_points;
};
