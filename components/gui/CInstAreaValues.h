// The area value components: an area built from four floats (CInstFloatToArea), an area taken
// apart into them (CInstAreaToFloat) and the rectangle that holds two areas
// (CInstAreaUnion). They are not part of the view chain: they answer pulls and pass triggers
// on, and save nothing.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

// Inputs 0..3: x, y, width, height (each the sum of its links, 0 unlinked); output 0: the
// area, never none. A trigger on any input goes on from output 0 with its stamp.
class CInstFloatToArea : public CInst
{
  public:
    static constexpr int kTypeId = 54;
    CInstFloatToArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFloatToArea"; }
    CString GetName() override;
    CString GetHelp() override;

    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    Area m_area;
};

// Input 0: an area; outputs 0..3: its x, y, width and height. Without an area (the input
// unlinked, or the producer has none) the last area it saw answers.
class CInstAreaToFloat : public CInst
{
  public:
    static constexpr int kTypeId = 130;
    CInstAreaToFloat(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAreaToFloat"; }
    CString GetName() override;
    CString GetHelp() override;

    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    Area m_last;

  private:
    void Refresh(uint32_t stamp);
};

// Inputs 0 and 1: areas; output 0: the smallest rectangle that holds both, or the one that is
// there when the other is missing (the producer's own record). A trigger goes on once per
// stamp, also when it arrives through both inputs.
class CInstAreaUnion : public CInst
{
  public:
    static constexpr int kTypeId = 133;
    CInstAreaUnion(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAreaUnion"; }
    CString GetName() override;
    CString GetHelp() override;

    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    Area m_area;
    int32_t m_lastStamp = -1;
};
