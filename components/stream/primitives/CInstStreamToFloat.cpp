// Stream To Float (see the header).
#include "components/stream/primitives/CInstStreamToFloat.h"

#include "code/asm/CompiledCode.h"
#include "engine/CInstOutput.h"

#include <atomic>

CInstStreamToFloat::CInstStreamToFloat(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstStreamMonoEndPoint(typeId, engine, parent, x, y, {23503, 23502})
{
    TakeCode();
    RegisterEndPoint();
}

CString CInstStreamToFloat::TemplateText() const
{
    return "__const p_floatOut;fld in0[0];mov rax,p_floatOut;fstp [rax];";
}

void CInstStreamToFloat::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_floatOut", reinterpret_cast<uint64_t>(&m_sample));
}

float CInstStreamToFloat::GetSample() const
{
    // The compiled code stores the cell with one 32-bit write; read it as one.
    return std::atomic_ref<float>(const_cast<float&>(m_sample)).load(std::memory_order_relaxed);
}

void CInstStreamToFloat::L2R_TriggerId(uint32_t stamp, int)
{
    RenewStamp(&stamp);
    const float sample = GetSample();
    if (sample == m_sent && !m_first)
        return;
    m_sent = sample;
    m_first = false;
    if (!m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(stamp);
}

float CInstStreamToFloat::R2L_GetFloat(uint32_t, int)
{
    return m_sent;
}
