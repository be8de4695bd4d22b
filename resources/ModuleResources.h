// The library's built-in MODULE resources: whole modules (properties panels, the inside of
// module-based primitives, the stand-ins for retired component types) stored as module
// records. Each resource is
//
//   [byte count after the version word: i32] [format version: i16] [module record, type id first]
//
// The records are written at build time by tools/resources/MakeModuleResources.cc with the
// library's own module writer and compiled into the separate kestrune_module_data library,
// which every program linking kestrune_core gets with it (the builder itself excepted: it
// provides an empty table, as it only writes the resources).
#pragma once

#include <cstdint>
#include <span>

struct ModuleResource
{
    int id;
    const uint8_t* data;
    uint32_t size;
};

// Every built-in resource in ascending id order (defined by the generated data).
std::span<const ModuleResource> GetModuleResources();
// The bytes of the resource; empty when the library has none of that id.
std::span<const uint8_t> FindModuleResource(int id);
