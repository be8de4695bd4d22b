// The colour sources: CInstColour, a colour kept in the schematic that the user picks by
// clicking its swatch or sets in its properties panel, and CInstColourDialog, which asks the
// user for a colour when triggered. Both record a picked colour as an undoable state change.
// The colour dialog speaks Windows colour references (red in the low byte, no alpha), so a
// colour that comes back from it is opaque.
#pragma once

#include "components/gui/CInstProperty.h"
#include "components/gui/DialogSupport.h"
#include "engine/CStateData.h"
#include "gui/GuiValues.h"

// ARGB to a colour reference (the alpha is dropped) and back (always opaque).
constexpr uint32_t ColourToColorRef(uint32_t argb)
{
    return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
}
constexpr uint32_t ColorRefToColour(uint32_t ref)
{
    return 0xFF000000u | (ref & 0xFF) << 16 | (ref & 0xFF00) | (ref >> 16 & 0xFF);
}

class CColorEditStateData : public CStateData
{
  public:
    explicit CColorEditStateData(int32_t ref) : m_colorRef(ref) {}
    std::unique_ptr<CStateData> Clone() const override
    {
        return std::make_unique<CColorEditStateData>(m_colorRef);
    }
    int32_t m_colorRef;
};

class CColorDialogStateData : public CStateData
{
  public:
    explicit CColorDialogStateData(int32_t ref) : m_colorRef(ref) {}
    std::unique_ptr<CStateData> Clone() const override
    {
        return std::make_unique<CColorDialogStateData>(m_colorRef);
    }
    int32_t m_colorRef;
};

class CInstColour : public CInstProperty
{
  public:
    static constexpr int kPanelResourceId = 4001;
    CInstColour(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstColour"; }
    CString GetName() override;
    CString GetHelp() override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    // The swatch, (1.25, 2) to (3.75, 4) from the top-left corner, is the only hit.
    HitRecord* HitTest(Gdiplus::PointF point) override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    CStateData* GetData() override;
    void SetData(CStateData* state) override;
    void OnPropertyChanged(uint32_t stamp, int property, int value) override;
    void CreatePropertiesPanel() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    ColourValue m_colour; // opaque black at first
    int32_t m_panelStamp = 0;
    int32_t m_hit = -1;

  private:
    dialogsupport::LifeToken m_life = dialogsupport::NewLifeToken();
};

class CInstColourDialog : public CInst
{
  public:
    CInstColourDialog(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstColourDialog"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // The chosen colour with the alpha of input 1 (the low 8 bits of its integer; opaque when
    // unlinked), for any output index.
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    CStateData* GetData() override;
    void SetData(CStateData* state) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    uint32_t m_colorRef = 0;
    ColourValue m_colour;

  private:
    dialogsupport::LifeToken m_life = dialogsupport::NewLifeToken();
};
