// System information components:
//
// - CInstSystemTime (484): outputs 0 to 7 answer the local time of the last trigger (a new
//   stamp only): day of week (0 Sunday), day, month, year, hour, minute, second, millisecond.
//   Its payload is the eight values in that order (int16 each), so a loaded component answers
//   the saved moment until triggered. The clock is a seam: the real one is the system clock
//   in the process's time zone (localtime_r, never the shared localtime buffer).
// - CInstSystemFonts (443): the installed font families as fontconfig lists them: output 0 the
//   list, output 1 each name followed by CR LF, output 2 the count; a trigger refreshes them.
// - CInstSync (126): a placeholder with one String input that is never read.
#pragma once

#include "engine/CInst.h"

#include <array>
#include <vector>

class CInstSystemTime : public CInst
{
  public:
    static constexpr int kTypeId = 484;
    // Seconds and nanoseconds since the epoch.
    using ClockSource = void (*)(int64_t& seconds, int32_t& nanoseconds);
    static void SetClockSource(ClockSource source);

    CInstSystemTime(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstSystemTime"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    // Day of week, day, month, year, hour, minute, second, milliseconds.
    std::array<uint16_t, 8> m_time{};

  private:
    void ReadClock();
};

class CInstSystemFonts : public CInst
{
  public:
    static constexpr int kTypeId = 443;
    CInstSystemFonts(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstSystemFonts"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;

    void RefreshFontList();
    std::vector<CString> m_fonts;
};

class CInstSync : public CInst
{
  public:
    static constexpr int kTypeId = 126;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSync"; }
    CString GetName() override;
    CString GetHelp() override;
};
