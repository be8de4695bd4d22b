// The grid-unit converters: four components that turn grid units into pixels and back with
// the fixed factor of the default zoom (8 pixels per grid unit), whatever zoom a view uses,
// for floats and for areas. Each passes a trigger on to its output 0 once per stamp, with the
// same stamp. The area converters answer an area of their own, so an unlinked one still
// answers (0, 0, 0, 0).
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

class CInstGridToPixel : public CInst
{
public:
    CInstGridToPixel(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int32_t m_lastStamp = -2;
};

class CInstPixelToGrid : public CInst
{
public:
    CInstPixelToGrid(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int32_t m_lastStamp = -2;
};

class CInstGridToPixelArea : public CInst
{
public:
    CInstGridToPixelArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    CString GetName() override;
    CString GetHelp() override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int32_t m_lastStamp = -2;
    AreaValue m_area;
};

class CInstPixelToGridArea : public CInst
{
public:
    CInstPixelToGridArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    CString GetName() override;
    CString GetHelp() override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int32_t m_lastStamp = -2;
    AreaValue m_area;
};

// Registers the four classes' factories (type ids 422 to 425).
void RegisterGridToPixelFactories();
