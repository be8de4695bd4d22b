// The mono-to-poly hand-over (see the header).
#include "components/stream/poly/CInstStreamMonoToPoly.h"

#include "code/asm/CVar.h"
#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/StreamInitContext.h"

namespace
{
// Joins two separately compiled pieces of code through one member cell, whose address is written
// into both. Walks of the main process use the mono methods, which go on into input 0; walks from
// the voices use the poly methods, which end here, so the mono network is not compiled into the
// voices. Each half has stamps of its own, so a walk of one half does not block the other under
// the same stamp. Both texts use movaps on the cell, which faults unless the cell is 16-byte
// aligned.
constexpr const char kMonoKey[] = "CInstStreamMonoToPolyM";
constexpr const char kMonoText[] =
    "__const p_value;movaps xmm0,in;shufps xmm0,xmm0,0;mov rax,p_value;movaps [rax],xmm0;";
constexpr const char kPolyKey[] = "CInstStreamMonoToPolyP";
constexpr const char kPolyText[] =
    "__const p_value;mov rax,p_value;movaps xmm0,[rax];movaps out,xmm0;";

// Compiles the text at the first request for the key and clones it from then on. Gives null when
// the text does not compile, so users of the code have to test for it.
std::unique_ptr<CompiledCode> CachedClone(const char* key, const char* text)
{
    const CompiledCode* cached = FindCachedCode(key);
    if (!cached)
        cached = CompileAndCacheCode(key, text);
    if (!cached || cached->HasError())
        return nullptr;
    // A clone is needed because each component writes its own cell address and slot offsets into
    // the code; in a shared copy the last component would redirect the others.
    return cached->Clone();
}

bool IsLane(int lane)
{
    return lane >= 0 && lane < CSoundProcess::kLaneCount;
}
} // namespace

CInstStreamMonoToPoly::CInstStreamMonoToPoly(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInst(typeId, engine, parent, x, y), IStreamEndPoint(engine)
{
    TakeCodes();
    IStreamEndPoint::Register();
    RegisterWithParentModule();
}

CInstStreamMonoToPoly::~CInstStreamMonoToPoly()
{
    IStreamEndPoint::Unregister();
}

CString CInstStreamMonoToPoly::GetName()
{
    return CString("Mono To Poly");
}

CString CInstStreamMonoToPoly::GetHelp()
{
    return CString("Carries a mono stream into every voice");
}

void CInstStreamMonoToPoly::TakeCodes()
{
    if (!GetSynth())
        return;
    EngineLock lock;
    if (!m_pMonoCode)
        m_pMonoCode = CachedClone(kMonoKey, kMonoText);
    if (!m_pPolyCode)
        m_pPolyCode = CachedClone(kPolyKey, kPolyText);
    // The raw address of the member array goes into the code, so this object must stay in place
    // for as long as that code can run.
    for (CompiledCode* code : {m_pMonoCode.get(), m_pPolyCode.get()})
        if (code)
            code->ResolveExternal("p_value", reinterpret_cast<uint64_t>(m_cell));
}

// ---- the mono half ----

void CInstStreamMonoToPoly::Compile(uint32_t stamp, uint8_t* data, int section,
                                    StreamCodeBuffer* code, int* position)
{
    // One stamp per section: a second walk with the same stamp adds nothing, while the four
    // sections of one compile each pass once.
    if (section < 0 || section > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_monoCompileStamps[section]))
        return;
    // The input's code must come first, since the mono text reads the slot which that code fills
    // in the same sample.
    if (!m_inputs.empty())
        m_inputs[0]->R2L_Compile(stamp, code, section, data, position);
    if (m_pMonoCode && code)
        code->AppendSection(m_pMonoCode.get(), section, position);
}

void CInstStreamMonoToPoly::AllocateOffsets(uint32_t stamp, int* offset)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_monoAllocationStamp) || !m_pMonoCode)
        return;
    if (m_inputs.empty())
        return;
    // The input gets its slot before its offset is asked for; the other way round, "in" would be
    // tied to the slot of an earlier allocation.
    m_inputs[0]->R2L_AllocateOffsets(stamp, offset);
    const int in = m_inputs[0]->GetStreamOffset();
    // A negative offset means there is no slot to read, so the whole stream compile is failed
    // rather than leaving "in" on a stale address.
    if (in < 0)
    {
        if (CSynth* synth = GetSynth())
            synth->FailStreamCompile();
        return;
    }
    m_pMonoCode->SetVariableOffset("in", in);
}

void CInstStreamMonoToPoly::InitData(uint32_t stamp, CSoundProcess* process, int lane)
{
    // The lane is tested first because it indexes the stamp array.
    if (!IsLane(lane) || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_monoInitStamps[lane]))
        return;
    if (!m_inputs.empty())
        m_inputs[0]->R2L_InitDataForProcess(stamp, process, lane);
}

// ---- the poly half ----

void CInstStreamMonoToPoly::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    // With several readers in the voice network, the first one reserves the slot and the rest
    // share it through R2L_GetOffset.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_polyAllocationStamp))
        return;
    if (m_pPolyCode)
        m_pPolyCode->SetVariableOffset("out", *next);
    // The slot starts at the old value of next, which then moves on by 32 bytes: from 64, "out"
    // lies at 64 and the next free offset is 96.
    m_outputOffset = *next;
    *next += 32;
}

void CInstStreamMonoToPoly::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section,
                                        uint8_t*, int* pos, int)
{
    if (section < 0 || section > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_polyCompileStamps[section]))
        return;
    if (m_pPolyCode && code)
        code->AppendSection(m_pPolyCode.get(), section, pos);
}

void CInstStreamMonoToPoly::R2L_InitData(uint32_t stamp, StreamInitContext* context, int)
{
    // Input 0 is not walked here, as its variables belong to the main process and not to a voice.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_polyInitStamp) || !m_pPolyCode || !context)
        return;
    // Only the output lives in voice memory; the cell is reached by its absolute address.
    if (CVar* out = m_pPolyCode->FindVariable("out"))
        context->m_voiceVariables.push_back(out);
}

void CInstStreamMonoToPoly::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process,
                                                   int channel, int)
{
    if (!IsLane(channel) ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_polyInitStamps[channel]) || !m_pPolyCode ||
        !process)
        return;
    // Binds this lane of "out" to the given process; the data size is passed along with the
    // memory.
    if (CVar* out = m_pPolyCode->FindVariable("out"))
        out->Bind(this, process->GetDataMemory(), channel, process->GetDataSize());
}

int CInstStreamMonoToPoly::R2L_GetOffset(int)
{
    return m_outputOffset;
}

void CInstStreamMonoToPoly::L2R_OffsetChange(CInst*, int)
{
    if (!m_pMonoCode || m_inputs.empty())
        return;
    const int in = m_inputs[0]->GetStreamOffset();
    // Here a negative offset just keeps the previous slot, whereas AllocateOffsets fails the
    // compile for it.
    if (in >= 0)
        m_pMonoCode->SetVariableOffset("in", in);
}

void CInstStreamMonoToPoly::VisitEndPoints(uint32_t stamp, CInstList* points, bool inputFirst)
{
    // Both directions share this stamp, so a walk that comes back through the other side stops
    // here instead of looping.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    auto up = [&]
    {
        if (!m_inputs.empty())
            m_inputs[0]->R2L_GetPolyStreamEndPoints(stamp, points);
    };
    // The side the walk came from is visited last when it enters from the left, and the input goes
    // first when it enters from the right; the order of the collected points depends on this.
    if (inputFirst)
        up();
    if (CInstOutput* out = GetOutput(0))
        out->L2R_GetPolyStreamEndPoints(stamp, points);
    if (!inputFirst)
        up();
}

void CInstStreamMonoToPoly::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    VisitEndPoints(stamp, points, false);
}

void CInstStreamMonoToPoly::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    VisitEndPoints(stamp, points, true);
}

void CInstStreamMonoToPoly::L2R_ReLink(uint32_t stamp, int)
{
    // The two halves sit in different code, so the relink goes to the engine's outputs rather than
    // along this component's own output.
    if (CSynth* synth = GetSynth())
        synth->ReLinkOutputs(stamp);
}

bool CInstStreamMonoToPoly::L2R_StreamIsActive(uint32_t, int)
{
    // The input counts as used even with nothing connected to the output.
    return true;
}

void CInstStreamMonoToPoly::RegisterWithSynth()
{
    CInst::RegisterWithSynth();
    IStreamEndPoint::Register();
}

void CInstStreamMonoToPoly::UnregisterFromSynth()
{
    // Undoes RegisterWithSynth in reverse order, leaving the end point list while the base is
    // still registered.
    IStreamEndPoint::Unregister();
    CInst::UnregisterFromSynth();
}

void CInstStreamMonoToPoly::Detach()
{
    IStreamEndPoint::Unregister();
    CInst::Detach();
}

void CInstStreamMonoToPoly::Reattach()
{
    CInst::Reattach();
    IStreamEndPoint::Register();
}
