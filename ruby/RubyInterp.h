// The interpreter's C API, for ruby/*.cpp only: never include this from a header that other
// folders include (the interpreter's headers are heavy and redefine snprintf, memcpy and more).
// The include path of the interpreter's headers is given to these sources alone (build.cmake).
#pragma once

#define RUBY_DONT_SUBST
#include <ruby.h>
#include <ruby/encoding.h>

#include <cstdint>
#include <type_traits>

static_assert(std::is_same_v<VALUE, std::uintptr_t>, "RubyValue must be the interpreter's VALUE");

// The Windows-1252 encoding, looked up once (after the load path exists).
rb_encoding* RubyWindows1252();
