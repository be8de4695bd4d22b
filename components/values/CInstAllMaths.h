// The generic maths components: two-operand operators on the common base CInstAllMaths, and
// the one-operand absolute value and array sum.
//
// CInstAllMaths passes each trigger on once per stamp and computes when its output is pulled,
// by the output's type: plain values through the operator forms CombineFloats / CombineInts /
// CombineStrings (a from input 0, b from input 1), arrays element by element into the
// component's own array result, once per stamp, under the engine lock. Where one array
// operand is shorter its missing elements come in as 0 (or empty) with their flag false; a
// plain operand stands at every position. The result is as long as the longer array operand.
//
// Each operator class supplies its forms once, as static functions of a final class, and
// CInstAllMathsOf turns them into the virtual forms and into element loops that call them
// directly (no virtual call per element). They inline into the loops because the library's
// symbols are hidden (see CMakeLists.txt).
#pragma once

#include "components/values/CInstAllBase.h"

#include <cstddef>

class CInstAllMaths : public CInstAllBase
{
  public:
    CInstAllMaths(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstAllMaths() override;
    const char* GetRuntimeClassName() const override { return "CInstAllMaths"; }

    // ---- operator forms ----
    virtual CString ApplyToString(int n, const CString& s, bool hasN, bool hasS);
    virtual CString CombineStrings(const CString& a, const CString& b, bool hasA, bool hasB);
    virtual int32_t CombineInts(int32_t a, int32_t b, bool hasA, bool hasB);
    virtual float CombineFloats(float a, float b, bool hasA, bool hasB) = 0;

    // One operand of an element-wise combination: an array (data, size) or a plain value.
    template <class T> struct Operand
    {
        const T* data = nullptr;
        size_t size = 0;
        T plain{};
        bool isArray = false;
    };
    // The element loops; the defaults call the virtual forms per element.
    virtual void CombineFloatElements(const Operand<float>& a, const Operand<float>& b, float* out,
                                      size_t n);
    virtual void CombineIntElements(const Operand<int32_t>& a, const Operand<int32_t>& b,
                                    int32_t* out, size_t n);

    // ---- CInst ----
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;

    void CombineFloatArrays(uint32_t stamp);
    void CombineIntArrays(uint32_t stamp);
    void CombineStringArrays(uint32_t stamp);
    void CombineIntWithStrings(uint32_t stamp, int intSide);

    // Reads the connector-type data unless an older id's record has none (m_bHasTypePayload).
    void LoadBinData(CArchive& ar, int16_t version) override;
    bool CanChangeInputType(int) override { return true; }

    int32_t m_arrayStamp = -1;
    int32_t m_triggerStamp = -1;
    bool m_bHasTypePayload = true;

  private:
    GenericValue& ArrayResult(int kind);
    Operand<float> FloatOperand(uint32_t stamp, int inIndex);
    Operand<int32_t> IntOperand(uint32_t stamp, int inIndex);
    // Scratch for operands that must be copied (converted ints, or our own result).
    std::vector<float> m_scratchFloats[2];
    std::vector<int32_t> m_scratchInts[2];
};

// Element loop over [0, n) with op(a, b, hasA, hasB); the stretch where both operands are
// present runs without per-element tests.
template <class T, class Op>
void CombineElements(const CInstAllMaths::Operand<T>& a, const CInstAllMaths::Operand<T>& b, T* out,
                     size_t n, Op op)
{
    const size_t endA = a.isArray ? (a.size < n ? a.size : n) : n;
    const size_t endB = b.isArray ? (b.size < n ? b.size : n) : n;
    const size_t both = endA < endB ? endA : endB;
    if (a.isArray && b.isArray)
        for (size_t k = 0; k < both; ++k)
            out[k] = op(a.data[k], b.data[k], true, true);
    else if (a.isArray)
        for (size_t k = 0; k < both; ++k)
            out[k] = op(a.data[k], b.plain, true, true);
    else if (b.isArray)
        for (size_t k = 0; k < both; ++k)
            out[k] = op(a.plain, b.data[k], true, true);
    for (size_t k = both; k < n; ++k)
    {
        const bool hasA = !a.isArray || k < a.size;
        const bool hasB = !b.isArray || k < b.size;
        const T av = a.isArray ? (hasA ? a.data[k] : T{}) : a.plain;
        const T bv = b.isArray ? (hasB ? b.data[k] : T{}) : b.plain;
        out[k] = op(av, bv, hasA, hasB);
    }
}

// The operator class Derived defines static Float(a, b, hasA, hasB) and, when it has integer
// rows, static Int(a, b, hasA, hasB) (kHasInt true).
template <class Derived> class CInstAllMathsOf : public CInstAllMaths
{
  public:
    using CInstAllMaths::CInstAllMaths;

    float CombineFloats(float a, float b, bool hasA, bool hasB) override
    {
        return Derived::Float(a, b, hasA, hasB);
    }
    int32_t CombineInts(int32_t a, int32_t b, bool hasA, bool hasB) override
    {
        if constexpr (Derived::kHasInt)
            return Derived::Int(a, b, hasA, hasB);
        else
            return CInstAllMaths::CombineInts(a, b, hasA, hasB);
    }
    void CombineFloatElements(const Operand<float>& a, const Operand<float>& b, float* out,
                              size_t n) override
    {
        CombineElements(a, b, out, n,
                        [](float x, float y, bool hx, bool hy)
                        { return Derived::Float(x, y, hx, hy); });
    }
    void CombineIntElements(const Operand<int32_t>& a, const Operand<int32_t>& b, int32_t* out,
                            size_t n) override
    {
        if constexpr (Derived::kHasInt)
            CombineElements(a, b, out, n,
                            [](int32_t x, int32_t y, bool hx, bool hy)
                            { return Derived::Int(x, y, hx, hy); });
        else
            CInstAllMaths::CombineIntElements(a, b, out, n);
    }
};

#define KESTRUNE_ALL_MATHS_CLASS(Class, Id, HasInt)                                                \
    class Class final : public CInstAllMathsOf<Class>                                              \
    {                                                                                              \
      public:                                                                                      \
        static constexpr int kTypeId = Id;                                                         \
        static constexpr bool kHasInt = HasInt;                                                    \
        Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);                  \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
        CString GetName() override;                                                                \
        CString GetHelp() override;                                                                \
        const AllowedTypesTable& GetAllowedTypes() override;                                       \
        static float Float(float a, float b, bool hasA, bool hasB);                                \
        static int32_t Int(int32_t a, int32_t b, bool hasA, bool hasB);                            \
        CString CombineStrings(const CString& a, const CString& b, bool hasA, bool hasB) override; \
    };
KESTRUNE_ALL_MATHS_CLASS(CInstAllAdd, 1042, true)
KESTRUNE_ALL_MATHS_CLASS(CInstAllSubtract, 1043, true)
KESTRUNE_ALL_MATHS_CLASS(CInstAllMultiply, 1044, true)
KESTRUNE_ALL_MATHS_CLASS(CInstAllDivide, 1045, true)
KESTRUNE_ALL_MATHS_CLASS(CInstAllMax, 1046, true)
KESTRUNE_ALL_MATHS_CLASS(CInstAllMin, 1047, true)
KESTRUNE_ALL_MATHS_CLASS(CInstAllModulo, 1170, true)
KESTRUNE_ALL_MATHS_CLASS(CInstAllAtan2, 1194, false)
KESTRUNE_ALL_MATHS_CLASS(CInstAllHypot, 1199, false)
#undef KESTRUNE_ALL_MATHS_CLASS

// Element-wise absolute value (type 1166): Float, Int, FloatArray or IntArray.
class CInstAllAbs : public CInstAllBase
{
  public:
    static constexpr int kTypeId = 1166;
    CInstAllAbs(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstAllAbs() override;
    const char* GetRuntimeClassName() const override { return "CInstAllAbs"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    bool CanChangeInputType(int) override { return true; }
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    const AllowedTypesTable& GetAllowedTypes() override;

    int32_t m_arrayStamp = -1;
    int32_t m_triggerStamp = -1;
    bool m_bHasTypePayload = true;

  private:
    template <class T>
    std::vector<T>* AbsArray(uint32_t stamp, int kind, std::vector<T> GenericValue::*member,
                             std::vector<T>* (CInstInput::*pull)(uint32_t), T (*abs)(T));
};

// Sum of the elements of a FloatArray or IntArray (type 1168), added in order in float.
class CInstAllSum : public CInstAllBase
{
  public:
    static constexpr int kTypeId = 1168;
    CInstAllSum(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllSum"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    bool CanChangeInputType(int) override { return true; }
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    const AllowedTypesTable& GetAllowedTypes() override;

    int32_t m_sumStamp = -1;
    int32_t m_triggerStamp = -1;
    float m_sum = 0.0f;
    bool m_bHasTypePayload = true;

  private:
    float Sum(uint32_t stamp, bool ints);
};
