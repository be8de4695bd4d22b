// The folder picker: as the file picker (CInstFileDialog.h), for a folder.
#pragma once

#include "components/gui/CInstFileDialog.h"

// A type of its own so that Clone yields a folder state again. CInstPathDialog::SetData asks only
// for the base type and accepts it.
class CFolderDialogStateData : public CPathStateData
{
  public:
    using CPathStateData::CPathStateData;
    std::unique_ptr<CStateData> Clone() const override
    {
        return std::make_unique<CFolderDialogStateData>(m_path);
    }
};

// Adds the request, the texts and the state type; storing the path and firing the outputs is
// inherited.
class CInstFolderDialog : public CInstPathDialog
{
  public:
    CInstFolderDialog(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFolderDialog"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CStateData* GetData() override;
};
