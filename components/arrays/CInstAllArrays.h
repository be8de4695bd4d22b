// The generic array components: append (two arrays of one kind joined), length (of a string
// or any array) and sort (ascending). Their connectors take the kind of what is linked to
// them, as every generic component's do; older single-kind type ids fix input 0.
#pragma once

#include "components/values/CInstAllBase.h"

#include <cstdint>
#include <vector>

// The held array of the append and the sort: one of three element kinds, or none.
struct HeldArray
{
    int kind = kArrayNone;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<CString> strings;

    // Frees the storage of the other kinds and takes `k`.
    void SetKind(int k);
    template <class T> std::vector<T>* As(int k);
};

class CInstAllArrayAppend final : public CInstAllBase
{
  public:
    static constexpr int kTypeId = 1171;
    CInstAllArrayAppend(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllArrayAppend"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    bool CanChangeInputType(int) override { return true; }
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    const AllowedTypesTable& GetAllowedTypes() override;

    HeldArray m_array;
    int32_t m_triggerStamp = -1;
    int32_t m_pullStamp = -1;

  private:
    void Recompute(uint32_t stamp);
    template <class T> std::vector<T>* Answer(uint32_t stamp, int outIndex, int kind);
};

class CInstAllLength final : public CInstAllBase
{
  public:
    static constexpr int kTypeId = 1172;
    CInstAllLength(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllLength"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    bool CanChangeInputType(int) override { return true; }
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    const AllowedTypesTable& GetAllowedTypes() override;
};

class CInstAllSort final : public CInstAllBase
{
  public:
    static constexpr int kTypeId = 1169;
    CInstAllSort(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllSort"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    bool CanChangeInputType(int) override { return true; }
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    const AllowedTypesTable& GetAllowedTypes() override;

    HeldArray m_array;
    int32_t m_pullStamp = -1;
    int32_t m_triggerStamp = -1;
    bool m_readsPayload = true;

  private:
    template <class T> std::vector<T>* Answer(uint32_t stamp, int outIndex, int kind);
};

namespace arrays
{
// Ascending; NaN elements go last. Strings compare byte by byte as unsigned (upper case
// before lower case).
void SortFloats(std::vector<float>& values);
void SortInts(std::vector<int32_t>& values);
void SortStrings(std::vector<CString>& values);
} // namespace arrays
