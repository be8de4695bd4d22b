// The GSM/IO unit components.
//
// CInstEmacsys (type 604, a 10 ms ticker): connects one unit (input 0), sends its sixteen
// digital outputs from inputs 1 to 16 and shows its sixteen digital inputs (outputs 1 to 16)
// and eight analog inputs (outputs 17 to 24), exchanged on every tick; output 0 connected,
// output 25 its unit number (1-based position among the connected units).
//
// CInstEmacsysGSM (type 1005): sends and receives text messages through the unit whose number
// input 0 holds; every trigger of input 0 runs one step of its receive, send and poll
// sequences. Inputs 1 text, 2 number, 3 queue, 4 drop the oldest received, 5 drop all;
// outputs 0 unit state, 1 signal (-1 unknown), 2 GSM state, 3 messages waiting to go, 4 and 5
// the received texts and senders. Neither saves anything of its own.
#pragma once

#include "components/devices/EmacsysLink.h"
#include "engine/CInstTicker.h"

#include <array>
#include <deque>

class CInstEmacsys : public CInstTicker10
{
  public:
    static constexpr int kTypeId = 604;
    CInstEmacsys(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstEmacsys() override;
    const char* GetRuntimeClassName() const override { return "CInstEmacsys"; }
    CString GetName() override;
    CString GetHelp() override;
    void UnregisterFromSynth() override;
    void ReLinkStreamInputs() override;
    bool TriggersOnInput(int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

    void Connect();
    EmacsysLink& GetLink() { return m_link; }
    uint16_t GetOutputMask() const { return m_mask; }

  private:
    void Exchange();
    void LeaveUnitList();
    void TriggerOutput(int outIndex, uint32_t stamp);

    EmacsysLink m_link;
    bool m_connected = false;
    int m_unitNumber = 0;
    std::array<bool, 16> m_bits{};
    std::array<int, 8> m_analog{};
    uint16_t m_mask = 0;
};

class CInstEmacsysGSM : public CInst
{
  public:
    static constexpr int kTypeId = 1005;
    CInstEmacsysGSM(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstEmacsysGSM"; }
    CString GetName() override;
    CString GetHelp() override;
    void ReLinkStreamInputs() override;
    void InputUnlinked(int inIndex) override;
    bool TriggersOnInput(int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int GetGsmState() const { return m_gsmState; }
    EmacsysLink* GetUnit() const { return m_unit; }

  private:
    void PickUnit(uint32_t stamp);
    void ReceiveStep();
    void SendStep();
    void PollStep();
    void SetGsmState(int state, uint32_t stamp, bool always = false);
    void FinishSend(uint32_t stamp);
    void TriggerOutput(int outIndex, uint32_t stamp);

    EmacsysLink* m_unit = nullptr;
    int m_unitState = 0;
    int m_shownSignal = 99;
    int m_gsmState = 0;
    std::deque<std::string> m_outTexts;
    std::deque<std::string> m_outNumbers;
    std::vector<CString> m_receivedTexts;
    std::vector<CString> m_receivedSenders;
    int m_statusPoll = 0;
    int m_signalPoll = 0;
    int m_sendWait = 0;
};
