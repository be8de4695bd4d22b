// The oscillator and table-trigonometry templates (see CInstStreamOsc.h).
#include "components/stream/primitives/CInstStreamOsc.h"

#include "components/stream/primitives/TemplateTableReads.h"
#include "platform/text/StringUtils.h"

namespace
{
// A sync edge is a mask bit set now and clear on the previous sample; the phase p restarts at 0
// on an edge; the stored phase advances to frac(p + f/2), frac(x) = x - trunc(x).
constexpr const char kSyncAndPhaseFloat[] =
    "movaps xmm0,in2;movaps xmm1,lastsync;andnps xmm1,xmm0;movaps lastsync,xmm0;"
    "movaps xmm2,ramp;andnps xmm1,xmm2;"
    "movaps xmm3,in0;mulps xmm3,fHALF;addps xmm3,xmm1;"
    "cvttps2dq xmm4,xmm3;cvtdq2ps xmm4,xmm4;subps xmm3,xmm4;movaps ramp,xmm3;";

// Saw and triangle (float): table w = trunc(min(rcp(f), last table)) AND mask, shifted to the
// table's first entry; the two entries around round((p + o) * samples) interpolated by the
// rounding's remainder d.
constexpr const char kWaveFloatDecl[] =
    "float ramp=0;float lastsync=0;int tmp=0;int tmp2=0;float fHALF=0.5;int iONE=1;";
constexpr const char kWaveFloatTable[] =
    "rcpps xmm7,in0;minps xmm7,fLASTWAVE;cvttps2dq xmm7,xmm7;pand xmm7,iWAVEMASK;";

#define KESTRUNE_WAVE_FLOAT_REST(TABLE)                                                            \
    "addps xmm1,in1;mulps xmm1,fSAMPLES;cvtps2dq xmm5,xmm1;cvtdq2ps xmm6,xmm5;subps xmm1,xmm6;"    \
    "movaps xmm6,xmm5;pand xmm5,iSAMPLEMASK;paddd xmm5,xmm7;movaps tmp,xmm5;"                      \
    "paddd xmm6,iONE;pand xmm6,iSAMPLEMASK;paddd xmm6,xmm7;movaps tmp2,xmm6;"                      \
    "mov rdx," TABLE ";" KESTRUNE_GATHER4("tmp", "xmm0", "xmm2", "xmm3") KESTRUNE_GATHER4(         \
        "tmp2", "xmm4", "xmm5",                                                                    \
        "xmm6") "subps xmm4,xmm0;mulps xmm4,xmm1;addps xmm4,xmm0;movaps out0,xmm4;"

constexpr const char kSawFloatRest[] = KESTRUNE_WAVE_FLOAT_REST("sawtooth");
constexpr const char kTriangleFloatRest[] = KESTRUNE_WAVE_FLOAT_REST("triangle");

// The double saw and triangle: the sync edge of all four lanes is kept in xmm7 and widened to
// 64-bit masks per half; the table number, phase and interpolation run on two lanes at a time.
constexpr const char kWaveDoubleDecl[] =
    "double ramp=0;float lastsync=0;int tmp=0;int tmp2=0;double dHALF=0.5;int iONE=1;"
    "double dONE=1.0;";
constexpr const char kWaveDoubleTableHead[] =
    "movaps xmm0,in2;movaps xmm7,lastsync;andnps xmm7,xmm0;movaps lastsync,xmm0;"
    "movapd xmm5,dONE;divpd xmm5,in0[0];minpd xmm5,dLASTWAVE;cvttpd2dq xmm5,xmm5;"
    "movapd xmm6,dONE;divpd xmm6,in0[4];minpd xmm6,dLASTWAVE;cvttpd2dq xmm6,xmm6;"
    "movlhps xmm5,xmm6;pand xmm5,iWAVEMASK;";

// One double half: UNPACK widens the edge masks of its lanes; W holds the half's first table
// entries in its low two lanes; C is the connector element, V the variable element and A, B
// the lanes.
#define KESTRUNE_WAVE_DOUBLE_HALF(UNPACK, W, C, V, A, B)                                           \
    "movaps xmm1,xmm7;" UNPACK " xmm1,xmm1;"                                                       \
    "movapd xmm2,ramp[" V "];andnpd xmm1,xmm2;"                                                    \
    "movapd xmm3,in0[" C "];mulpd xmm3,dHALF;addpd xmm3,xmm1;"                                     \
    "cvttpd2dq xmm4,xmm3;cvtdq2pd xmm4,xmm4;subpd xmm3,xmm4;movapd ramp[" V "],xmm3;"              \
    "addpd xmm1,in1[" C "];mulpd xmm1,dSAMPLES;cvtpd2dq xmm2,xmm1;cvtdq2pd xmm4,xmm2;"             \
    "subpd xmm1,xmm4;"                                                                             \
    "movaps xmm4,xmm2;pand xmm2,iSAMPLEMASK;paddd xmm2," W ";movlps tmp[" A "],xmm2;"              \
    "paddd xmm4,iONE;pand xmm4,iSAMPLEMASK;paddd xmm4," W ";movlps tmp2[" A                        \
    "],xmm4;" KESTRUNE_GATHER2("tmp", A, B, "xmm0") KESTRUNE_GATHER2(                              \
        "tmp2", A, B, "xmm3") "subpd xmm3,xmm0;mulpd xmm3,xmm1;addpd xmm3,xmm0;movapd out0[" C     \
                              "],xmm3;"

#define KESTRUNE_WAVE_DOUBLE_REST(TABLE)                                                           \
    "mov rdx," TABLE ";" KESTRUNE_WAVE_DOUBLE_HALF(                                                \
        "unpcklps", "xmm5", "0", "0", "0",                                                         \
        "1") "movhlps xmm6,xmm5;" KESTRUNE_WAVE_DOUBLE_HALF("unpckhps", "xmm6", "4", "2", "2",     \
                                                            "3")

constexpr const char kSawDoubleRest[] = KESTRUNE_WAVE_DOUBLE_REST("dsawtooth");
constexpr const char kTriangleDoubleRest[] = KESTRUNE_WAVE_DOUBLE_REST("dtriangle");

// Sine-table readers: i = round(x * table size) AND mask, one entry per lane.
constexpr const char kSineOscFloat[] =
    "float ramp=0;float lastsync=0;int tmp=0;float fHALF=0.5;"
    "movaps xmm0,in2;movaps xmm1,lastsync;andnps xmm1,xmm0;movaps lastsync,xmm0;"
    "movaps xmm2,ramp;andnps xmm1,xmm2;"
    "movaps xmm3,in0;mulps xmm3,fHALF;addps xmm3,xmm1;"
    "cvttps2dq xmm4,xmm3;cvtdq2ps xmm4,xmm4;subps xmm3,xmm4;movaps ramp,xmm3;"
    "addps xmm1,in1;mulps xmm1,fTABLESIZE;cvtps2dq xmm1,xmm1;pand xmm1,iTABLEMASK;"
    "movaps tmp,xmm1;mov rdx,sine;" KESTRUNE_GATHER4("tmp", "xmm0", "xmm2",
                                                     "xmm3") "movaps out0,xmm0;";

#define KESTRUNE_SINE_DOUBLE_HALF(UNPACK, C, V, A)                                                 \
    "movaps xmm1,xmm7;" UNPACK " xmm1,xmm1;"                                                       \
    "movapd xmm2,ramp[" V "];andnpd xmm1,xmm2;"                                                    \
    "movapd xmm3,in0[" C "];mulpd xmm3,dHALF;addpd xmm3,xmm1;"                                     \
    "cvttpd2dq xmm4,xmm3;cvtdq2pd xmm4,xmm4;subpd xmm3,xmm4;movapd ramp[" V "],xmm3;"              \
    "addpd xmm1,in1[" C "];mulpd xmm1,dTABLESIZE;cvtpd2dq xmm1,xmm1;pand xmm1,iTABLEMASK;"         \
    "movlps tmp[" A "],xmm1;"

constexpr const char kSineOscDouble[] =
    "double ramp=0;float lastsync=0;int tmp=0;double dHALF=0.5;"
    "movaps xmm0,in2;movaps xmm7,lastsync;andnps xmm7,xmm0;movaps lastsync,xmm0;" //
    KESTRUNE_SINE_DOUBLE_HALF("unpcklps", "0", "0", "0")
        KESTRUNE_SINE_DOUBLE_HALF("unpckhps", "4", "2", "2") "mov rdx,dsine;" KESTRUNE_GATHER2(
            "tmp", "0", "1",
            "xmm0") "movapd out0[0],xmm0;" KESTRUNE_GATHER2("tmp", "2", "3",
                                                            "xmm0") "movapd out0[4],xmm0;";

// sin1, cos1 and tan1: the index of x cycles, then the entries (tan1 divides on the x87 stack
// at its precision and rounds once when it stores).
constexpr const char kTrigIndexFloat[] = "int tmp=0;movaps xmm0,in0;mulps xmm0,fTABLESIZE;"
                                         "cvtps2dq xmm0,xmm0;pand xmm0,iTABLEMASK;movaps tmp,xmm0;";
constexpr const char kTrigIndexDouble[] =
    "int tmp=0;movapd xmm0,in0[0];mulpd xmm0,dTABLESIZE;cvtpd2dq xmm0,xmm0;"
    "movapd xmm1,in0[4];mulpd xmm1,dTABLESIZE;cvtpd2dq xmm1,xmm1;movlhps xmm0,xmm1;"
    "pand xmm0,iTABLEMASK;movaps tmp,xmm0;";

#define KESTRUNE_TRIG_FLOAT(TABLE)                                                                 \
    "mov rdx," TABLE ";" KESTRUNE_GATHER4("tmp", "xmm0", "xmm1", "xmm2") "movaps out0,xmm0;"
#define KESTRUNE_TRIG_DOUBLE(TABLE)                                                                \
    "mov rdx," TABLE                                                                               \
    ";" KESTRUNE_GATHER2("tmp", "0", "1", "xmm0") "movapd out0[0],xmm0;" KESTRUNE_GATHER2(         \
        "tmp", "2", "3", "xmm0") "movapd out0[4],xmm0;"

constexpr const char kSin1Float[] = KESTRUNE_TRIG_FLOAT("sine");
constexpr const char kCos1Float[] = KESTRUNE_TRIG_FLOAT("cosine");
constexpr const char kSin1Double[] = KESTRUNE_TRIG_DOUBLE("dsine");
constexpr const char kCos1Double[] = KESTRUNE_TRIG_DOUBLE("dcosine");

// tan1: each lane's sine entry divided by its cosine entry on the x87 stack (at its double
// precision, rounded once more by the store); the stack gives the lanes back in reverse order.
#define KESTRUNE_TAN_LANE(LOAD, DIV, SCALE, COSINE, K)                                             \
    "mov eax,tmp[" K "];" LOAD " [rax*" SCALE "+rdx];" DIV " [rax*" SCALE "+rdx+" COSINE "];"
#define KESTRUNE_TAN(LOAD, DIV, STORE, SCALE, COSINE, L0, L1, L2, L3)                              \
    KESTRUNE_TAN_LANE(LOAD, DIV, SCALE, COSINE, "0")                                               \
    KESTRUNE_TAN_LANE(LOAD, DIV, SCALE, COSINE, "1")                                               \
    KESTRUNE_TAN_LANE(LOAD, DIV, SCALE, COSINE, "2")                                               \
    KESTRUNE_TAN_LANE(LOAD, DIV, SCALE, COSINE, "3")                                               \
    STORE " out0[" L3 "];" STORE " out0[" L2 "];" STORE " out0[" L1 "];" STORE " out0[" L0 "];"
// The cosine table starts 16384 entries into the sine table's block.
constexpr const char kTan1Float[] =
    "mov rdx,sine;" KESTRUNE_TAN("fld", "fdiv", "fstp", "4", "65536", "0", "1", "2", "3");
constexpr const char kTan1Double[] =
    "mov rdx,dsine;" KESTRUNE_TAN("dfld", "dfdiv", "dfstp", "8", "131072", "0", "2", "4", "6");

CString WaveHead(bool isDouble)
{
    const char* type = isDouble ? "double" : "float";
    const char* prefix = isDouble ? "d" : "f";
    return FormatString("%s %sLASTWAVE=%d;", type, prefix, kOscLastWave) +
           FormatString("int iWAVEMASK=%d;", kOscLastWave) +
           FormatString("%s %sSAMPLES=%d;", type, prefix, kOscWaveSamples) +
           FormatString("int iSAMPLEMASK=%d;", kOscWaveSamples - 1);
}

CString SineHead(bool isDouble)
{
    return FormatString(isDouble ? "double dTABLESIZE=%d;" : "float fTABLESIZE=%d;",
                        kOscSineTableSize) +
           FormatString("int iTABLEMASK=%d;", kOscSineTableSize - 1);
}
} // namespace

CString OscillatorTemplateText(OscShape shape, bool isDouble)
{
    // The wave number becomes the table's first entry: a shift by log2 of the entries per table.
    const CString shift = FormatString("pslld xmm7,%d;", kOscWaveShift);
    const CString doubleShift = FormatString("pslld xmm5,%d;", kOscWaveShift);
    switch (shape)
    {
    case OscShape::Saw:
    case OscShape::Triangle:
    {
        const bool saw = shape == OscShape::Saw;
        if (isDouble)
            return WaveHead(true) + kWaveDoubleDecl + kWaveDoubleTableHead + doubleShift +
                   (saw ? kSawDoubleRest : kTriangleDoubleRest);
        return WaveHead(false) + kWaveFloatDecl + kWaveFloatTable + kSyncAndPhaseFloat + shift +
               (saw ? kSawFloatRest : kTriangleFloatRest);
    }
    case OscShape::Sine:
        return SineHead(isDouble) + (isDouble ? kSineOscDouble : kSineOscFloat);
    }
    return CString();
}

CString TrigTemplateText(TrigFunction function, bool isDouble)
{
    CString text = SineHead(isDouble) + (isDouble ? kTrigIndexDouble : kTrigIndexFloat);
    switch (function)
    {
    case TrigFunction::Sin:
        return text + (isDouble ? kSin1Double : kSin1Float);
    case TrigFunction::Cos:
        return text + (isDouble ? kCos1Double : kCos1Float);
    case TrigFunction::Tan:
        return text + (isDouble ? kTan1Double : kTan1Float);
    }
    return text;
}
