// The requests by which the engine calls back into whatever hosts it: the plugin object in
// the VST plugin (its host callback) and the FL Studio glue (its own callback, run modes 3
// and 4). Each request is a code and a data pointer; the codes and the data they carry are
// the contract between the engine and the host side, so both read them from here.
#pragma once

#include <cstdint>

namespace host_request
{
// The plugin's host callback.
constexpr int32_t kUpdateDisplay = 0;      // no data
constexpr int32_t kMidiOut = 1;            // MidiMessage*
constexpr int32_t kAutomateParameter = 2;  // HostParameterValue*
constexpr int32_t kSetInitialDelay = 4;    // int32_t* samples
constexpr int32_t kBeginPresetChange = 5;  // no data
constexpr int32_t kEndPresetChange = 6;    // no data
constexpr int32_t kBeginEndEdit = 9;       // HostParameterEdit*
constexpr int32_t kResizeToModuleGui = 10; // no data

// The FL Studio callback (run modes 3 and 4).
constexpr int32_t kFLAutomateParameter = 7;   // HostParameterValue*
constexpr int32_t kFLSetInitialDelay = 9;     // int32_t* samples
constexpr int32_t kFLAnnounceController = 12; // HostControllerAnnouncement*
} // namespace host_request

// The data of an automated parameter: its host index and its new value.
struct HostParameterValue
{
    int* index;
    float* value;
};

// The data of the begin or end of a parameter edit (a gesture) for the host's automation.
struct HostParameterEdit
{
    int* index;
    bool* begin;
};

// A controller the schematic announces to the FL Studio host: its old and new name, its value
// ("%f") and its host number ("%d"). The host may write a new number into `number`, a buffer
// the engine owns of `numberCapacity` bytes (it keeps the last byte for the terminator).
struct HostControllerAnnouncement
{
    const char* oldName;
    const char* newName;
    const char* value;
    char* number;
    int32_t numberCapacity;
};
