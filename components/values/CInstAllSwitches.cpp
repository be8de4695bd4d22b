// The generic switches and selectors, the trigger blocker and the teaching goal (see
// CInstAllSwitches.h).
#include "components/values/CInstAllSwitches.h"

#include "components/values/ComponentTexts.h"
#include "engine/CEngineState.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"

#include <ctime>

namespace
{
// The pass-through types of the trigger switch (with Trigger) and the blocker (without).
std::vector<int> PassThroughTypes(bool withTrigger)
{
    // Template comes first and Trigger, when wanted, second, ahead of the value types, so the
    // trigger switch and the blocker list the rest in the same order: 15 types with Trigger, 14
    // without.
    std::vector<int> types = {kConnectorTypeTemplate};
    if (withTrigger)
        types.push_back(kConnectorTypeTrigger);
    types.insert(types.end(), {kConnectorTypeFloat, kConnectorTypeInt, kConnectorTypeString,
                               kConnectorTypeBoolean, kConnectorTypeArea, kConnectorTypeColour,
                               kConnectorTypePen, kConnectorTypeFont, kConnectorTypeStringFormat,
                               kConnectorTypeBitmap, kConnectorTypeFloatArray,
                               kConnectorTypeIntArray, kConnectorTypeStringArray});
    return types;
}

// Has the signature of GoalClockFn, so it can stand in g_goalClock as the default and as the
// fallback for null.
int64_t SystemSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}
GoalClockFn g_goalClock = &SystemSeconds;
} // namespace

// The clock is shared by all goals and is read only at the moment a goal is reached; goals already
// reached keep their seconds. A replacement has to count from the same origin as the engine
// state's m_loadTime, since L2R_TriggerId subtracts the two.
void SetGoalClock(GoalClockFn clock)
{
    g_goalClock = clock ? clock : &SystemSeconds;
}

// ---- last-value switch ----

CInstAllLSwitch::CInstAllLSwitch(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllHeld(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    // The base was built with the id that GetFactoryCreatedAs returns, so the id originally asked
    // for has to be passed on here.
    ApplyLegacyId(typeId, 1);
}

// Supplies the bodies of GetName and GetHelp, which the class declares in the header.
KESTRUNE_COMPONENT_TEXTS(CInstAllLSwitch, 20145, 20144)

const AllowedTypesTable& CInstAllLSwitch::GetAllowedTypes()
{
    // Built on the first call and then shared by every instance, so the rows must not depend on
    // the state of one object.
    static const AllowedTypesTable rows = RowsForEachType(HeldValueTypes(), {0, 0, 0});
    return rows;
}

// Drops only a repeat of the same stamp at the same input. If one stamp arrives at input 0 and
// then at input 1, both are handled and input 1 ends up as the source. The stamp is recorded even
// when the call is then refused because a send is in progress.
void CInstAllLSwitch::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    const bool newStamp = SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp);
    if (!newStamp && inIndex == m_lastInput)
        return;
    // A trigger that loops back from the output with a renewed stamp would pass the stamp test
    // above; the depth counter ends such a loop here.
    if (m_sendingDepth != 0)
        return;
    m_lastInput = static_cast<uint8_t>(inIndex);
    // The value is taken under the incoming stamp and before anything is sent, so whoever reads
    // the output in response to the trigger finds the new value.
    TakeInputValue(stamp, inIndex);
    RenewStamp(&stamp);
    // Asked once and kept, so the increment and the decrement around the send always pair up.
    const bool guard = RenewsStamps();
    if (guard)
        ++m_sendingDepth;
    TriggerFirstOutput(stamp);
    if (guard)
        --m_sendingDepth;
}

// Fills the value only while none is held, for instance when the output is read before any trigger
// has arrived. The source is then m_lastInput, which is 0 in a new object or the index that was
// loaded.
void CInstAllLSwitch::PrepareHeldValue(uint32_t stamp)
{
    if (m_valueKind == kHeldNone)
        TakeInputValue(stamp, m_lastInput);
}

void CInstAllLSwitch::LoadBinData(CArchive& ar, int16_t version)
{
    CInstAllBase::LoadBinData(ar, version);
    m_lastInput = ar.ReadValue<uint8_t>();
}

// Stores the index of the last input but not the held value; PrepareHeldValue can fetch that again
// from the same input.
void CInstAllLSwitch::SaveBinData(CArchive& ar)
{
    CInstAllBase::SaveBinData(ar);
    ar << m_lastInput;
}

// ---- sample switch ----

CInstAllTSwitch::CInstAllTSwitch(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllHeld(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    ApplyLegacyId(typeId, 1);
}

KESTRUNE_COMPONENT_TEXTS(CInstAllTSwitch, 20176, 20175)

const AllowedTypesTable& CInstAllTSwitch::GetAllowedTypes()
{
    static const AllowedTypesTable rows =
        RowsForEachType(HeldValueTypes(), {0, kConnectorTypeTrigger, 0});
    return rows;
}

// Triggers at input 0 are ignored, so a changing value there leaves the sample alone until input 1
// triggers. The sample is taken before the send, so receivers read the new one.
void CInstAllTSwitch::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 1)
        return;
    SampleInput(stamp);
    RenewStamp(&stamp);
    TriggerFirstOutput(stamp);
}

void CInstAllTSwitch::LoadBinData(CArchive& ar, int16_t version)
{
    // The base part of versions 148 to 150 is read as version 147, while the held value below is
    // still judged by the real version.
    CInstAllBase::LoadBinData(ar, version >= 148 && version <= 150 ? int16_t{147} : version);
    LoadHeldValue(ar, version >= 128);
}

// Unlike the last-value switch this one writes the held value itself: the input may have changed
// since the sample was taken, so reading it again could give a different result.
void CInstAllTSwitch::SaveBinData(CArchive& ar)
{
    CInstAllBase::SaveBinData(ar);
    SaveHeldValue(ar);
}

// ---- selector ----

CInstAllSelect::CInstAllSelect(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllHeld(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    ApplyLegacyId(typeId, 2);
}

KESTRUNE_COMPONENT_TEXTS(CInstAllSelect, 20168, 20167)

const AllowedTypesTable& CInstAllSelect::GetAllowedTypes()
{
    static const AllowedTypesTable rows =
        RowsForEachType(HeldValueTypes(), {0, 0, kConnectorTypeBoolean, 0});
    return rows;
}

// A trigger from input 0 or 1 goes on only if that input is the selected one. The selector's own
// trigger goes on only if it changes the state: with false remembered, true sends once and a
// second true sends nothing. The stamp is passed on without being renewed.
void CInstAllSelect::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (GetInputCount() < 3)
        return;
    const bool s = m_inputs[2]->R2L_GetBoolean(stamp);
    switch (inIndex)
    {
    case 0:
        if (!s)
            TriggerFirstOutput(stamp);
        break;
    case 1:
        if (s)
            TriggerFirstOutput(stamp);
        break;
    case 2:
        // Only the selector's own trigger updates m_selectorState; the other two cases use the
        // freshly read Boolean and leave the remembered one as it is.
        if (s != m_selectorState)
        {
            m_selectorState = s;
            TriggerFirstOutput(stamp);
        }
        break;
    default:
        break;
    }
}

// Reads just the chosen input. With fewer than three inputs there is no selector to ask, and input
// 0 is used.
void CInstAllSelect::TakeSelectedValue(uint32_t stamp)
{
    const bool s = GetInputCount() > 2 && m_inputs[2]->R2L_GetBoolean(stamp);
    TakeInputValue(stamp, s ? 1 : 0);
}

// Evaluates once per stamp: further reads under the same stamp get the value already held, and a
// new stamp reads selector and input again.
void CInstAllSelect::PrepareHeldValue(uint32_t stamp)
{
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_evaluatedStamp))
        TakeSelectedValue(stamp);
}

void CInstAllSelect::LoadBinData(CArchive& ar, int16_t version)
{
    // Here only version 148 is read as 147; 149 and 150 go to the base unchanged, unlike in the
    // sample switch.
    CInstAllBase::LoadBinData(ar, version == 148 ? int16_t{147} : version);
    m_selectorState = ar.ReadValue<uint8_t>() != 0;
}

void CInstAllSelect::SaveBinData(CArchive& ar)
{
    CInstAllBase::SaveBinData(ar);
    ar << static_cast<uint8_t>(m_selectorState ? 1 : 0);
}

// ---- trigger switch ----

CInstAllTriggerSwitch::CInstAllTriggerSwitch(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInstAllPassThrough(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    ApplyLegacyId(typeId, 1);
}

KESTRUNE_COMPONENT_TEXTS(CInstAllTriggerSwitch, 20174, 20173)

const AllowedTypesTable& CInstAllTriggerSwitch::GetAllowedTypes()
{
    static const AllowedTypesTable rows =
        RowsForEachType(PassThroughTypes(true), {0, kConnectorTypeBoolean, 0});
    return rows;
}

// Only input 0 can send. The Boolean is read at the moment of the trigger, so turning it on later
// does not deliver a trigger that was held back.
void CInstAllTriggerSwitch::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0 || GetInputCount() < 2)
        return;
    if (m_inputs[1]->R2L_GetBoolean(stamp))
        TriggerFirstOutput(stamp);
}

// ---- trigger blocker ----

CInstAllTriggerBlocker::CInstAllTriggerBlocker(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y)
    : CInstAllPassThrough(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    ApplyLegacyId(typeId, 1);
}

KESTRUNE_COMPONENT_TEXTS(CInstAllTriggerBlocker, 20172, 20171)

const AllowedTypesTable& CInstAllTriggerBlocker::GetAllowedTypes()
{
    // Trigger is left out of the types, so no row offers a trigger connector for the values to
    // pass through.
    static const AllowedTypesTable rows = RowsForEachType(PassThroughTypes(false), {0, 0});
    return rows;
}

// ---- teaching goal ----

CInstAllTeachingGoal::CInstAllTeachingGoal(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y)
    : CInstAllBase(typeId, engine, parent, x, y)
{
    // The engine's list holds a pointer to this object, so each way out of the engine (destructor,
    // Detach, UnregisterFromSynth) has to remove it again.
    RegisterWithParentModule();
    if (CSynth* synth = GetSynth())
        synth->AddTeachingGoal(this);
}

// While the engine shuts down its goal list goes with it: nothing is recounted then.
CInstAllTeachingGoal::~CInstAllTeachingGoal()
{
    if (IsEngineShuttingDown())
        return;
    if (CSynth* synth = GetSynth())
        synth->RemoveTeachingGoal(this);
    UnregisterFromParentModule();
}

KESTRUNE_COMPONENT_TEXTS(CInstAllTeachingGoal, 25690, 25689)

const AllowedTypesTable& CInstAllTeachingGoal::GetAllowedTypes()
{
    static const AllowedTypesTable rows = RowsForEachType(
        {kConnectorTypeTrigger, kConnectorTypeFloat, kConnectorTypeInt, kConnectorTypeString,
         kConnectorTypeBoolean, kConnectorTypeColour, kConnectorTypeArea, kConnectorTypeFloatArray,
         kConnectorTypeIntArray, kConnectorTypeStringArray},
        {0});
    return rows;
}

// Once only; without an engine there is no start time: the goal is reached at 0 seconds.
void CInstAllTeachingGoal::L2R_TriggerId(uint32_t, int)
{
    if (m_reached)
        return;
    // Set before UpdateGoalProgress, so the recount sees this goal as reached and a trigger coming
    // back during it is ignored.
    m_reached = true;
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // With a clock at 1000 and a load time of 940 the goal stores 60 seconds.
    const double elapsed = static_cast<double>(g_goalClock() - synth->GetEngineState()->m_loadTime);
    m_seconds = TruncateToInt32(elapsed);
    synth->UpdateGoalProgress();
}

// A changed input type voids the result. A goal not yet reached has nothing to void and causes no
// recount.
void CInstAllTeachingGoal::OnConnectorTypesChanged(uint32_t)
{
    if (!m_reached)
        return;
    m_reached = false;
    m_seconds = 0;
    if (CSynth* synth = GetSynth())
        synth->UpdateGoalProgress();
}

void CInstAllTeachingGoal::SetCaption(const CString& text)
{
    m_caption = text;
    if (m_reached)
    {
        m_reached = false;
        m_seconds = 0;
    }
    // Runs even if the goal was not reached, because the caption has changed in either case.
    if (CSynth* synth = GetSynth())
        synth->UpdateGoalProgress();
}

void CInstAllTeachingGoal::LoadBinData(CArchive& ar, int16_t version)
{
    // Before version 152 the data holds no base part and begins with the reached flag, so calling
    // the base would consume the goal's own bytes. The connector types are resolved directly
    // instead.
    if (version >= 152)
        CInstAllBase::LoadBinData(ar, version);
    else
        ResolveConnectorTypes(false, -1);
    m_reached = ar.ReadValue<uint8_t>() != 0;
    m_seconds = ar.ReadValue<int32_t>();
}

void CInstAllTeachingGoal::SaveBinData(CArchive& ar)
{
    CInstAllBase::SaveBinData(ar);
    ar << static_cast<uint8_t>(m_reached ? 1 : 0) << m_seconds;
}

// Leaves the parent module and the goal list before the base detaches; Reattach runs the same
// steps in the opposite order. The reached state and the seconds are kept throughout.
void CInstAllTeachingGoal::Detach()
{
    UnregisterFromParentModule();
    if (CSynth* synth = GetSynth())
        synth->RemoveTeachingGoal(this);
    CInst::Detach();
}

void CInstAllTeachingGoal::Reattach()
{
    CInst::Reattach();
    if (CSynth* synth = GetSynth())
        synth->AddTeachingGoal(this);
    RegisterWithParentModule();
}

void CInstAllTeachingGoal::UnregisterFromSynth()
{
    if (CSynth* synth = GetSynth())
        synth->RemoveTeachingGoal(this);
    CInst::UnregisterFromSynth();
}

void CInstAllTeachingGoal::RegisterWithSynth()
{
    if (CSynth* synth = GetSynth())
        synth->AddTeachingGoal(this);
}
