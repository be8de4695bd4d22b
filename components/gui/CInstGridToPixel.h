// The grid-unit converters: four components that turn grid units into pixels and back with
// the fixed factor of the default zoom (8 pixels per grid unit), whatever zoom a view uses,
// for floats and for areas. Each passes a trigger on to its output 0 once per stamp, with the
// same stamp. The area converters answer an area of their own, so an unlinked one still
// answers (0, 0, 0, 0). CInstGridConverter holds what the four share.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

class CInstGridConverter : public CInst
{
  public:
    CInstGridConverter(int typeId, CInstCustom* parent, int x, int y, float factor, unsigned nameId,
                       unsigned helpId);
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int32_t m_lastStamp = -2;
    AreaValue m_area; // the area converters' answer

  protected:
    // Input 0's float (the sum of its links, 0 unlinked) times the factor.
    float ScaledFloat(uint32_t stamp);
    // The own area: zero, or input 0's area with each field times the factor.
    AreaValue* ScaledArea(uint32_t stamp);

  private:
    float m_factor;
    unsigned m_nameId;
    unsigned m_helpId;
};

class CInstGridToPixel : public CInstGridConverter
{
  public:
    CInstGridToPixel(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstGridToPixel"; }
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
};

class CInstPixelToGrid : public CInstGridConverter
{
  public:
    CInstPixelToGrid(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstPixelToGrid"; }
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
};

class CInstGridToPixelArea : public CInstGridConverter
{
  public:
    CInstGridToPixelArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstGridToPixelArea"; }
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
};

class CInstPixelToGridArea : public CInstGridConverter
{
  public:
    CInstPixelToGridArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstPixelToGridArea"; }
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
};
