// The reader of the racing simulator's telemetry, the stand-in for the client code its maker
// publishes: the POSIX shared-memory object "/IRSDKMemMapFileName" (or a name that tests set),
// mapped read-only and polled (a data buffer whose tick is newer than the last one seen is new
// data). The simulator has no publisher on this system (it would need a bridge); the layout is
// the published one, little-endian:
//
//   header: int32 version @0, status @4 (bit 0 connected), ..., variable count @24, variable
//   headers' offset @28, buffer count @32, buffer length @36; from @48 four buffer records
//   {int32 tick, int32 offset, 2 × int32 padding};
//   a variable header (144 bytes): type @0, offset in the buffer @4, count @8, name[32] @16.
//
// Every offset, count and length is checked against the mapping, so hostile headers never
// make a read leave it. Not thread-safe: one worker uses one reader.
#pragma once

#include "platform/mfc/CString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune
{
struct TelemetryHeader
{
    int32_t status = 0;
    int32_t variableCount = 0;
    int32_t variableOffset = 0;
    int32_t bufferCount = 0;
    int32_t bufferLength = 0;
};

struct TelemetryVariable
{
    int32_t type = 0; // 0 characters, 1 bool, 2 int, 3 bit field, 4 float, 5 double
    int32_t offset = 0;
    int32_t count = 0;
    std::string name;
};

class TelemetryReader
{
  public:
    static constexpr size_t kVariableHeaderBytes = 144;
    static constexpr int64_t kConnectedWindowMs = 30000;
    // The object's name ("/IRSDKMemMapFileName" unless set; tests give their own) and the
    // clock of the connected window (milliseconds; null: the steady clock).
    static void SetObjectName(const std::string& name);
    using Clock = int64_t (*)();
    static void SetClock(Clock clock);

    TelemetryReader() = default;
    ~TelemetryReader();
    TelemetryReader(const TelemetryReader&) = delete;
    TelemetryReader& operator=(const TelemetryReader&) = delete;

    // True when a buffer newer than the last one seen exists (copied into *data when given,
    // whose size must be the header's buffer length); else waits up to timeoutMs and looks
    // once more. Without the simulator it sleeps the time-out and answers false.
    bool WaitForData(int timeoutMs, std::vector<uint8_t>* data);
    bool GetHeader(TelemetryHeader* header);
    bool GetVariable(int index, TelemetryVariable* variable);
    // The connected bit is set and new data came less than 30 s ago.
    bool IsConnected();
    void Shutdown();

  private:
    bool Open();
    bool ReadInt(size_t at, int32_t* value) const;
    bool LookForNewData(std::vector<uint8_t>* data);

    const uint8_t* m_map = nullptr;
    size_t m_size = 0;
    int64_t m_lastTick = -1;
    int64_t m_lastDataMs = -1; // -1: none seen yet
};

// The text of one poll: "{\r\n", then per variable "\"name\"=>" and its values, the variables
// joined by ",\r\n", then "\r\n}\r\n"; "No header or data" without either.
CString FormatTelemetryText(TelemetryReader& reader, const TelemetryHeader* header,
                            const std::vector<uint8_t>* data);
} // namespace kestrune
