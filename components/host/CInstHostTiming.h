// The components that bring the engine's sample rate and the host's timing into a schematic:
//
// - CInstSampleRate (472): output 0 answers the sample rate and fires when it changes. The
//   value read is one process-wide copy shared by every instance (an engine's change updates
//   it for all, as the host has one rate per process).
// - CInstSetSampleRate (556): a trigger at input 1 sets the engine's rate to input 0, clamped to
//   1000 .. 192000; output 0 fires when the change fails or the value was clamped (a good
//   change reaches the schematic through the sample-rate components).
// - CInstTempo (474): output 0 answers the host's tempo and fires when it changes.
// - CInstTimeSignature (495): outputs 0 and 1 answer numerator and denominator and fire when
//   they change; a third output (the FL Studio rows) answers the spare host value as an int.
// - CInstVSTPluginInfo (427): the defaults a plugin export takes from the exported module:
//   instrument flag, name, vendor, version and two more texts, read from its inputs.
// - CInstVstCanDo (141): asks the canDo text of input 1 up the link of input 0 (after loading
//   and on every trigger); output 1 fires when the answer changes, output 0 passes nothing.
#pragma once

#include "engine/CInst.h"
#include "engine/EngineListeners.h"
#include "engine/HostValues.h"

#include <vector>

class CInstSampleRate : public CInst, public ISampleRateListener
{
  public:
    static constexpr int kTypeId = 472;
    CInstSampleRate(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstSampleRate() override;
    const char* GetRuntimeClassName() const override { return "CInstSampleRate"; }
    CString GetName() override;
    CString GetHelp() override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void OnSampleRateChanged() override;

    // The process-wide copy the components answer.
    static float GetSharedSampleRate();
};

class CInstSetSampleRate : public CInst
{
  public:
    static constexpr int kTypeId = 556;
    static constexpr int kMinRate = 1000;
    static constexpr int kMaxRate = 192000;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSetSampleRate"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

// The listener part and registration the two host-value components share.
class CInstHostValueBase : public CInst, public IPlaybackInfoListener
{
  public:
    CInstHostValueBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstHostValueBase() override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;

  protected:
    // Called by the subclass's constructor with the kinds it listens to.
    void Listen(std::vector<int> kinds);

  private:
    void Add();
    void Remove();

    std::vector<int> m_kinds;
};

class CInstTempo : public CInstHostValueBase
{
  public:
    static constexpr int kTypeId = 474;
    CInstTempo(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstTempo"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void OnPlaybackInfoChanged(int kind, uint32_t stamp) override;
};

class CInstTimeSignature : public CInstHostValueBase
{
  public:
    static constexpr int kTypeId = 495;
    CInstTimeSignature(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstTimeSignature"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void OnPlaybackInfoChanged(int kind, uint32_t stamp) override;
};

class CInstVstCanDo : public CInst
{
  public:
    static constexpr int kTypeId = 141;
    CInstVstCanDo(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstVstCanDo"; }
    CString GetName() override;
    CString GetHelp() override;
    void ReLinkStreamInputs() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    bool m_answer = false;

  private:
    bool Ask();
};

class CInstVSTPluginInfo : public CInst
{
  public:
    static constexpr int kTypeId = 427;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstVSTPluginInfo"; }
    CString GetName() override;
    CString GetHelp() override;

    bool IsTypeInputLinked();
    bool IsTypeInputZero();
    CString GetNameInput();
    CString GetVendorInput();
    // "%d" of input 3; empty when it has no link.
    CString GetVersionInput();
    CString GetFifthInput();
    CString GetSixthInput();

  private:
    CString StringOf(int index);
};
