// The biquad and biquad-coefficient templates (see CInstStreamBiquad.h).
#include "components/stream/primitives/CInstStreamBiquad.h"

#include "components/stream/primitives/TemplateTableReads.h"
#include "platform/text/StringUtils.h"

// One half of the double biquad: lanes 0 and 1 (connector element 0, variable element 0) or
// lanes 2 and 3 (connector element 4, variable element 2). The float biquad is the same
// recurrence on all four lanes at once.
#define KESTRUNE_BIQUAD_DOUBLE_HALF(C, V)                                                          \
    "movapd xmm0,in0[" C "];"                                                                      \
    "movapd xmm1,in4[" C "];mulpd xmm1,d1[" V "];subpd xmm0,xmm1;"                                 \
    "movapd xmm1,in5[" C "];mulpd xmm1,d2[" V "];subpd xmm0,xmm1;"                                 \
    "movapd xmm2,in1[" C "];mulpd xmm2,xmm0;"                                                      \
    "movapd xmm1,in2[" C "];mulpd xmm1,d1[" V "];addpd xmm2,xmm1;"                                 \
    "movapd xmm1,in3[" C "];mulpd xmm1,d2[" V "];addpd xmm2,xmm1;"                                 \
    "movapd out0[" C "],xmm2;"                                                                     \
    "movapd xmm1,d1[" V "];movapd d2[" V "],xmm1;movapd d1[" V "],xmm0;"

namespace
{
// w = x - a1*d1 - a2*d2; y = b0*w + b1*d1 + b2*d2; d2 = guard(d1); d1 = w. The guard adds and
// subtracts 1e-18 so that a state too small to survive the addition becomes 0 before it can
// decay through the denormal range (which costs the processor dearly).
constexpr const char kBiquadText[] =
    "float d1=0;float d2=0;float DENORM=1e-18;"
    "movaps xmm0,in0;"
    "movaps xmm1,in4;mulps xmm1,d1;subps xmm0,xmm1;"
    "movaps xmm1,in5;mulps xmm1,d2;subps xmm0,xmm1;"
    "movaps xmm2,in1;mulps xmm2,xmm0;"
    "movaps xmm1,in2;mulps xmm1,d1;addps xmm2,xmm1;"
    "movaps xmm1,in3;mulps xmm1,d2;addps xmm2,xmm1;"
    "movaps out0,xmm2;"
    "movaps xmm1,d1;addps xmm1,DENORM;subps xmm1,DENORM;movaps d2,xmm1;"
    "movaps d1,xmm0;";

constexpr const char kBiquadDoubleText[] =
    "double d1=0;double d2=0;" KESTRUNE_BIQUAD_DOUBLE_HALF("0", "0")
        KESTRUNE_BIQUAD_DOUBLE_HALF("4", "2");

// The low-pass coefficients, recomputed on every 4th sample of the running counter. The cutoff
// is clamped (a NaN takes the upper bound, minps answering its second operand), s and k come
// from the sine and cosine tables at round(c * quarter table), K = s/k, R = K/Q,
// n = 1/(1 + R + K*K); then b0 = b2 = K2*n, b1 = 2*K2*n, a1 = 2*K2*n - 2*n,
// a2 = (1 + K2 - R)*n.
constexpr const char kCoefsFloatBody[] =
    "float fONE=1.0;float fMAXCUTOFF=0.997;float fMINCUTOFF=0.01;"
    "int tmp=0;"
    "mov eax,ecx;and eax,3;cmp eax,0;jnz end;"
    "movaps xmm0,in0;minps xmm0,fMAXCUTOFF;maxps xmm0,fMINCUTOFF;"
    "mulps xmm0,fQUARTERTABLESIZE;cvtps2dq xmm0,xmm0;movaps tmp,xmm0;"
    "mov rdx,sine;" KESTRUNE_GATHER4(
        "tmp", "xmm1", "xmm2",
        "xmm3") "mov rdx,cosine;" KESTRUNE_GATHER4("tmp", "xmm4", "xmm2",
                                                   "xmm3") "divps xmm1,xmm4;"
                                                           "movaps xmm2,xmm1;mulps xmm2,xmm1;"
                                                           "movaps xmm3,xmm1;divps xmm3,in1;"
                                                           "movaps xmm4,fONE;addps xmm4,xmm3;addps "
                                                           "xmm4,xmm2;rcpps xmm4,xmm4;"
                                                           "movaps xmm5,xmm2;mulps "
                                                           "xmm5,xmm4;movaps out0,xmm5;movaps "
                                                           "out2,xmm5;"
                                                           "addps xmm5,xmm5;movaps out1,xmm5;"
                                                           "movaps xmm6,xmm4;addps xmm6,xmm4;subps "
                                                           "xmm5,xmm6;movaps out3,xmm5;"
                                                           "movaps xmm0,fONE;addps xmm0,xmm2;subps "
                                                           "xmm0,xmm3;mulps xmm0,xmm4;movaps "
                                                           "out4,xmm0;"
                                                           "end:";
} // namespace

// The double coefficients: the same steps on two halves, the exact division in place of the
// approximate reciprocal and the double tables (8-byte entries).
#define KESTRUNE_COEFS_DOUBLE_HALF(C, V, T0, T1)                                                   \
    "movapd xmm0,in0[" C "];minpd xmm0,dMAXCUTOFF;maxpd xmm0,dMINCUTOFF;"                          \
    "mulpd xmm0,dQUARTERTABLESIZE;cvtpd2dq xmm0,xmm0;movlps tmp[" T0 "],xmm0;"                     \
    "mov rdx,dsine;" KESTRUNE_GATHER2("tmp", T0, T1, "xmm1") "mov rdx,dcosine;" KESTRUNE_GATHER2(  \
        "tmp", T0, T1,                                                                             \
        "xmm4") "divpd xmm1,xmm4;"                                                                 \
                "movapd xmm2,xmm1;mulpd xmm2,xmm1;"                                                \
                "movapd xmm3,xmm1;divpd xmm3,in1[" C "];"                                          \
                "movapd xmm4,dONE;addpd xmm4,xmm3;addpd xmm4,xmm2;"                                \
                "movapd xmm6,dONE;divpd xmm6,xmm4;"                                                \
                "movapd xmm5,xmm2;mulpd xmm5,xmm6;movapd out0[" C "],xmm5;movapd out2[" C          \
                "],xmm5;"                                                                          \
                "addpd xmm5,xmm5;movapd out1[" C "],xmm5;"                                         \
                "movapd xmm4,xmm6;addpd xmm4,xmm6;subpd xmm5,xmm4;movapd out3[" C "],xmm5;"        \
                "movapd xmm0,dONE;addpd xmm0,xmm2;subpd xmm0,xmm3;mulpd xmm0,xmm6;movapd out4[" C  \
                "],xmm0;"

namespace
{
constexpr const char kCoefsDoubleBody[] =
    "double dONE=1.0;double dMAXCUTOFF=0.997;double dMINCUTOFF=0.01;"
    "int tmp=0;"
    "mov eax,ecx;and eax,3;cmp eax,0;jnz end;" KESTRUNE_COEFS_DOUBLE_HALF("0", "0", "0", "1")
        KESTRUNE_COEFS_DOUBLE_HALF("4", "2", "2", "3") "end:";
} // namespace

CString BiquadTemplateText(bool isDouble)
{
    return isDouble ? CString(kBiquadDoubleText) : CString(kBiquadText);
}

CString BiquadCoefsTemplateText(bool isDouble)
{
    return FormatString(isDouble ? "double dQUARTERTABLESIZE=%d;" : "float fQUARTERTABLESIZE=%d;",
                        kBiquadQuarterTableSize) +
           CString(isDouble ? kCoefsDoubleBody : kCoefsFloatBody);
}
