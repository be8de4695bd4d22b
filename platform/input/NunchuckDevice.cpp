// The Nunchuck's input device (see NunchuckDevice.h). Units: the stick over the driver's range
// (120 each way) gives about -1 to 1; the accelerometer is ratiometric, a fifth of its supply
// a g, so a fifth of the 10-bit range (204.8 units) is 1 g.
#include "platform/input/NunchuckDevice.h"

#include <linux/input.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrune
{
namespace
{
constexpr float kDegrees = 57.295827908797776f;
constexpr float kStickRange = 120.0f;
constexpr float kNunchuckUnitsPerG = 1024.0f / 5.0f;
} // namespace

void TiltFromGravity(float x, float y, float z, float& pitch, float& roll)
{
    pitch = std::atan2(y, z) * kDegrees;
    roll = std::atan2(x, z) * kDegrees;
}

std::string FindNunchuckEventNode(const std::string& hidSysPath, const std::string& classInput)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path hid = fs::canonical(hidSysPath, ec);
    if (ec)
        return "";
    for (fs::directory_iterator it(classInput, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string node = it->path().filename().string();
        if (node.rfind("event", 0) != 0)
            continue;
        // eventN/device is the input device; its device is the HID device it belongs to.
        const fs::path input = it->path() / "device";
        std::error_code parentError;
        const fs::path parent = fs::canonical(input / "device", parentError);
        if (parentError || parent != hid)
            continue;
        std::ifstream nameFile(input / "name");
        std::string name;
        std::getline(nameFile, name);
        if (name == kNunchuckDeviceName)
            return node;
    }
    return "";
}

static_assert(sizeof(input_event) == 24, "one record of the carry buffer");

bool NunchuckDevice::Open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    Adopt(fd);
    return true;
}

void NunchuckDevice::Adopt(int fd)
{
    Close();
    m_fd = fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    m_pending = Raw();
    m_dropping = false;
    m_carried = 0;
    Resync();
    m_fresh = true;
}

void NunchuckDevice::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

void NunchuckDevice::Take(int type, int code, int value)
{
    if (type == EV_ABS)
    {
        switch (code)
        {
        case ABS_HAT0X:
            m_pending.stickX = value;
            break;
        case ABS_HAT0Y:
            m_pending.stickY = value;
            break;
        case ABS_RX:
            m_pending.accelX = value;
            break;
        case ABS_RY:
            m_pending.accelY = value;
            break;
        case ABS_RZ:
            m_pending.accelZ = value;
            break;
        default:
            break;
        }
    }
    else if (type == EV_KEY && code == BTN_C)
        m_pending.c = value != 0;
    else if (type == EV_KEY && code == BTN_Z)
        m_pending.z = value != 0;
}

void NunchuckDevice::Resync()
{
    for (const int code : {ABS_HAT0X, ABS_HAT0Y, ABS_RX, ABS_RY, ABS_RZ})
    {
        input_absinfo info{};
        if (::ioctl(m_fd, EVIOCGABS(code), &info) == 0)
            Take(EV_ABS, code, info.value);
    }
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    if (::ioctl(m_fd, EVIOCGKEY(sizeof keys), keys) >= 0)
        for (const int code : {BTN_C, BTN_Z})
            Take(EV_KEY, code, keys[code / 8] >> (code % 8) & 1);
}

uint32_t NunchuckDevice::Commit(WiimoteNunchuck& state)
{
    WiimoteNunchuck now;
    now.c = m_pending.c;
    now.z = m_pending.z;
    now.joystickX = static_cast<float>(m_pending.stickX) / kStickRange;
    now.joystickY = static_cast<float>(m_pending.stickY) / kStickRange;
    now.accelX = static_cast<float>(m_pending.accelX) / kNunchuckUnitsPerG;
    now.accelY = static_cast<float>(m_pending.accelY) / kNunchuckUnitsPerG;
    now.accelZ = static_cast<float>(m_pending.accelZ) / kNunchuckUnitsPerG;
    TiltFromGravity(now.accelX, now.accelY, now.accelZ, now.pitch, now.roll);

    uint32_t changes = 0;
    if (now.c != state.c || now.z != state.z)
        changes |= WiimoteChange::kNunchuckButtons;
    if (now.joystickX != state.joystickX || now.joystickY != state.joystickY)
        changes |= WiimoteChange::kNunchuckJoystick;
    if (now.accelX != state.accelX || now.accelY != state.accelY || now.accelZ != state.accelZ)
        changes |= WiimoteChange::kNunchuckAcceleration;
    if (now.pitch != state.pitch || now.roll != state.roll)
        changes |= WiimoteChange::kNunchuckOrientation;
    state = now;
    return changes;
}

uint32_t NunchuckDevice::Read(WiimoteNunchuck& state)
{
    if (m_fd < 0)
        return 0;
    uint32_t changes = 0;
    if (m_fresh)
    {
        m_fresh = false;
        changes |= Commit(state);
    }
    input_event events[32];
    unsigned char* bytes = reinterpret_cast<unsigned char*>(events);
    for (;;)
    {
        std::memcpy(bytes, m_carry, m_carried);
        const ssize_t got = ::read(m_fd, bytes + m_carried, sizeof events - m_carried);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0)
        {
            Close(); // the device went (ENODEV), the writer closed, or reading failed
            break;
        }
        const size_t total = m_carried + static_cast<size_t>(got);
        const size_t whole = total / sizeof(input_event);
        for (size_t k = 0; k < whole; ++k)
        {
            input_event event;
            std::memcpy(&event, bytes + k * sizeof event, sizeof event);
            if (event.type == EV_SYN && event.code == SYN_DROPPED)
                m_dropping = true;
            else if (event.type == EV_SYN && event.code == SYN_REPORT)
            {
                if (m_dropping)
                {
                    m_dropping = false;
                    Resync();
                }
                changes |= Commit(state);
            }
            else if (!m_dropping)
                Take(event.type, event.code, event.value);
        }
        m_carried = total % sizeof(input_event);
        std::memmove(m_carry, bytes + whole * sizeof(input_event), m_carried);
    }
    return changes;
}
} // namespace kestrune
