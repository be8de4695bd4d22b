// The counters:
//
// - CInstCounter (326): counts triggers at input 0 up from 0 (past the largest int32 it starts
//   again at 0), input 1 resets to 0; every trigger goes on over output 0 with a renewed stamp.
// - CInstCounterUpDown (257): a bounded counter. Input 0 steps by the mode (0 up, 1 down, 2 up
//   to the maximum and down to the minimum and up again), input 1 resets to the reset value,
//   inputs 2 to 5 are re-read when they trigger or lose their link: maximum (2147483646 when
//   unlinked), minimum, mode and reset value (the minimum when unlinked). Outputs 1 and 2 fire
//   when a step or reset reaches the maximum or the minimum, before output 0 shows the count.
//   Files older than version 102 hold only count and direction; the rest is read from the
//   inputs once loading ends.
//
// No stamp check: every trigger counts. Removing a link counts nothing.
#pragma once

#include "engine/CInst.h"

class CInstCounter : public CInst
{
  public:
    static constexpr int kTypeId = 326;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstCounter"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggersOnInput(int) override { return false; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    int32_t m_count = 0;
};

class CInstCounterUpDown : public CInst
{
  public:
    static constexpr int kTypeId = 257;
    // The maximum of an unlinked maximum input.
    static constexpr int32_t kUnlinkedMaximum = 2147483646;

    CInstCounterUpDown(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstCounterUpDown"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggersOnInput(int) override { return false; }
    void ReLinkStreamInputs() override;
    void InputUnlinked(int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    bool m_pullAfterLoad = false;
    int32_t m_count = 0;
    int32_t m_minimum = 0;
    int32_t m_maximum = 0;
    int32_t m_mode = 0;
    bool m_upwards = true;
    int32_t m_resetValue = 0;

  private:
    int32_t PullInput(int index, int32_t unlinked);
    bool IsLinked(int index) const;
    // Raised to at least the minimum, then lowered to at most the maximum.
    int32_t ClampToBounds(int32_t v) const;
    void ReadResetValue();
    void Fire(int outIndex, uint32_t stamp);
};
