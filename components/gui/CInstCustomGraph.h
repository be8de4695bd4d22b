// CInstCustomGraph: a list of floats that a schematic sets value by value (input 0 the size,
// input 1 the index, input 2 the value, input 3 the trigger that stores it), kept in the
// schematic and offered on output 0 as a float array. Every change, and the end of a load,
// fires output 0 with a fresh stamp; storing the value a slot already holds fires nothing.
//
// Payload: int32 count, then count float32 values. The size is bounded by kMaxValues, from
// an input as from a stream: a larger size is refused and a stream whose count is negative,
// above the bound or beyond the bytes left is refused with the archive exception before
// anything is allocated.
#pragma once

#include "components/arrays/ArrayValues.h"
#include "engine/CInst.h"

#include <vector>

class CInstCustomGraph : public CInst
{
  public:
    static constexpr int kTypeId = 182;
    // The most values the list holds: the cap of every array size that comes from an input.
    static constexpr int32_t kMaxValues = arrays::kMaxElements;

    CInstCustomGraph(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstCustomGraph"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;

    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    std::vector<float> m_values;

  private:
    void Announce();
};
