// LabJack U3 devices on the USB bus as the UD stand-in (LabJackUd.h) sees them: a list of
// the attached U3s (vendor 0x0CD5, product 0x0003) and a device opened by the path the list
// gave, reduced to its two command pipes: bulk OUT on endpoint 1 and bulk IN on endpoint 2.
// The system's bus is libusb-1.0; tests put a bus of their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune
{
class IU3Pipes
{
  public:
    virtual ~IU3Pipes() = default;
    // One command packet out; false unless every byte went.
    virtual bool Write(const uint8_t* packet, size_t count) = 0;
    // One response packet in (waits a bounded time): its length, at most capacity, or -1
    // when nothing came or the device failed.
    virtual int Read(uint8_t* packet, size_t capacity) = 0;
};

class IU3Bus
{
  public:
    virtual ~IU3Bus() = default;
    // The paths of the U3s attached now, in bus order.
    virtual std::vector<std::string> Enumerate() = 0;
    // Null when the device is gone or cannot be claimed (another program holds it).
    virtual std::unique_ptr<IU3Pipes> Open(const std::string& path) = 0;
};

// The bus in use: libusb's unless a test set its own.
IU3Bus& GetU3Bus();
// Tests: null puts libusb's bus back. The bus must outlive its use.
void SetU3Bus(IU3Bus* bus);
} // namespace kestrune
