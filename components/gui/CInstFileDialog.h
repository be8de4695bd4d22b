// The file picker: when triggered it asks for a file to open, or a name to save to, and keeps
// the chosen path through an undoable state change before OK fires; Cancel fires otherwise.
// The folder picker (CInstFolderDialog.h) works the same way.
#pragma once

#include "components/gui/DialogSupport.h"
#include "engine/CInst.h"
#include "engine/CStateData.h"

// The path a file or folder picker chose, as an undoable state.
class CPathStateData : public CStateData
{
  public:
    explicit CPathStateData(const CString& path) : m_path(path) {}
    CString m_path;
};

class CFileDialogStateData : public CPathStateData
{
  public:
    using CPathStateData::CPathStateData;
    std::unique_ptr<CStateData> Clone() const override
    {
        return std::make_unique<CFileDialogStateData>(m_path);
    }
};

// What the file and folder pickers share: the stored path on every output index, the state
// data, and the posting of the dialog with the answer handled on the UI loop.
class CInstPathDialog : public CInst
{
  public:
    using CInst::CInst;
    bool TriggersOnInput(int) override { return false; }
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void SetData(CStateData* state) override;

    CString m_path;

  protected:
    // Records the chosen path (taking the state; output 0 fires through the state change)
    // then fires OK, or with none fires Cancel; then repaints the editor window.
    void Answer(CStateData* chosen);
    dialogsupport::LifeToken m_life = dialogsupport::NewLifeToken();
};

class CInstFileDialog : public CInstPathDialog
{
  public:
    CInstFileDialog(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFileDialog"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CStateData* GetData() override;
};

// A user filter ("Text files|txt|Sound|*.wav;*.aif", ".wav") as pairs of description and
// pattern, each followed by "|"; patterns get "*." in front where they lack it.
CString ConvertFileFilter(const CString& filter);
// The extension of the first pattern of a converted filter that names one ("*.wav" gives
// "wav"; "*.*" none); empty when none does.
CString GetFilterDefaultExtension(const CString& convertedFilter);
