// The components that let a schematic see and choose the devices of the engine's own audio
// device components (the driver's input and output, the duplex stream's output and input):
//
// - CInstASIOPanel (1004): output 0 tells whether a driver is selected; a trigger opens the
//   open driver's control panel.
// - CInstAudioDevices (545): the names of the duplex stream's output devices, then the driver
//   names (output 1), and their number (output 0).
// - CInstAudioInOuts (1162): the channel names of the selected devices: "%s - Left" and
//   "%s - Right" for a duplex device, else the driver's channels.
// - CInstAudioSelect (546): input 0 is a combined index (0..count-1 the duplex outputs, count+k
//   driver k; below 0 every driver and duplex-output selection goes); the same index twice
//   deselects. Output 0 answers the selection as such an index.
// - CInstDSInDevices (1061) and CInstDSInSelect (1062): the same for the duplex inputs.
//
// They hold no device: they read the device lists and toggle the selection of the engine's
// device components, which open and close the devices. What they show lives in process-wide
// lists, rebuilt only when the presence of the device components changes; one mutex guards
// them, as pulls and refreshes may come from more than one thread. Nothing is saved.
#pragma once

#include "engine/CInst.h"
#include "engine/EngineListeners.h"

#include <vector>

class CInstAudioPickerBase : public CInst, public IAudioDeviceListener
{
  public:
    CInstAudioPickerBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         bool queueForAfterLoad);
    ~CInstAudioPickerBase() override;
    const char* GetRuntimeClassName() const override { return "CInstAudioPickerBase"; }
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void OnAudioDeviceListChanged() override {}
    void OnAudioStateChanged() override {}

  protected:
    // Triggers outputs 0 and 1 with one new stamp.
    void FireBoth();
    // Triggers output 0 (what a change of the devices' state tells the panel and selectors).
    void FireFirst();
    // The selectors' after-load pass: a linked input 0 applies its index again.
    void ReapplyLinkedIndex();
    // What an array pull hands out: a copy of a shared list, owned by the component.
    std::vector<CString> m_shown;
};

class CInstASIOPanel : public CInstAudioPickerBase
{
  public:
    static constexpr int kTypeId = 1004;
    CInstASIOPanel(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstASIOPanel"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnAudioStateChanged() override;
};

class CInstAudioDevices : public CInstAudioPickerBase
{
  public:
    static constexpr int kTypeId = 545;
    CInstAudioDevices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAudioDevices"; }
    CString GetName() override;
    CString GetHelp() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void ReLinkStreamInputs() override;
    void OnAudioDeviceListChanged() override;
    // Rebuilds the shared list when the presence of the device components changed.
    static void RefreshDeviceNames(CSynth* engine);
    // How many names at the head of the list are duplex outputs.
    static int GetDirectSoundNameCount();
};

class CInstAudioInOuts : public CInstAudioPickerBase
{
  public:
    static constexpr int kTypeId = 1162;
    CInstAudioInOuts(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAudioInOuts"; }
    CString GetName() override;
    CString GetHelp() override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void ReLinkStreamInputs() override;
    void OnAudioStateChanged() override;
    static void RefreshChannelNames(CSynth* engine);
};

class CInstAudioSelect : public CInstAudioPickerBase
{
  public:
    static constexpr int kTypeId = 546;
    CInstAudioSelect(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAudioSelect"; }
    CString GetName() override;
    CString GetHelp() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override { ReapplyLinkedIndex(); }
    void OnAudioStateChanged() override;
};

class CInstDSInDevices : public CInstAudioPickerBase
{
  public:
    static constexpr int kTypeId = 1061;
    CInstDSInDevices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDSInDevices"; }
    CString GetName() override;
    CString GetHelp() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void ReLinkStreamInputs() override;
    void OnAudioDeviceListChanged() override;
    static void RefreshDeviceNames(CSynth* engine);
};

class CInstDSInSelect : public CInstAudioPickerBase
{
  public:
    static constexpr int kTypeId = 1062;
    CInstDSInSelect(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDSInSelect"; }
    CString GetName() override;
    CString GetHelp() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override { ReapplyLinkedIndex(); }
    void OnAudioStateChanged() override;
};
