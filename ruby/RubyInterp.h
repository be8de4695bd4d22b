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

// The data type of a wrapper that owns its native object: freed at once when collected (no
// marking: the native objects hold no Ruby references), its size reported when given.
inline rb_data_type_t RubyOwnedDataType(const char* name, void (*release)(void*),
                                        size_t (*size)(const void*) = nullptr)
{
    rb_data_type_t type = {};
    type.wrap_struct_name = name;
    type.function.dfree = release;
    type.function.dsize = size;
    type.flags = RUBY_TYPED_FREE_IMMEDIATELY;
    return type;
}
