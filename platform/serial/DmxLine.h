// The wire of a DMX-512 output: a serial interface driven at 250 000 baud, 8 data bits, 2
// stop bits, no parity, with a break before each frame. IDmxLine is the set of steps the
// output takes, in the order it takes them; the line of this system is an FTDI interface
// under the kernel's ftdi_sio driver (a tty), and tests put a recording double in its place.
//
// Which device index n names: the "Device Paths" entry "DMXn" when there is one, else the
// n-th (from 0) ttyUSB device whose driver is ftdi_sio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrune
{
class IDmxLine
{
  public:
    virtual ~IDmxLine() = default;
    virtual bool Open(int deviceIndex) = 0;
    virtual bool Reset() = 0;
    virtual bool SetRate(int baud) = 0;
    virtual bool SetCharacteristics(int dataBits, int stopBits, int parity) = 0;
    virtual bool SetFlowControl(int mode, int xon, int xoff) = 0;
    virtual bool ClearRts() = 0;
    virtual bool Purge(int mask) = 0; // 1 receive, 2 transmit
    virtual bool BreakOn() = 0;
    virtual bool BreakOff() = 0;
    // Writes all bytes; false on an error (or when the line takes nothing for a second).
    virtual bool Write(const uint8_t* data, size_t count) = 0;
    virtual void Close() = 0;
};

// The path device index n names; empty when none.
std::string DmxDevicePath(int deviceIndex);
// A line over the tty of DmxDevicePath.
std::unique_ptr<IDmxLine> MakeTtyDmxLine();
} // namespace kestrune
