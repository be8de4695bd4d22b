// CInstIndexSelector (type 408): a list of options from a comma-separated text (input 0),
// sorted when input 1 is true, one of them picked with the mouse or by its text (input 2).
// Output 0 answers the selected index (0 when none), output 1 its text; both are triggered
// when the options or the selection change. The list rebuilds only when the options text or
// the sort switch changed since the last rebuild, so repeated passes send nothing.
//
// Its properties panel is the drop-list module of resource 4004, bound to a panel record the
// selector owns: the panel reads the joined options from output 3 and the selection from
// output 0, and a choice made in it comes back through OnPropertyChanged.
#pragma once

#include "components/stream/CInstOptionSelector.h"

struct PropertiesPanel;

class CInstIndexSelector : public CInstOptionSelector
{
  public:
    static constexpr int kTypeId = 408;
    static constexpr int kPanelResourceId = 4004;

    CInstIndexSelector(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstIndexSelector() override;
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
    PropertiesPanel* GetPropertiesPanel() override { return m_panel; }
    void ToggleProperties() override;
    void CreatePropertiesPanel() override;
    void DestroyPropertiesPanel() override;
    void TriggerPropertiesPanel() override;
    void OnPropertyChanged(uint32_t stamp, int property, int value) override;
    void Detach() override;
    void Reattach() override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    // The panel record (no module yet) unless there is one; answers it.
    virtual PropertiesPanel* CreatePanelRecord();
    virtual void RebuildOptions();
    // The "Properties" view senders of the parent module re-resolve their receivers, so the
    // panel module's view is found.
    void RefreshPropertiesSenders();
    void DrawPanelIcon(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);
    bool HasChanged() const { return m_changed; }

    int32_t m_outputStamp = -1;
    bool m_panelOpen = false;
    PropertiesPanel* m_panel = nullptr; // owned, with its module
    CString m_lastText;
    bool m_lastSort = false;
    bool m_changed = false;
    bool m_rebuilt = false;
};
