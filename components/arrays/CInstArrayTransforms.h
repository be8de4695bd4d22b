// Float array transforms, each owning its result: normalise (largest magnitude to 1),
// decibels (20 log10 in single precision), section (a run of elements) and shift (rotation).
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

class CInstFloatArrayResult : public CInst
{
  public:
    using CInst::CInst;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;

    std::vector<float> m_result;
};

class CInstFloatArrayNorm final : public CInstFloatArrayResult
{
  public:
    static constexpr int kTypeId = 195;
    CInstFloatArrayNorm(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayNorm"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;

    int32_t m_lastStamp = -1;
    bool m_recompute = false;

  private:
    void Compute(uint32_t stamp);
};

class CInstFloatArrayDecibel final : public CInstFloatArrayResult
{
  public:
    static constexpr int kTypeId = 229;
    using CInstFloatArrayResult::CInstFloatArrayResult;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayDecibel"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

class CInstFloatArraySection final : public CInstFloatArrayResult
{
  public:
    static constexpr int kTypeId = 168;
    CInstFloatArraySection(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArraySection"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;

    int32_t m_length = 1;
    int32_t m_start = 0;

  private:
    void Recompute(uint32_t stamp);
};

class CInstFloatArrayShift final : public CInstFloatArrayResult
{
  public:
    static constexpr int kTypeId = 454;
    using CInstFloatArrayResult::CInstFloatArrayResult;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayShift"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;

    int32_t m_lastStamp = -2; // -2: nothing computed yet

  private:
    void Compute(uint32_t stamp);
};

// The transforms on their own, for the components and for measuring them.
namespace arrays
{
// Into out (resized): every element times 1/peak, the peak being the larger magnitude of the
// first largest and the first smallest element; all zeros when the peak is 0.
void Normalise(const std::vector<float>& in, std::vector<float>& out);
// out[i] = ln(in[i]) * 20 * (1 / ln 10), in single precision; out may be in.
void Decibels(const std::vector<float>& in, std::vector<float>& out);
// out[(i + e) mod n] = in[i] with e = shift mod n taken non-negative (any int, INT_MIN too).
void Rotate(const std::vector<float>& in, int32_t shift, std::vector<float>& out);
} // namespace arrays
