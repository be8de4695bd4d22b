// The response of a biquad section at N frequencies, as a float array for display: the
// squared magnitude (linear or in decibels) and the phase advanced by a quarter turn.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

namespace arrays
{
struct BiquadSpec
{
    double b0, b1, b2, a0, a1, a2;
    double fmin, fmax;
    int32_t points;
    double sampleRate;
    bool logScale;
};
// Appends N elements to out: |H|^2 (10 log10 of it with decibels) or atan2(Re, -Im).
void BiquadMagnitude(const BiquadSpec& spec, bool decibels, std::vector<float>& out);
void BiquadPhase(const BiquadSpec& spec, std::vector<float>& out);
} // namespace arrays

class CInstBiquadResponseBase : public CInst
{
  public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    bool TriggersOnInput(int) override { return false; }

    std::vector<float> m_response;
    uint32_t m_computeStamp = 0;
    uint32_t m_pullStamp = 0;
    bool m_computed = false;
    bool m_pulled = false;

  protected:
    arrays::BiquadSpec PullSpec(uint32_t stamp, int logInput);
    virtual void Compute(uint32_t stamp) = 0;
};

class CInstBiquadFreq final : public CInstBiquadResponseBase
{
  public:
    static constexpr int kTypeId = 356;
    using CInstBiquadResponseBase::CInstBiquadResponseBase;
    const char* GetRuntimeClassName() const override { return "CInstBiquadFreq"; }
    CString GetName() override;
    CString GetHelp() override;

  protected:
    void Compute(uint32_t stamp) override;
};

class CInstBiquadPhase final : public CInstBiquadResponseBase
{
  public:
    static constexpr int kTypeId = 357;
    using CInstBiquadResponseBase::CInstBiquadResponseBase;
    const char* GetRuntimeClassName() const override { return "CInstBiquadPhase"; }
    CString GetName() override;
    CString GetHelp() override;

  protected:
    void Compute(uint32_t stamp) override;
};
