// CInstVSTEditorOpen (type 476): tells the schematic whether the plugin's editor window is
// open. Output 0 answers pulls with the engine's editor-open flag, and the component is on its
// engine's editor-open list, through which SetEditorOpen (engine/CSynth.h) fires output 0 of
// every listed component, with one stamp, whenever the flag changes.
#pragma once

#include "engine/CInst.h"

class CInstVSTEditorOpen : public CInst
{
  public:
    static constexpr int kTypeId = 476;

    CInstVSTEditorOpen(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstVSTEditorOpen() override;
    const char* GetRuntimeClassName() const override { return "CInstVSTEditorOpen"; }

    CString GetName() override;
    CString GetHelp() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
};
