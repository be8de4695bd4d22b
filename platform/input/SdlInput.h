// Game controllers through SDL2's joystick and game-controller API, bound late: the library
// ("libSDL2-2.0.so.0") is opened through the vendor-library loader only when a controller
// component first asks for it, so a plugin without controllers needs no SDL at all. SDL's
// headers are read by SdlInput.cpp alone, for their types.
//
// SDL starts once per process (joystick and game-controller subsystems, no window: events of
// a window in the background are taken, SDL installs no signal handlers and queues no
// events) and ends at unload (ShutdownSdlInput). Its state is refreshed by UpdateSdlInput,
// which the controller components call from their 10 ms tick. Everything here runs on the
// window thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune
{
// A joystick's state in DirectInput's standard layout (80 bytes): axes 0 to 7 of SDL as X, Y,
// Z, X rotation, Y rotation, Z rotation, slider 0 and slider 1, each SDL's value + 32768
// (0 to 65535; an axis the device lacks reads 32768); hats 0 to 3 in hundredths of a degree
// clockwise from forward, 0xFFFFFFFF when centred or absent; buttons 0x80 while pressed.
struct JoystickState
{
    int32_t axes[8];
    uint32_t hats[4];
    uint8_t buttons[32];
};
static_assert(sizeof(JoystickState) == 80);

// An Xbox-style pad's state in XInput's gamepad layout: the button mask (up 0x1, down 0x2,
// left 0x4, right 0x8, start 0x10, back 0x20, left and right thumb 0x40, 0x80, shoulders
// 0x100, 0x200, A 0x1000, B 0x2000, X 0x4000, Y 0x8000), the triggers as bytes (SDL's
// 0..32767 >> 7) and the thumbsticks with Y growing upward (SDL's Y negated, saturating).
struct GamePadState
{
    uint16_t buttons;
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};

// One attached joystick as the list shows it: its product name and its id, the 38-character
// braced GUID text of SDL's GUID (which names the model) followed by "#" and the device path,
// or "#" and SDL's instance id when the device has no path, so an id opens that very device.
struct JoystickInfo
{
    std::string name;
    std::string id;
};

// Loads SDL and starts its joystick and game-controller subsystems, once per process; true
// while started. A failed start is tried again at the next call.
bool StartSdlInput();
bool SdlInputStarted();
// Unload: quits the subsystems this process started.
void ShutdownSdlInput();
// Refreshes every opened joystick and finds devices that came or went.
void UpdateSdlInput();
// The attached joysticks in SDL's order; false when SDL does not start.
bool ListSdlJoysticks(std::vector<JoystickInfo>* list);
// The GUID part of an id text: 16 bytes from exactly 38 characters "{8-4-4-4-12}" (hex digits
// of either case). False for any other text.
bool ParseJoystickGuid(const std::string& text, uint8_t guid[16]);
// Tests: how many device look-ups and opens were made (by index, by id, by player index).
int SdlDeviceLookups();

// A device SDL opened: forgotten, never touched, once SDL quit since.
class SdlDevice
{
  public:
    bool IsOpen() const { return m_device != nullptr; }

  protected:
    bool Live() const;
    void Hold(void* device);
    void* m_device = nullptr; // SDL_Joystick* or SDL_GameController*
    unsigned m_start = 0;     // SDL's start number when it was opened
};

class SdlJoystick : public SdlDevice
{
  public:
    SdlJoystick() = default;
    ~SdlJoystick() { Close(); }
    SdlJoystick(const SdlJoystick&) = delete;
    SdlJoystick& operator=(const SdlJoystick&) = delete;

    // The first attached joystick that opens.
    bool OpenFirst();
    // The joystick an id names: its GUID and, when the id has an instance part, that device
    // (else the first of that GUID). False when the GUID text does not convert or no attached
    // device matches.
    bool OpenById(const std::string& id);
    void Close();
    // Whether the opened device is still attached. A device that went is looked for again
    // under its GUID and path (never under a bare instance id, which SDL does not reuse); a
    // device found again is reopened and this call still answers false.
    bool Attached();
    int AxisCount() const;
    int HatCount() const;
    int ButtonCount() const;
    // The state in DirectInput's layout; the first `buttons` buttons are read.
    void Read(JoystickState* state, int buttons = 32) const;

  private:
    bool OpenIndex(int index);
    uint8_t m_guid[16] = {};
    std::string m_path;
};

class SdlGamePad : public SdlDevice
{
  public:
    SdlGamePad() = default;
    ~SdlGamePad() { Close(); }
    SdlGamePad(const SdlGamePad&) = delete;
    SdlGamePad& operator=(const SdlGamePad&) = delete;

    // The game controller whose SDL player index is `player`.
    bool Open(int player);
    void Close();
    // False when none is open or it is no longer attached.
    bool Read(GamePadState* state) const;
    // Motor speeds for `milliseconds` (SDL ends a rumble after its duration).
    void Rumble(uint16_t low, uint16_t high, uint32_t milliseconds) const;
};
} // namespace kestrune

// The game controllers' probe: true when SDL loads with every call the components use and its
// game controller starts; otherwise false, with message 19215 once per process (onlyOnce).
bool CheckXInputLibrary(bool showMessage, bool onlyOnce);
namespace kestrune
{
class LibraryProbe;
class VendorLibrary;
} // namespace kestrune
kestrune::VendorLibrary& SdlLibrary();
kestrune::LibraryProbe& XInputProbe();
