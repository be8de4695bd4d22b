// CInstHID (type 1065): any HID device through plain 64-byte reports. It lists the devices
// present (outputs 1 product, 2 manufacturer, 3 id text, after load and on input 5), opens the
// one at input 0's position (input 1), closes it (input 2), sends input 3's hexadecimal text
// as one output report (input 4) and shows each new input report as hexadecimal text on
// output 4, polled on the shared 10 ms tick. Output 0 is connected. Nothing of its own is
// saved.
//
// A base class too: the board component builds its protocol on the operations below (the
// report hook, the open tick, the queue) and on the link.
#pragma once

#include "components/devices/HidLink.h"
#include "engine/CInstTicker.h"

#include <vector>

class CInstHID : public CInstTicker10
{
  public:
    static constexpr int kTypeId = 1065;
    CInstHID(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstHID() override;
    const char* GetRuntimeClassName() const override { return "CInstHID"; }
    CString GetName() override;
    CString GetHelp() override;
    void UnregisterFromSynth() override;
    void ReLinkStreamInputs() override;
    bool TriggersOnInput(int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

    // The operations a board builds on.
    virtual void CloseDevice();
    virtual void OnReportReceived(const CString& report);
    virtual bool QueueReport(const CString& report);
    virtual void OnDeviceLost();
    virtual void RemoveQueuedReports(const CString& text);
    virtual bool IsOpen();
    virtual CString GetLastReport();
    virtual void OnOpenTick();

    bool OpenDevice(int index);
    void RefreshDeviceList();
    void PollReport();

    HidLink& GetLink() { return m_link; }
    bool IsConnected() const { return m_connected; }
    const CString& GetReportText() const { return m_reportText; }

  protected:
    void TriggerOutput(int outIndex, uint32_t stamp);

    HidLink m_link;
    CString m_reportText;
    std::vector<CString> m_products;
    std::vector<CString> m_manufacturers;
    std::vector<CString> m_ids;
    bool m_connected = false;
};
