// Our own stand-in for the LabJack UD driver calls that the LabJack link makes, for where the
// vendor's library is not installed (it has no Linux build): the same signatures, spoken to a
// U3 over USB in the device's own low-level commands (ConfigU3, ConfigIO, ConfigTimerClock,
// ReadCal and Feedback) through the bus of U3Bus.h. Only what the link uses is there:
//
// - OpenLabJack: device type 3 (U3) over connection type 1 (USB); the first U3 found, or the
//   one whose serial number or local ID is the address (decimal). It reads the device's
//   calibration, and a device opened once stays open for the process (a second open answers
//   the same handle), as the vendor's driver keeps it.
// - ePut: 2017 (pin configuration reset: every line a digital input, FIO0-3 analog on the
//   U3-HV, no timers or counters, pin offset 4) and 2015 (analog enable of FIO0-EIO7: channel
//   0, the mask as value, x1 16).
// - AddRequest, GoOne, GetResult: 15 (analog input of a line 0-15 against the negative
//   channel in x1: 31 single-ended, 32 the special range, 30 Vref, 0-15 a line), 10 (analog
//   input single-ended; channel 30 is the temperature sensor, in kelvin) and 30 (digital bit
//   input: the line is made an input first). Values are calibrated as the device's flash
//   says. GoOne sends the requests in as few Feedback packets as fit.
// - eTCConfig, eTCValues: two timers and two counters (clock bases 20-26, modes 0-13).
// - eDAC: volts (binary 0) to DAC0 or DAC1; eDO: a line made an output at the state.
//
// Results are error codes, 0 for none. A response whose checksums, command bytes, echo or
// length are wrong is never read and counts as an error. Any thread, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::labjackud
{
constexpr long kNoError = 0;
constexpr long kErrorInvalidHandle = 1;
constexpr long kErrorInvalidArgument = 2; // a value the device or these calls do not take
constexpr long kErrorDeviceNotFound = 3;  // no U3, or none that the address names
constexpr long kErrorCommunication = 4;   // a write or read failed, or a bad response
constexpr long kErrorDevice = 5;          // the device answered with an error code
constexpr long kErrorNoResult = 6;        // GetResult of a request the last GoOne had not

long OpenLabJack(long deviceType, long connectionType, const char* address, long firstFound,
                 long* handle);
long ePut(long handle, long ioType, long channel, double value, long x1);
long AddRequest(long handle, long ioType, long channel, double value, long x1, double userData);
long GoOne(long handle);
long GetResult(long handle, long ioType, long channel, double* value);
long eTCConfig(long handle, long* enableTimers, long* enableCounters, long pinOffset,
               long clockBase, long divisor, long* timerModes, double* timerValues, long, long);
long eTCValues(long handle, long* readTimers, long* updateResetTimers, long* readCounters,
               long* resetCounters, double* timerValues, double* counterValues, long, long);
long eDAC(long handle, long channel, double volts, long binary, long, long);
long eDO(long handle, long channel, long state);

// Whether a U3 is attached (what the LabJack probe asks when the vendor's library is missing).
bool DevicePresent();
// Tests: every device is let go and every handle forgotten.
void ForgetDevices();

// The extended-command checksums: Checksum8 folds the sum of bytes 1-5 twice into a byte,
// Checksum16 is the 16-bit sum of bytes 6 on. Seal fills both (and the data word count) into
// a packet of an even length of at least 6.
uint8_t Checksum8(const uint8_t* packet);
uint16_t Checksum16(const uint8_t* packet, size_t count);
void Seal(uint8_t* packet, size_t count);
} // namespace kestrune::labjackud
