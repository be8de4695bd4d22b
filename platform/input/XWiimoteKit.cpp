// The Wiimote kit over libxwiimote (see WiimoteKit.h): the kernel's hid-wiimote driver does
// the protocol; this kit binds the library late, reads its events without blocking and keeps
// the state in the kit's own units. The only includer of xwiimote.h (for its types).
//
// Report mode 0x33 opens the core, accelerometer and IR interfaces, 0x37 also the extension's.
// The accelerometer is centred by the driver, about 100 units a g; pitch and roll come from
// gravity. libxwiimote 2 tells only that a Nunchuck is plugged in, not what it reads: while
// one is and the mode is 0x37, the kit reads the Nunchuck's own input device (NunchuckDevice.h),
// found under the Wiimote's HID device, and closes it when the Nunchuck or the mode goes.
#include "platform/dll/VendorLibrary.h"
#include "platform/input/NunchuckDevice.h"
#include "platform/input/WiimoteKit.h"

#include <xwiimote.h>

#include <cerrno>
#include <cstdlib>

namespace kestrune
{
namespace
{
#define KESTRUNE_XWII_CALLS(X)                                                                     \
    X(xwii_monitor_new)                                                                            \
    X(xwii_monitor_poll)                                                                           \
    X(xwii_monitor_unref)                                                                          \
    X(xwii_iface_new)                                                                              \
    X(xwii_iface_unref)                                                                            \
    X(xwii_iface_open)                                                                             \
    X(xwii_iface_close)                                                                            \
    X(xwii_iface_watch)                                                                            \
    X(xwii_iface_available)                                                                        \
    X(xwii_iface_dispatch)                                                                         \
    X(xwii_iface_rumble)                                                                           \
    X(xwii_iface_set_led)

struct XwiiCalls
{
#define KESTRUNE_XWII_MEMBER(name) decltype(&::name) name = nullptr;
    KESTRUNE_XWII_CALLS(KESTRUNE_XWII_MEMBER)
#undef KESTRUNE_XWII_MEMBER
};

VendorLibrary& XwiimoteLibrary()
{
    static VendorLibrary library({"libxwiimote.so.2"}, {
#define KESTRUNE_XWII_NAME(name) #name,
                                                           KESTRUNE_XWII_CALLS(KESTRUNE_XWII_NAME)
#undef KESTRUNE_XWII_NAME
                                                       });
    return library;
}

const XwiiCalls* Calls()
{
    static XwiiCalls calls;
    static bool bound = false;
    if (!bound && XwiimoteLibrary().Load())
    {
#define KESTRUNE_XWII_BIND(name) calls.name = XwiimoteLibrary().Function<decltype(&::name)>(#name);
        KESTRUNE_XWII_CALLS(KESTRUNE_XWII_BIND)
#undef KESTRUNE_XWII_BIND
        bound = true;
    }
    return bound ? &calls : nullptr;
}

constexpr float kUnitsPerG = 100.0f;

// The kit's button bits by xwiimote key code.
uint16_t ButtonBit(unsigned code)
{
    switch (code)
    {
    case XWII_KEY_LEFT:
        return 0x0001;
    case XWII_KEY_RIGHT:
        return 0x0002;
    case XWII_KEY_DOWN:
        return 0x0004;
    case XWII_KEY_UP:
        return 0x0008;
    case XWII_KEY_PLUS:
        return 0x0010;
    case XWII_KEY_TWO:
        return 0x0100;
    case XWII_KEY_ONE:
        return 0x0200;
    case XWII_KEY_B:
        return 0x0400;
    case XWII_KEY_A:
        return 0x0800;
    case XWII_KEY_MINUS:
        return 0x1000;
    case XWII_KEY_HOME:
        return 0x8000;
    default:
        return 0;
    }
}

class XWiimoteKit final : public IWiimoteKit
{
  public:
    ~XWiimoteKit() override { Disconnect(); }
    void SetChangeCallback(ChangeCallback callback, uint32_t mask) override
    {
        m_callback = std::move(callback);
        m_mask = mask;
    }
    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() const override { return m_device != nullptr; }
    bool ConnectionLost() const override { return m_lost; }
    void SetLeds(unsigned mask) override
    {
        if (m_device && !m_lost)
            for (int k = 0; k < 4; ++k)
                m_calls->xwii_iface_set_led(m_device, XWII_LED(k + 1), (mask >> k & 1) != 0);
    }
    void SetRumble(bool on) override
    {
        if (m_device && !m_lost)
            m_calls->xwii_iface_rumble(m_device, on);
    }
    void SetReportMode(int mode) override;
    void ReinitExtension() override {} // no MotionPlus support
    bool MotionPlusEnabled() const override { return false; }
    uint32_t RefreshState() override;
    const WiimoteState& State() const override { return m_state; }
    std::string LastError() const override { return m_error; }

  private:
    uint32_t ReadExtension();
    // Opens the Nunchuck's input device while it is wanted (looked for again on each refresh:
    // it may appear a little after the extension), closes it when it is not.
    void FollowNunchuck();
    void Changed(uint32_t changes)
    {
        if (m_callback && (changes & m_mask))
            m_callback(*this, changes & m_mask, m_state);
    }

    const XwiiCalls* m_calls = nullptr;
    struct xwii_iface* m_device = nullptr;
    std::string m_sysPath; // the Wiimote's HID device
    int m_reportMode = 0;
    NunchuckDevice m_nunchuck;
    bool m_lost = false;
    WiimoteState m_state;
    ChangeCallback m_callback;
    uint32_t m_mask = 0;
    std::string m_error;
};

bool XWiimoteKit::Connect()
{
    if (m_device)
        return true;
    m_error = "no Wiimote found";
    m_calls = Calls();
    if (!m_calls)
        return false;
    // The first Wiimote the system has: the monitor lists the present ones, then ends.
    struct xwii_monitor* monitor = m_calls->xwii_monitor_new(false, false);
    if (!monitor)
        return false;
    char* path = m_calls->xwii_monitor_poll(monitor);
    m_calls->xwii_monitor_unref(monitor);
    if (!path)
        return false;
    struct xwii_iface* device = nullptr;
    const int made = m_calls->xwii_iface_new(&device, path);
    const std::string sysPath = path;
    std::free(path);
    if (made != 0 || !device)
        return false;
    if (m_calls->xwii_iface_open(device, XWII_IFACE_CORE | XWII_IFACE_WRITABLE) != 0)
    {
        m_calls->xwii_iface_unref(device);
        m_error = "the Wiimote does not answer";
        return false;
    }
    m_calls->xwii_iface_watch(device, true);
    m_device = device;
    m_sysPath = sysPath;
    m_reportMode = 0;
    m_lost = false;
    m_error.clear();
    m_state = WiimoteState();
    m_state.connected = true;
    ReadExtension();
    Changed(WiimoteChange::kConnected);
    return true;
}

void XWiimoteKit::Disconnect()
{
    if (!m_device)
        return;
    m_nunchuck.Close();
    m_calls->xwii_iface_unref(m_device);
    m_device = nullptr;
    m_state.connected = false;
}

void XWiimoteKit::FollowNunchuck()
{
    const bool wanted = m_device && !m_lost && m_reportMode == kWiimoteReportIrExtension &&
                        m_state.extensionType == kWiimoteNunchuck;
    if (!wanted)
        m_nunchuck.Close();
    else if (!m_nunchuck.IsOpen())
    {
        const std::string node = FindNunchuckEventNode(m_sysPath);
        if (!node.empty())
            m_nunchuck.Open("/dev/input/" + node);
    }
}

void XWiimoteKit::SetReportMode(int mode)
{
    if (!m_device || m_lost)
        return;
    unsigned interfaces = XWII_IFACE_CORE | XWII_IFACE_ACCEL | XWII_IFACE_IR;
    if (mode == kWiimoteReportIrExtension)
        interfaces |= m_calls->xwii_iface_available(m_device) &
                      (XWII_IFACE_NUNCHUK | XWII_IFACE_CLASSIC_CONTROLLER);
    else
        m_calls->xwii_iface_close(m_device, XWII_IFACE_NUNCHUK | XWII_IFACE_CLASSIC_CONTROLLER);
    m_calls->xwii_iface_open(m_device, interfaces | XWII_IFACE_WRITABLE);
    m_reportMode = mode;
    FollowNunchuck();
}

// What the extension port holds now; the change it made.
uint32_t XWiimoteKit::ReadExtension()
{
    const unsigned available = m_calls->xwii_iface_available(m_device);
    int type = kWiimoteNoExtension;
    uint32_t change = 0;
    if (available & XWII_IFACE_NUNCHUK)
        type = kWiimoteNunchuck, change = WiimoteChange::kNunchuckConnected;
    else if (available & XWII_IFACE_CLASSIC_CONTROLLER)
        type = kWiimoteClassic, change = WiimoteChange::kClassicConnected;
    else if (available & XWII_IFACE_BALANCE_BOARD)
        type = kWiimoteBalanceBoard, change = WiimoteChange::kBalanceConnected;
    if (type == m_state.extensionType)
        return 0;
    m_state.extensionType = type;
    m_state.extensionConnected = type != kWiimoteNoExtension;
    m_state.nunchuck = WiimoteNunchuck(); // a new extension starts from rest
    FollowNunchuck();
    return type == kWiimoteNoExtension ? WiimoteChange::kExtensionDisconnected : change;
}

uint32_t XWiimoteKit::RefreshState()
{
    if (!m_device || m_lost)
        return 0;
    uint32_t changes = 0;
    struct xwii_event event;
    for (;;)
    {
        const int got = m_calls->xwii_iface_dispatch(m_device, &event, sizeof event);
        if (got == -EAGAIN)
            break;
        if (got != 0)
        {
            m_lost = true; // the device went (-ENODEV) or its reads failed
            break;
        }
        switch (event.type)
        {
        case XWII_EVENT_KEY:
            if (const uint16_t bit = ButtonBit(event.v.key.code))
            {
                m_state.buttons = static_cast<uint16_t>(event.v.key.state ? m_state.buttons | bit
                                                                          : m_state.buttons & ~bit);
                changes |= WiimoteChange::kButtons;
            }
            break;
        case XWII_EVENT_ACCEL:
        {
            const xwii_event_abs& a = event.v.abs[0];
            m_state.accelX = static_cast<float>(a.x) / kUnitsPerG;
            m_state.accelY = static_cast<float>(a.y) / kUnitsPerG;
            m_state.accelZ = static_cast<float>(a.z) / kUnitsPerG;
            TiltFromGravity(m_state.accelX, m_state.accelY, m_state.accelZ, m_state.pitch,
                            m_state.roll);
            changes |= WiimoteChange::kAcceleration | WiimoteChange::kOrientation;
            break;
        }
        case XWII_EVENT_IR:
            for (int k = 0; k < 4; ++k)
            {
                WiimoteDot& dot = m_state.ir[k];
                dot.found = xwii_event_ir_is_valid(&event.v.abs[k]);
                dot.x = dot.found ? 1.0f - static_cast<float>(event.v.abs[k].x) / 1016.0f : 0;
                dot.y = dot.found ? static_cast<float>(event.v.abs[k].y) / 760.0f : 0;
            }
            changes |= WiimoteChange::kIr;
            break;
        case XWII_EVENT_WATCH:
            if (!(m_calls->xwii_iface_available(m_device) & XWII_IFACE_CORE))
                m_lost = true;
            else
                changes |= ReadExtension();
            break;
        default:
            break;
        }
        if (m_lost)
            break;
    }
    FollowNunchuck();
    changes |= m_nunchuck.Read(m_state.nunchuck);
    Changed(changes);
    return changes;
}
} // namespace

std::unique_ptr<IWiimoteKit> MakeXWiimoteKit()
{
    return std::make_unique<XWiimoteKit>();
}

namespace
{
std::function<std::unique_ptr<IWiimoteKit>()>& Factory()
{
    static std::function<std::unique_ptr<IWiimoteKit>()> factory;
    return factory;
}
} // namespace

void SetWiimoteKitFactory(std::function<std::unique_ptr<IWiimoteKit>()> factory)
{
    Factory() = std::move(factory);
}

std::unique_ptr<IWiimoteKit> MakeWiimoteKit()
{
    return Factory() ? Factory()() : MakeXWiimoteKit();
}
} // namespace kestrune
