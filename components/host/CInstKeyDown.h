// CInstKeyDown (type 210) and CInstKeyUp (type 211): the computer keyboard's key events. While
// input 0 is true the component is in its engine's key-down (key-up) list, and each key event
// of the editor window stores the event's three values (virtual key, repeat count, flags) on
// outputs 0, 1 and 2 and triggers them with one stamp. Input 0 is read when it triggers and
// once after loading.
#pragma once

#include "engine/CInst.h"
#include "engine/MidiDeviceTables.h"

#include <cstdint>

class CInstKeyDown : public CInst, public IKeyEventComponent
{
  public:
    static constexpr int kTypeId = 210;

    CInstKeyDown(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstKeyDown() override;
    const char* GetRuntimeClassName() const override { return "CInstKeyDown"; }
    CString GetName() override;
    CString GetHelp() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    // With an engine: enabled = input 0, which puts the component in its list or takes it out.
    void UpdateRegistration();
    void FireKey(int virtualKey, int repeat, int flags) override;

    bool IsEnabled() const { return m_enabled; }

  protected:
    // The engine's list this class serves.
    virtual void Join(CSynth* engine);
    virtual void Leave(CSynth* engine);

  private:
    bool m_enabled = false;
    int32_t m_values[3] = {0, 0, 0};
};

class CInstKeyUp : public CInstKeyDown
{
  public:
    static constexpr int kTypeId = 211;

    using CInstKeyDown::CInstKeyDown;
    ~CInstKeyUp() override;
    const char* GetRuntimeClassName() const override { return "CInstKeyUp"; }
    CString GetName() override;
    CString GetHelp() override;

  protected:
    void Join(CSynth* engine) override;
    void Leave(CSynth* engine) override;
};
