// The values family's component classes.
#include "components/values/CInstAllCompare.h"
#include "components/values/CInstAllEdit.h"
#include "components/values/CInstAllMaths.h"
#include "components/values/CInstAllSwitches.h"
#include "components/values/CInstFloatOps.h"
#include "components/values/CInstGoalProgress.h"
#include "components/values/CInstLogicOps.h"
#include "components/values/CInstStateMachine.h"
#include "engine/ComponentFactory.h"

// Passes the classes of this family to the caller's registry one by one, in groups marked by the
// comments below. A class that is declared in a header but has no line here is not registered by
// this function, so a new component needs both an include above, unless its header is already
// there, and a line in its group. The macro takes the class name itself, which means that renaming
// a class has to be followed here.
void RegisterValuesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstAllEdit);
    KESTRUNE_REGISTER_CLASS(registry, CInstGoalProgress);
    // generic components
    KESTRUNE_REGISTER_CLASS(registry, CInstAllCompare);
    // Several headers declare more than one class, so the includes above are no checklist for this
    // list: this class, for one, has no header of its own name there.
    KESTRUNE_REGISTER_CLASS(registry, CInstAllChanged);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllAdd);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllSubtract);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllMultiply);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllDivide);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllMax);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllMin);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllModulo);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllAtan2);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllHypot);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllAbs);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllSum);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllLSwitch);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllTSwitch);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllSelect);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllTriggerSwitch);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllTriggerBlocker);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllTeachingGoal);
    // boolean and integer operators
    KESTRUNE_REGISTER_CLASS(registry, CInstBooleanAnd);
    KESTRUNE_REGISTER_CLASS(registry, CInstBooleanOr);
    KESTRUNE_REGISTER_CLASS(registry, CInstBooleanXOr);
    KESTRUNE_REGISTER_CLASS(registry, CInstBoolNot);
    KESTRUNE_REGISTER_CLASS(registry, CInstBoolToTrue);
    KESTRUNE_REGISTER_CLASS(registry, CInstBoolToFalse);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntAnd);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntOr);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntXOr);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntNot);
    // A separate class from CInstIntNot despite the similar name; both lines are needed.
    KESTRUNE_REGISTER_CLASS(registry, CInstIntInv);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntShiftLeft);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntShiftRight);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntLoop);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntTransition);
    // float operators
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatInv);
    // Not a repeat of the line before: CInstFloatInv and CInstFloatInvert are two classes, and
    // each needs its own registration.
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatInvert);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatLog);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatMaths);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatPow);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatRand);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatSlide);
    // state machine
    KESTRUNE_REGISTER_CLASS(registry, CInstStateMachine);
}
