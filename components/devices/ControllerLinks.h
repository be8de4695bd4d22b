// The links of the game-controller components: DirectInputJoystickLink (the joystick
// component: DirectInput's standard state), DirectInputPadLink (the Lynxmotion PS2 pad: four
// axes, a hat and twelve buttons), EnumerateGameControllers (the joystick list) and
// XInputPadLink (the Xbox 360 pad). All of them go through SDL2 (platform/input/SdlInput.h),
// which stands in for DirectInput and XInput, and run on the window thread.
#pragma once

#include "platform/input/SdlInput.h"

#include <cstdint>
#include <string>
#include <vector>

// SDL's state is refreshed once per pass of the 10 ms ticker however many controllers tick
// in it, and at every call outside a pass (a trigger).
void UpdateControllersForTick();

class DirectInputJoystickLink
{
  public:
    // Opens the joystick an id names (its GUID, and the device when the id says which), or
    // with an empty id the first attached joystick that opens.
    bool Open(const std::string& id);
    void Close() { m_joystick.Close(); }
    bool IsOpen() const { return m_joystick.IsOpen(); }
    // The state after a successful read, or null (none open, or the device went: it is looked
    // for again, and such a poll returns nothing).
    const kestrune::JoystickState* Poll();

  private:
    kestrune::SdlJoystick m_joystick;
    kestrune::JoystickState m_state{};
};

// The pad layout's device data (36 bytes): axes 0 to 3 (0 to 65535), the hat in hundredths of
// a degree (0xFFFFFFFF centred), buttons 0 to 11 (non-zero while pressed).
struct PadState
{
    uint32_t axes[4];
    uint32_t hat;
    uint8_t buttons[12];
    uint8_t padding[4];
};
static_assert(sizeof(PadState) == 36);

class DirectInputPadLink
{
  public:
    // Opens the first attached controller; on failure writes the failing step's message.
    // A controller without four axes, a hat and twelve buttons is refused ("Couldn't set
    // data format") but stays held, as DirectInput holds a device whose format was refused:
    // polls of it return nothing.
    bool Open(std::string& error);
    void Close();
    bool HoldsDevice() const { return m_joystick.IsOpen(); }
    // True when the pad state was refreshed.
    bool Poll();
    const PadState& State() const { return m_state; }

  private:
    kestrune::SdlJoystick m_joystick;
    bool m_formatSet = false;
    PadState m_state{};
};

// Clears both lists, then appends each attached controller's product name and id; true when
// the controllers could be listed (false when SDL does not start).
bool EnumerateGameControllers(std::vector<std::string>& names, std::vector<std::string>& ids);

class XInputPadLink
{
  public:
    // A negative index gives -1 and false. Otherwise the pad of that SDL player index is
    // opened and read; failing that the index becomes -1.
    bool Open(int userIndex);
    // Forgets the pad (index -1); SDL stops its motors when it closes the pad.
    void Disconnect();
    // False when the index is -1 or the pad did not answer.
    bool Poll();
    // Motor speeds (0 to 1, x 65535 truncated); nothing when the index is -1.
    void SetRumble(float left, float right);
    // SDL ends a rumble after its duration: the tick sends the values again.
    void RenewRumble();
    int UserIndex() const { return m_userIndex; }
    const kestrune::GamePadState& State() const { return m_state; }
    uint16_t LeftMotor() const { return m_left; }
    uint16_t RightMotor() const { return m_right; }

    // How long one sending of the motor values lasts.
    static constexpr uint32_t kRumbleMs = 250;

  private:
    kestrune::SdlGamePad m_pad;
    kestrune::GamePadState m_state{};
    int m_userIndex = -1;
    uint16_t m_left = 0, m_right = 0;
};
