// The signal analyser (see the header).
#include "components/stream/poly/CInstSignalAnalyser.h"

#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/MachineCodeListing.h"
#include "code/asm/StreamCodeBuffer.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "platform/crash/CrashGuard.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/msgbox/MessageSink.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <x86intrin.h>

using kestrune::ExecutableBuffer;

namespace
{
constexpr uint8_t kReturn = 0xC3;
constexpr int kGlueEntry = 0, kGlueExit = 1;
constexpr int kListingLines = 400;
constexpr const char kTooLarge[] =
    "CInstSignalAnalyser::PolyStreamEndPointCompileAndInit> error: using more than 90000 bytes";

ExecutableBuffer* NewReturnBuffer()
{
    auto* b = new ExecutableBuffer(CInstSignalAnalyser::kBufferSize);
    if (b->IsValid())
    {
        (void)b->Write(0, &kReturn, 1);
        (void)b->MakeExecutable();
    }
    return b;
}
} // namespace

CInstSignalAnalyser::CInstSignalAnalyser(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInst(typeId, engine, parent, x, y), m_pCode(NewReturnBuffer()),
      m_pInitCode(NewReturnBuffer()),
      m_pProcess(new CSoundProcess(nullptr, CInstSignalAnalyser::kBufferSize))
{
    QueueForAfterLoad();
}

CInstSignalAnalyser::~CInstSignalAnalyser()
{
    m_compiled = false;
    if (m_pProcess)
        m_pProcess->DetachAndDelete(nullptr);
    delete m_pCode;
    delete m_pInitCode;
}

CString CInstSignalAnalyser::GetName()
{
    return CString("Signal Analyser");
}

CString CInstSignalAnalyser::GetHelp()
{
    return CString("Runs the stream feeding it offline: its values and the cycles per sample");
}

void CInstSignalAnalyser::Detach()
{
    m_compiled = false;
    if (m_pProcess)
        m_pProcess->Detach(nullptr);
    CInst::Detach();
}

void CInstSignalAnalyser::ReLinkStreamInputs()
{
    L2R_UpdateStreamType(NewStamp(), 0);
}

int CInstSignalAnalyser::R2L_GetInt(uint32_t, int)
{
    return 0;
}

CString CInstSignalAnalyser::R2L_GetString(uint32_t, int)
{
    if (!m_compiled)
        return CString();
    CString text = "***** Init ***** \r\n";
    text += ListMachineCode(m_pInitCode->Data(), m_initCodeSize, 0, kListingLines);
    text += "\r\n***** Sample Rate ***** \r\n";
    text += ListMachineCode(m_pCode->Data(), m_codeSize, 0, kListingLines);
    return text;
}

std::vector<float>* CInstSignalAnalyser::R2L_GetFloatArray(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return &m_values;
    if (outIndex == 2)
        return &m_cycles;
    return nullptr;
}

void CInstSignalAnalyser::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 2 && GetSynth())
        Analyse();
}

void CInstSignalAnalyser::L2R_UpdateStreamType(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_typeStamp) || m_inputs.empty())
        return;
    m_inputs[0]->R2L_SetInOutType(NewStamp(), kConnectorTypePoly);
}

void CInstSignalAnalyser::L2R_GetPolyStreamEndPoints(uint32_t, CInstList* points, int)
{
    if (points && std::find(points->begin(), points->end(), this) == points->end())
        points->push_back(this);
}

void CInstSignalAnalyser::Analyse()
{
    EngineLock lock;
    const uint32_t stamp = NewStamp();
    L2R_UpdateStreamType(stamp, 0);
    int offset = KT_FIRST_VARIABLE_OFFSET;
    if (!m_inputs.empty())
        m_inputs[0]->R2L_AllocateOffsets(stamp, &offset);
    if (m_pProcess)
        m_pProcess->DetachAndDelete(nullptr);
    m_pProcess = new CSoundProcess(nullptr, offset);
    CompileAndInit(stamp, m_pProcess->GetDataMemory());
}

bool CInstSignalAnalyser::CompileBuffer(ExecutableBuffer* buffer, int32_t* size, bool perSample,
                                        uint32_t stamp, uint8_t* data)
{
    *size = 0;
    if (!buffer || !buffer->IsValid() || !buffer->MakeWritable())
        return false;
    StreamCodeBuffer code;
    code.bytes = buffer->WritableData();
    // Nothing past the limit is written, so code that does not fit never runs.
    code.capacity = kCodeLimit;
    code.bytes[0] = kReturn;
    int position = 0;
    code.AppendGlue(kGlueEntry, &position);
    if (!m_inputs.empty())
        for (int section : perSample ? std::vector<int>{2, 1, 3} : std::vector<int>{0})
            if (!code.overflow)
            {
                m_inputs[0]->R2L_Compile(stamp, &code, section, data, &position);
                CInstInput::CompileDeferred(stamp, &code, section, data, &position);
            }
    if (!code.overflow)
        code.AppendGlue(kGlueExit, &position);
    const bool fits = !code.overflow && !code.refused && position <= code.capacity;
    if (!fits)
    {
        code.bytes[0] = kReturn;
        if (code.overflow)
            kestrune::ShowMessage(kTooLarge);
    }
    else
        *size = position;
    (void)buffer->MakeExecutable();
    return fits;
}

void CInstSignalAnalyser::CompileAndInit(uint32_t stamp, uint8_t* data)
{
    EngineLock lock;
    const bool code = CompileBuffer(m_pCode, &m_codeSize, true, stamp, data);
    const bool init = code && CompileBuffer(m_pInitCode, &m_initCodeSize, false, stamp, data);
    m_compiled = code && init;
    if (!m_compiled)
        return;
    if (CInstOutput* out = GetOutput(1))
        out->L2R_TriggerId(stamp);
    Run();
}

bool CInstSignalAnalyser::RunCode(ExecutableBuffer* buffer, int32_t counter, uint8_t* data)
{
    CSynth* synth = GetSynth();
    if (synth && synth->HasStreamCodeCrashed())
        return false;
    const void* code = buffer->Data();
    auto call = [&] { kestrune::kestrune_call_windows_x64(code, counter, data); };
    kestrune::GuardedFault fault;
    return kestrune::RunGuarded(call, &fault);
}

void CInstSignalAnalyser::Run()
{
    if (!m_pProcess || !m_pProcess->GetDataMemory() || m_inputs.empty())
        return;
    m_pProcess->Detach(nullptr);
    const uint32_t stamp = NewStamp();
    const int count =
        m_inputs.size() > 1 ? std::clamp(m_inputs[1]->R2L_GetInt(stamp), 1, kMaxSamples) : 1;
    m_sampleCount = count;
    for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
        m_inputs[0]->R2L_InitDataForProcess(stamp, m_pProcess, lane);
    uint8_t* data = m_pProcess->GetDataMemory();
    const int32_t all[4] = {-1, -1, -1, -1};
    std::memcpy(data + KT_CHANNEL_MASK_OFFSET, all, sizeof all);
    std::memcpy(data + KT_IS_POLY_PROCESS, all, sizeof all);
    const int offset = m_inputs[0]->GetStreamOffset();
    const bool readable = offset >= 0 && offset <= m_pProcess->GetDataSize() - 4;
    m_values.assign(static_cast<size_t>(count), 0.0f);
    m_cycles.assign(static_cast<size_t>(count), 0.0f);
    bool runs = RunCode(m_pInitCode, 0, data);
    for (int i = 0; i < count; ++i)
    {
        const uint64_t before = __rdtsc();
        runs = runs && RunCode(m_pCode, i, data);
        const uint64_t after = __rdtsc();
        m_cycles[static_cast<size_t>(i)] = static_cast<float>(after - before);
        if (readable)
            std::memcpy(&m_values[static_cast<size_t>(i)], data + offset, sizeof(float));
    }
    const uint32_t out = NewStamp();
    for (int i : {0, 2})
        if (CInstOutput* o = GetOutput(i))
            o->L2R_TriggerId(out);
}
