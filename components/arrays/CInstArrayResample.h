// Resampling a float array to a chosen size (nearest, linear or Catmull-Rom, the source a
// closed series or one period), and the history of the last N values of a float input.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

namespace arrays
{
// The resampled array of `size` elements (mode 0 nearest, 1 linear, 2 cubic); the position
// is summed in single precision step by step. size must be at least 1.
void Resample(const std::vector<float>& source, int32_t size, int32_t mode, bool wrap,
              std::vector<float>& out);
} // namespace arrays

class CInstFloatArrayResample final : public CInst
{
  public:
    static constexpr int kTypeId = 529;
    CInstFloatArrayResample(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayResample"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    void ReLinkStreamInputs() override;

    int32_t m_size = 1;
    int32_t m_mode = 0;
    bool m_wrap = false;
    std::vector<float> m_result;

  private:
    void Recompute(uint32_t stamp);
    int32_t PullSize(uint32_t stamp);
    int32_t PullMode(uint32_t stamp);
};

class CInstFloatArrayHistory final : public CInst
{
  public:
    static constexpr int kTypeId = 449;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayHistory"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    std::vector<float> m_history;  // newest first
    std::vector<float> m_reversed; // oldest first

  private:
    void Reverse();
};
