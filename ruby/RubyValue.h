// The interpreter's object reference as the rest of the program sees it. The interpreter's own
// headers stay inside ruby/*.cpp (they redefine snprintf, memcpy and more), so headers that
// other code includes name references by this alias; RubyHost.cpp checks that it is the same
// type as the interpreter's.
#pragma once

#include <cstdint>

using RubyValue = std::uintptr_t;
using RubyId = std::uintptr_t;
