// CInstFPController (type 538): announces a named controller with a float value to the host
// of run modes 3 and 4 (request 12 of its callback) and keeps the number the host gives it
// back; a number of -1 empties the name. It announces after loading, when the name or the
// value changes, and (with an empty new name) when it leaves the engine. The host writes the
// number into a buffer the component owns, of bounded size; whatever it leaves there is read
// as a decimal number (0 when it holds none).
#pragma once

#include "components/midi/CInstMidiBase.h"

class CInstFPController : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 538;
    static constexpr int kNumberCapacity = 32;
    // Queued for the end of a load, so that a loaded controller announces itself also where
    // only queued components relink (a plugin's load).
    CInstFPController(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFPController"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    void UnregisterFromSynth() override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    CString m_name;
    float m_value = 0.0f;
    int32_t m_hostNumber = -1;

  private:
    void Announce(const CString& oldName, const CString& newName);
};
