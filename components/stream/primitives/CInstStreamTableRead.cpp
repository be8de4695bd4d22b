// Wavetable oscillator (see CInstStreamTableRead.h).
#include "components/stream/primitives/CInstStreamTableRead.h"

#include "code/asm/CVar.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/MemoryBlock.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"

#include <cmath>
#include <cstring>

namespace
{
// Per sample (xmm1 the phase phi, xmm3 the wave start, xmm4 the sample index, xmm5 the
// interpolation weight):
//   e = reset and not prev; prev = reset; phi = ramp outside e;
//   no block (a null data pointer): stop, the output holds and the phase stays;
//   w = (round(min(rcp(f), limit) - 0.5) and wave mask) << shift;
//   ramp = s - trunc(s), s = f x 0.5 + phi;  pos = (phi + offset) x sample multiplier;
//   i = round(pos); d = (i - pos) - 0.5;
//   lower, upper = table[w + (i and mask)], table[w + ((i + 1) and mask)];
//   out = lower + (lower - upper) x d.
// The table reads push lanes 0 to 3 onto the x87 stack and pop them into lanes 3 to 0. rcx
// carries the running sample counter and is restored.
constexpr const char kTableReadText[] =
    "memrefin mem;int iONE=1;float fNEGHALF=-0.5;float fHALF=0.5;float ramp=0.0;"
    "float fRest=0.0;float fUpper=0.0;float fLower=0.0;float prev=0.0;float tmp;"
    "__const p_floatSampleMul;__const p_floatWaveLimit;__const p_intSampleMask;"
    "__const p_intWaveMask;__const p_intBits;"
    "movaps xmm0,in3;movaps xmm1,prev;movaps prev,xmm0;andnps xmm1,xmm0;"
    "movaps xmm2,ramp;andnps xmm1,xmm2;"
    "mov eax,mem;or eax,mem[4 byte];jz end;"
    "rcpps xmm3,in1;mov rax,p_floatWaveLimit;minps xmm3,[rax];addps xmm3,fNEGHALF;"
    "cvtps2dq xmm3,xmm3;mov rax,p_intWaveMask;pand xmm3,[rax];mov rax,p_intBits;"
    "pslld xmm3,[rax];"
    "movaps xmm4,in1;mulps xmm4,fHALF;addps xmm4,xmm1;cvttps2dq xmm5,xmm4;"
    "cvtdq2ps xmm5,xmm5;subps xmm4,xmm5;movaps ramp,xmm4;"
    "addps xmm1,in2;mov rax,p_floatSampleMul;mulps xmm1,[rax];"
    "cvtps2dq xmm4,xmm1;cvtdq2ps xmm5,xmm4;subps xmm5,xmm1;addps xmm5,fNEGHALF;"
    "mov rax,p_intSampleMask;movaps xmm0,xmm4;pand xmm0,[rax];paddd xmm0,xmm3;"
    "movaps tmp,xmm0;"
    "push rcx;mov rcx,mem;"
    "mov eax,tmp[0];fld [rax*4+rcx];mov eax,tmp[1];fld [rax*4+rcx];"
    "mov eax,tmp[2];fld [rax*4+rcx];mov eax,tmp[3];fld [rax*4+rcx];"
    "fstp fLower[3];fstp fLower[2];fstp fLower[1];fstp fLower[0];"
    "paddd xmm4,iONE;mov rax,p_intSampleMask;pand xmm4,[rax];paddd xmm4,xmm3;"
    "movaps tmp,xmm4;"
    "mov eax,tmp[0];fld [rax*4+rcx];mov eax,tmp[1];fld [rax*4+rcx];"
    "mov eax,tmp[2];fld [rax*4+rcx];mov eax,tmp[3];fld [rax*4+rcx];"
    "fstp fUpper[3];fstp fUpper[2];fstp fUpper[1];fstp fUpper[0];"
    "pop rcx;"
    "movaps xmm0,fLower;movaps xmm1,xmm0;subps xmm1,fUpper;mulps xmm1,xmm5;"
    "addps xmm0,xmm1;movaps out0,xmm0;"
    "end:";

constexpr const char* kCellNames[CInstStreamTableRead::kCellCount] = {
    "p_floatSampleMul", "p_floatWaveLimit", "p_intSampleMask", "p_intWaveMask", "p_intBits"};

template <class T> void FillLanes(uint8_t* cell, T value)
{
    for (int k = 0; k < 4; ++k)
        std::memcpy(cell + 4 * k, &value, sizeof value);
}
} // namespace

CInstStreamTableRead::CInstStreamTableRead(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y)
    : CInstStreamFixed(typeId, engine, parent, x, y, {24962, 24963}, kTableReadText)
{
    for (AlignedBlock& cell : m_cells)
        cell = AllocateAlignedBlock(16);
    TakeCode();
}

void CInstStreamTableRead::ResolveExternals(CompiledCode& code)
{
    if (CVar* mem = code.FindVariable("mem"); mem && GetInputCount() > 0)
        mem->SetInput(m_inputs[0]);
    for (int c = 0; c < kCellCount; ++c)
        code.ResolveExternal(kCellNames[c], reinterpret_cast<uint64_t>(m_cells[c].get()));
}

CInstStreamTableRead::~CInstStreamTableRead() = default;

int CInstStreamTableRead::WaveCount(int64_t bytes)
{
    if (bytes <= 0)
        return 0;
    const float root = std::sqrt(static_cast<float>(bytes) * 0.125f);
    int64_t k = static_cast<int64_t>(root);
    while (k > 0 && 8 * k * k > bytes)
        --k;
    return static_cast<int>(k);
}

void CInstStreamTableRead::ReadTable(uint32_t stamp, bool readRecord)
{
    EngineLock lock;
    CVar* mem = GetCode() ? GetCode()->FindVariable("mem") : nullptr;
    if (mem && readRecord)
        mem->ReadInput(stamp);
    const MemoryBlock* block = GetInputCount() > 0 ? m_inputs[0]->R2L_GetMem(stamp) : nullptr;
    const int k = block && block->data ? WaveCount(block->bytes) : 0;
    if (k == 0)
    {
        // No wave fits: the code must see no block (a null data pointer), whatever the
        // record says; the cells keep the geometry they had.
        if (mem && mem->GetData())
            std::memset(mem->GetData(), 0, sizeof(uint64_t));
        return;
    }
    int bits = 0;
    for (int v = k; v > 0; v >>= 1)
        ++bits;
    FillLanes(m_cells[kSampleMul].get(), static_cast<float>(2 * k));
    FillLanes(m_cells[kWaveLimit].get(), static_cast<float>(k - 1));
    FillLanes(m_cells[kSampleMask].get(), static_cast<int32_t>(2 * k - 1));
    FillLanes(m_cells[kWaveMask].get(), static_cast<int32_t>(k - 1));
    FillLanes(m_cells[kWaveShift].get(), int32_t(0));
    std::memcpy(m_cells[kWaveShift].get(), &bits, sizeof bits);
}

void CInstStreamTableRead::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        ReadTable(stamp, true);
}

void CInstStreamTableRead::L2R_UpdateStreamType(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        ReadTable(stamp, true);
}

void CInstStreamTableRead::InitVoiceData(uint32_t, CSoundProcess*, int)
{
    // Binding has just refreshed the record from the block; the cells follow it.
    ReadTable(NewStamp(), false);
}
