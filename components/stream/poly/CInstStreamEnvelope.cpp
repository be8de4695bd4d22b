// The stream envelope (see the header).
#include "components/stream/poly/CInstStreamEnvelope.h"

#include "code/asm/CVar.h"
#include "code/asm/CompiledCode.h"
#include "engine/CInstInput.h"
#include "engine/CSoundProcess.h"
#include "engine/StreamInitContext.h"

#include <string_view>

namespace
{
// Steps a per-lane stage in SSE code and gives the sound process the address of each lane's stage,
// so that C++ and the voice code work on the same four floats in the process's data memory.
// R2L_InitData enters the envelope with the voice dispatcher and lists the variables a voice
// needs; InitVoiceData registers a single lane. Both find variables by name, so a rename in this
// text must be followed there.
constexpr const char kText[] =
    "float stage=1.0;float stageOn=0.5;float stageExecute=2.5;float two=2.0;float five=5.0;"
    "float fastRelease=0.0;"
    "movaps xmm0,fastRelease;movaps out1,xmm0;"
    "movaps xmm0,stage;movaps out0,xmm0;"
    "movaps xmm1,xmm0;cmpps xmm1,stageOn,5;movaps xmm2,xmm0;cmpps xmm2,stageExecute,2;"
    "andps xmm1,xmm2;andps xmm1,two;addps xmm0,xmm1;"
    "movaps xmm1,five;subps xmm1,xmm0;andps xmm1,in0;addps xmm0,xmm1;"
    "movaps stage,xmm0;";

// The lane's address of a variable in a process's data memory, or null.
float* LaneOf(const CVar* var, CSoundProcess* process, int lane)
{
    // The bound of 16 keeps all four lanes of the variable inside the memory, whichever lane is
    // asked for: with 120000 bytes the last valid offset is 119984.
    if (!var || !process->GetDataMemory() || lane < 0 || lane > 3 || var->GetOffset() < 0 ||
        var->GetOffset() > process->GetDataSize() - 16)
        return nullptr;
    return reinterpret_cast<float*>(process->GetDataMemory() + var->GetOffset() + 4 * lane);
}
} // namespace

CInstStreamEnvelope::CInstStreamEnvelope(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstStreamFixed(typeId, engine, parent, x, y, {24687, 24686}, kText)
{
    TakeCode();
}

CString CInstStreamEnvelope::GetName()
{
    return CString("Stream Envelope");
}

CString CInstStreamEnvelope::GetHelp()
{
    return CString("Ties an envelope's stage to the voice: start, release and end");
}

void CInstStreamEnvelope::InitVoiceData(uint32_t stamp, CSoundProcess* process, int lane)
{
    if (!m_pCode || !process)
        return;
    float* stage = LaneOf(m_pCode->FindVariable("stage"), process, lane);
    if (!stage)
        return;
    // Input 1 is read at registration only; a lane that already has its record keeps the earlier
    // answer.
    const bool decidesEnd = m_inputs.size() > 1 && m_inputs[1]->R2L_GetBoolean(stamp);
    // A lane prepared again (its process was new, or the end points were refreshed) keeps
    // one record per envelope.
    if (!process->HasReleaseAddress(stage, lane))
        process->AddReleaseAddress(stage, lane, decidesEnd,
                                   LaneOf(m_pCode->FindVariable("fastRelease"), process, lane));
}

void CInstStreamEnvelope::R2L_InitData(uint32_t stamp, StreamInitContext* context, int)
{
    for (CInstInput* input : m_inputs)
        input->R2L_InitData(stamp, context);
    auto* dispatcher = dynamic_cast<PolyVoiceDispatcher*>(context);
    // The inputs have been walked by now, so a context of another kind, or a dispatcher that
    // declines the envelope, leaves out only this component's own variables.
    if (!dispatcher || !dispatcher->AddEnvelope(this) || !m_pCode)
        return;
    for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
    {
        const CString& name = var->GetName();
        // "in0" stands for the slot of whatever feeds it, so it is not listed; "stage", the
        // constants and the outputs are.
        if (!std::string_view(name.GetString(), static_cast<size_t>(name.GetLength()))
                 .starts_with("in"))
            context->m_voiceVariables.push_back(var.get());
    }
}
