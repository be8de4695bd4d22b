// CInstAllInProp and CInstAllOutProp: the module boundary components inside a properties-panel
// module. The panel record puts them in place of the module's plain boundary components when
// it binds the module (UsePropertyBoundaries), so the panel's controls talk to the component
// that owns the panel instead of to a module edge nobody links to:
//
// - CInstAllInProp answers pulls from the owner's bound output (the record's m_outIndex):
//   boolean, float and int through that output's conversions, the colour the owner answers
//   there; a string pull by the component's own m_inIndex: 0 the bound output as text, 1 the
//   owner's caption, 2 the empty text, any other the owner's string at output m_inIndex.
//   Triggers sent into the module still reach the panel's inside through it.
// - CInstAllOutProp reports every trigger reaching its input to the owner (OnPropertyChanged
//   with the record's flag byte), whichever input it arrives on.
//
// Both save, load and type themselves as the plain boundary components do and answer
// IsPropertyConnector true.
#pragma once

#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"

struct PropertiesPanel;

class CInstAllInProp : public CInstAllIn
{
  public:
    CInstAllInProp(int typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                   PropertiesPanel* panel);
    const char* GetRuntimeClassName() const override { return "CInstAllInProp"; }
    bool IsPropertyConnector() override { return true; }
    PropertiesPanel* GetBoundPanel() const override { return m_pPanel; }

    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

    PropertiesPanel* m_pPanel;
};

class CInstAllOutProp : public CInstAllOut
{
  public:
    CInstAllOutProp(int typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                    PropertiesPanel* panel);
    const char* GetRuntimeClassName() const override { return "CInstAllOutProp"; }
    bool IsPropertyConnector() override { return true; }
    PropertiesPanel* GetBoundPanel() const override { return m_pPanel; }

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    PropertiesPanel* m_pPanel;
};

// Replaces every plain boundary component directly inside the module by its properties-panel
// form bound to the panel: same created type id, place, caption, label, connector type and
// flags, module connector index and component index; the links move over and the replaced
// component is deleted. Properties-panel forms already there are bound to the panel. With a
// null panel (the module is unbound) nothing is replaced and the forms there forget their
// panel, so a module handed back outlives its record safely.
void UsePropertyBoundaries(CInstCustom* module, PropertiesPanel* panel);
