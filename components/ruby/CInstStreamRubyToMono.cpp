// Ruby samples played into a mono stream (see the header).
#include "components/ruby/CInstStreamRubyToMono.h"

#include "code/asm/CompiledCode.h"
#include "components/ruby/CInstRubyEdit.h"
#include "components/ruby/CInstStreamToRuby.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyFrame.h"
#include "ruby/RubyHost.h"

#include <algorithm>
#include <cstdint>

namespace
{
constexpr char kText[] =
    "__const p_counter;__const p_buffer;mov rax,p_counter;mov eax,[rax];and eax,8191;push rcx;"
    "mov rcx,p_buffer;fld [rax*4+rcx];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];inc eax;"
    "and eax,8191;mov rcx,p_counter;mov [rcx],eax;pop rcx;";

PrimitiveTexts TextsOf(int typeId)
{
    // The input-less form (1035) asks for frames.
    return typeId == 1035 ? PrimitiveTexts{25168, 25169} : PrimitiveTexts{25166, 25167};
}

// A cell truncated as the processor truncates: out of range (and NaN) gives INT32_MIN.
int TruncatedCell(float v)
{
    if (!(v > -2147483649.0f && v < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int>(v);
}

} // namespace

CInstStreamRubyToMono::CInstStreamRubyToMono(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInstStreamFixed(typeId, engine, parent, x, y, TextsOf(typeId), kText), IBufferedInput(engine)
{
    TakeCode();
    IBufferedInput::Register();
}

CInstStreamRubyToMono::~CInstStreamRubyToMono()
{
    IBufferedInput::Unregister();
}

void CInstStreamRubyToMono::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_counter", reinterpret_cast<uint64_t>(&m_readPosition));
    code.ResolveExternal("p_buffer", reinterpret_cast<uint64_t>(m_ring));
}

void CInstStreamRubyToMono::OnBlockStart(int frames)
{
    m_largestBlock = std::max(m_largestBlock, frames);
    CSynth* engine = GetSynth();
    if (!engine || !m_inputs.empty() || m_outputs.empty())
        return;
    engine->PostTimedEvent(CTimedEventValue::Carrying(RubyFixnumOf(frames), m_outputs[0], this,
                                                      engine->GetSchedulerTime()));
}

void CInstStreamRubyToMono::T_Event(CTimedEventBase* event, int16_t index)
{
    if (index != 0 || !event || event->GetEventType() != 21)
        return;
    auto* value = dynamic_cast<CTimedEventValue*>(event);
    if (!value || value->m_value == kRubyNil || value->m_value == kRubyFalse || !value->m_value)
        return;
    const RubyValue v = value->m_value;
    auto write = [this, v] { WriteValue(v); };
    GetRubyHost()->RunWhileIdle(write);
}

void CInstStreamRubyToMono::WriteValue(RubyValue value)
{
    int32_t n = 0;
    const RubySamplesKind kind = ReadRubySamples(value, m_scratch, m_capacity, &n);
    if (kind == RubySamplesKind::None)
        return;
    const int32_t start =
        TrueRingIndex(static_cast<int64_t>(m_readPosition) + m_largestBlock - n, m_capacity);
    if (kind == RubySamplesKind::Frame)
    {
        for (int32_t i = 0; i < n; ++i)
            m_ring[(start + i) % m_capacity] = m_scratch[i];
        return;
    }
    m_writePosition = start;
    for (int32_t i = 0; i < n; ++i)
    {
        m_ring[m_writePosition] = m_scratch[i];
        if (++m_writePosition == kCapacity)
            m_writePosition = 0;
    }
}

float CInstStreamRubyToMono::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 2 ? m_ring[0] : m_ring[200];
}

int CInstStreamRubyToMono::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex == 1)
        return m_readPosition;
    return TruncatedCell(outIndex == 2 ? m_ring[0] : m_ring[200]);
}

void CInstStreamRubyToMono::RegisterWithSynth()
{
    IBufferedInput::Register();
    CInstStreamFixed::RegisterWithSynth();
}

void CInstStreamRubyToMono::UnregisterFromSynth()
{
    IBufferedInput::Unregister();
    CInstStreamFixed::UnregisterFromSynth();
}

void CInstStreamRubyToMono::Detach()
{
    UnregisterFromSynth();
    CInstStreamFixed::Detach();
}

void CInstStreamRubyToMono::Reattach()
{
    RegisterWithSynth();
    CInstStreamFixed::Reattach();
}
