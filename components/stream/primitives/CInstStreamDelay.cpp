// Delay line, one-sample delay and sample counter (see CInstStreamDelay.h).
#include "components/stream/primitives/CInstStreamDelay.h"

#include "code/asm/CompiledCode.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// The float ring: 16-byte entries, positions wrap with 4194288 = 262144 x 16 - 16. Stage 1
// reads the entry at cnt and advances cnt; stage 3 writes the input at cnt + D. rcx carries
// the running sample counter and is restored.
constexpr const char kDelayText[] = "int cnt=0;__const p_delayBytes;__const p_buffer;"
                                    "stage1;"
                                    "push rcx;mov eax,cnt;mov rcx,p_buffer;"
                                    "movaps xmm0,[rax+rcx];movaps out0,xmm0;"
                                    "add eax,16;and eax,4194288;mov cnt,eax;pop rcx;"
                                    "stage3;"
                                    "push rcx;mov eax,cnt;mov rcx,p_delayBytes;add eax,[rcx];"
                                    "and eax,4194288;mov rcx,p_buffer;"
                                    "movaps xmm0,in0;movaps [rax+rcx],xmm0;pop rcx;";
// The double ring: 32-byte entries in two halves, positions wrap with 8388576.
constexpr const char kDelayDoubleText[] =
    "int cnt=0;__const p_delayBytes;__const p_buffer;"
    "stage1;"
    "push rcx;mov eax,cnt;mov rcx,p_buffer;"
    "movaps xmm0,[rax+rcx];movaps xmm1,[rax+rcx+16];movaps out0,xmm0;movaps out0[4],xmm1;"
    "add eax,32;and eax,8388576;mov cnt,eax;pop rcx;"
    "stage3;"
    "push rcx;mov eax,cnt;mov rcx,p_delayBytes;add eax,[rcx];"
    "and eax,8388576;mov rcx,p_buffer;"
    "movaps xmm0,in0;movaps xmm1,in0[4];movaps [rax+rcx],xmm0;movaps [rax+rcx+16],xmm1;"
    "pop rcx;";
static_assert(CInstStreamDelayBase::kEntries * 16 - 16 == 4194288);
static_assert(CInstStreamDelayBase::kEntries * 32 - 32 == 8388576);

constexpr const char kDelaySampleText[] = "float prev=0;"
                                          "stage3;movaps xmm0,in0;movaps prev,xmm0;"
                                          "stage1;movaps xmm0,prev;movaps out0,xmm0;";
constexpr const char kDelaySampleDoubleText[] =
    "double prev=0;"
    "stage3;movaps xmm0,in0;movaps xmm1,in0[4];movaps prev,xmm0;movaps prev[2],xmm1;"
    "stage1;movaps xmm0,prev;movaps xmm1,prev[2];movaps out0,xmm0;movaps out0[4],xmm1;";

// Output the count, then count on by one in every lane.
constexpr const char kCounterText[] = "float f_increment = 1;__const p_counter;"
                                      "mov rax,p_counter;movaps xmm0,[rax];movaps out0,xmm0;"
                                      "addps xmm0,f_increment;movaps [rax],xmm0;";
constexpr const char kCounterDoubleText[] =
    "double f_increment = 1;__const p_counter;"
    "mov rax,p_counter;movaps xmm0,[rax];movaps xmm1,[rax+16];"
    "movaps out0,xmm0;movaps out0[4],xmm1;"
    "addpd xmm0,f_increment;addpd xmm1,f_increment[2];movaps [rax],xmm0;movaps [rax+16],xmm1;";
} // namespace

void AlignedBlockDeleter::operator()(uint8_t* block) const
{
    std::free(block);
}

AlignedBlock AllocateAlignedBlock(size_t bytes)
{
    const size_t rounded = (bytes + 15) / 16 * 16;
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
    if (!block)
        throw std::bad_alloc();
    std::memset(block, 0, rounded);
    return AlignedBlock(block);
}

// ---- delay line ----

CInstStreamDelayBase::CInstStreamDelayBase(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y, PrimitiveTexts texts, const char* text,
                                           int entrySize)
    : CInstStreamFixed(typeId, engine, parent, x, y, texts, text), m_entrySize(entrySize),
      m_ring(AllocateAlignedBlock(static_cast<size_t>(kEntries) * static_cast<size_t>(entrySize))),
      m_delayBytes(kDefaultDelay * entrySize)
{
    // Loading reads the delay once the links exist.
    QueueForAfterLoad();
}

void CInstStreamDelayBase::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_delayBytes", reinterpret_cast<uint64_t>(&m_delayBytes));
    code.ResolveExternal("p_buffer", reinterpret_cast<uint64_t>(m_ring.get()));
}

CInstStreamDelayBase::~CInstStreamDelayBase() = default;

void CInstStreamDelayBase::ClearRing()
{
    std::memset(m_ring.get(), 0, static_cast<size_t>(kEntries) * static_cast<size_t>(m_entrySize));
}

void CInstStreamDelayBase::ReadDelay(uint32_t stamp)
{
    if (!GetSynth())
        return;
    EngineLock lock;
    int n = GetInputCount() > 1 ? m_inputs[1]->R2L_GetInt(stamp) : kDefaultDelay;
    n = std::clamp(n, 1, kEntries - 1);
    m_delayBytes = n * m_entrySize;
    ClearRing();
}

void CInstStreamDelayBase::L2R_TriggerId(uint32_t stamp, int)
{
    ReadDelay(stamp);
}

void CInstStreamDelayBase::ReLinkStreamInputs()
{
    const uint32_t stamp = NewStamp();
    L2R_UpdateStreamType(stamp, 0);
    ReadDelay(stamp);
}

void CInstStreamDelayBase::R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex)
{
    CInstStreamFixed::R2L_InitData(stamp, context, outIndex);
    ClearRing();
}

void CInstStreamDelayBase::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process,
                                                  int channel, int outIndex)
{
    CInstStreamFixed::R2L_InitDataForProcess(stamp, process, channel, outIndex);
    // Binding runs once per channel under one stamp; nothing runs in between, so one clear
    // per stamp is the same as one per call.
    if (m_clearStamp == static_cast<int32_t>(stamp))
        return;
    m_clearStamp = static_cast<int32_t>(stamp);
    ClearRing();
}

CInstStreamDelay::CInstStreamDelay(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInstStreamDelayBase(typeId, engine, parent, x, y, {21229, 21228}, kDelayText, 16)
{
    TakeCode();
}

CInstStreamDelayDouble::CInstStreamDelayDouble(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y)
    : CInstStreamDelayBase(typeId, engine, parent, x, y, {21235, 21234}, kDelayDoubleText, 32)
{
    TakeCode();
}

// ---- one-sample delay ----

CInstStreamDelaySample::CInstStreamDelaySample(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y)
    : CInstStreamDelaySampleBase(typeId, engine, parent, x, y, {21242, 21241}, kDelaySampleText)
{
    TakeCode();
}

CInstStreamDelaySampleDouble::CInstStreamDelaySampleDouble(int16_t typeId, CSynth* engine,
                                                           CInstCustom* parent, int x, int y)
    : CInstStreamDelaySampleBase(typeId, engine, parent, x, y, {21246, 21245},
                                 kDelaySampleDoubleText)
{
    TakeCode();
}

// ---- sample counter ----

CInstStreamCounterBase::CInstStreamCounterBase(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y, PrimitiveTexts texts, const char* text,
                                               int laneSize)
    : CInstStreamFixed(typeId, engine, parent, x, y, texts, text), m_laneSize(laneSize),
      m_count(AllocateAlignedBlock(4 * static_cast<size_t>(laneSize)))
{
}

void CInstStreamCounterBase::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_counter", reinterpret_cast<uint64_t>(m_count.get()));
}

CInstStreamCounterBase::~CInstStreamCounterBase() = default;

void CInstStreamCounterBase::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 0)
        return;
    // 8-byte stores, as the running code reads the block in 16-byte halves.
    auto* lanes = reinterpret_cast<uint64_t*>(m_count.get());
    for (int i = 0; i < m_laneSize / 2; ++i)
        lanes[i] = 0;
}

CInstStreamCounter::CInstStreamCounter(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstStreamCounterBase(typeId, engine, parent, x, y, {24667, 24666}, kCounterText, 4)
{
    TakeCode();
}

CInstStreamCounterDouble::CInstStreamCounterDouble(int16_t typeId, CSynth* engine,
                                                   CInstCustom* parent, int x, int y)
    : CInstStreamCounterBase(typeId, engine, parent, x, y, {24671, 24670}, kCounterDoubleText, 8)
{
    TakeCode();
}
