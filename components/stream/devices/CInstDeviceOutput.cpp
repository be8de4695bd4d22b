// The device output process shared by the audio output components (see CInstDeviceOutput.h).
#include "components/stream/devices/CInstDeviceOutput.h"

#include "code/asm/CompiledCode.h"
#include "code/asm/MachineCodeListing.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "platform/crash/CrashGuard.h"
#include "platform/exec/ExecutableBuffer.h"

namespace
{
constexpr int kInitialCodeSize = 16;
// The order is the order of emission: sections 2, 1 and 3 follow each other in the per-sample
// buffer. Section 0 is kept apart in kInitSections because it runs once and not for each sample.
constexpr int kPerSampleSections[] = {2, 1, 3};
constexpr int kInitSections[] = {0};
constexpr int kListingLines = 400;
// The texts shown when a compile does not fit its buffer (the per-sample and the init code).
constexpr const char kPerSampleTooLarge[] =
    "The stream code is larger than the code buffer (\"Last max code size\"): it is not run.";
constexpr const char kInitTooLarge[] = "The stream initialisation code is larger than the code "
                                       "buffer (\"Last max code size\"): it is not run.";

// A missing buffer and one that was not made executable count the same, so callers need no
// separate null test before they call into the code.
bool Runnable(const kestrune::ExecutableBuffer* buffer)
{
    return buffer && buffer->IsExecutable();
}
} // namespace

CInstDeviceOutput::CInstDeviceOutput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y, bool roundRight)
    : CInstDeviceSelector(typeId, engine, parent, x, y, roundRight)
{
}

// A subclass may have called ReleaseProcess already, as CInstStreamAsioOut does. The second call
// then finds null pointers and zero sizes and frees nothing.
CInstDeviceOutput::~CInstDeviceOutput()
{
    ReleaseProcess();
}

void CInstDeviceOutput::CreateCodeBuffers()
{
    for (auto [buffer, size] :
         {std::pair{&m_pCode, &m_codeSize}, std::pair{&m_pInitCode, &m_initCodeSize}})
        if (GrowCodeBuffer(buffer, size, kInitialCodeSize))
            (void)(*buffer)->MakeExecutable(); // zeros: never called before a compile
}

// Locks by hand because the lock is taken only with an engine. Process and code buffers go under
// that one lock, so a render call that holds it cannot be running code that is being freed.
void CInstDeviceOutput::ReleaseProcess()
{
    CSynth* engine = GetSynth();
    if (engine)
        LockEngine();
    m_codeReady = false;
    // While the engine goes, the process does not leave it (its lists go with it): it is only
    // freed.
    if (m_pProcess && engine && engine->IsShuttingDown())
        delete m_pProcess;
    else if (m_pProcess)
        m_pProcess->DetachAndDelete(nullptr);
    m_pProcess = nullptr;
    delete m_pCode;
    delete m_pInitCode;
    m_pCode = m_pInitCode = nullptr;
    m_codeSize = m_initCodeSize = 0;
    if (engine)
        UnlockEngine();
}

// Leaves m_pCode and the channel sources as they were, still tied to the old data memory. The
// caller must therefore compile before the lock is released, as Rebuild does.
void CInstDeviceOutput::NewSoundProcess(int dataSize)
{
    CSynth* engine = GetSynth();
    if (m_pProcess)
        m_pProcess->DetachAndDelete(nullptr);
    m_pProcess = new CSoundProcess(engine, dataSize);
    if (engine)
        engine->NotifyMainSoundProcessChanged();
}

void CInstDeviceOutput::Rebuild()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    // One stamp serves the allocation, compile and binding passes. Components keep a separate
    // stamp for each pass, as CInstDeviceInput does, so one pass does not suppress the next.
    const uint32_t stamp = engine->GetStampCounter();
    {
        EngineLock lock;
        ClearChannelBuffers();
        // The offsets are allocated first, as the argument: their result is the size of the new
        // process's data memory.
        NewSoundProcess(AllocateComponentInputOffsets(*engine, *this, stamp));
        m_sampleCounter = 0;
        EnableAllLanes(m_pProcess);
        Compile(stamp);
        // Variables are bound into the new data memory before the init code runs on that memory.
        InitComponentInputData(*engine, *this, stamp, m_pProcess);
        RunInitCode();
    }
    if (CInstOutput* listing = GetOutput(0))
        listing->L2R_TriggerId(stamp);
}

// Needs offsets that are already allocated and a process whose memory covers them. The lock is
// taken again inside that of Rebuild or ReLink, so it has to be re-entrant.
void CInstDeviceOutput::Compile(uint32_t stamp)
{
    CSynth* engine = GetSynth();
    if (!engine || !m_pProcess)
        return;
    EngineLock lock;
    m_codeReady = false;
    uint8_t* data = m_pProcess->GetDataMemory();
    StreamCodeRoots roots{CompileComponentInputs, static_cast<CInst*>(this), data,
                          kPerSampleTooLarge};
    const bool fitted =
        CompileStreamCode(*engine, &m_pCode, &m_codeSize, kPerSampleSections, stamp, false, roots);
    roots.overflowMessage = kInitTooLarge;
    CompileStreamCode(*engine, &m_pInitCode, &m_initCodeSize, kInitSections, stamp, !fitted, roots);
    // Turns input offsets into addresses in the current process's memory; an input at offset 64
    // reads from data + 64. It has to be repeated whenever the process is replaced.
    UpdateChannelSources(data);
    m_codeReady = true;
}

// The code gets the counter as it stands: 0 after Rebuild, the running count after ReLink, which
// also keeps the existing data memory.
void CInstDeviceOutput::RunInitCode()
{
    CSynth* engine = GetSynth();
    if (!engine || !m_pProcess || !Runnable(m_pInitCode))
        return;
    EngineLock lock;
    if (!StreamCodeMayRun(*engine))
        return;
    RunCodeOnceGuarded(*engine, m_pInitCode, m_initCodeSize, m_sampleCounter,
                       m_pProcess->GetDataMemory());
}

// Every sample of the range advances the counter, whether or not the code runs. With first 0, end
// 4 and a fault in the code at sample 2, samples 0 and 1 are complete, 2 is skipped with its old
// channel values, 3 only stores channels, and the counter has still moved by 4.
void CInstDeviceOutput::RenderBlock(int first, int end)
{
    CSynth* engine = GetSynth();
    if (!m_codeReady || !engine || !m_pProcess || first >= end)
        return;
    uint8_t* data = m_pProcess->GetDataMemory();
    const bool run = Runnable(m_pCode) && data && StreamCodeMayRun(*engine);
    // In memory across the guarded call: a fault leaves it at the sample that faulted.
    volatile int j = first;
    if (run)
    {
        // One guard for the whole stretch; after a fault the rest of it only stores channels.
        auto loop = [&]
        {
            for (; j < end; j = j + 1)
            {
                kestrune::kestrune_call_windows_x64(m_pCode->Data(), m_sampleCounter, data);
                StoreChannels(j);
                ++m_sampleCounter;
            }
        };
        kestrune::GuardedFault fault;
        if (!kestrune::RunGuarded(loop, &fault))
        {
            RecordEngineCodeFault(*engine, m_pCode->Data(), m_codeSize, fault);
            ++m_sampleCounter;
            j = j + 1;
        }
    }
    for (; j < end; j = j + 1, ++m_sampleCounter)
        StoreChannels(j);
    // The test is strict: 1,000,000,000 stays and 1,000,000,001 becomes 1. One test per block is
    // enough, as a 32-bit counter has room for over a billion more samples.
    if (m_sampleCounter > kSampleCounterWrap)
        m_sampleCounter -= kSampleCounterWrap;
}

// Compiles again without allocating offsets or replacing the process. The stamp is compared last,
// so a call turned away by a held rebuild does not use it up and can be repeated with the same
// stamp.
void CInstDeviceOutput::ReLink(uint32_t stamp)
{
    CSynth* engine = GetSynth();
    if (!engine || CountSelected() <= 0 || engine->IsRebuildHeld() ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_relinkStamp))
        return;
    {
        EngineLock lock;
        Compile(stamp);
        RunInitCode();
    }
    if (CInstOutput* listing = GetOutput(0))
        listing->L2R_TriggerId(engine->GetStampCounter());
}

void CInstDeviceOutput::L2R_ReLink(uint32_t stamp, int)
{
    ReLink(stamp);
}

void CInstDeviceOutput::L2R_UpdateStreamType(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_typeStamp))
        return;
    // The pass back through the inputs gets a stamp of its own, so components already visited
    // under the incoming stamp still accept the type.
    const uint32_t fresh = NewStamp();
    for (CInstInput* input : m_inputs)
        input->R2L_SetInOutType(fresh, kConnectorTypeMono);
}

bool CInstDeviceOutput::L2R_StreamIsActive(uint32_t, int)
{
    return CountSelected() > 0;
}

CString CInstDeviceOutput::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 0 ? GetListing() : CString();
}

// A crash text comes before everything else, even when no device is selected. Otherwise the
// listing starts with each input's offset, such as "in0=64", which helps to match addresses in the
// code to inputs.
CString CInstDeviceOutput::GetListing()
{
    CSynth* engine = GetSynth();
    if (engine && !engine->GetCrashReport().IsEmpty())
        return engine->GetCrashReport();
    if (CountSelected() <= 0)
        return "No audio code compiled";
    CString text;
    for (int i = 0; i < GetInputCount(); ++i)
    {
        CString line;
        line.Format("in%d=%d\r\n", i, m_inputs[static_cast<size_t>(i)]->GetStreamOffset());
        text += line;
    }
    text += "\r\n***** Init ***** \r\n";
    if (m_pInitCode)
        text += ListMachineCode(m_pInitCode->Data(), m_initCodeSize, 0, kListingLines);
    text += "\r\n***** Sample Rate ***** \r\n";
    if (m_pCode)
        text += ListMachineCode(m_pCode->Data(), m_codeSize, 0, kListingLines);
    return text;
}
