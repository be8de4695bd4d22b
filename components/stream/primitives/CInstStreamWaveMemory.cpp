// Memory-block and float-array readers and writers (see CInstStreamWaveMemory.h).
#include "components/stream/primitives/CInstStreamWaveMemory.h"

#include "code/asm/CVar.h"
#include "code/asm/CompiledCode.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The record of "mem": mem (element 0) the data pointer, mem[2] the size in floats, mem[3] the
// channel count, mem[4] and mem[5] the highest frame index in four float lanes. Indices are
// clamped with maxps against 0 first (a NaN index becomes 0), then minps against the highest
// frame, and rounded by cvtps2dq; each lane's index is checked once more against the highest
// frame the block's size allows (edx), so a float bound that rounded up never reaches past the
// end. Samples move through x87 single-precision loads and stores. rcx carries the running
// sample counter and is restored.

// The clamped frame indices of input 1 into iTmp.
#define KT_WAVE_INDEX                                                                              \
    "movaps xmm0,in1;maxps xmm0,fZERO;movups xmm1,mem[4];minps xmm0,xmm1;cvtps2dq xmm0,xmm0;"      \
    "movaps iTmp,xmm0;"
// Lane k of a mono read (edx the last float) and of a stereo read (edx the last frame).
#define KT_WAVE_MONO_LANE(k)                                                                       \
    "mov eax,iTmp[" #k "];cmp eax,edx;cmovg eax,edx;fld [rax*4+rcx];fstp out0[" #k "];"
#define KT_WAVE_STEREO_LANE(k)                                                                     \
    "mov eax,iTmp[" #k "];cmp eax,edx;cmovg eax,edx;fld [rax*8+rcx];fstp out0[" #k "];"            \
    "fld [rax*8+rcx+4];fstp out1[" #k "];"
// Reads a mono or stereo block by its channel count; a count below 1 writes nothing.
#define KT_WAVE_READ_BODY                                                                          \
    "mov eax,mem[3];cmp eax,1;jl end;" KT_WAVE_INDEX "push rcx;mov rcx,mem;cmp eax,1;jg stereo;"   \
    "mov edx,mem[2];dec edx;" KT_WAVE_MONO_LANE(0) KT_WAVE_MONO_LANE(1) KT_WAVE_MONO_LANE(2)       \
        KT_WAVE_MONO_LANE(3) "movaps xmm0,out0;movaps out1,xmm0;jmp done;"                         \
                             "stereo:mov edx,mem[2];shr edx,1;dec edx;" KT_WAVE_STEREO_LANE(0)     \
                                 KT_WAVE_STEREO_LANE(1) KT_WAVE_STEREO_LANE(2)                     \
                                     KT_WAVE_STEREO_LANE(3) "done:pop rcx;end:"

constexpr const char kWaveReadText[] = "memrefin mem;float fZERO = 0;int iTmp;" KT_WAVE_READ_BODY;
constexpr const char kWaveReadHopText[] =
    "memrefin mem;float fZERO = 0;int iTmp;__const p_hop;"
    "mov rax,p_hop;mov eax,[rax];test eax,ecx;jnz end;" KT_WAVE_READ_BODY;

// Writers: x = max(input 1, 0); a lane writes when x is not above the highest frame and its
// channel-mask lane is set (iMask); in the main process (KT_IS_POLY_PROCESS lane 0 clear) the
// first lane that writes, lane 0, is the only one.
#define KT_WAVE_WRITE_LANES(HIGHEST, STORE0, STORE)                                                \
    "movaps xmm1,in1;maxps xmm1,fZERO;" HIGHEST "movaps xmm3,xmm1;cmpleps xmm3,xmm2;"              \
    "andps xmm3,[rbp+4176];movaps iMask,xmm3;cvtps2dq xmm1,xmm1;movaps iTmp,xmm1;"                 \
    "push rcx;mov rcx,mem;"                                                                        \
    "mov eax,iMask[0];test eax,eax;jz lane1;mov eax,iTmp[0];cmp eax,edx;jg lane1;" STORE0          \
    "mov eax,[rbp+4240];test eax,eax;jz done;"                                                     \
    "lane1:mov eax,iMask[1];test eax,eax;jz lane2;mov eax,iTmp[1];cmp eax,edx;jg lane2;" STORE(    \
        1) "lane2:mov eax,iMask[2];test eax,eax;jz lane3;mov eax,iTmp[2];cmp eax,edx;"             \
           "jg lane3;" STORE(2) "lane3:mov eax,iMask[3];test eax,eax;jz done;"                     \
                                "mov eax,iTmp[3];cmp eax,edx;jg done;" STORE(                      \
                                    3) "done:pop rcx;end:"

#define KT_WRITE_MONO(k) "fld in2[" #k "];fstp [rax*4+rcx];"
#define KT_WRITE_STEREO(k) "fld in2[" #k "];fstp [rax*8+rcx];fld in3[" #k "];fstp [rax*8+rcx+4];"

constexpr const char kWaveWriteMonoText[] =
    "memrefin mem;float fZERO = 0;int iTmp;int iMask;"
    "movaps xmm0,in2;movaps out0,xmm0;"
    "mov eax,mem;or eax,mem[4 byte];jz end;"
    "mov edx,mem[2];dec edx;" KT_WAVE_WRITE_LANES("movups xmm2,mem[4];", KT_WRITE_MONO(0),
                                                  KT_WRITE_MONO);
// The stereo writer's highest frame is float(floats >> 1) - 1.0 whatever the channel count.
constexpr const char kWaveWriteStereoText[] =
    "memrefin mem;float fZERO = 0;float fONE = 1;int iTmp;int iMask;"
    "movaps xmm0,in2;movaps out0,xmm0;movaps xmm0,in3;movaps out1,xmm0;"
    "mov eax,mem;or eax,mem[4 byte];jz end;"
    "mov edx,mem[2];shr edx,1;cvtsi2ss xmm2,edx;shufps xmm2,xmm2,0;subps xmm2,fONE;"
    "dec edx;" KT_WAVE_WRITE_LANES("", KT_WRITE_STEREO(0), KT_WRITE_STEREO);

// The record of "memarrayrefin": mem (element 0) the block count in four int lanes, mem[2] and
// mem[3] the highest block index in four float lanes, then the tables of the blocks' channel
// counts (mem[4]), data pointers (mem[5]), byte sizes (mem[6]) and highest frame indices
// (mem[7]). Lanes 3 down to 0 are read; a block of no channels ends the loop there.
#define KT_ARRAY_LIMIT(k) "mov eax,iWave[" #k "];mov eax,[rax*4+rdx];mov fLimit[" #k "],eax;"
#define KT_ARRAY_LANE(k)                                                                           \
    "mov eax,iWave[" #k "];mov rdx,mem[4];mov edx,[rax*4+rdx];cmp edx,1;jl done;"                  \
    "mov rdx,mem[5];mov rcx,[rax*8+rdx];mov eax,iIdx[" #k "];jg stereo" #k ";"                     \
    "fld [rax*4+rcx];fst out0[" #k "];fstp out1[" #k "];jmp next" #k ";"                           \
    "stereo" #k ":fld [rax*8+rcx];fstp out0[" #k "];fld [rax*8+rcx+4];fstp out1[" #k "];"          \
    "next" #k ":"
constexpr const char kWaveArrayReadText[] =
    "memarrayrefin mem;float fZERO=0;int iWave;int iIdx;float fLimit;"
    "mov eax,mem;test eax,eax;jz end;"
    "movaps xmm0,in1;maxps xmm0,fZERO;movups xmm1,mem[2];minps xmm0,xmm1;cvtps2dq xmm0,xmm0;"
    "movaps iWave,xmm0;"
    "mov rdx,mem[7];" KT_ARRAY_LIMIT(0) KT_ARRAY_LIMIT(1) KT_ARRAY_LIMIT(2) KT_ARRAY_LIMIT(
        3) "movaps xmm0,in2;maxps xmm0,fZERO;minps xmm0,fLimit;cvtps2dq xmm0,xmm0;movaps iIdx,xmm0;"
           "push rcx;" KT_ARRAY_LANE(3) KT_ARRAY_LANE(2) KT_ARRAY_LANE(1)
               KT_ARRAY_LANE(0) "done:pop rcx;end:";

// Index = round(input 1) AND 2047 per lane (a NaN index gives entry 0).
constexpr const char kFloatArrayReadText[] =
    "int mask = 2047;int tmp;__const p_buffer;"
    "movaps xmm0,in1;cvtps2dq xmm0,xmm0;pand xmm0,mask;movaps tmp,xmm0;mov rdx,p_buffer;"
    "mov eax,tmp[0];fld [rax*4+rdx];fstp out0[0];mov eax,tmp[1];fld [rax*4+rdx];fstp out0[1];"
    "mov eax,tmp[2];fld [rax*4+rdx];fstp out0[2];mov eax,tmp[3];fld [rax*4+rdx];fstp out0[3];";
} // namespace

// ---- the block readers and writers ----------------------------------------------------------

CInstStreamWaveMemoryBase::CInstStreamWaveMemoryBase(int16_t typeId, CSynth* engine,
                                                     CInstCustom* parent, int x, int y,
                                                     PrimitiveTexts texts, const char* text)
    : CInstStreamFixed(typeId, engine, parent, x, y, texts, text)
{
}

CInstStreamWaveMemoryBase::~CInstStreamWaveMemoryBase() = default;

void CInstStreamWaveMemoryBase::ResolveExternals(CompiledCode& code)
{
    if (CVar* mem = code.FindVariable("mem"); mem && GetInputCount() > 0)
        mem->SetInput(m_inputs[0]);
}

void CInstStreamWaveMemoryBase::ReadMemory(uint32_t stamp)
{
    CompiledCode* code = GetCode();
    CVar* mem = code ? code->FindVariable("mem") : nullptr;
    if (!mem)
        return;
    // The audio thread reads the record while it runs the code, under this lock.
    EngineLock lock;
    mem->ReadInput(stamp);
}

void CInstStreamWaveMemoryBase::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        ReadMemory(stamp);
}

void CInstStreamWaveMemoryBase::L2R_UpdateStreamType(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        ReadMemory(stamp);
}

CInstStreamWaveRead::CInstStreamWaveRead(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstStreamWaveMemoryBase(typeId, engine, parent, x, y, {24938, 24939}, kWaveReadText)
{
    TakeCode();
}

CInstStreamWaveWriteMono::CInstStreamWaveWriteMono(int16_t typeId, CSynth* engine,
                                                   CInstCustom* parent, int x, int y)
    : CInstStreamWaveMemoryBase(typeId, engine, parent, x, y, {24946, 24947}, kWaveWriteMonoText)
{
    TakeCode();
}

CInstStreamWaveWriteStereo::CInstStreamWaveWriteStereo(int16_t typeId, CSynth* engine,
                                                       CInstCustom* parent, int x, int y)
    : CInstStreamWaveMemoryBase(typeId, engine, parent, x, y, {24953, 24954}, kWaveWriteStereoText)
{
    TakeCode();
}

CInstStreamWaveReadHop::CInstStreamWaveReadHop(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y)
    : CInstStreamWaveMemoryBase(typeId, engine, parent, x, y, {24990, 24991}, kWaveReadHopText)
{
    TakeCode();
}

void CInstStreamWaveReadHop::ResolveExternals(CompiledCode& code)
{
    CInstStreamWaveMemoryBase::ResolveExternals(code);
    code.ResolveExternal("p_hop", reinterpret_cast<uint64_t>(&m_hopMask));
}

void CInstStreamWaveReadHop::ReadMemoryAndHop(uint32_t stamp, int inIndex)
{
    if ((inIndex != 0 && inIndex != 2) || !GetCode())
        return;
    EngineLock lock;
    ReadMemory(stamp);
    const int e = GetInputCount() > 2 ? std::clamp(m_inputs[2]->R2L_GetInt(stamp), 0, 12) : 0;
    m_hopMask = (int32_t(1) << e) - 1;
}

void CInstStreamWaveReadHop::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    ReadMemoryAndHop(stamp, inIndex);
}

void CInstStreamWaveReadHop::L2R_UpdateStreamType(uint32_t stamp, int inIndex)
{
    ReadMemoryAndHop(stamp, inIndex);
}

CInstStreamWaveArrayRead::CInstStreamWaveArrayRead(int16_t typeId, CSynth* engine,
                                                   CInstCustom* parent, int x, int y)
    : CInstStreamWaveMemoryBase(typeId, engine, parent, x, y, {24928, 24929}, kWaveArrayReadText)
{
    TakeCode();
}

void CInstStreamWaveArrayRead::L2R_TriggerId(uint32_t stamp, int)
{
    ReadMemory(stamp);
}

void CInstStreamWaveArrayRead::L2R_UpdateStreamType(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        ReadMemory(stamp);
    CInstStreamFixed::L2R_UpdateStreamType(stamp, inIndex);
}

// ---- the float-array reader -----------------------------------------------------------------

CInstStreamFloatArrayRead::CInstStreamFloatArrayRead(int16_t typeId, CSynth* engine,
                                                     CInstCustom* parent, int x, int y)
    : CInstStreamFixed(typeId, engine, parent, x, y, {22371, 22370}, kFloatArrayReadText),
      m_table(AllocateAlignedBlock(kEntries * sizeof(float)))
{
    TakeCode();
    // Loading fills the table once the links exist.
    QueueForAfterLoad();
}

CInstStreamFloatArrayRead::~CInstStreamFloatArrayRead() = default;

void CInstStreamFloatArrayRead::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_buffer", reinterpret_cast<uint64_t>(m_table.get()));
}

void CInstStreamFloatArrayRead::ReadArray(uint32_t stamp)
{
    if (GetInputCount() < 1)
        return;
    EngineLock lock;
    const std::vector<float>* values = m_inputs[0]->R2L_GetFloatArray(stamp);
    if (!values || values->empty())
        return;
    const size_t n = std::min(values->size(), size_t(kEntries));
    std::memcpy(m_table.get(), values->data(), n * sizeof(float));
}

void CInstStreamFloatArrayRead::L2R_TriggerId(uint32_t stamp, int)
{
    ReadArray(stamp);
}

void CInstStreamFloatArrayRead::ReLinkStreamInputs()
{
    // The index input's stream type still travels on; then the table is read.
    CInstStreamFixed::ReLinkStreamInputs();
    ReadArray(NewStamp());
}
