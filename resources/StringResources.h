// The module's string resources: texts given by number (connector labels, help texts,
// messages). They are compiled in from resources/strings.tsv, already in Windows-1252.
#pragma once

#include "platform/mfc/CString.h"

// The text of a string resource; empty for 0 and for an id the module has no string for.
CString LoadResourceString(unsigned id);
