// FL Studio's audio input (see CInstStreamFruityIn.h).
#include "components/host/CInstStreamFruityIn.h"

#include "code/asm/CompiledCode.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

namespace
{
// Per sample: both channels' samples at the counter to all four lanes of outputs 0 and 1, then
// the counter advances modulo the buffers' 16384 samples (the masks keep every index inside
// the buffers, whatever the counter holds). rcx carries the sample counter of the call; it is
// restored.
constexpr const char kTemplateKey[] = "CInstStreamFruityIn";
constexpr const char kTemplateText[] =
    "__const p_counter;__const p_buffer0;__const p_buffer1;"
    "mov rax,p_counter;mov eax,[rax];and eax,16383;"
    "push rcx;mov rcx,p_buffer0;"
    "fld [rax*4+rcx];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];"
    "mov rcx,p_buffer1;"
    "fld [rax*4+rcx];fst out1[0];fst out1[1];fst out1[2];fstp out1[3];"
    "inc eax;and eax,16383;mov rcx,p_counter;mov [rcx],eax;pop rcx;";
static_assert(CInstStreamFruityIn::kBufferSamples == 16384, "the template masks with 16383");
} // namespace

CInstStreamFruityIn::CInstStreamFruityIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstStreamBase(typeId, engine, parent, x, y)
{
    for (auto& buffer : m_pBuffers)
        buffer.reset(new float[kBufferSamples]());
    TakeCode();
    if (CSynth* synth = GetSynth())
        synth->SetHostAudioInput(this);
    RegisterWithParentModule();
}

CInstStreamFruityIn::~CInstStreamFruityIn()
{
    if (CSynth* engine = GetSynth(); engine && !engine->IsShuttingDown())
        engine->ClearHostAudioInput(this);
    if (!IsEngineShuttingDown())
        UnregisterFromParentModule();
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstStreamFruityIn::GetName()
{
    return LoadResourceString(32162);
}
CString CInstStreamFruityIn::GetHelp()
{
    return LoadResourceString(32162);
}

float* CInstStreamFruityIn::GetBuffer(int channel)
{
    return channel >= 0 && channel < kChannels ? m_pBuffers[channel].get() : nullptr;
}

void CInstStreamFruityIn::TakeCode()
{
    if (!TakeTemplateCode(kTemplateKey, kTemplateText))
        return;
    m_pCode->ResolveExternal("p_counter", reinterpret_cast<uint64_t>(&m_counter));
    m_pCode->ResolveExternal("p_buffer0", reinterpret_cast<uint64_t>(m_pBuffers[0].get()));
    m_pCode->ResolveExternal("p_buffer1", reinterpret_cast<uint64_t>(m_pBuffers[1].get()));
}

void CInstStreamFruityIn::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
        engine->ClearHostAudioInput(this);
    CInstStreamBase::UnregisterFromSynth();
}

void CInstStreamFruityIn::RegisterWithSynth()
{
    CInstStreamBase::RegisterWithSynth();
    TakeCode();
    if (CSynth* engine = GetSynth())
        engine->SetHostAudioInput(this);
}
