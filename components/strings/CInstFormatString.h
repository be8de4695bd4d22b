// One number formatted with a printf-style text. The format is checked by our own parser
// before it reaches the C library (FormatNumber): it may hold "%%" and at most one
// conversion made of flags ("-+ 0#"), width and precision digits (up to kMaxFormatWidth
// each) and one of "diuoxXc" (given the number as an int) or "eEfFgGaA" (given it as a
// double). No '*', no '$', no length modifier and no other conversion: any of those, or a
// second conversion, gives an empty text. Formatting runs in the C locale whatever the
// process locale is, so a decimal point stays '.'.
#pragma once

#include "components/strings/StringComponent.h"

#include <mutex>

class CInstFormatString : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstFormatString, CInst)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

  private:
    CString Answer(uint32_t stamp);
    std::recursive_mutex m_mutex;
    CString m_result;
};

namespace kestrune
{
inline constexpr int kMaxFormatWidth = 4096;

// The number as the format's conversion takes it: a Float source's value as a double, any
// other as its value truncated toward zero (out of the int range, or NaN, it reads as
// INT_MIN, as the processor's conversion gives). An integer conversion of a Float source
// takes the truncated value; a floating conversion of another source takes that int as a
// double.
CString FormatNumber(const CString& format, float value, bool fromFloat);
} // namespace kestrune
