// CInstVstHostInfo (type 1117): the identity of the program that hosts the plugin. Until the
// host is known its outputs show its inputs (0 vendor, 1 product, 2 vendor version) and pass
// their triggers through, so a schematic can name a fallback; once the plugin has told the
// host's values (SetHostInfo) every host-info component of the process shows them and
// ignores its inputs.
//
// The host's values and the list of host-info components are process-wide. The list changes
// on the UI thread (components come and go); pulls and triggers may come from any thread that
// delivers into the schematic. One small mutex guards the values and the list; it is held
// only to copy them, never across a trigger or a pull, so it orders after every other lock.
#pragma once

#include "engine/CInst.h"

#include <cstdint>

class CInstVstHostInfo : public CInst
{
  public:
    static constexpr int kTypeId = 1117;

    CInstVstHostInfo(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstVstHostInfo() override;
    const char* GetRuntimeClassName() const override { return "CInstVstHostInfo"; }
    CString GetName() override;
    CString GetHelp() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    // The host's values arrived: outputs 0, 1 and 2 trigger with one new stamp.
    void FireHostInfo();

  private:
    int32_t m_lastStamps[3] = {-1, -1, -1};
};

// Stores the host's product, vendor and vendor version for the whole process, marks the host
// as known and lets every host-info component show them. The plugin calls it once while it is
// constructed, before any audio.
void SetHostInfo(const CString& product, const CString& vendor, int32_t version);
// Forgets the host's values (no host known) - a fresh process's state; for tests.
void ResetHostInfo();
