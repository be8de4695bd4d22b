// CInstProperty: the base of components that carry an in-schematic properties panel; the
// record that ties it to its panel module is PropertiesPanel (schematic/PropertiesPanel.h).
#pragma once

#include "engine/CInst.h"
#include "schematic/PropertiesPanel.h"

// The "Properties" view senders of the owner's module tree find their receivers again, so an
// opened panel's parts join the module's properties view and a closed one's leave it. Nothing
// without a bound panel module or without a parent module.
void RefreshPropertiesSenders(CInst* owner, PropertiesPanel* panel);
// The sign of an open panel: a small grey badge with a P, its box (w 2.8, h 2.5 grid units)
// at the pixel point (left, top).
void DrawPropertiesBadgeBox(Gdiplus::Graphics* g, float left, float top, float zoom);

class CInstProperty : public CInst
{
  public:
    using CInst::CInst;
    ~CInstProperty() override;
    const char* GetRuntimeClassName() const override { return "CInstProperty"; }

    // Open flag, has-record flag, then the record's payload.
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    bool HasProperties() override { return true; }
    bool IsPropertiesOpen() override { return m_bShowProperties; }
    PropertiesPanel* GetPropertiesPanel() override { return m_pPropertiesPanel; }
    void ToggleProperties() override;
    void TriggerPropertiesPanel() override;
    void DestroyPropertiesPanel() override;
    void Detach() override;
    void Reattach() override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    // The component, then the badge while the panel is open.
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    // With a state and an open panel the panel shows the restored value.
    void SetData(CStateData* state) override;

    // The badge below the component drawn at grid point pos.
    void DrawPropertiesBadge(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);
    void RefreshPropertiesSenders();

    // Allocates the record (no module yet) unless there is one; answers it.
    PropertiesPanel* CreatePanelRecord();
    // The panel gets a trigger when it is shown and bound.
    void TriggerShownPanel(uint32_t stamp);

    bool m_bShowProperties = false;
    PropertiesPanel* m_pPropertiesPanel = nullptr;

  protected:
    // Loads the panel module from a built-in module resource and binds it, when the record
    // exists without one.
    void FillPanelFromResource(int resourceId);
};
