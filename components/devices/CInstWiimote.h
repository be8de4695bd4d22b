// The Wiimote components, over a Wiimote kit (platform/input/WiimoteKit.h):
// - CInstWiimote (type 583): input 0 connects the first available Wiimote, inputs 1 to 4 its
//   LEDs, input 5 its rumble; output 0 connected, 1 to 11 the buttons (A, B, up, down, left,
//   right, minus, plus, home, one, two), 12 and 13 pitch and roll, 14 to 16 the acceleration,
//   17 its number: its 1-based place in the list of connected Wiimotes when it connected
//   (numbers are not given anew when an earlier one leaves). Ticks every 10 ms.
// - CInstWiimoteIR (type 584) and CInstWiiNunchuck (type 585): the IR dots and the Nunchuck
//   of the Wiimote whose number input 0 gives, read when input 0 is triggered.
// Nothing is saved. No vendor library kind: the kit is the system's.
#pragma once

#include "components/devices/CInstControllers.h"
#include "platform/input/WiimoteKit.h"

#include <array>
#include <memory>
#include <vector>

// The kits of the connected Wiimote components, in the order they connected (window thread).
std::vector<kestrune::IWiimoteKit*>& ConnectedWiimoteList();

class CInstWiimote : public CInstControllerTicker
{
  public:
    CInstWiimote(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstWiimote() override;
    const char* GetRuntimeClassName() const override { return "CInstWiimote"; }
    CString GetName() override;
    CString GetHelp() override;
    void UnregisterFromSynth() override;
    bool TriggersOnInput(int) override { return true; }
    int GetRequiredLibraries() override { return 0; }
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

    bool IsConnected() const { return m_connected; }
    int GetNumber() const { return m_number; }
    kestrune::IWiimoteKit& GetKit() { return *m_kit; }

    // What a change reported by the kit asks of it (report mode, extension set-up).
    static void OnKitChange(kestrune::IWiimoteKit& kit, uint32_t changes,
                            const kestrune::WiimoteState& state);

  private:
    void Connect();
    void Leave();

    std::unique_ptr<kestrune::IWiimoteKit> m_kit;
    int m_number = 0;
    bool m_connected = false;
    std::array<bool, 11> m_buttons{};
    std::array<float, 5> m_motion{};
};

// What IR and Nunchuck share: a Wiimote chosen by number on input 0.
class CInstWiimoteReader : public CInst
{
  public:
    CInstWiimoteReader(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    void ReLinkStreamInputs() override;
    void InputUnlinked(int inIndex) override;

  protected:
    // The kit at number input 0 - 1 of the list, or none.
    const kestrune::IWiimoteKit* Select(uint32_t stamp);
    void TriggerOutput(int outIndex, uint32_t stamp);
    bool m_selected = false;
};

class CInstWiimoteIR : public CInstWiimoteReader
{
  public:
    using CInstWiimoteReader::CInstWiimoteReader;
    const char* GetRuntimeClassName() const override { return "CInstWiimoteIR"; }
    CString GetName() override;
    CString GetHelp() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

  private:
    std::array<kestrune::WiimoteDot, 4> m_dots{};
};

class CInstWiiNunchuck : public CInstWiimoteReader
{
  public:
    using CInstWiimoteReader::CInstWiimoteReader;
    const char* GetRuntimeClassName() const override { return "CInstWiiNunchuck"; }
    CString GetName() override;
    CString GetHelp() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

  private:
    bool m_c = false, m_z = false;
    std::array<float, 7> m_values{}; // joystick X, Y, pitch, roll, acceleration X, Y, Z
};
