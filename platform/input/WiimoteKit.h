// The Wiimote kit: what the Wiimote components ask of a Wiimote (connect, LEDs, rumble, report
// mode, the state and what changed) behind one interface, IWiimoteKit. The kit the program
// makes (MakeWiimoteKit) reaches a Wiimote through libxwiimote (the kernel's hid-wiimote
// driver), bound late ("libxwiimote.so.2"); tests install a kit of their own.
//
// Everything runs on the window thread: this kit has no reader thread. RefreshState reads
// what the device sent without blocking, and the change callback runs inside RefreshState
// (and once inside Connect, for the connection).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrune
{
// Change kinds, as bits. The components' callback mask 0x7FFFE01 takes the connection and
// every extension change, none of buttons, accelerometer, orientation, IR, battery or LEDs.
namespace WiimoteChange
{
constexpr uint32_t kConnected = 0x1;
constexpr uint32_t kButtons = 0x2;
constexpr uint32_t kAcceleration = 0x4;
constexpr uint32_t kOrientation = 0x8;
constexpr uint32_t kIr = 0x10;
constexpr uint32_t kBattery = 0x20;
constexpr uint32_t kLeds = 0x40;
constexpr uint32_t kNunchuckConnected = 0x200;
constexpr uint32_t kNunchuckButtons = 0x400;
constexpr uint32_t kNunchuckAcceleration = 0x800;
constexpr uint32_t kNunchuckOrientation = 0x1000;
constexpr uint32_t kNunchuckJoystick = 0x2000;
constexpr uint32_t kClassicConnected = 0x4000;
constexpr uint32_t kBalanceConnected = 0x80000;
constexpr uint32_t kMotionPlusDetected = 0x200000;
constexpr uint32_t kMotionPlusConnected = 0x400000;
constexpr uint32_t kMotionPlusExtensionConnected = 0x1000000;
constexpr uint32_t kMotionPlusExtensionDisconnected = 0x2000000;
constexpr uint32_t kExtensionDisconnected = 0x4000000;
constexpr uint32_t kComponentMask = 0x7FFFE01;
} // namespace WiimoteChange

// Extension types; 5 is the balance board.
enum WiimoteExtension
{
    kWiimoteNoExtension = 0,
    kWiimoteNunchuck = 1,
    kWiimoteClassic = 2,
    kWiimoteBalanceBoard = 5,
    kWiimoteMotionPlus = 6,
};

// Report modes: buttons, accelerometer and 12 IR bytes; the same with 10 IR bytes and 6
// extension bytes.
constexpr int kWiimoteReportIr = 0x33;
constexpr int kWiimoteReportIrExtension = 0x37;

struct WiimoteDot
{
    bool found = false;
    float x = 0, y = 0; // X = 1 - raw X / 1016 (mirrored), Y = raw Y / 760
};

struct WiimoteNunchuck
{
    bool c = false, z = false;
    float joystickX = 0, joystickY = 0;                            // about -1 to 1
    float accelX = 0, accelY = 0, accelZ = 0, pitch = 0, roll = 0; // g; degrees
};

struct WiimoteState
{
    bool connected = false;
    // Buttons masked with 0x9F1F: left 0x0001, right 0x0002, down 0x0004, up 0x0008, plus
    // 0x0010, two 0x0100, one 0x0200, B 0x0400, A 0x0800, minus 0x1000, home 0x8000.
    uint16_t buttons = 0;
    float accelX = 0, accelY = 0, accelZ = 0; // g
    float pitch = 0, roll = 0;                // degrees
    WiimoteDot ir[4];
    bool extensionConnected = false;
    int extensionType = kWiimoteNoExtension;
    WiimoteNunchuck nunchuck;
};

class IWiimoteKit
{
  public:
    // (kit, change kinds of the mask, the newly read state)
    using ChangeCallback = std::function<void(IWiimoteKit&, uint32_t, const WiimoteState&)>;

    virtual ~IWiimoteKit() = default;
    virtual void SetChangeCallback(ChangeCallback callback, uint32_t mask) = 0;
    // The first available Wiimote; true when connected.
    virtual bool Connect() = 0;
    // Closes the connection; the kit can connect again.
    virtual void Disconnect() = 0;
    // Connected since Connect, until Disconnect, also after the connection was lost.
    virtual bool IsConnected() const = 0;
    // Set when talking to the Wiimote failed.
    virtual bool ConnectionLost() const = 0;
    // Bit 0 LED 1 to bit 3 LED 4. Ignored while not connected, as the rumble is.
    virtual void SetLeds(unsigned mask) = 0;
    virtual void SetRumble(bool on) = 0;
    virtual void SetReportMode(int mode) = 0;
    // Acts only while a MotionPlus is detected and enabled.
    virtual void ReinitExtension() = 0;
    virtual bool MotionPlusEnabled() const = 0;
    // Takes in what came since the last refresh; the change kinds, 0 when nothing changed.
    virtual uint32_t RefreshState() = 0;
    virtual const WiimoteState& State() const = 0;
    // Why the last Connect failed ("no Wiimote found").
    virtual std::string LastError() const = 0;
};

// A kit for a new Wiimote component: the test factory when one is set, else the libxwiimote
// kit.
std::unique_ptr<IWiimoteKit> MakeWiimoteKit();
// Tests: the kits the components get (an empty function: the libxwiimote kit again).
void SetWiimoteKitFactory(std::function<std::unique_ptr<IWiimoteKit>()> factory);
std::unique_ptr<IWiimoteKit> MakeXWiimoteKit();
} // namespace kestrune
