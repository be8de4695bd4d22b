// HID devices as the device components see them: a list of the devices present and a device
// opened by the path the list gave, moving whole reports. The system's backend is hidapi over
// the kernel's hidraw nodes; tests put a backend of their own in its place.
//
// Reports move in the 65-byte form: byte 0 is the report id (0 for devices without numbered
// reports), then 64 data bytes. hidraw leaves the id out of unnumbered input reports; the
// backend puts the 0 back in front, so a read always answers the 65-byte form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune
{
struct HidDeviceInfo
{
    std::string path;       // what Open takes
    std::string hardwareId; // "HID\VID_04D8&PID_FD37&REV_1000" form
    std::string product;
    std::string manufacturer;
    std::string serial;
};

class IHidDevice
{
  public:
    virtual ~IHidDevice() = default;
    // One report (65-byte form); false when the write failed.
    virtual bool Write(const uint8_t* report, size_t count) = 0;
    // Waits up to the time for one report and answers its length (with the id byte), 0 when
    // none came, -1 when the device is gone or failed.
    virtual int Read(uint8_t* report, size_t capacity, int timeoutMs) = 0;
};

class IHidBackend
{
  public:
    virtual ~IHidBackend() = default;
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Null when the device does not open.
    virtual std::unique_ptr<IHidDevice> Open(const std::string& path) = 0;
};

// The backend in use: the hidapi one unless a test set its own.
IHidBackend& GetHidBackend();
// Tests: null puts the hidapi backend back. The backend must outlive its use.
void SetHidBackend(IHidBackend* backend);
// The hardware id text of the ids of a device.
std::string MakeHidHardwareId(unsigned vendorId, unsigned productId, unsigned release);
} // namespace kestrune
