// The pitch-to-frequency templates (see CInstStreamPitchToFreq.h).
#include "components/stream/primitives/CInstStreamPitchToFreq.h"

#include "platform/text/StringUtils.h"

#include <cmath>

namespace
{
// x = (pitch - 57) * ln2/12, then 1 + x + x^2/2! + ... + x^12/12!, summed in ascending powers
// (each power the previous one times x), times the base-note factor of the lane.
constexpr const char kPitchFloatCode[] =
    "movaps xmm0,in0;subps xmm0,basenote;mulps xmm0,ln2over12;"
    "movaps xmm1,one;addps xmm1,xmm0;"
    "movaps xmm2,xmm0;mulps xmm2,xmm0;movaps xmm3,xmm2;mulps xmm3,overf02;addps xmm1,xmm3;";
constexpr const char kPitchFloatTerm[] =
    "mulps xmm2,xmm0;movaps xmm3,xmm2;mulps xmm3,overf%02d;addps xmm1,xmm3;";
constexpr const char kPitchFloatTail[] =
    "mov rax,p_baseNoteFreqs;movaps xmm3,[rax];mulps xmm1,xmm3;movaps out0,xmm1;";

// The double class runs the same sum on two halves; the block's two doubles scale each half.
constexpr const char kPitchDoubleHalfHead[] =
    "movapd xmm0,in0[%d];subpd xmm0,basenote;mulpd xmm0,ln2over12;"
    "movapd xmm1,one;addpd xmm1,xmm0;"
    "movapd xmm2,xmm0;mulpd xmm2,xmm0;movapd xmm3,xmm2;mulpd xmm3,overf02;addpd xmm1,xmm3;";
constexpr const char kPitchDoubleTerm[] =
    "mulpd xmm2,xmm0;movapd xmm3,xmm2;mulpd xmm3,overf%02d;addpd xmm1,xmm3;";
constexpr const char kPitchDoubleHalfTail[] =
    "mov rax,p_baseNoteFreqs;movapd xmm3,[rax];mulpd xmm1,xmm3;movapd out0[%d],xmm1;";

double InverseFactorial(int n)
{
    double f = 1.0;
    for (int k = 2; k <= n; ++k)
        f *= k;
    return 1.0 / f;
}
} // namespace

CString PitchToFreqConstantText(bool isDouble)
{
    const char* type = isDouble ? "double" : "float";
    // The float class prints its constants as floats widened, so the ten decimals show the
    // float's own rounding.
    const double ln2over12 =
        isDouble ? std::log(2.0) / 12.0 : static_cast<double>(std::log(2.0f) / 12.0f);
    CString text = FormatString("__const p_baseNoteFreqs;%s basenote=57.0;", type);
    text += FormatString("%s ln2over12=%.10f;", type, ln2over12);
    text += FormatString("%s one=1.0;%s overf02=0.5;", type, type);
    for (int n = 3; n <= kPitchPolynomialOrder; ++n)
    {
        const double c = isDouble ? InverseFactorial(n)
                                  : static_cast<double>(static_cast<float>(InverseFactorial(n)));
        text += FormatString("%s overf%02d=%.10f;", type, n, c);
    }
    return text;
}

CString PitchToFreqTemplateText(bool isDouble)
{
    CString text = PitchToFreqConstantText(isDouble);
    if (!isDouble)
    {
        text += kPitchFloatCode;
        for (int n = 3; n <= kPitchPolynomialOrder; ++n)
            text += FormatString(kPitchFloatTerm, n);
        return text + kPitchFloatTail;
    }
    for (int half : {0, 4})
    {
        text += FormatString(kPitchDoubleHalfHead, half);
        for (int n = 3; n <= kPitchPolynomialOrder; ++n)
            text += FormatString(kPitchDoubleTerm, n);
        text += FormatString(kPitchDoubleHalfTail, half);
    }
    return text;
}
