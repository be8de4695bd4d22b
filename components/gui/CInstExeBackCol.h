// CInstExeBackCol: the background colour of the front panel run as an application. It keeps
// the colour of input 0 (taken at any trigger; an unlinked input leaves it) and saves it as
// three bytes red, green, blue, so a loaded colour is opaque. The exported application's
// header and the schematic view read it through IAppBackground (schematic/AppBackground.h).
#pragma once

#include "engine/CInst.h"
#include "schematic/AppBackground.h"

class CInstExeBackCol : public CInst, public IAppBackground
{
  public:
    CInstExeBackCol(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstExeBackCol"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    uint32_t GetAppBackgroundColour() const override { return m_colour; }

    uint32_t m_colour = kDefaultAppBackground; // ARGB
};
