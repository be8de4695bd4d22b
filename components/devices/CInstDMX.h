// CInstDMX (type 1064): a DMX-512 lighting output. Input 3 gives the slot values as
// hexadecimal text (two digits a slot, slot 1 first, at most 512 slots; the rest are 0), taken
// on input 4 whether or not a device is open; inputs 1 and 2 connect to device index input 0
// and disconnect. Output 0 is the status: "Not Connected", "Connected" or "Not found or In
// Use"; once the line fails while sending it reads "Not Connected". The link (DmxLink.h) does
// the device work. Nothing of its own is saved.
#pragma once

#include "components/devices/DmxLink.h"
#include "engine/CInst.h"

class CInstDMX : public CInst
{
  public:
    static constexpr int kTypeId = 1064;
    CInstDMX(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstDMX() override;
    const char* GetRuntimeClassName() const override { return "CInstDMX"; }
    CString GetName() override;
    CString GetHelp() override;
    void UnregisterFromSynth() override;
    void ReLinkStreamInputs() override;
    bool TriggersOnInput(int inIndex) override;
    int GetRequiredLibraries() override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    // The slots of a hexadecimal text.
    static DmxLink::Frame FrameOfText(const CString& text);
    DmxLink& GetLink() { return m_link; }

  private:
    DmxLink m_link;
    CString m_status = "Not Connected";
};
