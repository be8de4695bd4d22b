// Whether a lock is held by some other thread than the caller: a probe thread tries it without
// waiting (a recursive lock the caller holds would let the caller itself in). A header only.
#pragma once

#include "engine/CSynth.h"

#include <future>
#include <mutex>

namespace modeltest
{
inline bool HeldElsewhere(std::recursive_mutex& m)
{
    return std::async(std::launch::async,
                      [&]
                      {
                          if (!m.try_lock())
                              return true;
                          m.unlock();
                          return false;
                      })
        .get();
}

inline bool EngineLockHeldElsewhere()
{
    return std::async(std::launch::async,
                      []
                      {
                          if (!TryLockEngineFor(0))
                              return true;
                          UnlockEngine();
                          return false;
                      })
        .get();
}
} // namespace modeltest
