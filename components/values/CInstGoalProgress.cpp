// The goal progress component (see CInstGoalProgress.h).
#include "components/values/CInstGoalProgress.h"

#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"

// Shows the engine's goal counts on its outputs and resets them on a trigger. The object registers
// itself as the engine's display on construction and on reattaching, and withdraws on detaching
// and destruction. Triggers and engine updates refresh the two stored counts and then fire the
// outputs, and receivers pull the counts back from here. The goal texts are not stored but fetched
// from the engine at the pull.
CInstGoalProgress::CInstGoalProgress(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y)
{
    RegisterWithParentModule();
    if (CSynth* synth = GetSynth())
        synth->SetGoalProgress(this);
}

// The engine never keeps a display that is gone.
CInstGoalProgress::~CInstGoalProgress()
{
    if (CSynth* engine = GetSynth())
        engine->ForgetGoalProgress(this);
    if (!IsEngineShuttingDown())
        UnregisterFromParentModule();
}

// The texts of these string resources are not among the library's resources.
CString CInstGoalProgress::GetName()
{
    return LoadResourceString(22232);
}
CString CInstGoalProgress::GetHelp()
{
    return LoadResourceString(22231);
}

void CInstGoalProgress::RegisterWithSynth()
{
    if (CSynth* engine = GetSynth())
        engine->SetGoalProgress(this);
}

void CInstGoalProgress::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
        engine->ForgetGoalProgress(this);
}

void CInstGoalProgress::Detach()
{
    // Both registrations end before the base detaches, and Reattach restores the base first.
    UnregisterFromParentModule();
    UnregisterFromSynth();
    CInst::Detach();
}

void CInstGoalProgress::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

void CInstGoalProgress::L2R_TriggerId(uint32_t, int)
{
    // Cleared before the engine test, so the count shows 0 even without an engine.
    m_reachedGoals = 0;
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    m_totalGoals = static_cast<int32_t>(engine->CountGoals());
    engine->ClearCompletedGoals();
    FireOutputs();
}

void CInstGoalProgress::Update()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    m_totalGoals = static_cast<int32_t>(engine->CountGoals());
    // Both counts are stored before the outputs fire, since receivers may pull them during the
    // trigger.
    m_reachedGoals = engine->CountCompletedGoals();
    FireOutputs();
}

// Outputs 0, 1 and, when there is one, 2, all with one new stamp.
void CInstGoalProgress::FireOutputs()
{
    // The shared stamp lets a receiver linked to several outputs treat them as one event if it
    // passes triggers on once per stamp.
    const uint32_t stamp = NewStamp();
    for (int i = 0; i < 3; ++i)
        if (CInstOutput* out = GetOutput(i))
            out->L2R_TriggerId(stamp);
}

int CInstGoalProgress::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return m_totalGoals;
    return outIndex == 1 ? m_reachedGoals : 0;
}

CString CInstGoalProgress::R2L_GetString(uint32_t, int)
{
    CString joined;
    CSynth* engine = GetSynth();
    // Without an engine the answer is the empty text. The output index is not looked at, so any
    // output pulled as text gives the goal list.
    if (!engine)
        return joined;
    const CStringArray texts = engine->GetGoalTexts();
    JoinStrings(CStringList(texts.begin(), texts.end()), joined, "\r\n", true);
    return joined;
}
