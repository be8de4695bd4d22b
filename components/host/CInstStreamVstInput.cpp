// The plugin's audio input (see CInstStreamVstInput.h).
#include "components/host/CInstStreamVstInput.h"

#include "code/asm/CompiledCode.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cstring>

namespace
{
// Per sample: the sample at the counter to all four lanes of output 0, then the counter
// advances modulo the buffer's 16384 samples (the masks keep every index inside the buffer,
// whatever the counter holds). rcx carries the sample counter of the call; it is restored.
constexpr const char kTemplateKey[] = "CInstStreamVstInput";
constexpr const char kTemplateText[] =
    "__const p_counter;__const p_buffer;"
    "mov rax,p_counter;mov eax,[rax];and eax,16383;"
    "push rcx;mov rcx,p_buffer;"
    "fld [rax*4+rcx];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];"
    "inc eax;and eax,16383;mov rcx,p_counter;mov [rcx],eax;pop rcx;";
static_assert(CInstStreamVstInput::kBufferSamples == 16384, "the template masks with 16383");
} // namespace

CInstStreamVstInput::CInstStreamVstInput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstStreamBase(typeId, engine, parent, x, y), m_pBuffer(new float[kBufferSamples]())
{
    TakeCode();
    if (CSynth* synth = GetSynth())
        synth->AddVstInput(this);
}

CInstStreamVstInput::~CInstStreamVstInput()
{
    // The engine's list goes with the engine; until then the block must not reach this one.
    if (CSynth* engine = GetSynth(); engine && !engine->IsShuttingDown())
        engine->RemoveVstInput(this);
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstStreamVstInput::GetName()
{
    return LoadResourceString(30719);
}
CString CInstStreamVstInput::GetHelp()
{
    return LoadResourceString(30719);
}

void CInstStreamVstInput::TakeCode()
{
    if (!TakeTemplateCode(kTemplateKey, kTemplateText))
        return;
    m_pCode->ResolveExternal("p_counter", reinterpret_cast<uint64_t>(&m_counter));
    m_pCode->ResolveExternal("p_buffer", reinterpret_cast<uint64_t>(m_pBuffer.get()));
}

void CInstStreamVstInput::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
        engine->RemoveVstInput(this);
    CInstStreamBase::UnregisterFromSynth();
}

void CInstStreamVstInput::RegisterWithSynth()
{
    CInstStreamBase::RegisterWithSynth();
    TakeCode();
    if (CSynth* engine = GetSynth())
        engine->AddVstInput(this);
}

void CInstStreamVstInput::FillBuffer(const float* samples, int frames)
{
    const int n = std::min(frames, kBufferSamples);
    if (n > 0 && samples)
        std::memcpy(m_pBuffer.get(), samples, sizeof(float) * static_cast<size_t>(n));
    m_counter = 0;
}
