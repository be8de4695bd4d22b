// GeometryGeneration: a process-wide count of changes to what the editor's hit tests read of a
// schematic: component positions, sizes, names and connector places, link ends, bend points
// and the straight flag. The setters of that state note each change here; the editor's hit
// index (editor/SchematicHitIndex.h) checks its entries against the model again whenever the
// count moved. Additions, deletions and reorders of the lists need no note: the index compares
// the lists themselves on every query.
#pragma once

#include <atomic>
#include <cstdint>

class GeometryGeneration
{
  public:
    static void Note() { s_count.fetch_add(1, std::memory_order_relaxed); }
    static uint64_t Current() { return s_count.load(std::memory_order_relaxed); }

  private:
    static inline std::atomic<uint64_t> s_count{0};
};
