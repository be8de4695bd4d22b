// The poly end point base: voice code, voice lanes and the mono-side dispatcher (see the
// header).
#include "components/stream/poly/CInstStreamPolyToMonoBase.h"

#include "code/asm/CVar.h"
#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/MachineCodeListing.h"
#include "code/asm/StreamCodeBuffer.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "code/asm/StreamCodePairs.h"
#include "components/stream/poly/PolyActiveProcess.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/EngineListeners.h"
#include "platform/crash/CrashGuard.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/msgbox/MessageSink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

using kestrune::ExecutableBuffer;

namespace
{
constexpr uint8_t kReturn = 0xC3;
constexpr int kGlueEntry = 0, kGlueExit = 1;
constexpr int kPerSampleSections[] = {2, 1, 3};
constexpr int kListingLines = 400;
// The voice code's entry and exit: inside, the counter register holds the samples since the
// voice process's sample position.
constexpr const char kVoiceEntryText[] =
    "push ecx;x86_32;mov eax,[ebp+4144];x86_64;mov eax,[rbp+4144];x86;sub ecx,eax;";
constexpr const char kVoiceExitText[] = "pop ecx;";
// The code variable tags whose data is four lanes per element (scalars and arrays).
constexpr int kLastLaneTag = 6;

std::string_view NameOf(const CVar& var)
{
    return std::string_view(var.GetName().GetString(),
                            static_cast<size_t>(var.GetName().GetLength()));
}

bool IsLane(int lane)
{
    return lane >= 0 && lane < CSoundProcess::kLaneCount;
}

// Copies lane `lane` of every element of every variable from `from` to `to` (both `size`
// bytes): each element's share of the lane at its own width, so a double keeps all 8 bytes
// and the other lanes keep theirs.
void CopyLaneColumns(const uint8_t* from, uint8_t* to, int size, const std::vector<CVar*>& vars,
                     int lane)
{
    for (const CVar* var : vars)
    {
        const int tag = var->GetTypeTag();
        const int width = var->GetElementSize();
        const int offset = var->GetOffset();
        const int bytes = var->GetDataSize();
        if (tag < 1 || tag > kLastLaneTag || width <= 0 || offset < 0 || bytes <= 0 ||
            offset > size - bytes)
            continue;
        const int row = 4 * width;
        for (int at = offset; at + row <= offset + bytes; at += row)
            std::memcpy(to + at + lane * width, from + at + lane * width,
                        static_cast<size_t>(width));
    }
}

const std::array<float, 128>& NoteFrequencyTable()
{
    static const std::array<float, 128> table = []
    {
        std::array<float, 128> t{};
        const double ratio = std::pow(2.0, 0.08333333333333333);
        t[69] = 440.0f;
        for (int n = 70; n < 128; ++n)
            t[static_cast<size_t>(n)] = static_cast<float>(t[static_cast<size_t>(n - 1)] * ratio);
        for (int n = 68; n >= 0; --n)
            t[static_cast<size_t>(n)] = static_cast<float>(t[static_cast<size_t>(n + 1)] / ratio);
        return t;
    }();
    return table;
}

// A lone return for "p_codeMem" while no voice code exists.
const ExecutableBuffer& LoneReturn()
{
    static ExecutableBuffer* buffer = []
    {
        auto* b = new ExecutableBuffer(16);
        if (b->IsValid())
        {
            (void)b->Write(0, &kReturn, 1);
            (void)b->MakeExecutable();
        }
        return b;
    }();
    return *buffer;
}
// The replay code of a voice run ahead, for the record at `replay` (a cursor, then the poly
// slot's offset): the 16 bytes at the cursor into the poly slot of the data memory in rdx, the
// cursor on by 16. It touches rax, r11 and xmm0 only, as the voice code may.
std::array<uint8_t, 31> ReplayCode(const void* replay)
{
    std::array<uint8_t, 31> c = {0x48, 0xB8, 0,    0,    0,    0, 0, 0, 0, 0, // mov rax, replay
                                 0x4C, 0x8B, 0x18,                            // mov r11, [rax]
                                 0x41, 0x0F, 0x10, 0x03,                      // movups xmm0, [r11]
                                 0x48, 0x83, 0x00, 0x10,                      // add qword [rax], 16
                                 0x4C, 0x8B, 0x58, 0x08,                      // mov r11, [rax+8]
                                 0x42, 0x0F, 0x11, 0x04, 0x1A, // movups [rdx+r11], xmm0
                                 0xC3};                        // ret
    const auto address = reinterpret_cast<uint64_t>(replay);
    std::memcpy(c.data() + 2, &address, sizeof address);
    return c;
}
// The routine's second form, in the engine's copy of the per-sample code for the runs in
// which the voices ran ahead: the sums at the offset of the record at `read` from its start,
// the offset on by 16, the routine's tail when it has one (`tail`, the same instructions), into
// "outMono" at `outMono`. What the routine computes from the stand-in is the same bits: the
// mask's AND and the accumulator's +0 leave the sums as they are. rax and rdx are kept, as the
// routine keeps them; every instruction is one the listing knows.
std::vector<uint8_t> AheadForm(const void* read, int32_t outMono, bool tail)
{
    std::vector<uint8_t> c = {0x50, 0x52,                                  // push rax; push rdx
                              0x48, 0xB8, 0,    0,    0, 0, 0,    0, 0, 0, // mov rax, read
                              0x8B, 0x90, 0x08, 0,    0, 0,                // mov edx, [rax+8]
                              0x81, 0x80, 0x08, 0,    0, 0, 0x10, 0, 0, 0, // add dword [rax+8], 16
                              0x48, 0x8B, 0x00,                            // mov rax, [rax]
                              0x0F, 0x10, 0x04, 0x10,                      // movups xmm0, [rax+rdx]
                              0x5A, 0x58};                                 // pop rdx; pop rax
    const auto address = reinterpret_cast<uint64_t>(read);
    std::memcpy(c.data() + 4, &address, sizeof address);
    constexpr uint8_t kTail[] = {
        0x0F, 0x28, 0xC8,       // movaps xmm1,xmm0
        0x0F, 0x12, 0xC9,       // movhlps xmm1,xmm1
        0x0F, 0x16, 0xC0,       // movlhps xmm0,xmm0
        0x0F, 0x58, 0xC1,       // addps xmm0,xmm1
        0x0F, 0x28, 0xC8,       // movaps xmm1,xmm0
        0x0F, 0xC6, 0xC9, 0x39, // shufps xmm1,xmm1,57
        0x0F, 0x58, 0xC1,       // addps xmm0,xmm1
    };
    if (tail)
        c.insert(c.end(), std::begin(kTail), std::end(kTail));
    c.insert(c.end(), {0x0F, 0x29, 0x85}); // movaps [rbp+outMono], xmm0
    uint8_t disp[4];
    std::memcpy(disp, &outMono, sizeof disp);
    c.insert(c.end(), disp, disp + 4);
    return c;
}
// The glue's save of xmm6 and xmm7 at the entry and their restore at the exit of `size` bytes of
// voice code become no-operations of the same lengths: the block loop that runs the code keeps
// nothing in them, so they are two more free registers and four memory accesses less a sample.
void DropGlueSaves(uint8_t* code, int32_t size)
{
    const CompiledCode* entry = GetGlueCode(kGlueEntry);
    const CompiledCode* exit = GetGlueCode(kGlueExit);
    // push rbp; mov rbp,rdx | two movaps stores; and two movaps loads | pop rbp; ret.
    constexpr int kFrame = 4, kSaves = 14, kTail = 2;
    std::array<uint8_t, kFrame + kSaves> head{};
    std::array<uint8_t, kSaves + kTail> tail{};
    if (!entry || !exit || entry->GetSectionSize(kMainCodeSection) != kFrame + kSaves ||
        exit->GetSectionSize(kMainCodeSection) != kSaves + kTail || size < 2 * (kFrame + kSaves) ||
        entry->CopySection(kMainCodeSection, head) != kFrame + kSaves ||
        exit->CopySection(kMainCodeSection, tail) != kSaves + kTail ||
        !std::equal(head.begin(), head.end(), code) ||
        !std::equal(tail.begin(), tail.end(), code + size - tail.size()))
        return;
    // Three xchg ax,ax and a nop: no memory operand, and none of the two-byte map, which the
    // optimiser counts as possibly touching xmm registers (it would keep no slot in xmm1-xmm5).
    constexpr uint8_t kNop7[] = {0x66, 0x90, 0x66, 0x90, 0x66, 0x90, 0x90};
    uint8_t* const exitAt = code + size - tail.size();
    for (uint8_t* at : {code + kFrame, code + kFrame + 7, exitAt, exitAt + 7})
        std::memcpy(at, kNop7, sizeof kNop7);
}
// Voice code a block loop runs: the code (size bytes) and its routines (null for none);
// `loops` when the code runs every sample of the run itself (StreamCodePairs::loop).
struct VoiceCode
{
    const void* code;
    int32_t size;
    const void* enter;
    const void* leave;
    bool loops = false;
};

// `frames` samples of `code` from `counter` on one data memory, or on a pair image (`pairs`:
// the code lowered to its 256-bit form, every offset doubled), each sample's masked poly lanes
// added to `sums`; false, with *faulted and *size naming the code, after a fault.
bool RunVoiceCode(const VoiceCode& code, bool pairs, uint8_t* data, float* sums, int32_t counter,
                  int frames, int poly, const void** faulted, int32_t* size,
                  kestrune::GuardedFault* fault)
{
    const int scale = pairs ? 2 : 1;
    kestrune::VoiceBlockRun run{.code = code.code,
                                .data = data,
                                .sums = sums,
                                .enter = code.enter,
                                .leave = code.leave,
                                .frames = frames,
                                .counter = counter,
                                .done = 0,
                                .maskOffset = scale * KT_CHANNEL_MASK_OFFSET,
                                .polyOffset = scale * poly,
                                .wide = pairs ? 1 : 0};
    auto loop = [&]
    {
        if (code.loops)
            kestrune::kestrune_run_windows_x64_voice_loop(&run);
        else if (pairs)
            kestrune::kestrune_run_windows_x64_voice_pairs(&run);
        else
            kestrune::kestrune_run_windows_x64_voices(&run);
    };
    if (kestrune::RunGuarded(loop, fault))
        return true;
    *faulted = code.code;
    *size = code.size;
    return false;
}
// `bytes` in an executable buffer of their own; null when that fails.
ExecutableBuffer* ExecutableCopy(std::span<const uint8_t> bytes)
{
    auto* buffer = bytes.empty() ? nullptr : new ExecutableBuffer(bytes.size());
    if (buffer && (!buffer->IsValid() || !buffer->Write(0, bytes.data(), bytes.size()) ||
                   !buffer->MakeExecutable()))
    {
        delete buffer;
        buffer = nullptr;
    }
    return buffer;
}
} // namespace

float CInstStreamPolyToMonoBase::NoteFrequency(int note)
{
    return NoteFrequencyTable()[static_cast<size_t>(std::clamp(note, 0, 127))];
}

CInstStreamPolyToMonoBase::CInstStreamPolyToMonoBase(int16_t typeId, CSynth* engine,
                                                     CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y), m_pDispatcher(std::make_unique<PolyVoiceDispatcher>())
{
    (void)NoteFrequencyTable();
    m_voiceCodeAddress = LoneReturn().Data();
    // The process list never grows on the audio thread.
    m_voiceProcesses.reserve(kMaxVoiceProcesses);
    for (auto [buffer, size] :
         {std::pair{&m_pVoiceCode, &m_codeCapacity}, std::pair{&m_pInitCode, &m_initCodeCapacity}})
        if (GrowCodeBuffer(buffer, size, 16))
            (void)(*buffer)->MakeExecutable();
    m_pReplayCode = ExecutableCopy(ReplayCode(&m_replay));
    RegisterWithParentModule();
    if (CSynth* synth = GetSynth())
        synth->AddPolyStreamEndPoint(this);
    QueueForAfterLoad();
}

CInstStreamPolyToMonoBase::~CInstStreamPolyToMonoBase()
{
    EngineLock lock;
    if (CSynth* synth = GetSynth())
    {
        synth->RemovePolyStreamEndPoint(this);
        // No start point may reach this end point again (one that attached it, or one that
        // only collected it).
        synth->ForgetPolyStreamEndPoint(this);
    }
    // The processes outlive their end points: none may tell this one again.
    for (CSoundProcess* process : m_voiceProcesses)
        process->RemoveHolder(this);
    m_voiceProcesses.clear();
    delete m_pVoiceCode;
    delete m_pInitCode;
    delete m_pVoiceBlockCode;
    delete m_pVoicePairCode;
    delete m_pVoiceLoopCode;
    delete m_pReplayCode;
}

// ---- registration ----

void CInstStreamPolyToMonoBase::UnregisterFromSynth()
{
    if (CSynth* synth = GetSynth())
        synth->RemovePolyStreamEndPoint(this);
    CInst::UnregisterFromSynth();
}

void CInstStreamPolyToMonoBase::RegisterWithSynth()
{
    CInst::RegisterWithSynth();
    if (CSynth* synth = GetSynth())
        synth->AddPolyStreamEndPoint(this);
}

void CInstStreamPolyToMonoBase::ReLinkStreamInputs()
{
    if (!GetSynth())
        return;
    const uint32_t stamp = NewStamp();
    L2R_UpdateStreamType(stamp, 0);
    L2R_TriggerId(stamp, 1);
}

void CInstStreamPolyToMonoBase::ForgetStartPoint(IPolyStreamStartPoint* start)
{
    if (m_pStartPoint == start)
        m_pStartPoint = nullptr, m_pStartComponent = nullptr;
}

// ---- the dispatcher code ----

void CInstStreamPolyToMonoBase::TakeDispatcherCode(const char* key, const CString& text)
{
    EngineLock lock;
    const CompiledCode* cached = FindCachedCode(key);
    if (!cached)
        cached = CompileAndCacheCode(key, text);
    if (cached && !cached->HasError())
        m_pDispatcherCode = cached->Clone();
    ResolveExternals();
}

void CInstStreamPolyToMonoBase::ResolveExternals()
{
    if (!m_pDispatcherCode)
        return;
    m_pDispatcherCode->ResolveExternal("p_codeMem",
                                       reinterpret_cast<uint64_t>(&m_voiceCodeAddress));
    m_pDispatcherCode->ResolveExternal("p_dataMems", reinterpret_cast<uint64_t>(m_dataMems.data()));
    m_pDispatcherCode->ResolveExternal("p_nProcesses", reinterpret_cast<uint64_t>(&m_processCount));
    ResolveExtraExternals(*m_pDispatcherCode);
}

void CInstStreamPolyToMonoBase::UpdateVoicePointers()
{
    const size_t n = std::min(m_voiceProcesses.size(), static_cast<size_t>(kMaxVoiceProcesses));
    for (size_t i = 0; i < n; ++i)
        m_dataMems[i] = m_voiceProcesses[i]->GetDataMemory();
    m_processCount = static_cast<int32_t>(n);
}

// ---- the mono side ----

void CInstStreamPolyToMonoBase::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_monoStamp))
        return;
    m_monoOutputOffset = *next;
    *next += 16;
    if (!m_pDispatcherCode)
        return;
    m_pDispatcherCode->SetVariableOffset("outMono", m_monoOutputOffset);
    UpdateSelection();
    for (const std::unique_ptr<CVar>& var : m_pDispatcherCode->Variables())
    {
        const std::string_view name = NameOf(*var);
        if (name.starts_with("in") || name.starts_with("out"))
            continue;
        m_pDispatcherCode->SetVariableOffset(name, *next);
        *next += var->GetDataSize();
    }
}

void CInstStreamPolyToMonoBase::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int, uint8_t*,
                                            int* pos, int)
{
    // One stamp for all sections: the routine goes into the first round (section 2).
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_monoCompileStamp))
        return;
    if (!m_pDispatcherCode || !code)
        return;
    UpdateSelection();
    ResolveExternals();
    const int offset = m_inputs.empty() ? 0 : m_inputs[0]->GetStreamOffset();
    if (offset < 0)
    {
        // No poly slot to read: the routine must not run with one made up.
        code->refused = true;
        return;
    }
    m_pDispatcherCode->SetVariableOffset("inPoly", offset);
    const bool overflow = code->overflow;
    const int32_t from = *pos;
    code->AppendSection(m_pDispatcherCode.get(), 1, pos);
    if (!overflow && !code->overflow)
    {
        m_routineStamp = int64_t{stamp};
        // The sum forms' routine has a second form for the runs whose voices went ahead.
        if (SumsEveryVoice() && *pos > from)
        {
            code->replacements.push_back(
                {from, *pos, AheadForm(&m_aheadRead, m_monoOutputOffset, AddsTheLanes())});
            m_aheadFormStamp = int64_t{stamp};
        }
    }
}

void CInstStreamPolyToMonoBase::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process,
                                                       int channel, int)
{
    if (m_monoInitStamp == static_cast<int32_t>(stamp) && m_monoInitChannel == channel)
        return;
    m_monoInitStamp = static_cast<int32_t>(stamp);
    m_monoInitChannel = channel;
    if (!m_pDispatcherCode || !process || !process->GetDataMemory())
        return;
    for (const std::unique_ptr<CVar>& var : m_pDispatcherCode->Variables())
        if (!NameOf(*var).starts_with("in"))
            var->Bind(this, process->GetDataMemory(), channel, process->GetDataSize());
}

int CInstStreamPolyToMonoBase::R2L_GetOffset(int)
{
    return m_monoOutputOffset;
}

CString CInstStreamPolyToMonoBase::R2L_GetString(uint32_t, int)
{
    if (!m_compiled)
        return CString("No compiled yet");
    CString text;
    text.Format("Data Size=%d\r\nInit Code Size=%d\r\nCode Size=%d\r\n", m_voiceDataSize,
                m_initCodeCapacity, m_codeCapacity);
    text += "***** Init ***** \r\n";
    if (m_pInitCode)
        text += ListMachineCode(m_pInitCode->Data(), m_initCodeCapacity, 0, kListingLines);
    text += "\r\n***** Sample Rate ***** \r\n";
    if (m_pVoiceCode)
        text += ListMachineCode(m_pVoiceCode->Data(), m_codeCapacity, 0, kListingLines);
    return text;
}

void CInstStreamPolyToMonoBase::L2R_ReLink(uint32_t stamp, int)
{
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_monoStamp))
    {
        if (m_pStartPoint && synth->IsPolyStreamStartPoint(m_pStartPoint))
            m_pStartPoint->RefreshEndPoints(stamp);
        if (CInstOutput* out = GetOutput(0))
            out->L2R_ReLink(stamp);
    }
    if (CInstOutput* second = GetOutput(1))
        second->L2R_TriggerId(NewStamp());
}

void CInstStreamPolyToMonoBase::L2R_OffsetChange(CInst*, int inIndex)
{
    if (inIndex == 0 && m_pDispatcherCode && !m_inputs.empty())
    {
        const int offset = m_inputs[0]->GetStreamOffset();
        if (offset >= 0)
            m_pDispatcherCode->SetVariableOffset("inPoly", offset);
        else if (CSynth* synth = GetSynth())
            synth->FailStreamCompile();
    }
    UpdateSelection();
}

void CInstStreamPolyToMonoBase::L2R_GetPolyStreamEndPoints(uint32_t, CInstList* points, int inIndex)
{
    if (inIndex == 0 && points && std::find(points->begin(), points->end(), this) == points->end())
        points->push_back(this);
}

void CInstStreamPolyToMonoBase::RemoveVoice(CSoundProcess* process)
{
    auto it = std::find(m_voiceProcesses.begin(), m_voiceProcesses.end(), process);
    if (it == m_voiceProcesses.end())
        return;
    m_voiceProcesses.erase(it);
    for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
        m_pDispatcher->UnbindVariables(process->GetDataMemory(), lane);
    UpdateVoicePointers();
}

// ---- the poly side ----

bool CInstStreamPolyToMonoBase::AttachStartPoint(IPolyStreamStartPoint* start)
{
    if (!IsActive())
        return false;
    m_pStartPoint = start;
    m_pStartComponent = dynamic_cast<const CInst*>(start);
    return true;
}

bool CInstStreamPolyToMonoBase::IsActive()
{
    CInstOutput* out = GetOutput(0);
    return out && out->L2R_StreamIsActive(NewStamp());
}

void CInstStreamPolyToMonoBase::AllocateOffsets(uint32_t stamp, int* offset)
{
    if (!m_inputs.empty())
        m_inputs[0]->R2L_AllocateOffsets(stamp, offset);
    m_voiceDataSize = *offset;
}

int CInstStreamPolyToMonoBase::GetDataSize(uint32_t)
{
    return m_voiceDataSize;
}

void CInstStreamPolyToMonoBase::Rebuild(uint32_t stamp, uint8_t* data)
{
    // Each end point emits with a stamp of its own, so a network two end points share is in
    // the voice code of both.
    (void)stamp;
    Compile(NewStamp(), data);
    InitData(NewStamp(), true);
    InitData(NewStamp(), false);
}

bool CInstStreamPolyToMonoBase::CompileBuffer(ExecutableBuffer** buffer, int32_t* capacity,
                                              bool perSample, uint32_t stamp, uint8_t* data,
                                              std::vector<uint8_t>* assembled,
                                              std::vector<const void*>* emitters, int32_t* size)
{
    if (size)
        *size = 0;
    CSynth* synth = GetSynth();
    if (!GrowCodeBuffer(buffer, capacity, std::max(GetLastMaxCodeSize(), 1)))
        return false;
    StreamCodeBuffer code;
    code.bytes = (*buffer)->WritableData();
    code.capacity = *capacity;
    code.bytes[0] = kReturn;
    int position = 0;
    code.AppendGlue(kGlueEntry, &position);
    CInstInput* input = m_inputs.empty() ? nullptr : m_inputs[0];
    if (perSample)
    {
        code.AppendText(kVoiceEntryText, &position);
        for (int section : kPerSampleSections)
            if (input && !code.overflow)
            {
                input->R2L_Compile(stamp, &code, section, data, &position);
                CInstInput::CompileDeferred(stamp, &code, section, data, &position);
            }
        code.AppendText(kVoiceExitText, &position);
    }
    else if (input)
        input->R2L_Compile(stamp, &code, 0, data, &position);
    if (!code.overflow)
        code.AppendGlue(kGlueExit, &position);
    const bool overflow = code.overflow || position < 0 || position > code.capacity;
    if (overflow || code.refused || (synth && synth->HasStreamCompileFailed()))
    {
        code.bytes[0] = kReturn;
        (void)(*buffer)->MakeExecutable();
        if (overflow)
            kestrune::ShowMessage(perSample ? "Memory error: the voice code does not fit"
                                            : "Memory error: the voice initialisation code does "
                                              "not fit");
        return false;
    }
    if (assembled)
        assembled->assign(code.bytes, code.bytes + position);
    if (emitters)
        *emitters = code.emitters;
    code.Optimise(&position);
    if (size)
        *size = position;
    if (GrowCodeBuffer(buffer, capacity, position))
        (void)(*buffer)->MakeExecutable();
    return *buffer != nullptr;
}

void CInstStreamPolyToMonoBase::PrepareVoicesAhead(const std::vector<uint8_t>& assembled,
                                                   const std::vector<const void*>& emitters)
{
    m_blockCode = m_blockEnter = m_blockLeave = nullptr;
    m_blockCodeSize = 0;
    DropPairCode();
    const auto size = static_cast<int32_t>(assembled.size());
    if (!SumsEveryVoice() || !m_pVoiceCode || !m_pReplayCode ||
        !StreamCodeIsSelfContained(assembled.data(), size))
        return;
    // The block loop's own optimisation, which may keep slots in registers from one sample to
    // the next: nothing but this code reaches the process's data memory during the loop.
    StreamCodeBlockRoutines routines;
    if (StreamCodeOptimiserEnabled() && GrowCodeBuffer(&m_pVoiceBlockCode, &m_voiceBlockCapacity,
                                                       std::max(GetLastMaxCodeSize(), size)))
    {
        StreamCodeBuffer block;
        block.bytes = m_pVoiceBlockCode->WritableData();
        block.capacity = m_voiceBlockCapacity;
        std::memcpy(block.bytes, assembled.data(), assembled.size());
        DropGlueSaves(block.bytes, size);
        block.codeOnlySlots = StreamCodeOnlySlots(emitters);
        block.blockRoutines = &routines;
        int32_t position = size;
        block.Optimise(&position);
        if (routines.enter >= 0 && routines.leave >= 0 &&
            GrowCodeBuffer(&m_pVoiceBlockCode, &m_voiceBlockCapacity, position) &&
            m_pVoiceBlockCode->MakeExecutable())
        {
            m_blockCode = m_pVoiceBlockCode->Data();
            m_blockCodeSize = position;
            m_blockEnter = static_cast<const uint8_t*>(m_blockCode) + routines.enter;
            m_blockLeave = static_cast<const uint8_t*>(m_blockCode) + routines.leave;
        }
    }
    if (!m_blockCode)
    {
        // No slot stays in a register: the per-sample buffer's code serves as it is.
        delete m_pVoiceBlockCode;
        m_pVoiceBlockCode = nullptr;
        m_voiceBlockCapacity = 0;
        m_blockCode = m_pVoiceCode->Data();
        m_blockCodeSize = std::clamp(m_codeSize, 0, m_codeCapacity);
    }
    // Each 16-byte slot of the layout takes half a 32-byte row of a pair image (a lane row of
    // the ahead image); code that reaches past the layout runs as SSE.
    m_pairRows = static_cast<size_t>(std::max(m_voiceDataSize, KT_FIRST_VARIABLE_OFFSET)) / 16 + 2;
    PreparePairCode();
    m_aheadSums.resize(kMaxFramesAhead);
    m_aheadImage.assign(m_pairRows, Lanes{});
}

void CInstStreamPolyToMonoBase::DropPairCode()
{
    delete m_pVoicePairCode;
    m_pVoicePairCode = nullptr;
    delete m_pVoiceLoopCode;
    m_pVoiceLoopCode = nullptr;
    m_pairEnter = m_pairLeave = m_pairLoop = m_quadLoop = m_quadEnter = m_quadLeave = nullptr;
    m_pairSlots.clear();
    m_pairWritten.clear();
    m_pairImage.clear();
}

// After DropPairCode, with m_pairRows set. The quad's second pair has an image of its own
// after the first's.
void CInstStreamPolyToMonoBase::PreparePairCode()
{
    const size_t rows = m_pairRows;
    StreamCodePairs pairs;
    const auto* block = static_cast<const uint8_t*>(m_blockCode);
    const auto offsetOf = [&](const void* routine)
    { return routine ? static_cast<int32_t>(static_cast<const uint8_t*>(routine) - block) : -1; };
    m_quadPoly = m_inputs.empty() ? -1 : m_inputs[0]->GetStreamOffset();
    if (!StreamCodeOptimiserEnabled() || !m_blockCode ||
        !LowerStreamCodeToPairs(std::span(block, static_cast<size_t>(m_blockCodeSize)),
                                offsetOf(m_blockEnter), offsetOf(m_blockLeave), &pairs,
                                static_cast<int32_t>(rows * sizeof(PairLanes)), m_quadPoly) ||
        (m_blockEnter && pairs.enter < 0))
        return;
    // The code's own SSE form as a loop serves one process at a time whatever the processor.
    m_pVoiceLoopCode = ExecutableCopy(pairs.narrowLoop);
    m_loopCodeSize = static_cast<int32_t>(pairs.narrowLoop.size());
    if (!StreamCodePairsEnabled())
        return;
    if (std::any_of(pairs.slots.begin(), pairs.slots.end(),
                    [&](int32_t slot) { return static_cast<size_t>(slot) / 16 >= rows; }))
        return;
    // The loop and the quad after the per-sample code and its routines, in the same buffer.
    const size_t loopAt = pairs.code.size();
    pairs.code.insert(pairs.code.end(), pairs.loop.begin(), pairs.loop.end());
    const size_t quadAt = pairs.code.size();
    pairs.code.insert(pairs.code.end(), pairs.quad.begin(), pairs.quad.end());
    ExecutableBuffer* buffer = ExecutableCopy(pairs.code);
    if (!buffer)
        return;
    m_pVoicePairCode = buffer;
    m_pairCodeSize = static_cast<int32_t>(pairs.code.size());
    const auto* code = static_cast<const uint8_t*>(buffer->Data());
    if (pairs.enter >= 0 && pairs.leave >= 0)
    {
        m_pairEnter = code + pairs.enter;
        m_pairLeave = code + pairs.leave;
    }
    if (!pairs.loop.empty())
        m_pairLoop = code + loopAt;
    m_pairLoopSize = static_cast<int32_t>(pairs.loop.size());
    if (!pairs.quad.empty() && m_pairLoop)
    {
        m_quadLoop = code + quadAt;
        m_quadEnter = code + quadAt + pairs.quadEnter;
        m_quadLeave = code + quadAt + pairs.quadLeave;
        m_quadSize = static_cast<int32_t>(pairs.quad.size());
    }
    m_pairWritten = std::move(pairs.written);
    m_pairSlots = std::move(pairs.slots);
    m_pairSlots.push_back(KT_CHANNEL_MASK_OFFSET);
    std::sort(m_pairSlots.begin(), m_pairSlots.end()); // the last is the highest
    m_pairSlots.erase(std::unique(m_pairSlots.begin(), m_pairSlots.end()), m_pairSlots.end());
    // Every listed slot lies in the rows: the code's by the test above, the mask below the
    // first variable.
    static_assert(KT_CHANNEL_MASK_OFFSET < KT_FIRST_VARIABLE_OFFSET);
    m_pairImage.assign(m_quadLoop ? 2 * rows : rows, PairLanes{});
}

bool CInstStreamPolyToMonoBase::RunPairAhead(size_t first, int processes, int32_t counter,
                                             int frames, int poly, const void** faulted,
                                             int32_t* size, kestrune::GuardedFault* fault)
{
    const size_t rows = m_pairRows;
    auto* image = reinterpret_cast<uint8_t*>(m_pairImage.data());
    // Process first - k in half k % 2 of pair image k / 2; each slot at twice its offset there.
    // The listed slots lie in the rows (PreparePairCode), the poly slot too (RunVoicesAhead).
    std::array<uint8_t*, 4> halves{}, own{};
    for (int k = 0; k < processes; ++k)
    {
        halves[static_cast<size_t>(k)] = image +
                                         static_cast<size_t>(k / 2) * rows * sizeof(PairLanes) +
                                         16 * static_cast<size_t>(k % 2);
        own[static_cast<size_t>(k)] = m_dataMems[first - static_cast<size_t>(k)];
    }
    const auto pass = [&](bool in, std::span<const int32_t> slots)
    {
        for (int k = 0; k < processes; ++k)
        {
            uint8_t* half = halves[static_cast<size_t>(k)];
            uint8_t* data = own[static_cast<size_t>(k)];
            for (const int32_t slot : slots)
            {
                uint8_t* row = half + 2 * static_cast<size_t>(slot);
                uint8_t* cell = data + slot;
                std::memcpy(in ? row : cell, in ? cell : row, 16);
            }
        }
    };
    const int32_t polySlot[] = {poly};
    pass(true, m_pairSlots);
    pass(true, polySlot);
    const VoiceCode code =
        processes == 4 ? VoiceCode{m_quadLoop, m_quadSize, m_quadEnter, m_quadLeave, true}
        : m_pairLoop
            ? VoiceCode{m_pairLoop, m_pairLoopSize, m_pairEnter, m_pairLeave, true}
            : VoiceCode{m_pVoicePairCode->Data(), m_pairCodeSize, m_pairEnter, m_pairLeave};
    if (!RunVoiceCode(code, true, image, m_aheadSums.data()->v, counter, frames, poly, faulted,
                      size, fault))
        return false;
    // What the code only reads is as it was in each data memory.
    pass(false, m_pairWritten);
    pass(false, polySlot);
    m_pairRuns += processes / 2;
    m_quadRuns += processes / 4;
    return true;
}

bool CInstStreamPolyToMonoBase::RunVoicesAhead(uint32_t mainStamp, int32_t counter, int frames,
                                               const void** faulted, int32_t* size,
                                               kestrune::GuardedFault* fault)
{
    if (m_ahead || !m_aheadEnabled || !m_blockCode || frames < 2 || frames > kMaxFramesAhead ||
        m_processCount <= 0 || m_routineStamp != int64_t{mainStamp} || m_inputs.empty())
        return false;
    // The routine's "inPoly": a slot the stand-in image holds (a misaligned one faults in the
    // routine, which then runs the voices itself and shows where).
    const int poly = m_inputs[0]->GetStreamOffset();
    const int imageSize = static_cast<int>(m_aheadImage.size() * sizeof(Lanes));
    if (poly < 0 || poly % 16 != 0 || poly > imageSize - 16)
        return false;
    // Each process runs this end point's voice code alone: no other end point's voice code
    // shares its data memory.
    const CInst* start = m_pStartComponent;
    const auto count = static_cast<size_t>(m_processCount);
    if (!start || m_voiceProcesses.size() < count)
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        const CSoundProcess* process = m_voiceProcesses[i];
        if (!m_dataMems[i] || process->GetDataMemory() != m_dataMems[i] ||
            poly > process->GetDataSize() - 16)
            return false;
        for (const CInst* holder : process->GetHolders())
            if (holder != this && holder != start)
                return false;
    }
    // The processes in the routine's order, the last first; each sample's sums in that order.
    std::memset(m_aheadSums.data(), 0, static_cast<size_t>(frames) * sizeof(Lanes));
    size_t i = count;
    // Four or two processes at a time where the code has its 256-bit form (the pair image holds
    // the poly slot too), then one at a time.
    bool pairs =
        m_pVoicePairCode && StreamCodePairsEnabled() && static_cast<size_t>(poly) / 16 < m_pairRows;
    for (size_t k = 0; pairs && k < count; ++k)
        pairs = m_pairSlots.back() <= m_voiceProcesses[k]->GetDataSize() - 16;
    const bool quads = m_quadLoop && poly == m_quadPoly;
    for (const int group : {4, 2})
        for (; pairs && (group == 2 || quads) && i >= static_cast<size_t>(group);
             i -= static_cast<size_t>(group))
            if (!RunPairAhead(i - 1, group, counter, frames, poly, faulted, size, fault))
                return false;
    const VoiceCode code =
        m_pVoiceLoopCode
            ? VoiceCode{m_pVoiceLoopCode->Data(), m_loopCodeSize, m_blockEnter, m_blockLeave, true}
            : VoiceCode{m_blockCode, m_blockCodeSize, m_blockEnter, m_blockLeave};
    while (i-- > 0)
        if (!RunVoiceCode(code, false, m_dataMems[i], m_aheadSums.data()->v, counter, frames, poly,
                          faulted, size, fault))
            return false;
    // The routine now runs one stand-in process whose every lane is on: the mask AND the sums
    // plus the accumulator's 0 gives the sums bit for bit (the sums are never -0, nor a
    // signalling NaN, since each came out of an addition to a sum that began as +0).
    Lanes& mask = m_aheadImage[KT_CHANNEL_MASK_OFFSET / 16];
    std::memset(mask.v, 0xFF, sizeof mask.v);
    m_replay.cursor = m_aheadSums.data();
    m_replay.polyOffset = poly;
    m_aheadRead = {m_aheadSums.data(), 0};
    m_savedProcessCount = m_processCount;
    m_savedFirstDataMem = m_dataMems[0];
    m_savedVoiceCodeAddress = m_voiceCodeAddress;
    m_processCount = 1;
    m_dataMems[0] = reinterpret_cast<uint8_t*>(m_aheadImage.data());
    m_voiceCodeAddress = m_pReplayCode->Data();
    m_ahead = true;
    ++m_runsAhead;
    return true;
}

void CInstStreamPolyToMonoBase::EndVoicesAhead()
{
    if (!m_ahead)
        return;
    m_processCount = m_savedProcessCount;
    m_dataMems[0] = m_savedFirstDataMem;
    m_voiceCodeAddress = m_savedVoiceCodeAddress;
    m_ahead = false;
}

void CInstStreamPolyToMonoBase::Compile(uint32_t stamp, uint8_t* data)
{
    EngineLock lock;
    std::vector<uint8_t> assembled;
    std::vector<const void*> emitters;
    const bool fitted = CompileBuffer(&m_pVoiceCode, &m_codeCapacity, true, stamp, data, &assembled,
                                      &emitters, &m_codeSize);
    CompileBuffer(&m_pInitCode, &m_initCodeCapacity, false, stamp, data);
    // A voice code that did not fit runs as a lone return; its initialisation neither.
    if (!fitted && m_pInitCode && m_pInitCode->MakeWritable())
    {
        (void)m_pInitCode->Write(0, &kReturn, 1);
        (void)m_pInitCode->MakeExecutable();
    }
    m_voiceCodeAddress = m_pVoiceCode ? m_pVoiceCode->Data() : LoneReturn().Data();
    PrepareScratch();
    PrepareVoicesAhead(fitted ? assembled : std::vector<uint8_t>{}, emitters);
    m_compiled = true;
    if (CInstOutput* second = GetOutput(1))
        if (CSynth* synth = GetSynth())
            second->L2R_TriggerId(synth->NewStamp());
}

void CInstStreamPolyToMonoBase::PrepareScratch()
{
    // The rows the voice code reads and the 16 bytes past them.
    m_scratch.assign(static_cast<size_t>(std::max(m_voiceDataSize, 0)) + 32, 0);
}

void CInstStreamPolyToMonoBase::InitData(uint32_t stamp, bool firstPass)
{
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    EngineLock lock;
    PolyVoiceDispatcher& d = *m_pDispatcher;
    if (firstPass)
    {
        d.Reset();
        d.m_collecting = true;
        d.m_stamp = static_cast<int32_t>(stamp);
    }
    d.m_pStartPoint = m_pStartPoint;
    d.m_pValueReceiver = dynamic_cast<IValueReceiver*>(m_pStartPoint);
    d.m_firstPass = firstPass;
    if (!m_inputs.empty())
        m_inputs[0]->R2L_InitData(stamp, &d);
    // Both passes collect: each variable and value output is kept once.
    auto unique = [](auto& list)
    {
        for (size_t i = 0; i < list.size(); ++i)
            list.erase(
                std::remove(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(), list[i]),
                list.end());
    };
    unique(d.m_voiceVariables);
    unique(d.m_valueOutputs);
}

void CInstStreamPolyToMonoBase::WriteLaneFloat(CSoundProcess* process, int offset, int lane,
                                               float value)
{
    uint8_t* data = process->GetDataMemory();
    if (!data || offset < KT_FIRST_VARIABLE_OFFSET || offset > process->GetDataSize() - 16)
        return;
    std::memcpy(data + offset + 4 * lane, &value, sizeof value);
}

void CInstStreamPolyToMonoBase::WriteVoiceFields(CSoundProcess* process, int lane)
{
    const PolyVoiceDispatcher& d = *m_pDispatcher;
    const CSoundProcess::Lane& l = process->GetLane(lane);
    const float halfRate = GetSynth()->GetSampleRate() * 0.5f;
    WriteLaneFloat(process, d.m_pitchOffset, lane,
                   NoteFrequency(l.note) / (halfRate > 0 ? halfRate : 22050.0f));
    WriteLaneFloat(process, d.m_noteOffset, lane, static_cast<float>(l.note));
    WriteLaneFloat(process, d.m_velocityOffset, lane, static_cast<float>(l.velocity) / 127.0f);
    WriteLaneFloat(process, d.m_tagOffset, lane, l.tag);
    WriteLaneFloat(process, d.m_voiceValueOffset, lane, l.voiceValue);
    WriteLaneFloat(process, d.m_channelOffset, lane, l.channelId);
}

void CInstStreamPolyToMonoBase::InitVoiceChannel(uint32_t stamp, CSoundProcess* process, int lane)
{
    if (!GetSynth() || !process || !IsLane(lane))
        return;
    EngineLock lock;
    WriteVoiceFields(process, lane);
    m_pDispatcher->BindVariables(this, process->GetDataMemory(), lane, process->GetDataSize());
    m_pDispatcher->StartVoiceEnvelopes(stamp, process, lane);
}

void CInstStreamPolyToMonoBase::UpdateVoiceChannel(uint32_t, CSoundProcess* process, int lane)
{
    if (!GetSynth() || !process || !IsLane(lane))
        return;
    EngineLock lock;
    WriteVoiceFields(process, lane);
    WriteSamplePosition(process);
}

void CInstStreamPolyToMonoBase::WriteSamplePosition(CSoundProcess* process)
{
    const int32_t counter = GetSynth() ? GetSynth()->GetSampleCounter() : 0;
    for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
        if (int32_t* cell = process->FieldLane(KT_SAMPLE_POS_OFFSET, lane))
            *cell = counter;
}

void CInstStreamPolyToMonoBase::RunInitCodeOn(uint8_t* data)
{
    CSynth* synth = GetSynth();
    if (!data || !m_pInitCode || !m_pInitCode->IsExecutable() || !synth ||
        synth->HasStreamCodeCrashed())
        return;
    const void* code = m_pInitCode->Data();
    auto call = [&] { kestrune::kestrune_call_windows_x64(code, 0, data); };
    kestrune::GuardedFault fault;
    (void)kestrune::RunGuarded(call, &fault);
}

void CInstStreamPolyToMonoBase::StartVoiceProcess(uint32_t, CSoundProcess* process, int)
{
    if (!process)
        return;
    EngineLock lock;
    RunInitCodeOn(process->GetDataMemory());
    WriteSamplePosition(process);
}

void CInstStreamPolyToMonoBase::StartVoiceChannel(uint32_t, CSoundProcess* process, int lane)
{
    if (!process || !IsLane(lane) || !process->GetDataMemory())
        return;
    EngineLock lock;
    // The initialisation runs on a copy; only this lane's share of each variable comes back,
    // so the other voices of the process keep their state.
    const int size = std::min(process->GetDataSize() + 16, static_cast<int>(m_scratch.size()) - 16);
    if (size > 0)
    {
        uint8_t* copy =
            m_scratch.data() + ((16 - reinterpret_cast<uintptr_t>(m_scratch.data()) % 16) % 16);
        std::memcpy(copy, process->GetDataMemory(), static_cast<size_t>(size));
        RunInitCodeOn(copy);
        CopyLaneColumns(copy, process->GetDataMemory(), std::min(size, process->GetDataSize()),
                        m_pDispatcher->m_voiceVariables, lane);
    }
    WriteSamplePosition(process);
}

void CInstStreamPolyToMonoBase::AddVoiceProcess(CSoundProcess* process)
{
    if (!process ||
        std::find(m_voiceProcesses.begin(), m_voiceProcesses.end(), process) !=
            m_voiceProcesses.end() ||
        !CanAddVoiceProcess())
        return;
    m_voiceProcesses.push_back(process);
    UpdateVoicePointers();
    process->AddHolder(this);
}

bool CInstStreamPolyToMonoBase::CanAddVoiceProcess()
{
    return m_voiceProcesses.size() < static_cast<size_t>(kMaxVoiceProcesses);
}

void CInstStreamPolyToMonoBase::RestartVoiceEnvelopes(uint32_t stamp)
{
    EngineLock lock;
    for (CSoundProcess* process : m_voiceProcesses)
        for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
            if (!process->GetLane(lane).free)
                m_pDispatcher->StartVoiceEnvelopes(stamp, process, lane);
}

void CInstStreamPolyToMonoBase::WriteVoiceValues(uint8_t* image, int size)
{
    m_pDispatcher->WriteOutputValues(image, size);
}

int CInstStreamPolyToMonoBase::GetEnvelopeCount()
{
    return static_cast<int>(m_pDispatcher->m_envelopes.size());
}

CSoundProcess* ActiveProcess(CSynth& engine)
{
    CSoundProcess* active = engine.GetActiveSoundProcess();
    return active ? active : engine.GetMainSoundProcess();
}
