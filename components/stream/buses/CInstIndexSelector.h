// CInstIndexSelector (type 408): a list of options from a comma-separated text (input 0),
// sorted when input 1 is true, one of them picked with the mouse or by its text (input 2).
// Output 0 answers the selected index (0 when none), output 1 its text; both are triggered
// when the options or the selection change. The list rebuilds only when the options text or
// the sort switch changed since the last rebuild, so repeated passes send nothing.
//
// The properties panel is a flag here (its open state is saved and drawn as an icon); the
// panel's own record and module are not carried, and a schematic that holds one is refused
// with the archive's error.
#pragma once

#include "components/stream/CInstOptionSelector.h"

class CInstIndexSelector : public CInstOptionSelector
{
  public:
    static constexpr int kTypeId = 408;

    CInstIndexSelector(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstIndexSelector"; }

    CString GetName() override;
    CString GetHelp() override;
    void SetSelection(int pos, bool notify) override;
    void ResetSelection(int pos) override;
    int GetListHeight() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void ReLinkStreamInputs() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    bool HasProperties() override { return true; }
    bool IsPropertiesOpen() override { return m_panelOpen; }
    void ToggleProperties() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    virtual void RebuildOptions();
    void DrawPanelIcon(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);
    bool HasChanged() const { return m_changed; }

    int32_t m_outputStamp = -1;
    bool m_panelOpen = false;
    CString m_lastText;
    bool m_lastSort = false;
    bool m_changed = false;
    bool m_rebuilt = false;
};
