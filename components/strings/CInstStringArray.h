// The string array component: holds one string array and edits it under triggers (set or
// insert at an index, delete, clear, take over an array from input 4). Its array is saved with
// the schematic. An index above kMaxStringArrayIndex is ignored as a negative one is, so a
// wild index cannot ask for millions of padding elements.
#pragma once

#include "engine/CInst.h"
#include "platform/mfc/CString.h"

#include <vector>

class CInstStringArray : public CInst
{
  public:
    CInstStringArray(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStringArray"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggersOnInput(int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    std::vector<CString> m_strings;

  private:
    void Send(uint32_t stamp, bool changed, bool countChanged);
};
