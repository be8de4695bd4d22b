// Block processing and the stream-code runner of the engine. The stream parts of a schematic
// are compiled into two executable buffers: the per-sample code, called once for every sample
// with (sample counter, data memory), and the initialisation code, called with (0, data
// memory) once after each compile. A compile grows each buffer to the last max code size,
// writes a return as its first byte (so that a buffer without glue returns at once), the
// glue entry, the sections of the plugin outputs and stream end points (2, 1, 3 for the
// per-sample code, 0 for the initialisation code) and the glue exit, then shrinks it to the
// code's length and makes it executable. Code that did not fit never runs: its buffer keeps
// only the return.
//
// A host block (ProcessBlock) fills the plugin inputs, runs the scheduler, which cuts the
// block at due events and calls RunStreamCode for the stretches between them, and reads each
// plugin output's value from its cell of the data memory after every sample. The code runs
// through the trampoline (platform/exec) inside the crash guard (platform/crash): a fault
// records the crash, this engine's code is not run again and its blocks are silent, and the
// editor's timer turns the record into the crash report with a listing around the fault.
#include "engine/CSynthStreams.h"

#include "code/asm/CVar.h"
#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/MachineCodeListing.h"
#include "code/asm/StreamCodeBuffer.h"
#include "code/asm/StreamCodeCrash.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CInstStreamBase.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/EngineListeners.h"
#include "engine/HostValues.h"
#include "engine/TimedEventScheduler.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/crash/CrashGuard.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

using kestrune::ExecutableBuffer;

namespace
{
constexpr int32_t kSampleCounterWrap = 1000000000;
constexpr int kMainProcessDataSize = 120000;
constexpr int kInitialCodeSize = 16;
constexpr uint8_t kReturn = 0xC3;
// Glue kinds 0 (entry) and 1 (exit); their code is in section 1.
constexpr int kGlueEntry = 0, kGlueExit = 1;
constexpr int kPerSampleSections[] = {2, 1, 3};
constexpr int kInitSections[] = {0};

std::atomic<int32_t> g_lastMaxCodeSize{-1};

// Read in place of an output cell that has no data.
const float kZeroCell = 0.0f;

IPluginAudioInput* AsInput(CInst* c)
{
    return dynamic_cast<IPluginAudioInput*>(c);
}
IPluginAudioOutput* AsOutput(CInst* c)
{
    return dynamic_cast<IPluginAudioOutput*>(c);
}

bool IsRunnable(const ExecutableBuffer* buffer)
{
    return buffer && buffer->IsExecutable();
}

// The plugin outputs' part of a compile: each output's input emits its section.
void CompilePluginOutputs(void* context, uint32_t stamp, uint8_t* data, int section,
                          StreamCodeBuffer* code, int* position)
{
    auto& engine = *static_cast<CSynth*>(context);
    for (CInst* output : CSynthRooms::Listeners(engine).m_vstOutputs)
        if (IPluginAudioOutput* bridge = AsOutput(output))
            bridge->CompileInput(stamp, data, section, code, position);
}

// Compiles `sections` of the plugin outputs and stream end points into *buffer, framed by the
// glue; see the file comment. The caller holds the engine lock.
bool CompileCodeBuffer(CSynth& engine, ExecutableBuffer** buffer, int32_t* size,
                       std::span<const int> sections, uint32_t stamp, bool refused)
{
    uint8_t* data = CSynthRooms::Runner(engine).m_pMainSoundProcess
                        ? CSynthRooms::Runner(engine).m_pMainSoundProcess->GetDataMemory()
                        : nullptr;
    StreamCodeRoots roots{CompilePluginOutputs, &engine, data, "Memory error"};
    if (buffer == &CSynthRooms::Runner(engine).m_pStreamCode)
    {
        roots.enter = &CSynthRooms::Runner(engine).m_streamEnter;
        roots.leave = &CSynthRooms::Runner(engine).m_streamLeave;
        roots.idle = &CSynthRooms::Runner(engine).m_streamCodeIdle;
        roots.aheadCopy = true;
    }
    return CompileStreamCode(engine, buffer, size, sections, stamp, refused, roots);
}

void CompileBothBuffers(CSynth& engine, uint32_t stamp)
{
    // A network whose per-sample code does not fit never runs, its initialisation neither.
    const bool fitted = CompileCodeBuffer(engine, &CSynthRooms::Runner(engine).m_pStreamCode,
                                          &CSynthRooms::Runner(engine).m_streamCodeSize,
                                          kPerSampleSections, stamp, false);
    CSynthRooms::Runner(engine).m_streamCodeStamp = fitted ? int64_t{stamp} : -1;
    CompileCodeBuffer(engine, &CSynthRooms::Runner(engine).m_pInitCode,
                      &CSynthRooms::Runner(engine).m_initCodeSize, kInitSections, stamp, !fitted);
}

// Offsets of the poly end points from the first free data-memory offset.
void AllocatePolyEndPointOffsets(CSynth& engine, uint32_t stamp)
{
    CSynthRooms::Runner(engine).m_allocatingOffsets = true;
    int offset = KT_FIRST_VARIABLE_OFFSET;
    for (IPolyStreamEndPoint* poly : CSynthRooms::Listeners(engine).m_polyStreamEndPoints)
        poly->AllocateOffsets(stamp, &offset);
    CSynthRooms::Runner(engine).m_allocatingOffsets = false;
}

// The start of every compile: the active process lets go, voices are released when asked,
// and the poly end points take their offsets with the compile's stamp, which it answers (the
// counter advances after the compile).
uint32_t BeginCompile(CSynth& engine, bool releaseVoices)
{
    if (CSynthRooms::Runner(engine).m_pMainSoundProcess)
        CSynthRooms::Runner(engine).m_pMainSoundProcess->Detach(nullptr);
    if (releaseVoices)
        ReleasePolyVoices(engine);
    CSynthRooms::Runner(engine).m_streamCompileFailed = false;
    const uint32_t stamp = engine.GetStampCounter();
    AllocatePolyEndPointOffsets(engine, stamp);
    return stamp;
}

void RebuildPolyEndPoints(CSynth& engine, uint32_t stamp)
{
    for (IPolyStreamStartPoint* start : CSynthRooms::Listeners(engine).m_polyStreamStartPoints)
        start->RebuildEndPoints(stamp);
}

void InitOutputData(CSynth& engine, uint32_t stamp)
{
    for (CInst* output : CSynthRooms::Listeners(engine).m_vstOutputs)
        if (IPluginAudioOutput* bridge = AsOutput(output))
            for (int lane = 0; lane < 4; ++lane)
                bridge->InitInputData(stamp, CSynthRooms::Runner(engine).m_pMainSoundProcess, lane);
}

// Takes the main sound process out of the engine and deletes it.
void DropMainSoundProcess(CSynth& engine)
{
    CSoundProcess* process = CSynthRooms::Runner(engine).m_pMainSoundProcess;
    CSynthRooms::Runner(engine).m_pMainSoundProcess = nullptr;
    CSynthRooms::Runner(engine).m_outputCells.clear();
    CSynthRooms::Runner(engine).m_readCells.clear();
    if (process)
        process->DetachAndDelete(nullptr);
}
} // namespace

void ReleasePolyVoices(CSynth& engine)
{
    if (IHostVoices* host = engine.GetHostVoices())
        host->ReleaseAllVoices();
    for (IPolyStreamStartPoint* start : CSynthRooms::Listeners(engine).m_polyStreamStartPoints)
        start->ReleaseVoices();
}

void RunCodeOnceGuarded(CSynth& engine, const ExecutableBuffer* buffer, int32_t size,
                        int32_t counter, uint8_t* data)
{
    auto call = [&] { kestrune::kestrune_call_windows_x64(buffer->Data(), counter, data); };
    kestrune::GuardedFault fault;
    if (!kestrune::RunGuarded(call, &fault))
        RecordEngineCodeFault(engine, buffer->Data(), size, fault);
}

void CompileComponentInputs(void* context, uint32_t stamp, uint8_t* data, int section,
                            StreamCodeBuffer* code, int* position)
{
    auto* self = static_cast<CInst*>(context);
    for (CInstInput* input : self->m_inputs)
        input->R2L_Compile(stamp, code, section, data, position);
}

int AllocateComponentInputOffsets(CSynth& engine, CInst& component, uint32_t stamp)
{
    int offset = KT_FIRST_VARIABLE_OFFSET;
    for (CInstInput* input : component.m_inputs)
        input->R2L_AllocateOffsets(stamp, &offset);
    engine.AllocateStreamEndPointOffsets(stamp, &offset);
    return offset;
}

void EnableAllLanes(CSoundProcess* process)
{
    if (uint8_t* data = process ? process->GetDataMemory() : nullptr)
    {
        const int32_t allLanes[4] = {-1, -1, -1, -1};
        std::memcpy(data + KT_CHANNEL_MASK_OFFSET, allLanes, sizeof allLanes);
    }
}

void InitComponentInputData(CSynth& engine, CInst& component, uint32_t stamp,
                            CSoundProcess* process)
{
    for (CInstInput* input : component.m_inputs)
        for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
            input->R2L_InitDataForProcess(stamp, process, lane);
    for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
        engine.InitStreamEndPointData(stamp, process, lane);
}

// Whether the engine may call its code: never again once it faulted, and in the editor not
// while any stream code of the process has a crash on record.
bool StreamCodeMayRun(const CSynth& engine)
{
    if (engine.HasStreamCodeCrashed())
        return false;
    return GetRunMode() != kRunModeEditor || GetStreamCodeCrashInfo().faultAddress == nullptr;
}

namespace
{
// The sample counter and, while playing, the frame position after `samples` more samples
// (wrapping as the loop's 32-bit increments do).
void AdvanceCounts(EngineStreamRunner& runner, int samples, bool playing)
{
    const auto add = [samples](int32_t count)
    { return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(samples)); };
    runner.m_sampleCounter = add(runner.m_sampleCounter);
    if (playing)
        runner.m_framePosition = add(runner.m_framePosition);
}

// What the per-sample loop copies into the host buffers for `frames` samples when no code
// changes the cells in between: each output's cell value, stored or added.
void CopyOutputCells(float** outputs, const float* const* cells, size_t count, int frames,
                     int offset, bool replace)
{
    if (!outputs || frames <= 0)
        return;
    for (size_t k = 0; k < count; ++k)
        if (float* out = outputs[k] ? outputs[k] + offset : nullptr)
        {
            const float value = *cells[k];
            if (replace)
                std::fill(out, out + frames, value);
            else
                for (int j = 0; j < frames; ++j)
                    out[j] += value;
        }
}
} // namespace

// The code at `code` faulted: record it and never run the engine's code again.
void RecordEngineCodeFault(CSynth& engine, const void* code, int32_t size,
                           const kestrune::GuardedFault& fault)
{
    CSynthRooms::Runner(engine).m_streamCodeCrashed = true;
    CSynthRooms::Runner(engine).m_pCrashedCode = code;
    RecordStreamCodeCrash(code, size, fault.instruction);
}

void SilenceOutputs(float** outputs, size_t count, int frames, int offset, bool replace)
{
    if (!outputs || !replace || frames <= 0)
        return;
    for (size_t k = 0; k < count; ++k)
        if (outputs[k])
            std::memset(outputs[k] + offset, 0, sizeof(float) * static_cast<size_t>(frames));
}

bool GrowCodeBuffer(ExecutableBuffer** buffer, int32_t* size, int newSize)
{
    ExecutableBuffer* old = *buffer;
    auto* grown = new ExecutableBuffer(static_cast<size_t>(std::max(newSize, 0)));
    if (!grown->IsValid())
    {
        delete grown;
        grown = nullptr;
    }
    else if (old && old->IsValid())
    {
        const int keep = std::min(newSize, *size);
        if (keep > 0)
            (void)grown->Write(0, old->Data(), static_cast<size_t>(keep));
    }
    delete old;
    *buffer = grown;
    *size = grown ? newSize : 0;
    return grown != nullptr;
}

int32_t GetLastMaxCodeSize()
{
    int32_t size = g_lastMaxCodeSize.load();
    if (size < 0)
    {
        size = GetAppSettings()->m_lastMaxCodeSize;
        g_lastMaxCodeSize = size;
    }
    return size;
}

void SetLastMaxCodeSize(int32_t size)
{
    g_lastMaxCodeSize = size;
}

// The output slots of the components whose code went into one per-sample buffer that only
// code of that same buffer reads: the writer and every component its links lead to read their
// slots only in generated code (CInstStreamBase::ReadsDataOnlyInCode), have no stage-0 code,
// and all of them were emitted into this buffer; and the own variables of such components
// that say so (CInstStreamBase::OwnVariablesAreCodeOnly); and the glue's save cells. Whatever else
// reads a slot (the block runner's output cells, an end point, a module port, another buffer's
// code) is linked through a component that is not one of these, which keeps the slot out.
std::vector<int32_t> StreamCodeOnlySlots(const std::vector<const void*>& emitters)
{
    std::vector<const void*> emitted(emitters);
    std::sort(emitted.begin(), emitted.end());
    emitted.erase(std::unique(emitted.begin(), emitted.end()), emitted.end());
    // Initialisation code (stage 0) runs from the other buffer after a relink and may read
    // what the last sample left in a slot, so components with any keep their slots.
    auto codeOnly = [&](const CInst* c)
    {
        const CInstStreamBase* stream = CInstStreamBase::Of(c);
        return stream && stream->ReadsDataOnlyInCode() &&
               (!stream->GetCode() || stream->GetCode()->GetSectionSize(0) == 0) &&
               std::binary_search(emitted.begin(), emitted.end(), static_cast<const void*>(c));
    };
    // The glue's cells for xmm6/xmm7: its entry writes them and its exit reads them back.
    std::vector<int32_t> slots = {KT_XMM6_SAVE_OFFSET, KT_XMM7_SAVE_OFFSET};
    for (const void* e : emitted)
    {
        const auto* c = static_cast<const CInst*>(e);
        if (!codeOnly(c))
            continue;
        auto* stream = const_cast<CInstStreamBase*>(static_cast<const CInstStreamBase*>(c));
        if (stream->OwnVariablesAreCodeOnly() && stream->GetCode())
            for (const std::unique_ptr<CVar>& var : stream->GetCode()->Variables())
            {
                const std::string_view name = var->GetName().GetString();
                const int offset = var->GetOffset(), bytes = var->GetDataSize();
                if (stream->IsConnectorVariable(name) || offset < KT_FIRST_VARIABLE_OFFSET ||
                    bytes <= 0 || offset % 16 || bytes % 16)
                    continue;
                for (int at = 0; at < bytes; at += 16)
                    slots.push_back(offset + at);
            }
        for (size_t k = 0; k < c->m_outputs.size(); ++k)
        {
            const CInstOutput* output = c->m_outputs[k];
            const int slot = output ? GetStreamSlotSize(output->GetType()) : 0;
            if (slot <= 0 || output->m_links.empty())
                continue;
            const int offset = stream->R2L_GetOffset(static_cast<int>(k));
            if (offset < KT_FIRST_VARIABLE_OFFSET)
                continue;
            bool only = true;
            for (const CLink* link : output->m_links)
                only = only && link && link->m_pInput && codeOnly(link->m_pInput->m_pOwner);
            for (int at = 0; only && at < slot; at += 16)
                slots.push_back(offset + at);
        }
    }
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

namespace
{
// The engine's copy of the assembled per-sample code `code` (`size` bytes) with every
// replacement stretch in its second form, optimised as the code itself is; none when the code
// has no stretch, a stretch lies outside the code or out of order, or the copy fails. The
// stretches are whole pieces without jumps in or out, so nothing else moves but by the
// difference in their lengths.
void BuildAheadCode(CSynth& engine, const StreamCodeBuffer& code, int32_t size)
{
    EngineStreamRunner& runner = CSynthRooms::Runner(engine);
    runner.m_aheadEnter = runner.m_aheadLeave = -1;
    runner.m_aheadForms = 0;
    if (runner.m_pAheadCode && runner.m_pCrashedCode == runner.m_pAheadCode->Data())
        runner.m_pCrashedCode = nullptr; // the crash report can no longer list it
    const auto drop = [&]
    {
        delete runner.m_pAheadCode;
        runner.m_pAheadCode = nullptr;
        runner.m_aheadCodeSize = 0;
    };
    if (code.replacements.empty() || !StreamCodeOptimiserEnabled())
        return drop();
    std::vector<uint8_t> bytes;
    int32_t at = 0;
    for (const StreamCodeBuffer::Replacement& r : code.replacements)
    {
        if (r.from < at || r.to < r.from || r.to > size)
            return drop();
        bytes.insert(bytes.end(), code.bytes + at, code.bytes + r.from);
        bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
        at = r.to;
    }
    bytes.insert(bytes.end(), code.bytes + at, code.bytes + size);
    const auto length = static_cast<int32_t>(bytes.size());
    if (!GrowCodeBuffer(&runner.m_pAheadCode, &runner.m_aheadCodeSize,
                        std::max({GetLastMaxCodeSize(), code.capacity, length})))
        return drop();
    StreamCodeBuffer ahead;
    ahead.bytes = runner.m_pAheadCode->WritableData();
    ahead.capacity = runner.m_aheadCodeSize;
    std::memcpy(ahead.bytes, bytes.data(), bytes.size());
    ahead.codeOnlySlots = code.codeOnlySlots;
    StreamCodeBlockRoutines routines;
    ahead.blockRoutines = &routines;
    int32_t position = length;
    ahead.Optimise(&position);
    if (!GrowCodeBuffer(&runner.m_pAheadCode, &runner.m_aheadCodeSize, position) ||
        !runner.m_pAheadCode->MakeExecutable())
        return drop();
    runner.m_aheadEnter = routines.enter;
    runner.m_aheadLeave = routines.leave;
    runner.m_aheadForms = static_cast<int>(code.replacements.size());
}
} // namespace

bool CompileStreamCode(CSynth& engine, ExecutableBuffer** buffer, int32_t* size,
                       std::span<const int> sections, uint32_t stamp, bool refused,
                       const StreamCodeRoots& roots)
{
    const int capacity = std::max(GetLastMaxCodeSize(), 1);
    if (roots.aheadCopy)
        CSynthRooms::Runner(engine).m_aheadForms = 0; // until this compile makes its copy
    for (int32_t* routine : {roots.enter, roots.leave})
        if (routine)
            *routine = -1;
    if (roots.idle)
        *roots.idle = true; // until code is written: the buffer holds a return at most
    if (*buffer && CSynthRooms::Runner(engine).m_pCrashedCode == (*buffer)->Data())
        CSynthRooms::Runner(engine).m_pCrashedCode =
            nullptr; // the crash report can no longer list it
    if (!GrowCodeBuffer(buffer, size, capacity))
        return false;
    StreamCodeBuffer code;
    code.bytes = (*buffer)->WritableData();
    code.capacity = *size;
    code.bytes[0] = kReturn;
    int position = 0;
    code.AppendGlue(kGlueEntry, &position);
    const int afterEntry = position;
    for (int section : sections)
    {
        if (code.overflow)
            break;
        if (roots.compile)
            roots.compile(roots.context, stamp, roots.data, section, &code, &position);
        engine.CompileStreamEndPoints(stamp, roots.data, section, &code, &position);
        CInstInput::CompileDeferred(stamp, &code, section, roots.data, &position);
    }
    const bool empty = position == afterEntry;
    if (!code.overflow && position >= 0 && position <= code.capacity)
        code.AppendGlue(kGlueExit, &position);
    const bool overflow = code.overflow || position < 0 || position > code.capacity;
    if (overflow || refused || code.refused || engine.HasStreamCompileFailed())
    {
        // Whatever was written must not run: code that did not fit, the initialisation of a
        // network whose per-sample code did not fit, or code patched with an offset a
        // component could not give (that component said so and shows its error).
        code.bytes[0] = kReturn;
        (void)(*buffer)->MakeExecutable();
        if (overflow && roots.overflowMessage)
            kestrune::ShowMessage(roots.overflowMessage);
        return false;
    }
    // Only the optimiser reads the slots, and their walk over every emitter is no small part
    // of a large compile.
    if (StreamCodeOptimiserEnabled() &&
        std::find(sections.begin(), sections.end(), 0) == sections.end())
        code.codeOnlySlots = StreamCodeOnlySlots(code.emitters);
    if (roots.aheadCopy)
        BuildAheadCode(engine, code, position);
    StreamCodeBlockRoutines routines;
    if (roots.enter && roots.leave)
        code.blockRoutines = &routines;
    code.Optimise(&position);
    const bool executable = GrowCodeBuffer(buffer, size, position) && (*buffer)->MakeExecutable();
    if (executable && roots.enter && roots.leave)
    {
        *roots.enter = routines.enter;
        *roots.leave = routines.leave;
    }
    // The glue alone saves xmm6/xmm7 to its cells and takes them back: nothing else reads them.
    if (roots.idle)
        *roots.idle = !executable || empty;
    return true;
}

// ---- construction and destruction ----

void CSynth::InitStreams()
{
    m_runner.m_pMainSoundProcess = new CSoundProcess(this, kMainProcessDataSize);
    for (auto [buffer, size] : {std::pair{&m_runner.m_pStreamCode, &m_runner.m_streamCodeSize},
                                std::pair{&m_runner.m_pInitCode, &m_runner.m_initCodeSize}})
        if (GrowCodeBuffer(buffer, size, kInitialCodeSize))
        {
            // An empty buffer returns at once.
            (*buffer)->WritableData()[0] = kReturn;
            (void)(*buffer)->MakeExecutable();
        }
    RebuildStreams(true);
}

void CSynth::ReleaseStreams()
{
    EngineLock lock;
    DropMainSoundProcess(*this);
    delete m_runner.m_pStreamCode;
    delete m_runner.m_pInitCode;
    delete m_runner.m_pAheadCode;
    m_runner.m_pStreamCode = m_runner.m_pInitCode = m_runner.m_pAheadCode = nullptr;
    m_runner.m_streamCodeSize = m_runner.m_initCodeSize = m_runner.m_aheadCodeSize = 0;
    m_runner.m_aheadForms = 0;
    m_runner.m_pCrashedCode = nullptr;
}

// ---- running ----

bool CSynth::HasStreamCode() const
{
    return IsRunnable(m_runner.m_pStreamCode);
}

void CSynth::ProcessBlock(float** inputs, float** outputs, int frames, int offset, bool playing,
                          bool replace)
{
    // One engine lock for the whole block: the lists and flags it reads change on other
    // threads under this lock, and the scheduler's deliveries and the code run under it.
    EngineLock lock;
    ProcessBlockHeld(inputs, outputs, frames, offset, playing, replace);
}

void CSynth::ProcessBlockHeld(float** inputs, float** outputs, int frames, int offset, bool playing,
                              bool replace)
{
    if (inputs)
        for (size_t i = 0; i < m_listeners.m_vstInputs.size(); ++i)
            if (IPluginAudioInput* input = AsInput(m_listeners.m_vstInputs[i]); input && inputs[i])
                input->FillBuffer(inputs[i] + offset, frames);
    // A block that starts silenced runs nothing at all.
    const bool runs = !IsSilenced();
    if (runs)
    {
        NotifyBlockStart(frames);
        if (m_runner.m_pStreamCode && m_runner.m_pInitCode)
        {
            m_core.m_pScheduler->SetAudioRunning(true);
            m_core.m_pScheduler->RunBlock(frames, outputs, offset, playing, replace);
        }
    }
    // The one place that silences the block: the flag was set before it, or by an event the
    // block delivered (a batch preset change).
    if (IsSilenced())
        SilenceOutputs(outputs, m_listeners.m_vstOutputs.size(), frames, offset, replace);
    if (runs)
        for (IStreamEndPoint* endPoint : m_listeners.m_streamEndPoints)
            endPoint->OnBlockEnd(frames);
}

void CSynth::RunStreamCode(int frames, float** outputs, int offset, bool playing, bool replace)
{
    // The caller holds the engine lock (the block's one lock, see ProcessBlock).
    uint8_t* data =
        m_runner.m_pMainSoundProcess ? m_runner.m_pMainSoundProcess->GetDataMemory() : nullptr;
    if (!data)
        return;
    auto* framePosition = reinterpret_cast<float*>(data + KT_FRAME_POS_OFFSET);
    *framePosition = static_cast<float>(m_runner.m_framePosition);
    const size_t outputCount =
        outputs ? std::min(m_runner.m_readCells.size(), m_listeners.m_vstOutputs.size()) : 0;
    const bool codeRuns =
        IsRunnable(m_runner.m_pStreamCode) && StreamCodeMayRun(*this) && frames > 0;
    int done = 0;
    if (codeRuns && !m_runner.m_streamCodeIdle)
    {
        // The trampoline runs the per-sample loop with the output copying (see Trampoline.S);
        // the record lives in memory across the guarded call, so a fault leaves it right.
        // The host's position (a process-wide value) advances in place, both copies every
        // sample.
        const HostPpqCells position = GetHostPpqCells();
        kestrune::StreamBlockRun run{.code = m_runner.m_pStreamCode->Data(),
                                     .data = data,
                                     .cells = m_runner.m_readCells.data(),
                                     .outputs = outputs,
                                     .outputCount = static_cast<int64_t>(outputCount),
                                     .offset = offset,
                                     .frames = frames,
                                     .counter = m_runner.m_sampleCounter,
                                     .done = 0,
                                     .replace = replace,
                                     .playing = playing,
                                     .framePosition = m_runner.m_framePosition,
                                     .unused = 0,
                                     .quarterNotes = position.value,
                                     .beatsPerSample = m_runner.m_beatsPerSample,
                                     .quarterNotesFloat = position.floatCopy,
                                     .enter = nullptr,
                                     .leave = nullptr};
        // The code of a run, its size and its routines: the per-sample code, or its copy whose
        // poly routines take up the sums of voices that ran ahead.
        const auto take = [&](const ExecutableBuffer* buffer, int32_t enter, int32_t leave)
        {
            run.code = buffer->Data();
            const bool routines = enter >= 0 && leave >= 0;
            run.enter = routines ? static_cast<const uint8_t*>(run.code) + enter : nullptr;
            run.leave = routines ? static_cast<const uint8_t*>(run.code) + leave : nullptr;
        };
        auto loop = [&] { kestrune::kestrune_run_windows_x64_block(&run); };
        // At most kMaxFramesAhead samples a run: before each, the poly end points whose voices
        // can go ahead run them a process at a time (the trampoline goes on from `done`).
        for (int end = 0; end < frames && run.done == end;)
        {
            end = std::min(frames, end + IPolyStreamEndPoint::kMaxFramesAhead);
            run.frames = end;
            kestrune::GuardedFault fault;
            bool aheadCode = false;
            if (!RunVoicesAhead(static_cast<int32_t>(static_cast<uint32_t>(run.counter) +
                                                     static_cast<uint32_t>(run.done)),
                                end - run.done, &aheadCode))
                break;
            if (aheadCode)
            {
                take(m_runner.m_pAheadCode, m_runner.m_aheadEnter, m_runner.m_aheadLeave);
                ++m_runner.m_aheadCodeRuns;
            }
            else
                take(m_runner.m_pStreamCode, m_runner.m_streamEnter, m_runner.m_streamLeave);
            if (!kestrune::RunGuarded(loop, &fault))
                RecordEngineCodeFault(
                    *this, run.code,
                    aheadCode ? m_runner.m_aheadCodeSize : m_runner.m_streamCodeSize, fault);
            EndVoicesAhead();
        }
        run.frames = frames;
        // The trampoline advances only `done`; both counts follow from it (wrapping as 32-bit
        // increments do).
        done = run.done;
        AdvanceCounts(m_runner, done, playing);
        if (playing)
            MarkHostPpqPositionAdvanced(done, m_runner.m_beatsPerSample);
    }
    if (frames - done > 0)
    {
        // The samples the loop did not run: all of them when the code does nothing per sample
        // (it leaves every output cell as it is, so each sample copies the same value), or
        // those after a fault or without code (silence). Time goes on either way, with the
        // arithmetic of the loop.
        const int rest = frames - done;
        AdvanceCounts(m_runner, rest, playing);
        const bool copies = codeRuns && m_runner.m_streamCodeIdle;
        if (!copies)
            SilenceOutputs(outputs, outputCount, rest, offset + done, replace);
        else if (replace)
            CopyOutputCells(outputs, m_runner.m_readCells.data(), outputCount, rest, offset + done,
                            true);
        // The loop's arithmetic: the additions rounded as under the code's control word (the
        // position's advance sets it itself, only where it must).
        if (copies && !replace && outputCount > 0)
        {
            const kestrune::ScopedCodeMxcsr controlWord;
            CopyOutputCells(outputs, m_runner.m_readCells.data(), outputCount, rest, offset + done,
                            false);
        }
        if (playing)
            AdvanceHostPpqPositionBy(rest, m_runner.m_beatsPerSample);
    }
    if (playing)
        *framePosition = static_cast<float>(m_runner.m_framePosition);
    if (m_runner.m_sampleCounter > kSampleCounterWrap)
        m_runner.m_sampleCounter -= kSampleCounterWrap;
}

bool CSynth::RunVoicesAhead(int32_t counter, int frames, bool* aheadCode)
{
    *aheadCode = false;
    if (m_runner.m_streamCodeStamp < 0)
        return true;
    const auto stamp = static_cast<uint32_t>(m_runner.m_streamCodeStamp);
    // The copy runs only when each of its stretches belongs to an end point of this compile
    // that ran ahead.
    int aheadForms = 0;
    bool formsAhead = true;
    for (IPolyStreamEndPoint* poly : m_listeners.m_polyStreamEndPoints)
    {
        const void* faulted = nullptr;
        int32_t size = 0;
        kestrune::GuardedFault fault;
        const bool ahead = poly->RunVoicesAhead(stamp, counter, frames, &faulted, &size, &fault);
        if (!ahead && faulted)
        {
            // The voice code faulted where the per-sample code would have called it: the
            // engine's code stops, as after a fault inside the per-sample code.
            EndVoicesAhead();
            RecordEngineCodeFault(*this, faulted, size, fault);
            return false;
        }
        if (poly->HasAheadForm(stamp))
        {
            ++aheadForms;
            formsAhead = formsAhead && ahead;
        }
    }
    *aheadCode = formsAhead && aheadForms > 0 && aheadForms == m_runner.m_aheadForms &&
                 IsRunnable(m_runner.m_pAheadCode);
    return true;
}

void CSynth::EndVoicesAhead()
{
    for (IPolyStreamEndPoint* poly : m_listeners.m_polyStreamEndPoints)
        poly->EndVoicesAhead();
}

void CSynth::RunInitCode()
{
    EngineLock lock;
    uint8_t* data =
        m_runner.m_pMainSoundProcess ? m_runner.m_pMainSoundProcess->GetDataMemory() : nullptr;
    if (data && IsRunnable(m_runner.m_pInitCode) && StreamCodeMayRun(*this))
        RunCodeOnceGuarded(*this, m_runner.m_pInitCode, m_runner.m_initCodeSize, 0, data);
}

void CSynth::CheckVoiceSoundProcesses(int frames)
{
    // A process whose voices all ended leaves the list (and is deleted) during its check.
    for (size_t i = 0; i < m_listeners.m_voiceSoundProcesses.size();)
    {
        CSoundProcess* process = m_listeners.m_voiceSoundProcesses[i];
        process->CheckVoiceEnds(frames);
        if (i < m_listeners.m_voiceSoundProcesses.size() &&
            m_listeners.m_voiceSoundProcesses[i] == process)
            ++i;
    }
}

// ---- compiling ----

void CSynth::RebuildStreams(bool releaseVoices)
{
    if (m_runner.m_noRebuild)
        return;
    if (GetRunMode() == kRunModePlugin)
        CompilePluginStreams(releaseVoices);
    else if (HasStreamOutputDevice())
        RecompileStreams(releaseVoices);
}

void CSynth::RebuildAfterPreCompile()
{
    if (HasStreamOutputDevice() || IsExportedRunMode())
        RebuildStreams(false);
}

void CSynth::RecompileStreams(bool releaseVoices)
{
    {
        EngineLock lock;
        const uint32_t stamp = BeginCompile(*this, releaseVoices);
        IStreamOutputDevice* devices[kStreamOutputDeviceKinds];
        const int n = CollectStreamOutputDevices(devices);
        for (int i = 0; i < n; ++i)
            devices[i]->Recompile();
        RebuildPolyEndPoints(*this, stamp);
        // Under the lock: a reset request rebuilds on the run loop while the UI side may.
        NewStamp();
    }
}

void CSynth::CompilePluginStreams(bool releaseVoices)
{
    {
        EngineLock lock;
        const uint32_t stamp = BeginCompile(*this, releaseVoices);
        int offset = KT_FIRST_VARIABLE_OFFSET;
        for (CInst* output : m_listeners.m_vstOutputs)
            if (IPluginAudioOutput* bridge = AsOutput(output))
                bridge->AllocateOffsets(stamp, &offset);
        AllocateStreamEndPointOffsets(stamp, &offset);

        DropMainSoundProcess(*this);
        m_runner.m_pMainSoundProcess = new CSoundProcess(this, offset);
        NotifyMainSoundProcessChanged();
        EnableAllLanes(m_runner.m_pMainSoundProcess);

        CompileBothBuffers(*this, stamp);
        BuildOutputCells();
        InitOutputData(*this, stamp);
        // Lane after lane, each a whole walk: the components may bind all four at once.
        m_runner.m_pMainSoundProcess->SetBindingLanesInRow(true);
        for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
            InitStreamEndPointData(stamp, m_runner.m_pMainSoundProcess, lane);
        m_runner.m_pMainSoundProcess->SetBindingLanesInRow(false);
        RebuildPolyEndPoints(*this, stamp);
        RunInitCode();
        NewStamp();
    }
}

void CSynth::ReLinkOutputs(uint32_t stamp)
{
    if (GetRunMode() == kRunModePlugin)
        RelinkPluginStreams(stamp);
    else
    {
        IStreamOutputDevice* devices[kStreamOutputDeviceKinds];
        const int n = CollectStreamOutputDevices(devices);
        for (int i = 0; i < n; ++i)
            devices[i]->ReLink(stamp);
    }
}

void CSynth::RelinkPluginStreams(uint32_t stamp)
{
    if (m_runner.m_noRebuild || static_cast<int32_t>(stamp) == m_runner.m_lastRelinkStamp)
        return;
    m_runner.m_lastRelinkStamp = static_cast<int32_t>(stamp);
    EngineLock lock;
    CompileBothBuffers(*this, stamp);
    BuildOutputCells();
    RunInitCode();
}

void CSynth::BuildOutputCells()
{
    uint8_t* data =
        m_runner.m_pMainSoundProcess ? m_runner.m_pMainSoundProcess->GetDataMemory() : nullptr;
    const int dataSize =
        m_runner.m_pMainSoundProcess ? m_runner.m_pMainSoundProcess->GetDataSize() : 0;
    m_runner.m_outputCells.clear();
    m_runner.m_readCells.clear();
    for (CInst* output : m_listeners.m_vstOutputs)
    {
        IPluginAudioOutput* bridge = AsOutput(output);
        const int offset = bridge ? bridge->GetDataOffset() : -1;
        // A cell outside the data memory would be read every sample: it counts as none.
        float* cell = data && offset >= 0 && offset <= dataSize - static_cast<int>(sizeof(float))
                          ? reinterpret_cast<float*>(data + offset)
                          : nullptr;
        m_runner.m_outputCells.push_back(cell);
        m_runner.m_readCells.push_back(cell ? cell : &kZeroCell);
    }
}

// ---- voices and batch changes ----

bool CSynth::ReleaseAllVoices()
{
    if (m_core.m_pEngineState->m_voicesReleased)
        return false;
    EngineLock lock;
    m_core.m_pEngineState->NotifyPlayingListeners();
    ReleasePolyVoices(*this);
    if (!m_listeners.m_vstOutputs.empty())
        InitOutputData(*this, NewStamp());
    RunInitCode();
    m_core.m_pEngineState->m_voicesReleased = true;
    return true;
}

void CSynth::SendHostRequest(int32_t request)
{
    const int mode = GetRunMode();
    if ((mode == kRunModeApplication || mode == kRunModePlugin) && m_runner.m_pHostCallback)
        m_runner.m_pHostCallback(m_runner.m_pHostUserData, request, nullptr);
    else if ((mode == kRunModeFLStudio || mode == kRunModeFLStudioAlt) &&
             m_runner.m_pFLHostCallback)
        m_runner.m_pFLHostCallback(m_runner.m_pFLHostUserData, request, nullptr);
}

void CSynth::BeginPresetChange(bool counted, bool tellHost, bool releaseVoices)
{
    if (tellHost)
    {
        std::lock_guard transport(m_runner.m_transportMutex);
        // The devices only flag the hold (their callbacks then write silence): this may run
        // on a device's own thread, inside its block.
        PauseAudioDevices();
        SendHostRequest(5);
    }
    // The audio thread reads these under the engine lock.
    EngineLock lock;
    if (tellHost)
        m_runner.m_silenced = true;
    ++m_editor.m_holdRedrawCount;
    m_runner.m_noRebuild = true;
    m_runner.m_noEditRebuild = true;
    if (releaseVoices)
        ReleasePolyVoices(*this);
    if (!counted)
        ++m_runner.m_presetChangeCount;
}

void CSynth::EndPresetChange(bool apply, bool redraw, bool precompile)
{
    {
        EngineLock lock;
        --m_editor.m_holdRedrawCount;
        m_runner.m_noRebuild = false;
        m_runner.m_noEditRebuild = false;
        m_runner.m_silenced = false;
    }
    if (apply)
    {
        if (precompile)
            NotifyPreCompile();
        else
        {
            const uint32_t stamp = NewStamp();
            {
                EngineLock lock;
                for (IPolyStreamEndPoint* endPoint : m_listeners.m_polyStreamEndPoints)
                    dynamic_cast<CInst*>(endPoint)->L2R_ReLink(stamp, 0);
            }
            ReLinkOutputs(stamp);
        }
        // The whole window, when drawing is not held (RedrawItem checks that and the window).
        if (redraw)
            RedrawItem(nullptr, false, nullptr, true, false);
        if (IsExportedRunMode())
            SendHostRequest(0);
    }
    else
    {
        --m_runner.m_presetChangeCount;
    }
    std::lock_guard transport(m_runner.m_transportMutex);
    ResumeAudioDevices();
    SendHostRequest(6);
}

void CSynth::RebuildAfterEdit(bool precompile, bool wireless, bool refreshGui)
{
    if (m_runner.m_noEditRebuild)
        return;
    EngineLock lock;
    if (wireless)
        RefreshWireless();
    if (precompile)
        NotifyPreCompile();
    if (refreshGui && m_editor.m_pViewedModule)
    {
        for (CInst* c : m_editor.m_pViewedModule->m_pContents->m_components)
            if (!c->IsModule())
                c->RefreshRules();
        RefreshPresetManagers();
    }
}

// ---- crash report ----

void CSynth::ReportStreamCodeCrash()
{
    if (!m_runner.m_crashReport.IsEmpty())
        return;
    // The editor asks every 100 ms: only a fault on record stops the devices.
    {
        EngineLock lock;
        if (!GetStreamCodeCrashInfo().faultAddress)
            return;
    }
    StopDirectSound(true);
    StopAsio(true);
    StreamCodeCrashInfo crash;
    bool listable = false;
    {
        EngineLock lock;
        crash = GetStreamCodeCrashInfo();
        // The record may name a buffer that a later compile freed, or another engine's: only
        // this engine's faulted buffer, while it lives, is listed.
        for (const ExecutableBuffer* buffer :
             {m_runner.m_pStreamCode, m_runner.m_pInitCode, m_runner.m_pAheadCode})
            if (buffer && crash.codeStart == buffer->Data() &&
                crash.codeStart == m_runner.m_pCrashedCode && crash.codeSize >= 0 &&
                static_cast<size_t>(crash.codeSize) <= buffer->Capacity())
                listable = true;
        if (!crash.faultAddress)
            return;
        m_runner.m_crashReport = kStreamCodeCrashText;
        const auto* start = static_cast<const uint8_t*>(crash.codeStart);
        const auto* fault = static_cast<const uint8_t*>(crash.faultAddress);
        if (listable && fault >= start && fault < start + crash.codeSize)
        {
            const int o = static_cast<int>(fault - start);
            if (o > 0)
                m_runner.m_crashReport += ListMachineCode(start, o, std::max(o - 100, 0), 400);
            m_runner.m_crashReport += ">>>  ";
            m_runner.m_crashReport += ListMachineCode(start, crash.codeSize, o, 60);
        }
        // The output selectors show the failure.
        for (IAudioDeviceSelector* selector :
             {static_cast<IAudioDeviceSelector*>(m_devices.m_pDirectSoundOutSelector),
              static_cast<IAudioDeviceSelector*>(m_devices.m_pAsioOutSelector)})
            if (auto* component = dynamic_cast<CInst*>(selector))
                if (CInstOutput* out = component->GetOutput(0))
                    out->L2R_TriggerId(component->NewStamp());
    }
}
