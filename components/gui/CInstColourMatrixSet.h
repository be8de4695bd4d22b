// Overrides one element of the colour matrix that passes through it, in the producer's
// matrix itself, which the producer renews at its next pull.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

class CInstColourMatrixSet : public CInst
{
  public:
    CInstColourMatrixSet(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstColourMatrixSet"; }
    CString GetName() override;
    CString GetHelp() override;
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp, int outIndex) override;
};
