// The module actions that the action bar below the selection offers, by id, and their names
// (the buttons' tooltip texts).
#pragma once

#include "platform/mfc/CString.h"

enum ModuleActionId : int
{
    kActionDelete = 0,
    kActionSetName = 1,
    kActionMoveIntoModule = 2,
    kActionMakeModule = 3,
    kActionLinkSelected = 4,
    kActionAddToToolbox = 5,
    kActionToggleEditPanel = 6,
    kActionToggleShowInParent = 7,
    kActionProperties = 8,
    kActionCreateVst = 9,
    kActionCreateVstPlugin = 10,
    kActionToggleAutoSync = 11,
    kActionToggleFrontPanel = 12,
    kActionToggleMinimize = 13,
    kActionCreateStandalone = 14,
    kActionFocusMode = 15,
};

// The name of an action id ("Focus Mode" reads "Show This Panel" in run modes 3 and 4); empty
// for any other id.
CString GetModuleActionName(int id);
