// The host transport stream sources (see the header). Their templates load the cell with one
// scalar SSE load and store it into the four lanes (for doubles both halves of the slot):
// the same bits an x87 load and four stores give, without the store-forwarding stall of a
// 16-byte reload after four 4-byte stores.
#include "components/stream/sources/CInstStreamHostSources.h"

#include "code/asm/CompiledCode.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"

namespace
{
// Where the sample-position sources read: lane 0 of the active process's frame position,
// or a zero cell. One pointer per class, shared by its instances.
const float kZeroFrame = 0.0f;
const float* g_samplePosition[2] = {&kZeroFrame, &kZeroFrame};

CString Load(const char* name, const char* output, bool wide)
{
    CString t;
    t.Format("mov rax,%s;", name);
    if (wide)
        t += CString("movsd xmm0,[rax];movlhps xmm0,xmm0;movaps ") + output + "[0],xmm0;movaps " +
             output + "[4],xmm0;";
    else
        t += CString("movss xmm0,[rax];shufps xmm0,xmm0,0;movaps ") + output + ",xmm0;";
    return t;
}
} // namespace

// ---- the host value cells ----

CInstStreamHostValue::CInstStreamHostValue(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y, PrimitiveTexts texts, int kind,
                                           int secondKind, bool wide)
    : CInstStreamPrimitive(typeId, engine, parent, x, y, texts), IPlaybackInfoListener(engine),
      m_kind(kind), m_secondKind(secondKind), m_wide(wide)
{
}

CInstStreamHostValue::~CInstStreamHostValue()
{
    RemovePlaybackInfoListener(kHostPpqPosition, this);
}

bool CInstStreamHostValue::FiresEvents() const
{
    return m_kind == kHostPpqPosition && GetOutputCount() >= 2;
}

CString CInstStreamHostValue::TemplateText() const
{
    if (m_secondKind < 0)
        return CString("__const p_address;") + Load("p_address", "out0", m_wide);
    return CString("__const p_addressNum;__const p_addressDen;") +
           Load("p_addressNum", "out0", m_wide) + Load("p_addressDen", "out1", m_wide);
}

void CInstStreamHostValue::ResolveExternals(CompiledCode& code)
{
    auto address = [&](int kind)
    {
        return m_wide ? reinterpret_cast<uint64_t>(GetHostValueDoubleAddress(kind))
                      : reinterpret_cast<uint64_t>(GetHostValueFloatAddress(kind));
    };
    if (m_secondKind < 0)
        code.ResolveExternal("p_address", address(m_kind));
    else
    {
        code.ResolveExternal("p_addressNum", address(m_kind));
        code.ResolveExternal("p_addressDen", address(m_secondKind));
    }
}

void CInstStreamHostValue::RegisterWithSynth()
{
    CInstStreamPrimitive::RegisterWithSynth();
    if (!FiresEvents())
        return;
    AddPlaybackInfoListener(kHostPpqPosition, this);
    if (GetSynth())
        GetOutput(1)->L2R_TriggerId(NewStamp());
}

void CInstStreamHostValue::UnregisterFromSynth()
{
    RemovePlaybackInfoListener(kHostPpqPosition, this);
    CInstStreamPrimitive::UnregisterFromSynth();
}

void CInstStreamHostValue::OnPlaybackInfoChanged(int, uint32_t stamp)
{
    if (GetSynth() && FiresEvents())
        GetOutput(1)->L2R_TriggerId(stamp);
}

float CInstStreamHostValue::R2L_GetFloat(uint32_t, int)
{
    return static_cast<float>(GetHostValue(kHostPpqPosition));
}

#define HOST_SOURCE(Class, kind, second, wide, nameId, helpId)                                     \
    Class::Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)                \
        : CInstStreamHostValue(typeId, engine, parent, x, y, {nameId, helpId}, kind, second, wide) \
    {                                                                                              \
        TakeCode();                                                                                \
        if (kind == kHostPpqPosition && GetOutputCount() >= 2)                                     \
            CInstStreamHostValue::RegisterWithSynth();                                             \
        RegisterWithParentModule();                                                                \
    }
#include "components/stream/sources/HostSourceForms.def"
#undef HOST_SOURCE

// ---- the sample position ----

CInstStreamSamplePosBase::CInstStreamSamplePosBase(int16_t typeId, CSynth* engine,
                                                   CInstCustom* parent, int x, int y,
                                                   PrimitiveTexts texts, bool wide)
    : CInstStreamPrimitive(typeId, engine, parent, x, y, texts), IMainSoundProcessListener(engine),
      m_wide(wide)
{
}

CInstStreamSamplePosBase::~CInstStreamSamplePosBase()
{
    IMainSoundProcessListener::Unregister();
}

CString CInstStreamSamplePosBase::TemplateText() const
{
    CString t = "__const p_sampleIndexAddress;mov rax,p_sampleIndexAddress;mov rax,[rax];";
    if (m_wide)
        t += "cvtss2sd xmm0,[rax];movlhps xmm0,xmm0;movaps out0[0],xmm0;movaps out0[4],xmm0;";
    else
        t += "movss xmm0,[rax];shufps xmm0,xmm0,0;movaps out0,xmm0;";
    return t;
}

void CInstStreamSamplePosBase::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_sampleIndexAddress",
                         reinterpret_cast<uint64_t>(&g_samplePosition[m_wide ? 1 : 0]));
}

void CInstStreamSamplePosBase::OnMainSoundProcessChanged()
{
    CSynth* synth = GetSynth();
    CSoundProcess* active = synth ? synth->GetActiveSoundProcess() : nullptr;
    if (synth && !active)
        active = synth->GetMainSoundProcess();
    const float* cell = &kZeroFrame;
    if (active && active->GetDataMemory() && active->GetDataSize() >= KT_FRAME_POS_OFFSET + 16)
        cell = reinterpret_cast<const float*>(active->GetDataMemory() + KT_FRAME_POS_OFFSET);
    g_samplePosition[m_wide ? 1 : 0] = cell;
}

void CInstStreamSamplePosBase::RegisterWithSynth()
{
    CInstStreamPrimitive::RegisterWithSynth();
    IMainSoundProcessListener::Register();
    OnMainSoundProcessChanged();
}

void CInstStreamSamplePosBase::UnregisterFromSynth()
{
    IMainSoundProcessListener::Unregister();
    g_samplePosition[m_wide ? 1 : 0] = &kZeroFrame;
    CInstStreamPrimitive::UnregisterFromSynth();
}

CInstStreamSamplePos::CInstStreamSamplePos(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y)
    : CInstStreamSamplePosBase(typeId, engine, parent, x, y, {25135, 25134}, false)
{
    TakeCode();
    IMainSoundProcessListener::Register();
    OnMainSoundProcessChanged();
}

CInstStreamSamplePosDouble::CInstStreamSamplePosDouble(int16_t typeId, CSynth* engine,
                                                       CInstCustom* parent, int x, int y)
    : CInstStreamSamplePosBase(typeId, engine, parent, x, y, {25140, 25139}, true)
{
    TakeCode();
    IMainSoundProcessListener::Register();
    OnMainSoundProcessChanged();
}
