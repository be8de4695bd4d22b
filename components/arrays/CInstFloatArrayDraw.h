// Drawing a curve into a float array of fixed length: while the pen is down, each step sets
// the elements from the previous pen position up to the new one on a straight line.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

class CInstFloatArrayDraw final : public CInst
{
  public:
    static constexpr int kTypeId = 613;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayDraw"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    std::vector<float> m_drawing;
    int32_t m_lastIndex = 0;
    float m_lastValue = 0.0f;
    bool m_penWasDown = false;
    bool m_stroke = false;

  private:
    int32_t PenIndex(uint32_t stamp);
    void Step(uint32_t stamp);
};
