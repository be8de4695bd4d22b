// CInstCustom, the module component, as far as components and links need it: its engine, its
// contents (components and links), the recursion warning it carries for its links and the
// modules above it, the export-exclusion flag and the format version the module was made
// with. A module's connectors come from its contents, not from a type description (type id
// 1). The modules work fills in the record, connector forwarding, GUI and drawing.
#pragma once

#include "engine/CInst.h"

class CModuleContents;

class CInstCustom : public CInst
{
public:
    CInstCustom(CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstCustom() override;
    const char* GetRuntimeClassName() const override { return "CInstCustom"; }

    bool IsModule() override { return true; }
    // The module's own engine (the root module has no parent to ask).
    CSynth* GetSynth() override { return m_pSynth; }
    // A module that carries the recursion warning shows the textured border.
    bool DrawsTexturedBorder() override { return m_recursionWarning; }

    // Clears the warning unless a link of the contents still carries a recursion flag or a
    // child still shows a textured border; then the parent is asked to clear too.
    void ClearRecursionWarning();

    CSynth* m_pSynth;
    CModuleContents* m_pContents;
    // Children that asked to hear UnregisterFromSynth / RegisterWithSynth through the module.
    std::vector<CInst*> m_notifyList;
    bool m_recursionWarning = false;
    bool m_excludedFromExport = false;
    int16_t m_version = kSchematicFileVersion;
};

// Raises the warning on the module and every module above it (nothing for null).
void SetRecursionWarning(CInstCustom* module);
