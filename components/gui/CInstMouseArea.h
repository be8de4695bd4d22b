// CInstMouseArea: a rectangle of a front panel for the mouse components linked to its Mouse
// output (output 0). Of the events that come down the view chain it lets through those whose
// point lies in its area (left and top edges in, right and bottom edges out) and every release,
// move and captured move, so that a running drag keeps its moves when the pointer leaves the
// area. The editor's position query is answered with the tip text (input 2) for any point of
// the area including all four edges, unless a component on the Mouse output answers first.
// Draw passes and the other chain operations go on unchanged (CInstViewBase). Saves nothing.
#pragma once

#include "components/gui/CInstViewBase.h"
#include "gui/GuiValues.h"

class CInstMouseArea : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 65;
    CInstMouseArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMouseArea"; }
    CString GetName() override;
    CString GetHelp() override;

    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;

    // The answer of the position query: no cursor type until it first answers.
    MousePositionInfo m_info{-1, CString()};
};
