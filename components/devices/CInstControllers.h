// The game-controller components, through SDL2 (ControllerLinks.h):
// - CInstDirectInputJoystick (type 1091): opens a joystick (input 0 its id from the list,
//   empty: the first) while input 1 is on, and shows its 32 buttons (output 1), eight axes
//   and sliders (outputs 2 to 9, -1 to 1) and four hats (outputs 10 to 13, degrees, -1
//   centred); output 0 the open flag.
// - CInstDirectInputJoystickList (type 1092): input 0 lists the attached controllers' names
//   (output 0) and ids (output 1).
// - CInstLynxmotionPS2Controller (type 601): input 0 opens the first controller with four
//   axes, a hat and twelve buttons; buttons on outputs 1 to 12, the direction pad on 13
//   (degrees, -1 centred), the sticks on 14 to 17.
// - CInstXBox360 (type 1093): the pad of SDL player index input 0 while input 1 is on; its 14
//   buttons on outputs 1 to 14, thumbsticks and triggers on 15 to 20; inputs 2 and 3 drive
//   its motors (0 to 1).
// None saves anything of its own. Each polls on the 10 ms tick and is on the ticker once,
// also after a detach and a reattach. All need library kind 4 (game controllers).
#pragma once

#include "components/devices/ControllerLinks.h"
#include "engine/CInstTicker.h"

#include <array>
#include <vector>

// What the ticking controller components share: on the 10 ms ticker once (a reattach does not
// add it again), every output announced after a load, no input re-triggers the component.
class CInstControllerTicker : public CInstTicker10
{
  public:
    CInstControllerTicker(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    bool TriggersOnInput(int inIndex) override;
    int GetRequiredLibraries() override { return 4; }
    // How many times the component is on the 10 ms ticker.
    int TickerEntries() const;

  protected:
    void TriggerOutput(int outIndex, uint32_t stamp);
    bool PullBoolean(int inIndex, uint32_t stamp);
    int PullInt(int inIndex, uint32_t stamp);
    float PullFloat(int inIndex, uint32_t stamp);
    bool InputLinked(int inIndex);
};

class CInstDirectInputJoystick : public CInstControllerTicker
{
  public:
    CInstDirectInputJoystick(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstDirectInputJoystick() override;
    const char* GetRuntimeClassName() const override { return "CInstDirectInputJoystick"; }
    CString GetName() override;
    CString GetHelp() override;
    void UnregisterFromSynth() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

    bool IsOpen() const { return m_open; }
    DirectInputJoystickLink& GetLink() { return m_link; }

  private:
    kestrune::JoystickState m_last{};
    bool m_open = false;
    std::vector<int32_t> m_buttons = std::vector<int32_t>(32, 0);
    DirectInputJoystickLink m_link;
};

class CInstDirectInputJoystickList : public CInst
{
  public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstDirectInputJoystickList"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    int GetRequiredLibraries() override { return 4; }
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

  private:
    std::vector<CString> m_names, m_ids;
};

class CInstLynxmotionPS2Controller : public CInstControllerTicker
{
  public:
    CInstLynxmotionPS2Controller(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstLynxmotionPS2Controller() override;
    const char* GetRuntimeClassName() const override { return "CInstLynxmotionPS2Controller"; }
    CString GetName() override;
    CString GetHelp() override;
    void UnregisterFromSynth() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

    bool IsConnected() const { return m_connected; }
    // The direction pad in degrees from the pad's raw hat: -1 when raw / 4500 is 8 or more.
    static int HatDegrees(uint32_t raw)
    {
        return raw / 4500 >= 8 ? -1 : static_cast<int>(raw / 100);
    }
    // The last open's failure text.
    const std::string& LastError() const { return m_error; }

  private:
    bool m_connected = false;
    std::array<bool, 12> m_buttons{};
    std::array<float, 4> m_sticks{};
    int m_hat = -1;
    std::string m_error;
    DirectInputPadLink m_link;
};

class CInstXBox360 : public CInstControllerTicker
{
  public:
    CInstXBox360(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    // Stops the motors (a pad left rumbling by a deleted component would rumble on).
    ~CInstXBox360() override;
    const char* GetRuntimeClassName() const override { return "CInstXBox360"; }
    CString GetName() override;
    CString GetHelp() override;
    // Nothing: a pad stays connected across a detach.
    void UnregisterFromSynth() override {}
    bool TriggersOnInput(int inIndex) override { return inIndex != 0; }
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

    bool IsConnected() const { return m_connected; }
    XInputPadLink& GetLink() { return m_link; }

  private:
    void Connect();
    void Disconnect();
    void ApplyRumble(uint32_t stamp);

    XInputPadLink m_link;
    bool m_connected = false;
    std::array<bool, 14> m_buttons{};
    std::array<float, 6> m_analog{};
};
