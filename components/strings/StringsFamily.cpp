// The strings family's component classes.
#include "components/strings/CInstFolders.h"
#include "components/strings/CInstFormatString.h"
#include "components/strings/CInstHexConversions.h"
#include "components/strings/CInstNoteNameToInt.h"
#include "components/strings/CInstParseRules.h"
#include "components/strings/CInstStringArray.h"
#include "components/strings/CInstStringArrayConversions.h"
#include "components/strings/CInstStringEdit.h"
#include "components/strings/CInstStringQueue.h"
#include "components/strings/CInstTextFile.h"
#include "engine/ComponentFactory.h"

// Adds the classes to the caller's registry and keeps no state itself. The class names come from
// the headers included above, so a new component needs its header there as well as a line here.
void RegisterStringsFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstStringArray);
    // The five classes of CInstStringEdit.h. The first four share the base CInstStringPassThrough,
    // which has no line of its own; CInstStringNewLine derives from CInst directly because it has
    // no input to pass on.
    KESTRUNE_REGISTER_CLASS(registry, CInstStringFind);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringReplace);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringSubStr);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringSplit);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringNewLine);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringToStringArray);
    // A class whose name ends in 2 is a class of its own beside the one without the digit, so each
    // needs its own line.
    KESTRUNE_REGISTER_CLASS(registry, CInstStringToStringArray2);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringArrayToString);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringArrayToString2);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringArraySplit);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringArrayFind);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringGetAt);
    // Queue and stack share CInstStringQueueBase. That base leaves IsStack pure virtual and cannot
    // be instantiated, so the two derived classes are listed instead.
    KESTRUNE_REGISTER_CLASS(registry, CInstStringQueue);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringStack);
    // Load and save are independent classes that share no state; what they have in common is how
    // they resolve a path.
    KESTRUNE_REGISTER_CLASS(registry, CInstTextLoad);
    KESTRUNE_REGISTER_CLASS(registry, CInstTextSave);
    KESTRUNE_REGISTER_CLASS(registry, CInstSchematicFolder);
    KESTRUNE_REGISTER_CLASS(registry, CInstSystemFolders);
    KESTRUNE_REGISTER_CLASS(registry, CInstAsciiToString);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringToAscii);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntToHex);
    KESTRUNE_REGISTER_CLASS(registry, CInstHexToInt);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringToHex);
    KESTRUNE_REGISTER_CLASS(registry, CInstHexToString);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringBinaryToHex);
    KESTRUNE_REGISTER_CLASS(registry, CInstHexToBinary);
    KESTRUNE_REGISTER_CLASS(registry, CInstFormatString);
    KESTRUNE_REGISTER_CLASS(registry, CInstNoteNameToInt);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleAlnum);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleAlpha);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleInt);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleReal);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleString);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleRange);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleSequence);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleOr);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleStar);
    KESTRUNE_REGISTER_CLASS(registry, CInstRulePlus);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleOptional);
    KESTRUNE_REGISTER_CLASS(registry, CInstRuleAction);
    KESTRUNE_REGISTER_CLASS(registry, CInstCustomParser);
}
