// The three application settings the component model reads: "Trigger Limit" (how triggers are
// stamped and how deep they may recurse through a link), "Display exact floats" (how a float
// reads as text) and "Save Positions as Bytes for conversion to V1" (how component records
// store their grid position). They belong to the process-wide settings object; this is the one
// place the engine asks for them.
// The setters are for the settings object and for tests.
#pragma once

#include <cstdint>

namespace engine_settings
{
// "Trigger Limit"; 1000 by default.
int32_t GetTriggerLimit();
void SetTriggerLimit(int32_t value);

// "Display exact floats"; off by default.
bool GetDisplayExactFloats();
void SetDisplayExactFloats(bool on);

// "Save Positions as Bytes for conversion to V1"; off by default.
bool GetSavePositionsAsBytes();
void SetSavePositionsAsBytes(bool on);
} // namespace engine_settings
