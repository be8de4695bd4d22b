// CInstPhidgets8_8_8LCD (type 567, any device id; CInstPhidgets.h): a Phidgets character LCD.
// Input 2 the text, laid out over the rows (at line breaks, else cut at the row's width), or
// with input 3 linked or not 0 only its first character at that position; 4 the cursor (0
// off, 1 on, 2 or more blinking), 5 the backlight, 6 the contrast (inverted: 0 is the
// library's 255), 7 the brightness, 8 the screen, 9 the screen size as rows x columns (such
// as 2x20, the size at first). Settings are taken only while open; on attach the screen and
// its size are set first, then every linked setting.
#pragma once

#include "components/devices/CInstPhidgets.h"

#include <array>

class CInstPhidgets8_8_8LCD final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 567;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgets8_8_8LCD() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgets8_8_8LCD"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int) override { return true; }
    void CreateHandle() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void BeforeReplay() override;

    // The library's screen-size number (7 is 2 rows of 20 columns) and its geometry.
    int GetScreenSize() const { return m_screenSize; }
    int GetColumns() const;
    int GetRows() const;
    // "rows x columns" of the size table: stores its number. An unknown size changes nothing.
    bool ParseScreenSize(const CString& text);
    // The rows the text is laid out on (position -1), as many as the screen has.
    std::array<CString, 4> Layout(CString text) const;

  private:
    void WriteText(const Phidget21Calls& calls, CString text, int position);

    int m_screenSize = 7;
};
