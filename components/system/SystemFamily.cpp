// The system family's component classes: what a schematic reads of the computer around it.
#include "components/system/CInstShellExecute.h"
#include "components/system/CInstShowCursor.h"
#include "components/system/CInstSystemFiles.h"
#include "components/system/CInstSystemInfo.h"
#include "engine/ComponentFactory.h"

// Enters each of the system component classes into the registry passed in, through one macro call
// per class. The function keeps no state of its own. A class without a line here is not registered
// by this function, so a new class of the family needs its include above and its line below.
void RegisterSystemFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstShellExecute);
    KESTRUNE_REGISTER_CLASS(registry, CInstShowCursor);
    KESTRUNE_REGISTER_CLASS(registry, CInstSync);
    KESTRUNE_REGISTER_CLASS(registry, CInstSystemFonts);
    KESTRUNE_REGISTER_CLASS(registry, CInstSystemTime);
    KESTRUNE_REGISTER_CLASS(registry, CInstWebURL);
    KESTRUNE_REGISTER_CLASS(registry, CInstHDSerial);
    KESTRUNE_REGISTER_CLASS(registry, CInstMAC);
    KESTRUNE_REGISTER_CLASS(registry, CInstPluginFolder);
    KESTRUNE_REGISTER_CLASS(registry, CInstFindFiles);
    KESTRUNE_REGISTER_CLASS(registry, CInstLog);
    KESTRUNE_REGISTER_CLASS(registry, CInstLowLevel);
}
