// CInstProperty: the base of components that carry an in-schematic properties panel, and
// PropertiesPanel, the record that ties such a component to its panel module.
//
// The record holds the owner, the bound panel module (owned once bound), the owner's output
// the panel reads (a 16-bit index), the flag byte handed to the owner's OnPropertyChanged and
// the saved layout of the panel's items. The panel's boundary components read the owner's
// value through the record and report changes through it; the owner triggers the panel when
// its value changes.
//
// Record payload: from file version 54 a layout count (an int32 from version 61; before, no
// count is stored: it is 1 for the button trigger's row, 2 for every other), four int32 per
// entry and two more from version 55; from version 58 a second count (the same rule) and that
// many int16. Saving always writes the newest form. Counts are checked against the bytes left
// before anything is allocated.
#pragma once

#include "engine/CInst.h"

#include <array>
#include <cstdint>
#include <vector>

class CInstCustom;

struct PropertiesPanel
{
    explicit PropertiesPanel(CInst* owner) : m_pOwner(owner) {}
    ~PropertiesPanel();
    PropertiesPanel(const PropertiesPanel&) = delete;
    PropertiesPanel& operator=(const PropertiesPanel&) = delete;

    // The owner row whose old records store a single layout entry.
    static constexpr int kSingleEntryTypeId = 17;

    void Load(CArchive& ar, int16_t version);
    void Save(CArchive& ar) const;

    // Binds a module (the record owns it from then on) or unbinds with null (the module is
    // handed back to the caller, not deleted). Binding puts the properties-panel boundary
    // components (components/gui/CInstAllProp.h) in place of the module's plain ones.
    void SetModule(CInstCustom* module);
    CInstCustom* GetModule() const { return m_pModule; }
    // Unbinds and deletes the bound module.
    void DeleteModule();
    // Unless a module is bound: loads one from a built-in module resource and binds it. A
    // missing or short resource binds an empty module, never a half-loaded one.
    void BindModuleFromResource(CSynth* engine, int resourceId);

    // A trigger into the bound module's input.
    void TriggerModule(uint32_t stamp, int inIndex);
    // Pulls of the bound module's output 0.
    float GetModuleFloat(uint32_t stamp);
    int GetModuleInt(uint32_t stamp);
    bool GetModuleBoolean(uint32_t stamp);
    CString GetModuleString(uint32_t stamp);

    // Reads for the panel's input components: the owner's bound output (default when the
    // index is not one of the owner's outputs).
    bool ReadBoolean(uint32_t stamp);
    float ReadFloat(uint32_t stamp);
    int ReadInt(uint32_t stamp);
    CString ReadString(uint32_t stamp);
    // The colour the owner answers at the bound output (null when it is not one of them).
    ColourValue* ReadColour(uint32_t stamp);
    CString ReadCaption() const;
    CString ReadOwnerString(uint32_t stamp, int outIndex);
    // The panel's output components report a change.
    void OnPanelTrigger(uint32_t stamp);

    CInst* m_pOwner;
    CInstCustom* m_pModule = nullptr;
    int16_t m_outIndex = 0;
    uint8_t m_flag = 0;
    std::vector<std::array<int32_t, 6>> m_layout;
    std::vector<int16_t> m_layoutOrder;

  private:
    CInstOutput* BoundOutput() const;
    int32_t ReadLayoutCount(CArchive& ar, int16_t version) const;
};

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
