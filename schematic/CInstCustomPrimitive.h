// CInstCustomPrimitive: a primitive whose inside is a module read from one of the library's
// module resources (the dezipper is a glide and a time edit box inside such a module). It is a
// module in every pass, but it keeps its own grid position and lays its connectors out like a
// primitive's: input i at row 3 + 2i, column 0; output i at row 3 + 2i, column (symbol width -
// 2).
#pragma once

#include "schematic/CInstCustom.h"

class CInstCustomPrimitive : public CInstCustom
{
  public:
    // A resource that is missing or cannot be read leaves the module empty.
    CInstCustomPrimitive(int typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         int resourceId);
    const char* GetRuntimeClassName() const override { return "CInstCustomPrimitive"; }
    void UpdateInOuts() override;
};
