// CInstBitmapCreate (282): a new transparent bitmap of the width and height of inputs 0 and 1,
// drawn into by the chain below its View output at the zoom of input 2 (create, input 3), or
// drawn over again (redraw, input 4). Below its View output the bitmap is a view of
// width / zoom x height / zoom grid units. Saves nothing.
#pragma once

#include "components/gui/BitmapSurface.h"
#include "gui/GuiValues.h"

class CInstBitmapCreate : public CInstBitmapHolder
{
  public:
    using CInstBitmapHolder::CInstBitmapHolder;
    const char* GetRuntimeClassName() const override { return "CInstBitmapCreate"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;

  private:
    Area m_viewArea;
};
