// The float and integer array builders: an array edited element by element (set, insert,
// delete at an index, clear, copy a whole linked array), handed out as the member itself.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

template <class T> class CInstArrayBuilderOf : public CInst
{
  public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void SaveBinData(CArchive& ar) override;

    std::vector<T> m_array;

  protected:
    void LoadFrom(CArchive& ar, int16_t version, int16_t firstVersion);

  private:
    // Index pulled, array grown to hold it (zeros); false for an index it refuses.
    bool Reach(int32_t index);
    void FireEdit(uint32_t stamp, size_t oldLength);
};

class CInstFloatArray2 final : public CInstArrayBuilderOf<float>
{
  public:
    static constexpr int kTypeId = 350;
    using CInstArrayBuilderOf::CInstArrayBuilderOf;
    const char* GetRuntimeClassName() const override { return "CInstFloatArray2"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
};

class CInstIntArray final : public CInstArrayBuilderOf<int32_t>
{
  public:
    static constexpr int kTypeId = 336;
    using CInstArrayBuilderOf::CInstArrayBuilderOf;
    const char* GetRuntimeClassName() const override { return "CInstIntArray"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    bool TriggersOnInput(int inIndex) override { return inIndex == 4; }
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
};
