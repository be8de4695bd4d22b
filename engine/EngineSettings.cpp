// Values of the settings the component model reads, until the settings object answers them.
// Relaxed atomics: they are written on the thread that applies a setting and read by every
// thread that sends triggers or formats values.
#include "engine/EngineSettings.h"

#include <atomic>

namespace engine_settings
{
namespace
{
std::atomic<int32_t> g_triggerLimit{1000};
std::atomic<bool> g_displayExactFloats{false};
std::atomic<bool> g_savePositionsAsBytes{false};
} // namespace

int32_t GetTriggerLimit() { return g_triggerLimit.load(std::memory_order_relaxed); }
void SetTriggerLimit(int32_t value) { g_triggerLimit.store(value, std::memory_order_relaxed); }
bool GetDisplayExactFloats() { return g_displayExactFloats.load(std::memory_order_relaxed); }
void SetDisplayExactFloats(bool on) { g_displayExactFloats.store(on, std::memory_order_relaxed); }
bool GetSavePositionsAsBytes() { return g_savePositionsAsBytes.load(std::memory_order_relaxed); }
void SetSavePositionsAsBytes(bool on) { g_savePositionsAsBytes.store(on, std::memory_order_relaxed); }
} // namespace engine_settings
