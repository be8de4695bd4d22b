// PropertiesPanel, the record that ties a component with an in-schematic properties panel
// (components/gui/CInstProperty.h) to its panel module. It is declared here, beside the
// module-tree searches, because those read its module: while a panel is open the receiver
// search goes on into its module as into an inner module (CInstWirelessSearch.cpp). Its
// operations are the properties-panel base's and live with it (CInstProperty.cpp).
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
//
// Layout: one entry per module GUI the panel's "Properties" receivers lead to (view x, view y
// as float bits; module width and height in whole grid units; view width, view height as float
// bits), then the view order of those receivers. Binding a module restores a saved layout, or
// takes the module's own when none is saved; unbinding, saving and destroying the module take
// the current one first, so a closed or reloaded panel comes back where the user left it.
#pragma once

#include "engine/CInst.h"

#include <array>
#include <cstdint>
#include <vector>

class CInstCustom;
class CInstWirelessIn;

struct PropertiesPanel
{
    explicit PropertiesPanel(CInst* owner) : m_pOwner(owner) {}
    ~PropertiesPanel();
    PropertiesPanel(const PropertiesPanel&) = delete;
    PropertiesPanel& operator=(const PropertiesPanel&) = delete;

    // The owner row whose old records store a single layout entry.
    static constexpr int kSingleEntryTypeId = 17;

    // Reads the layout; with a bound module it is applied at once.
    void Load(CArchive& ar, int16_t version);
    // Writes the layout, taken from the bound module first.
    void Save(CArchive& ar);

    // The positions and sizes of the panel's parts and the order of its receivers, from the
    // bound module into the record, and back. Nothing without a bound module.
    void CaptureLayout();
    void RestoreLayout();

    // Binds a module (the record owns it from then on) or unbinds with null (the module is
    // handed back to the caller, not deleted; its layout is captured first). Binding puts the
    // properties-panel boundary components (components/gui/CInstAllProp.h) in place of the
    // module's plain ones and restores the saved layout (captures the module's when none is).
    void SetModule(CInstCustom* module);
    CInstCustom* GetModule() const { return m_pModule; }
    // Unbinds (capturing the layout) and deletes the bound module.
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
    // The module GUIs and the "Properties" receivers of the bound module, in search order.
    void CollectParts(GuiItemList* items, std::vector<CInstWirelessIn*>* receivers);
};
