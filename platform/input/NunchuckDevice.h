// The Nunchuck's readings for the libxwiimote kit. The kernel's hid-wiimote driver reports a
// plugged Nunchuck on an input device of its own, "Nintendo Wii Remote Nunchuk", a child of the
// Wiimote's HID device: stick ABS_HAT0X/Y (centred, -120 to 120), accelerometer ABS_RX/RY/RZ
// (10 bits, centred, -500 to 500), buttons BTN_C and BTN_Z (1 = pressed). libxwiimote 2 passes
// none of that on, so the kit reads the device itself.
//
// NunchuckDevice reads any descriptor that carries struct input_event records, never blocking:
// the event device, or a pipe in the tests.
#pragma once

#include "platform/input/WiimoteKit.h"

#include <cstddef>
#include <string>

namespace kestrune
{
// The driver's name for the Nunchuck's input device.
constexpr const char* kNunchuckDeviceName = "Nintendo Wii Remote Nunchuk";

// Pitch atan2(y, z) and roll atan2(x, z) in degrees, from an acceleration in g: the
// Wiimote's own and the Nunchuck's alike.
void TiltFromGravity(float x, float y, float z, float& pitch, float& roll);

// The event node ("event7") of the Nunchuck input device whose input device is a child of the
// HID device at hidSysPath; "" when there is none. classInput is sysfs's input class folder.
std::string FindNunchuckEventNode(const std::string& hidSysPath,
                                  const std::string& classInput = "/sys/class/input");

class NunchuckDevice
{
  public:
    NunchuckDevice() = default;
    ~NunchuckDevice() { Close(); }
    NunchuckDevice(const NunchuckDevice&) = delete;
    NunchuckDevice& operator=(const NunchuckDevice&) = delete;

    // Opens the event device at path, non-blocking; false when it cannot be opened.
    bool Open(const std::string& path);
    // Reads from fd, which it owns from now on (it is made non-blocking).
    void Adopt(int fd);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Takes in the readings that wait, into state, as whole reports (up to each SYN_REPORT);
    // the change kinds (WiimoteChange::kNunchuck...), 0 when nothing changed. The device
    // gone (or the pipe's writer) closes it; the values stay as they were.
    uint32_t Read(WiimoteNunchuck& state);

  private:
    struct Raw
    {
        int stickX = 0, stickY = 0;
        int accelX = 0, accelY = 0, accelZ = 0;
        bool c = false, z = false;
    };
    void Take(int type, int code, int value);
    // Asks the device for its present values (after opening and after lost events); leaves
    // what it cannot ask (a pipe) as it was.
    void Resync();
    uint32_t Commit(WiimoteNunchuck& state);

    int m_fd = -1;
    Raw m_pending;           // the report being read
    bool m_dropping = false; // events were lost: skip up to the next SYN_REPORT, then resync
    bool m_fresh = false;    // just opened: the next Read commits the asked-for values
    unsigned char m_carry[24] = {};
    size_t m_carried = 0; // bytes of a record cut short by the last read
};
} // namespace kestrune
