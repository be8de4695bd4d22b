/*
 * Gives string components their access to inputs, outputs and the schematic folder. The pull
 * helpers look up an input by index and ask it for a value, and the trigger helpers do the same
 * for outputs, so a missing pin needs no test in the components.
 */
#include "components/strings/StringComponent.h"

#include "components/strings/CInstTextFile.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"

namespace kestrune
{
CString ResolveSchematicPath(CInst* c, const CString& text)
{
    CSynth* engine = c ? c->GetSynth() : nullptr;
    const CString folder = engine ? engine->GetSchematicFolder() : CString();
    // A null pointer means that there is no engine, which differs from an engine whose folder is
    // empty: only with a pointer does ResolveTextPath join the path to a folder.
    return ResolveTextPath(text, engine ? &folder : nullptr);
}

CString PullString(CInst* c, int inIndex, uint32_t stamp)
{
    CInstInput* in = c->GetInput(inIndex);
    return in ? in->R2L_GetString(stamp) : CString();
}

int PullInt(CInst* c, int inIndex, uint32_t stamp)
{
    CInstInput* in = c->GetInput(inIndex);
    return in ? in->R2L_GetInt(stamp) : 0;
}

float PullFloat(CInst* c, int inIndex, uint32_t stamp)
{
    CInstInput* in = c->GetInput(inIndex);
    return in ? in->R2L_GetFloat(stamp) : 0.0f;
}

bool PullBoolean(CInst* c, int inIndex, uint32_t stamp)
{
    CInstInput* in = c->GetInput(inIndex);
    return in ? in->R2L_GetBoolean(stamp) : false;
}

std::vector<CString>* PullStringArray(CInst* c, int inIndex, uint32_t stamp)
{
    CInstInput* in = c->GetInput(inIndex);
    return in ? in->R2L_GetStringArray(stamp) : nullptr;
}

void TriggerOutput(CInst* c, int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = c->GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void TriggerOutputs(CInst* c, uint32_t stamp)
{
    for (int k = 0; k < c->GetOutputCount(); ++k)
        TriggerOutput(c, k, stamp);
}
} // namespace kestrune

void CInstStringPassThrough::L2R_TriggerId(uint32_t stamp, int)
{
    kestrune::TriggerOutputs(this, stamp);
}

void CInstStringOncePerStamp::L2R_TriggerId(uint32_t stamp, int)
{
    // The stamp is recorded before the outputs fire, so a trigger that comes back through a loop
    // or a second path with the same stamp stops here.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        kestrune::TriggerOutputs(this, stamp);
}
