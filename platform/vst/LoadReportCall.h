// The vendor-specific call (effVendorSpecific) by which a host asks a plugin of this run-time
// what its load found wrong (code components whose text does not assemble, one line each):
// index kLoadReportCall, value the size of the buffer at ptr. The plugin answers the report's
// length in bytes and copies as much of it as fits, ending with a zero; 0 means nothing is
// wrong, which is also what every other plugin answers to a call it does not know.
#pragma once

#include <cstdint>

inline constexpr int32_t kLoadReportCall = 0x4B734C72; // 'KsLr'
