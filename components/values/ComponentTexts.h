// The name and help texts of a component class: string resources by id.
#pragma once

#include "resources/StringResources.h"

// Expands to two complete member function definitions, so it belongs at namespace scope in one
// source file per class, and the class must declare both methods itself. The string is loaded
// again on each call; nothing is cached here.
#define KESTRUNE_COMPONENT_TEXTS(Class, NameId, HelpId)                                            \
    CString Class::GetName()                                                                       \
    {                                                                                              \
        return LoadResourceString(NameId);                                                         \
    }                                                                                              \
    CString Class::GetHelp()                                                                       \
    {                                                                                              \
        return LoadResourceString(HelpId);                                                         \
    }
