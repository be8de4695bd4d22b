// The oscillator and table-trigonometry templates (see CInstStreamOsc.h).
#include "components/stream/primitives/CInstStreamOsc.h"

#include "platform/text/StringUtils.h"

// Four lanes' table entries through the x87 stack: indices from the int variable IDX, entries
// LOAD ("fld" or "dfld") of SCALE bytes from the table whose address is in rcx, stored back
// in reverse so that lane k receives its own entry.
#define KESTRUNE_TABLE_READ4(IDX, LOAD, STORE, SCALE, DEST)                                        \
    "mov eax," IDX "[0];" LOAD " [rax*" SCALE "+rcx];mov eax," IDX "[1];" LOAD " [rax*" SCALE      \
    "+rcx];mov eax," IDX "[2];" LOAD " [rax*" SCALE "+rcx];mov eax," IDX "[3];" LOAD               \
    " [rax*" SCALE "+rcx];" STORE " " DEST "[3];" STORE " " DEST "[2];" STORE " " DEST             \
    "[1];" STORE " " DEST "[0];"

// Two lanes' entries (lanes A and B of a double half).
#define KESTRUNE_TABLE_READ2(IDX, A, B, DEST)                                                      \
    "mov eax," IDX "[" A "];dfld [rax*8+rcx];mov eax," IDX "[" B "];dfld [rax*8+rcx];"             \
    "dfstp " DEST "[" B "];dfstp " DEST "[" A "];"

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
constexpr const char kWaveFloatDecl[] = "float ramp=0;float lastsync=0;int tmp=0;int tmp2=0;"
                                        "float sample1=0.0;float sample2=0.0;"
                                        "float fHALF=0.5;int iONE=1;";
constexpr const char kWaveFloatTable[] =
    "rcpps xmm7,in0;minps xmm7,fLASTWAVE;cvttps2dq xmm7,xmm7;pand xmm7,iWAVEMASK;";

#define KESTRUNE_WAVE_FLOAT_REST(TABLE)                                                            \
    "addps xmm1,in1;mulps xmm1,fSAMPLES;cvtps2dq xmm5,xmm1;cvtdq2ps xmm6,xmm5;subps xmm1,xmm6;"    \
    "movaps xmm6,xmm5;pand xmm5,iSAMPLEMASK;paddd xmm5,xmm7;movaps tmp,xmm5;"                      \
    "paddd xmm6,iONE;pand xmm6,iSAMPLEMASK;paddd xmm6,xmm7;movaps tmp2,xmm6;"                      \
    "push rcx;mov rcx," TABLE ";" KESTRUNE_TABLE_READ4("tmp", "fld", "fstp", "4", "sample1")       \
        KESTRUNE_TABLE_READ4("tmp2", "fld", "fstp", "4",                                           \
                             "sample2") "pop rcx;"                                                 \
                                        "movaps xmm0,sample2;subps xmm0,sample1;mulps xmm0,xmm1;"  \
                                        "addps xmm0,sample1;movaps out0,xmm0;"

constexpr const char kSawFloatRest[] = KESTRUNE_WAVE_FLOAT_REST("sawtooth");
constexpr const char kTriangleFloatRest[] = KESTRUNE_WAVE_FLOAT_REST("triangle");

// The double saw and triangle: the sync edge of all four lanes is kept in xmm7 and widened to
// 64-bit masks per half; the table number, phase and interpolation run on two lanes at a time.
constexpr const char kWaveDoubleDecl[] = "double ramp=0;float lastsync=0;int tmp=0;int tmp2=0;"
                                         "double sample1=0.0;double sample2=0.0;"
                                         "double dHALF=0.5;int iONE=1;double dONE=1.0;";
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
    "],xmm4;" KESTRUNE_TABLE_READ2("tmp", A, B, "sample1")                                         \
        KESTRUNE_TABLE_READ2("tmp2", A, B, "sample2") "movapd xmm0,sample2[" V "];"                \
                                                      "subpd xmm0,sample1[" V "];mulpd xmm0,xmm1;" \
                                                      "addpd xmm0,sample1[" V "];"                 \
                                                      "movapd out0[" C "],xmm0;"

#define KESTRUNE_WAVE_DOUBLE_REST(TABLE)                                                           \
    "push rcx;mov rcx," TABLE ";" KESTRUNE_WAVE_DOUBLE_HALF(                                       \
        "unpcklps", "xmm5", "0", "0", "0",                                                         \
        "1") "movhlps xmm6,xmm5;" KESTRUNE_WAVE_DOUBLE_HALF("unpckhps", "xmm6", "4", "2", "2",     \
                                                            "3") "pop rcx;"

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
    "movaps tmp,xmm1;push rcx;mov rcx,sine;" KESTRUNE_TABLE_READ4("tmp", "fld", "fstp", "4",
                                                                  "out0") "pop rcx;";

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
    KESTRUNE_SINE_DOUBLE_HALF("unpcklps", "0", "0", "0") KESTRUNE_SINE_DOUBLE_HALF(
        "unpckhps", "4", "2",
        "2") "push rcx;mov rcx,dsine;"
             "mov eax,tmp[0];dfld [rax*8+rcx];mov eax,tmp[1];dfld [rax*8+rcx];"
             "mov eax,tmp[2];dfld [rax*8+rcx];mov eax,tmp[3];dfld [rax*8+rcx];"
             "dfstp out0[6];dfstp out0[4];dfstp out0[2];dfstp out0[0];pop rcx;";

// sin1, cos1 and tan1: the index of x cycles, then the entries (tan1 divides on the x87 stack
// at its precision and rounds once when it stores).
constexpr const char kTrigIndexFloat[] = "int tmp=0;movaps xmm0,in0;mulps xmm0,fTABLESIZE;"
                                         "cvtps2dq xmm0,xmm0;pand xmm0,iTABLEMASK;movaps tmp,xmm0;";
constexpr const char kTrigIndexDouble[] =
    "int tmp=0;movapd xmm0,in0[0];mulpd xmm0,dTABLESIZE;cvtpd2dq xmm0,xmm0;"
    "movapd xmm1,in0[4];mulpd xmm1,dTABLESIZE;cvtpd2dq xmm1,xmm1;movlhps xmm0,xmm1;"
    "pand xmm0,iTABLEMASK;movaps tmp,xmm0;";

#define KESTRUNE_TRIG_FLOAT(TABLE)                                                                 \
    "push rcx;mov rcx," TABLE ";" KESTRUNE_TABLE_READ4("tmp", "fld", "fstp", "4", "out0") "pop "   \
                                                                                          "rcx;"
#define KESTRUNE_TRIG_DOUBLE(TABLE)                                                                \
    "push rcx;mov rcx," TABLE ";mov eax,tmp[0];dfld [rax*8+rcx];mov eax,tmp[1];dfld [rax*8+rcx];"  \
    "mov eax,tmp[2];dfld [rax*8+rcx];mov eax,tmp[3];dfld [rax*8+rcx];"                             \
    "dfstp out0[6];dfstp out0[4];dfstp out0[2];dfstp out0[0];pop rcx;"

constexpr const char kSin1Float[] = KESTRUNE_TRIG_FLOAT("sine");
constexpr const char kCos1Float[] = KESTRUNE_TRIG_FLOAT("cosine");
constexpr const char kSin1Double[] = KESTRUNE_TRIG_DOUBLE("dsine");
constexpr const char kCos1Double[] = KESTRUNE_TRIG_DOUBLE("dcosine");

// tan1: each lane's sine entry divided by its cosine entry (the cosine table starts 16384
// entries into the sine table's block).
#define KESTRUNE_TAN_LANE(LOAD, DIV, SCALE, K)                                                     \
    "mov eax,tmp[" K "];" LOAD " [rax*" SCALE "+rcx];" DIV " [rax*" SCALE "+rdx];"
constexpr const char kTan1Float[] =
    "push rcx;push rdx;mov rcx,sine;mov rdx,cosine;" KESTRUNE_TAN_LANE("fld", "fdiv", "4", "0")
        KESTRUNE_TAN_LANE("fld", "fdiv", "4", "1") KESTRUNE_TAN_LANE("fld", "fdiv", "4", "2")
            KESTRUNE_TAN_LANE("fld", "fdiv", "4", "3") "fstp out0[3];fstp out0[2];fstp out0[1];"
                                                       "fstp out0[0];pop rdx;pop rcx;";
constexpr const char kTan1Double[] =
    "push rcx;push rdx;mov rcx,dsine;mov rdx,dcosine;" KESTRUNE_TAN_LANE("dfld", "dfdiv", "8", "0")
        KESTRUNE_TAN_LANE("dfld", "dfdiv", "8", "1") KESTRUNE_TAN_LANE("dfld", "dfdiv", "8", "2")
            KESTRUNE_TAN_LANE("dfld", "dfdiv", "8", "3") "dfstp out0[6];dfstp out0[4];"
                                                         "dfstp out0[2];dfstp out0[0];pop rdx;"
                                                         "pop rcx;";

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
    const CString shift = FormatString(isDouble ? "" : "pslld xmm7,%d;", kOscWaveShift);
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
