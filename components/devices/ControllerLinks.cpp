// The game-controller links over SDL2 (see ControllerLinks.h).
#include "components/devices/ControllerLinks.h"

#include "engine/CInstTicker.h"

#include <algorithm>
#include <cstring>

void UpdateControllersForTick()
{
    static uint64_t updatedPass = 0;
    const uint64_t pass = IWindowsTicker<10>::CentralTicker::Get().CurrentPass();
    if (pass != 0 && pass == updatedPass)
        return;
    updatedPass = pass;
    kestrune::UpdateSdlInput();
}

bool DirectInputJoystickLink::Open(const std::string& id)
{
    return id.empty() ? m_joystick.OpenFirst() : m_joystick.OpenById(id);
}

const kestrune::JoystickState* DirectInputJoystickLink::Poll()
{
    if (!m_joystick.IsOpen())
        return nullptr;
    UpdateControllersForTick();
    if (!m_joystick.Attached())
        return nullptr;
    m_joystick.Read(&m_state);
    return &m_state;
}

bool DirectInputPadLink::Open(std::string& error)
{
    Close();
    if (!kestrune::StartSdlInput())
    {
        error = "Direct input not found - is DirectX installed?";
        return false;
    }
    if (!m_joystick.OpenFirst())
    {
        error = "No controller found";
        return false;
    }
    if (m_joystick.AxisCount() < 4 || m_joystick.HatCount() < 1 || m_joystick.ButtonCount() < 12)
    {
        error = "Couldn't set data format";
        return false;
    }
    m_formatSet = true;
    return true;
}

void DirectInputPadLink::Close()
{
    m_joystick.Close();
    m_formatSet = false;
}

bool DirectInputPadLink::Poll()
{
    if (!m_joystick.IsOpen())
        return false;
    UpdateControllersForTick();
    if (!m_formatSet || !m_joystick.Attached())
        return false;
    kestrune::JoystickState state;
    m_joystick.Read(&state, 12);
    for (int k = 0; k < 4; ++k)
        m_state.axes[k] = static_cast<uint32_t>(state.axes[k]);
    m_state.hat = state.hats[0];
    std::memcpy(m_state.buttons, state.buttons, sizeof m_state.buttons);
    return true;
}

bool EnumerateGameControllers(std::vector<std::string>& names, std::vector<std::string>& ids)
{
    names.clear();
    ids.clear();
    std::vector<kestrune::JoystickInfo> list;
    if (!kestrune::ListSdlJoysticks(&list))
        return false;
    for (const kestrune::JoystickInfo& info : list)
    {
        names.push_back(info.name);
        ids.push_back(info.id);
    }
    return true;
}

bool XInputPadLink::Open(int userIndex)
{
    m_userIndex = userIndex < 0 ? -1 : userIndex;
    if (m_userIndex < 0)
        return false;
    if (!m_pad.Open(m_userIndex) || !m_pad.Read(&m_state))
    {
        m_pad.Close();
        m_userIndex = -1;
    }
    return m_userIndex >= 0;
}

void XInputPadLink::Disconnect()
{
    m_userIndex = -1;
    m_pad.Close();
}

bool XInputPadLink::Poll()
{
    if (m_userIndex == -1)
        return false;
    UpdateControllersForTick();
    return m_pad.Read(&m_state);
}

void XInputPadLink::SetRumble(float left, float right)
{
    if (m_userIndex == -1)
        return;
    // Limited to 0 to 1 (a NaN stops the motor), then truncated.
    const auto speed = [](float v) {
        return v > 0 ? (v < 1 ? static_cast<uint16_t>(v * 65535.0f) : uint16_t{65535})
                     : uint16_t{0};
    };
    m_left = speed(left);
    m_right = speed(right);
    m_pad.Rumble(m_left, m_right, kRumbleMs);
}

void XInputPadLink::RenewRumble()
{
    if (m_userIndex != -1 && (m_left != 0 || m_right != 0))
        m_pad.Rumble(m_left, m_right, kRumbleMs);
}
