// Complex sequences as two float arrays (real values, imaginary values): the forward and inverse
// Fourier transform over the largest power-of-two prefix, and the conversions to and from
// magnitude and phase. All four keep two results and save both.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

class CInstFourierPairBase : public CInst
{
  public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    std::vector<float> m_first;
    std::vector<float> m_second;

  protected:
    // Both inputs copied and padded with zeros to the longer length; the subclass computes
    // its results from them and fires.
    virtual void Transform(uint32_t stamp, std::vector<float>& a, std::vector<float>& b) = 0;
};

class CInstFloatArrayFftBase : public CInstFourierPairBase
{
  public:
    using CInstFourierPairBase::CInstFourierPairBase;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;

  protected:
    void Transform(uint32_t stamp, std::vector<float>& re, std::vector<float>& im) override;
    virtual int16_t Direction() const = 0;
};

class CInstFloatArrayFFT final : public CInstFloatArrayFftBase
{
  public:
    static constexpr int kTypeId = 1195;
    using CInstFloatArrayFftBase::CInstFloatArrayFftBase;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayFFT"; }
    CString GetName() override;
    CString GetHelp() override;

  protected:
    int16_t Direction() const override { return 1; }
};

class CInstFloatArrayIFFT final : public CInstFloatArrayFftBase
{
  public:
    static constexpr int kTypeId = 1196;
    using CInstFloatArrayFftBase::CInstFloatArrayFftBase;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayIFFT"; }
    CString GetName() override;
    CString GetHelp() override;

  protected:
    int16_t Direction() const override { return -1; }
};

class CInstMagPhaseBase : public CInstFourierPairBase
{
  public:
    using CInstFourierPairBase::CInstFourierPairBase;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
};

class CInstFloatArrayToMagPhase final : public CInstMagPhaseBase
{
  public:
    static constexpr int kTypeId = 1197;
    using CInstMagPhaseBase::CInstMagPhaseBase;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayToMagPhase"; }
    CString GetName() override;
    CString GetHelp() override;

  protected:
    void Transform(uint32_t stamp, std::vector<float>& re, std::vector<float>& im) override;
};

class CInstFloatArrayFromMagPhase final : public CInstMagPhaseBase
{
  public:
    static constexpr int kTypeId = 1198;
    using CInstMagPhaseBase::CInstMagPhaseBase;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayFromMagPhase"; }
    CString GetName() override;
    CString GetHelp() override;

  protected:
    void Transform(uint32_t stamp, std::vector<float>& magnitude,
                   std::vector<float>& phase) override;
};
