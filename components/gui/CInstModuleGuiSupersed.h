// CInstModuleGuiSupersed: the module GUI of two older component types that schematics may
// still hold, type 16 (a front panel) and type 400 (a properties panel, 20 by 8 by default).
// It is the module GUI with two Float inputs that move the panel's origin (input 1 x, input 2
// y: mouse points arrive less the origin, drawing is moved by it) and two Float outputs with
// the panel's width (output 1) and height (output 2), fired after the load whenever the
// panel's size is set or recomputed. Its record is the module GUI's.
//
// Inputs of type 16: 0 View, 1 origin x, 2 origin y, 3 Boolean "no frame", 4 Boolean mouse
// moves; of type 400: 0 View, 1 origin x, 2 origin y, 3 Boolean mouse moves (always framed).
#pragma once

#include "schematic/CInstModuleGui.h"

class CInstModuleGuiSupersed : public CInstModuleGui
{
  public:
    static constexpr int kFrontPanelTypeId = 16;
    static constexpr int kPropertiesTypeId = 400;

    CInstModuleGuiSupersed(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstModuleGuiSupersed"; }

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    bool IsPropertiesPanel() override;
    bool PassesMouseMoves() override;
    bool ShowsBackground() override;
    void SetBodyRect(Gdiplus::RectF rect, bool notify) override;
    void Refresh() override;

  private:
    // Fires the size outputs, each with a new stamp, once the engine has finished loading.
    void AnnounceSize();
};
