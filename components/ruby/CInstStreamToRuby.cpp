// The stream hand-over to Ruby (see the header).
#include "components/ruby/CInstStreamToRuby.h"

#include "code/asm/CompiledCode.h"
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "ruby/RubyFrame.h"

#include <algorithm>

namespace
{
constexpr int kTypeOnBlockEnd = 1034;

PrimitiveTexts TextsOf(int typeId)
{
    return {23516, typeId == kTypeOnBlockEnd ? 23515u : 23514u};
}

struct RingCopy
{
    const float* ring;
    int32_t end; // the write position: the newest sample is just before it
};

void CopyRingTail(float* samples, int32_t count, void* context)
{
    const auto* copy = static_cast<const RingCopy*>(context);
    const int32_t start =
        TrueRingIndex(static_cast<int64_t>(copy->end) - count, CInstStreamToRuby::kRingSize);
    for (int32_t i = 0; i < count; ++i)
        samples[i] = copy->ring[(start + i) % CInstStreamToRuby::kRingSize];
}
} // namespace

CInstStreamToRuby::CInstStreamToRuby(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInstStreamMonoEndPoint(typeId, engine, parent, x, y, TextsOf(typeId)),
      m_ring(new float[kRingSize]())
{
    m_pFrame = CreateRubyFrameCell();
    TakeCode();
    RegisterEndPoint();
}

CInstStreamToRuby::~CInstStreamToRuby()
{
    IStreamEndPoint::Unregister();
    ReleaseRubyFrameCell(m_pFrame);
}

CString CInstStreamToRuby::TemplateText() const
{
    CString text;
    text.Format("__const p_buffer;__const p_counter;push rcx;mov rax,p_counter;mov eax,[rax];"
                "fld in0[0];mov rcx,p_buffer;fstp [rcx+rax*4];inc eax;and eax,%d;"
                "mov rcx,p_counter;mov [rcx],eax;pop rcx;",
                kRingSize - 1);
    return text;
}

void CInstStreamToRuby::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_buffer", reinterpret_cast<uint64_t>(m_ring.get()));
    code.ResolveExternal("p_counter", reinterpret_cast<uint64_t>(&m_writePosition));
}

void CInstStreamToRuby::OnBlockEnd(int frames)
{
    if (GetTypeId() == kTypeOnBlockEnd)
        SendFrame(frames);
}

void CInstStreamToRuby::L2R_UpdateStreamType(uint32_t, int)
{
    if (!m_inputs.empty())
        m_inputs[0]->R2L_SetInOutType(NewStamp(), kConnectorTypeMono);
}

void CInstStreamToRuby::T_Event(CTimedEventBase* event, int16_t index)
{
    if (index != 1)
        return;
    long n = 0;
    if (auto* value = dynamic_cast<CTimedEventValue*>(event))
        if (!RubyFixnumValue(value->m_value, &n))
            n = 0;
    SendFrame(static_cast<int>(std::clamp<long>(n, -1, kRingSize)));
}

RubyValue CInstStreamToRuby::GetFrameValue() const
{
    return m_pFrame && m_pFrame->record.load(std::memory_order_acquire) ? m_pFrame->value : 0;
}

void CInstStreamToRuby::SendFrame(int n)
{
    if (n <= 0 || !m_pFrame || m_outputs.empty())
        return;
    RubyFrameRecord* record = m_pFrame->record.load(std::memory_order_acquire);
    if (!record)
        return; // the Frame does not exist (yet)
    const int32_t count = std::min(n, kRingSize);
    RingCopy copy{m_ring.get(), m_writePosition};
    if (!RefillRubyFrame(record, count, &CopyRingTail, &copy))
        return;
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    engine->PostTimedEvent(CTimedEventValue::Carrying(m_pFrame->value, m_outputs[0], this,
                                                      engine->GetSchedulerTime()));
}
