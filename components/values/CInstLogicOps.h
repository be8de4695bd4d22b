// Boolean and integer operators.
//
// The pure operators pass each trigger on once per stamp and compute at every pull from
// pulls of their inputs with the caller's stamp: And, Or (B is pulled only when A does not
// decide), Xor and Not on booleans; bitwise And, Or, Xor, Not, the two's-complement negation
// (Inv) and the shifts (by the low five bits of B, the right shift keeping the sign) on
// 32-bit integers. The edge detectors fire when their Boolean input turns true (or false);
// the transition detector fires when its value moves from `from` to `to`; the counted loop
// fires its index and step outputs `count` times (at most 1000 unless unlimited), then done.
#pragma once

#include "engine/CInst.h"

// A pure operator: output 0 triggered once per stamp.
class CInstPureOperator : public CInst
{
  public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstPureOperator"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int32_t m_lastStamp = -1;
};

#define KESTRUNE_PURE_OPERATOR(Class, Id, Pull, Ret)                                               \
    class Class final : public CInstPureOperator                                                   \
    {                                                                                              \
      public:                                                                                      \
        static constexpr int kTypeId = Id;                                                         \
        using CInstPureOperator::CInstPureOperator;                                                \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
        CString GetName() override;                                                                \
        CString GetHelp() override;                                                                \
        Ret Pull(uint32_t stamp, int outIndex) override;                                           \
    };
KESTRUNE_PURE_OPERATOR(CInstBooleanAnd, 439, R2L_GetBoolean, bool)
KESTRUNE_PURE_OPERATOR(CInstBooleanOr, 440, R2L_GetBoolean, bool)
KESTRUNE_PURE_OPERATOR(CInstBooleanXOr, 1020, R2L_GetBoolean, bool)
KESTRUNE_PURE_OPERATOR(CInstBoolNot, 256, R2L_GetBoolean, bool)
KESTRUNE_PURE_OPERATOR(CInstIntAnd, 507, R2L_GetInt, int)
KESTRUNE_PURE_OPERATOR(CInstIntOr, 1022, R2L_GetInt, int)
KESTRUNE_PURE_OPERATOR(CInstIntXOr, 1021, R2L_GetInt, int)
KESTRUNE_PURE_OPERATOR(CInstIntNot, 1023, R2L_GetInt, int)
KESTRUNE_PURE_OPERATOR(CInstIntInv, 303, R2L_GetInt, int)
KESTRUNE_PURE_OPERATOR(CInstIntShiftLeft, 508, R2L_GetInt, int)
KESTRUNE_PURE_OPERATOR(CInstIntShiftRight, 509, R2L_GetInt, int)
#undef KESTRUNE_PURE_OPERATOR

// Fires output 0 when input 0 turns from `From` to its opposite (the previous value is saved).
class CInstBoolEdge : public CInst
{
  public:
    CInstBoolEdge(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y, bool from);
    const char* GetRuntimeClassName() const override { return "CInstBoolEdge"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    bool m_previous = false;

  private:
    bool m_from;
};

class CInstBoolToTrue final : public CInstBoolEdge
{
  public:
    static constexpr int kTypeId = 197;
    CInstBoolToTrue(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstBoolEdge(typeId, engine, parent, x, y, false)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstBoolToTrue"; }
    CString GetName() override;
    CString GetHelp() override;
};

class CInstBoolToFalse final : public CInstBoolEdge
{
  public:
    static constexpr int kTypeId = 198;
    CInstBoolToFalse(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstBoolEdge(typeId, engine, parent, x, y, true)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstBoolToFalse"; }
    CString GetName() override;
    CString GetHelp() override;
};

class CInstIntTransition final : public CInst
{
  public:
    static constexpr int kTypeId = 266;
    CInstIntTransition(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstIntTransition"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;

    int32_t m_previous = -1;
};

class CInstIntLoop final : public CInst
{
  public:
    static constexpr int kTypeId = 272;
    // A limited loop stops after this many steps.
    static constexpr int32_t kLimitedSteps = 1000;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstIntLoop"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    int32_t m_index = 0;
    bool m_running = false;
    bool m_unlimited = false;
};
