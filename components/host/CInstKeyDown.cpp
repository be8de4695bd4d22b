// The key-down and key-up components (see CInstKeyDown.h).
#include "components/host/CInstKeyDown.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

CInstKeyDown::CInstKeyDown(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

CInstKeyDown::~CInstKeyDown()
{
    if (CSynth* engine = GetSynth())
        CInstKeyDown::Leave(engine);
}

CInstKeyUp::~CInstKeyUp()
{
    // Each class leaves its own list (its base's destructor no longer reaches this override).
    if (CSynth* engine = GetSynth())
        Leave(engine);
}

// The product's own help texts of these components are not among the library's resources:
// both answer the catalogue's name.
CString CInstKeyDown::GetName()
{
    return LoadResourceString(30729);
}
CString CInstKeyDown::GetHelp()
{
    return LoadResourceString(30729);
}
CString CInstKeyUp::GetName()
{
    return LoadResourceString(30738);
}
CString CInstKeyUp::GetHelp()
{
    return LoadResourceString(30738);
}

void CInstKeyDown::Join(CSynth* engine)
{
    engine->AddKeyDownListener(this);
}
void CInstKeyDown::Leave(CSynth* engine)
{
    engine->RemoveKeyDownComponent(this);
}
void CInstKeyUp::Join(CSynth* engine)
{
    engine->AddKeyUpListener(this);
}
void CInstKeyUp::Leave(CSynth* engine)
{
    engine->RemoveKeyUpComponent(this);
}

void CInstKeyDown::UpdateRegistration()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    CInstInput* input = GetInput(0);
    m_enabled = input && input->R2L_GetBoolean(NewStamp());
    if (m_enabled)
        Join(engine);
    else
        Leave(engine);
}

// A component that moves to another engine must not stay in the old one's list.
void CInstKeyDown::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
        Leave(engine);
    CInst::UnregisterFromSynth();
}

void CInstKeyDown::RegisterWithSynth()
{
    UpdateRegistration();
}

void CInstKeyDown::ReLinkStreamInputs()
{
    UpdateRegistration();
}

void CInstKeyDown::L2R_TriggerId(uint32_t, int)
{
    UpdateRegistration();
}

void CInstKeyDown::FireKey(int virtualKey, int repeat, int flags)
{
    m_values[0] = virtualKey;
    m_values[1] = repeat;
    m_values[2] = flags;
    if (!GetSynth())
        return;
    const uint32_t stamp = NewStamp();
    for (CInstOutput* output : m_outputs)
        output->L2R_TriggerId(stamp);
}

int CInstKeyDown::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex >= 0 && outIndex < 3 ? m_values[outIndex] : 0;
}
