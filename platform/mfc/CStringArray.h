// The framework's string collections, as the standard library has them. CStringArray is the
// indexed array, CStringList the list that splitting fills and joining reads; both keep their
// strings in order, and neither has a size limit of its own.
#pragma once

#include "platform/mfc/CString.h"

#include <list>
#include <vector>

using CStringArray = std::vector<CString>;
using CStringList = std::list<CString>;
