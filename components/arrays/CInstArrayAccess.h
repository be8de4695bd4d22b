// Single values out of arrays: the element at an index (float and integer get-at), the first
// largest and first smallest element of a float array, and the indexed float store, which
// keeps floats of a chosen size behind one Float output.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

template <class T> class CInstGetAtOf : public CInst
{
  public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    // After loading a stream that held no value: the element once, nothing fired.
    void ReLinkStreamInputs() override;

    T m_value{};
    bool m_recompute = false;

  private:
    void Fetch();
};

class CInstFloatGetAt final : public CInstGetAtOf<float>
{
  public:
    static constexpr int kTypeId = 348;
    using CInstGetAtOf::CInstGetAtOf;
    const char* GetRuntimeClassName() const override { return "CInstFloatGetAt"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
};

class CInstIntGetAt final : public CInstGetAtOf<int32_t>
{
  public:
    static constexpr int kTypeId = 337;
    using CInstGetAtOf::CInstGetAtOf;
    const char* GetRuntimeClassName() const override { return "CInstIntGetAt"; }
    CString GetName() override;
    CString GetHelp() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
};

// The first extreme: a later element replaces the candidate only when strictly beyond it.
class CInstFloatArrayExtreme : public CInst
{
  public:
    CInstFloatArrayExtreme(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                           bool maximum)
        : CInst(typeId, engine, parent, x, y), m_maximum(maximum)
    {
    }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    int32_t m_index = 0;
    float m_value = 0.0f;

  private:
    bool m_maximum;
};

class CInstFloatArrayMax final : public CInstFloatArrayExtreme
{
  public:
    static constexpr int kTypeId = 232;
    CInstFloatArrayMax(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstFloatArrayExtreme(typeId, engine, parent, x, y, true)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayMax"; }
    CString GetName() override;
    CString GetHelp() override;
};

class CInstFloatArrayMin final : public CInstFloatArrayExtreme
{
  public:
    static constexpr int kTypeId = 550;
    CInstFloatArrayMin(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstFloatArrayExtreme(typeId, engine, parent, x, y, false)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayMin"; }
    CString GetName() override;
    CString GetHelp() override;
};

// The store: size, index and value inputs; the value at the index on output 0. Elements it
// grows are zero.
class CInstFloatArray final : public CInst
{
  public:
    static constexpr int kTypeId = 87;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFloatArray"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    bool TriggersOnInput(int) override { return false; }
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    std::vector<float> m_store;
    int32_t m_index = 0;
    float m_value = 0.0f;
    int32_t m_lastStamp = -1;
};
