// The generic comparison and the change detector.
//
// CInstAllCompare (types 1048 =, 1049 <, 1050 <=, 1051 >, 1052 >=; the operator is the type
// id): compares inputs A and B of one type (numbers, strings, booleans or whole arrays) and
// answers the result as a Boolean at every pull; triggers from either input pass once per
// stamp. Older ids become the operator's component with input A fixed to their type.
//
// CInstAllChanged (type 1058): passes a trigger on, with a renewed stamp, only when the value
// at its input differs from the one it saw last; its output answers that value.
#pragma once

#include "components/values/CInstAllBase.h"

class CInstAllCompare : public CInstAllBase
{
  public:
    static constexpr int kTypeId = 1048;
    CInstAllCompare(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllCompare"; }

    // The operator type id of an older id; any other id unchanged.
    static int OperatorTypeId(int typeId);

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    bool CanChangeInputType(int) override { return true; }
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    const AllowedTypesTable& GetAllowedTypes() override;

    bool CompareStrings(const CString& a, const CString& b) const;
    bool CompareIntArrays(const std::vector<int32_t>* a, const std::vector<int32_t>* b) const;
    bool CompareFloatArrays(const std::vector<float>* a, const std::vector<float>* b) const;
    bool CompareStringArrays(const std::vector<CString>* a, const std::vector<CString>* b) const;

    int32_t m_triggerStamp = -1;

  private:
    template <class T> bool Holds(T a, T b) const;
};

class CInstAllChanged : public CInstAllHeld
{
  public:
    static constexpr int kTypeId = 1058;
    CInstAllChanged(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllChanged"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    bool CanChangeInputType(int) override { return true; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    const AllowedTypesTable& GetAllowedTypes() override;
    void OnConnectorTypesChanged(uint32_t stamp) override;
};
