// The LabJack U3 components: CInstLabJack (type 1013, the U3-HV: lines 0 to 3 are fixed
// analog inputs, lines 4 to 19 configurable) and CInstLabJackLV (type 1014, the U3-LV: all 20
// lines configurable). They open the device (input 0, address input 1, empty: the first U3),
// configure its lines from a text (input 2 on input 3: "AI5-SE", "DI7", "DO8", ...), its
// timers and counters from another (input 5 with pin offset input 4 and counters input 6, on
// input 7: "2,48/10,PWM16,32768,FIRMCOUNTER,0"), poll every input on the 10 ms tick and
// trigger the outputs whose values changed, write the DACs (inputs 9, 10, limited to 0 to 5
// V) and the digital outputs (line inputs from 11). A line's connectors take the connector
// types of its configuration: digital output (Boolean in, 50 out), analog input (49 in, Float
// out), digital input (50 in, Boolean out), timer or counter pin (50 in, Int out). Output 0
// connected, 1 temperature in degrees Celsius, 2 + n line n. Nothing of its own is saved.
// The symbol shows the configuration: the unused side of each line veiled, timer and counter
// pins tagged "TIM0", "CTR1" and so on, and the line numbers.
#pragma once

#include "components/devices/LabJackLink.h"
#include "engine/CInstTicker.h"

#include <array>

class CInstLabJackBase : public CInstTicker10
{
  public:
    CInstLabJackBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                     bool highVoltage);
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    bool TriggersOnInput(int inIndex) override;
    int GetRequiredLibraries() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

    bool Connect();
    void ApplyChannelConfig(const CString& text);
    void ApplyTimerConfig(int pinOffset, const CString& text, int counters);
    LabJackLink& GetLink() { return m_link; }
    bool IsConnected() const { return m_connected; }
    // The timer mode a mode text names (its longest keyword prefix; 0 for none).
    static int TimerMode(const std::string& text);
    // The first line input and the first configurable line.
    static constexpr int kFirstLineInput = 11;
    int FirstLine() const { return m_highVoltage ? 4 : 0; }

  private:
    void SetLineTypes(int firstLine, bool includeTimerPins);
    void Redraw();
    void TriggerOutput(int outIndex, uint32_t stamp);
    int LineInput(int line) const { return kFirstLineInput + line - FirstLine(); }

    LabJackLink m_link;
    bool m_highVoltage;
    bool m_connected = false;
    std::array<bool, 20> m_shownDigital{};
    std::array<float, 20> m_shownAnalog{};
    std::array<int, 4> m_shownTimers{};
    float m_shownTemperature = 0;
};

class CInstLabJack : public CInstLabJackBase
{
  public:
    static constexpr int kTypeId = 1013;
    CInstLabJack(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstLabJackBase(kTypeId, engine, parent, x, y, true)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstLabJack"; }
    CString GetName() override;
    CString GetHelp() override;
};

class CInstLabJackLV : public CInstLabJackBase
{
  public:
    static constexpr int kTypeId = 1014;
    CInstLabJackLV(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstLabJackBase(kTypeId, engine, parent, x, y, false)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstLabJackLV"; }
    CString GetName() override;
    CString GetHelp() override;
};
