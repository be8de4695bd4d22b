/*
 * Turns a module action id into its display name by indexing a fixed table, so the strings must
 * stay in the order of ModuleActionId; the run mode can replace the last one.
 */
#include "editor/ActionBar.h"

#include "platform/app/RunMode.h"

CString GetModuleActionName(int id)
{
    static const char* const kNames[] = {
        "Delete",
        "Set Name",
        "Move Into Module",
        "Make Module",
        "Link Selected",
        "Add to Toolbox",
        "Toggle Edit Panel",
        "Toggle Show in Parent",
        "Properties",
        "Create VST",
        "Create VST/VSTi",
        "Toggle Auto Sync",
        "Toggle Front Panel",
        "Toggle Minimize",
        "Create Standalone",
        "Focus Mode",
    };
    // The bound is the last id, so an action added after it needs both a new string and a new
    // bound.
    if (id < 0 || id > kActionFocusMode)
        return CString();
    const int mode = GetRunMode();
    if (id == kActionFocusMode && (mode == 3 || mode == 4))
        return CString("Show This Panel");
    return CString(kNames[id]);
}
