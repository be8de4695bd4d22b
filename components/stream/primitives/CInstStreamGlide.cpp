// Glide, ramp and dezipper (see CInstStreamGlide.h).
#include "components/stream/primitives/CInstStreamGlide.h"

#include "components/values/CInstAllEdit.h"
#include "engine/CInstInput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "platform/text/Numbers.h"
#include "resources/StringResources.h"

#include <climits>

namespace
{
// xmm0 is the value v (the output slot), xmm1 the target. On every 128th sample:
//   changed = target != prevIn (unordered, so a NaN target counts as changed);
//   cnt = (changed and cnt > 0) ? time : cnt - 128, then at least 1;
//   step = cnt > 1 ? (target - v) / cnt : 0; where step is 0, v = target; prevIn = target.
// Then every sample v += step.
constexpr const char kGlideText[] =
    "float cnt=0;float prevIn=0;float step=0;float fZERO=0;float fONE=1;float fHOP=128;"
    "movaps xmm0,out0;"
    "mov eax,ecx;and eax,127;cmp eax,0;jnz endCalcStep;"
    "movaps xmm1,in0;"
    "movaps xmm2,xmm1;cmpneqps xmm2,prevIn;"
    "movaps xmm3,fZERO;cmpltps xmm3,cnt;andps xmm2,xmm3;"
    "movaps xmm3,cnt;subps xmm3,fHOP;"
    "movaps xmm4,in1;andps xmm4,xmm2;andnps xmm2,xmm3;orps xmm2,xmm4;"
    "maxps xmm2,fONE;movaps cnt,xmm2;"
    "movaps xmm3,xmm1;subps xmm3,xmm0;divps xmm3,xmm2;"
    "movaps xmm4,fONE;cmpltps xmm4,xmm2;andps xmm3,xmm4;movaps step,xmm3;"
    "cmpeqps xmm3,fZERO;movaps xmm4,xmm1;andps xmm4,xmm3;andnps xmm3,xmm0;orps xmm3,xmm4;"
    "movaps xmm0,xmm3;"
    "movaps prevIn,xmm1;"
    "endCalcStep:"
    "addps xmm0,step;movaps out0,xmm0;";

// edge = reset and not prev; p = edge ? 0 : cnt; output p; q = p + rate x 0.5, less 1 once
// when it is not below 1 (a NaN too); cnt = q.
constexpr const char kRampText[] = "float cnt=0.0;float prev=0.0;float one=1.0;float half=0.5;"
                                   "movaps xmm1,in1;movaps xmm2,prev;movaps prev,xmm1;"
                                   "andnps xmm2,xmm1;"
                                   "movaps xmm0,cnt;andnps xmm2,xmm0;movaps out0,xmm2;"
                                   "movaps xmm0,in0;mulps xmm0,half;addps xmm0,xmm2;"
                                   "movaps xmm1,xmm0;cmpnltps xmm1,one;andps xmm1,one;"
                                   "subps xmm0,xmm1;movaps cnt,xmm0;";

// The processor's truncating conversion: out-of-range values and NaN give INT_MIN.
int TruncateLikeCvtt(float value)
{
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return INT_MIN;
    return static_cast<int>(value);
}
} // namespace

CInstStreamGlide::CInstStreamGlide(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInstStreamFixed(typeId, engine, parent, x, y, {22245, 22246}, kGlideText)
{
    TakeCode();
}

CInstStreamRamp::CInstStreamRamp(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstStreamFixed(typeId, engine, parent, x, y, {21582, 21581}, kRampText)
{
    TakeCode();
}

// ---- dezipper ----

CInstStreamDezip::CInstStreamDezip(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstCustomPrimitive(kTypeId, engine, parent, x, y, kResourceId), ISampleRateListener(engine)
{
    // The symbol, and with it the type id the schematic stores, is the dezipper's own.
    m_pSymbol = GetPrimitiveSymbol(kTypeId);
    UpdateInOuts();
    CInstCustom::RegisterWithSynth();
    ISampleRateListener::Register();
    Recompute();
    QueueForAfterLoad();
    RegisterWithParentModule();
}

CInstStreamDezip::~CInstStreamDezip()
{
    ISampleRateListener::Unregister();
}

CString CInstStreamDezip::GetName()
{
    return LoadResourceString(21209);
}

CString CInstStreamDezip::GetHelp()
{
    return LoadResourceString(21208);
}

void CInstStreamDezip::UnregisterFromSynth()
{
    ISampleRateListener::Unregister();
    CInstCustomPrimitive::UnregisterFromSynth();
}

void CInstStreamDezip::RegisterWithSynth()
{
    CInstCustomPrimitive::RegisterWithSynth();
    ISampleRateListener::Register();
    Recompute();
}

void CInstStreamDezip::ReLinkStreamInputs()
{
    CInstCustomPrimitive::ReLinkStreamInputs();
    Recompute();
}

void CInstStreamDezip::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 1)
        Recompute();
}

void CInstStreamDezip::OnSampleRateChanged()
{
    Recompute();
}

int CInstStreamDezip::SmoothingSamples(float milliseconds, float sampleRate)
{
    const float t = milliseconds == 0.0f ? 40.0f : milliseconds;
    const int periods = TruncateLikeCvtt(t * sampleRate / 128000.0f);
    return TruncateLikeCvtt(static_cast<float>(periods) * 128.0f);
}

void CInstStreamDezip::Recompute()
{
    CSynth* engine = CInstCustom::m_pSynth;
    if (!engine)
        return;
    const float time = GetInputCount() > 1 ? m_inputs[1]->R2L_GetFloat(NewStamp()) : 0.0f;
    m_samples = SmoothingSamples(time, engine->GetSampleRate());
    // The length goes on as the text of the integer edit box inside, which takes it as its
    // value and announces it; the glide's time input follows through the link.
    auto* edit = dynamic_cast<CInstAllEdit*>(FindComponentByType(kEditBoxTypeId));
    if (!edit)
        return;
    edit->m_text = kestrune::FormatC("%d", m_samples).c_str();
    edit->SendText();
}
