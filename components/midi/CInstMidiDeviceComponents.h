// The MIDI device components: the device lists (514 inputs, 515 outputs: entry count, names,
// free flags), the option-list selectors a user clicks (144 inputs, 330 outputs; several
// devices at once) and the index selectors driven by an Int input (512 inputs, 513 outputs).
// Each is a listener of the engine's device tables and claims entries there; an entry has one
// listener at a time, so a second claim of a held entry fails. Input components only copy a
// received message into a timed event aimed at their MIDI output (they are called on the
// MIDI driver's thread); output components send what arrives at their MIDI input to their
// claimed entries, the multiple selector to each selected entry in index order.
//
// One template per kind serves both directions; MidiInSide and MidiOutSide name the engine's
// operations of each direction. Without an engine every operation does nothing.
#pragma once

#include "components/midi/CInstMidiBase.h"
#include "components/stream/CInstOptionSelector.h"
#include "engine/EngineListeners.h"

#include <vector>

class CSynth;

// The engine's operations of one direction, and the connectors of its index selector.
struct MidiInSide
{
    using Listener = IMidiInputListener;
    static constexpr int kIndexInput = 0;
    static constexpr int kIndexOutput = 1;
    static constexpr int kFailedOutput = 2;
    static bool Claim(CSynth* engine, int index, Listener* listener);
    static bool Release(CSynth* engine, int index, Listener* listener);
    static void ReleaseAll(CSynth* engine, Listener* listener);
    static bool IsFree(CSynth* engine, int index);
    static void List(CSynth* engine, std::vector<CString>* names);
    // The process-wide name list, filled by the first list component made with an engine.
    static std::vector<CString>& SharedNames(CSynth* engine);
};

struct MidiOutSide
{
    using Listener = IMidiOutputListener;
    static constexpr int kIndexInput = 1;
    static constexpr int kIndexOutput = 0;
    static constexpr int kFailedOutput = 1;
    static bool Claim(CSynth* engine, int index, Listener* listener);
    static bool Release(CSynth* engine, int index, Listener* listener);
    static void ReleaseAll(CSynth* engine, Listener* listener);
    static bool IsFree(CSynth* engine, int index);
    static void List(CSynth* engine, std::vector<CString>* names);
    static std::vector<CString>& SharedNames(CSynth* engine);
};

// ---- the device lists ----

template <class Side> class CInstMidiDeviceListBase : public CInstMidiBase, public Side::Listener
{
  public:
    CInstMidiDeviceListBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstMidiDeviceListBase() override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void Detach() override;
    void Reattach() override;
    void ReLinkStreamInputs() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;

    std::vector<int32_t> m_freeFlags;

  protected:
    void DevicesChanged();

  private:
    bool m_listening = false;
};

class CInstMidiInDevices : public CInstMidiDeviceListBase<MidiInSide>
{
  public:
    static constexpr int kTypeId = 514;
    using CInstMidiDeviceListBase::CInstMidiDeviceListBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiInDevices"; }
    void OnMidiInput(MidiMessage*) override {}
    void OnMidiInDevicesChanged() override { DevicesChanged(); }
    void SelectMidiInDevice(int) override {}
    void OnMidiInDeviceOpenFailed(int) override {}
};

class CInstMidiOutDevices : public CInstMidiDeviceListBase<MidiOutSide>
{
  public:
    static constexpr int kTypeId = 515;
    using CInstMidiDeviceListBase::CInstMidiDeviceListBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiOutDevices"; }
    void OnMidiOutDevicesChanged() override { DevicesChanged(); }
    void SelectMidiOutDevice(int) override {}
    void OnMidiOutDeviceOpenFailed(int) override {}
};

// ---- the option-list selectors ----

template <class Side>
class CInstMidiDeviceSelectorBase : public CInstOptionSelector, public Side::Listener
{
  public:
    CInstMidiDeviceSelectorBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstMidiDeviceSelectorBase() override;
    CString GetName() override;
    CString GetHelp() override;
    void SetSelection(int pos, bool notify) override;
    void ResetSelection(int pos) override;
    bool IsOptionUnavailable(int pos) override;
    CString GetEmptyText() override { return kNoDevicesText; }
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void Detach() override;
    void Reattach() override;

    using CInstOptionSelector::IsSelected;
    using CInstOptionSelector::ToggleOption;

  protected:
    void SelectDevice(int pos);
    void DeviceOpenFailed(int pos);

  private:
    bool m_listening = false;
};

class CInstMidiInputSelector : public CInstMidiDeviceSelectorBase<MidiInSide>
{
  public:
    static constexpr int kTypeId = 144;
    using CInstMidiDeviceSelectorBase::CInstMidiDeviceSelectorBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiInputSelector"; }
    void OnMidiInput(MidiMessage* message) override;
    void OnMidiInDevicesChanged() override { RedrawOptionList(); }
    void SelectMidiInDevice(int index) override { SelectDevice(index); }
    void OnMidiInDeviceOpenFailed(int index) override { DeviceOpenFailed(index); }
};

class CInstMidiOutputSelector : public CInstMidiDeviceSelectorBase<MidiOutSide>
{
  public:
    static constexpr int kTypeId = 330;
    using CInstMidiDeviceSelectorBase::CInstMidiDeviceSelectorBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiOutputSelector"; }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    void OnMidiOutDevicesChanged() override { RedrawOptionList(); }
    void SelectMidiOutDevice(int index) override { SelectDevice(index); }
    void OnMidiOutDeviceOpenFailed(int index) override { DeviceOpenFailed(index); }
};

// ---- the index selectors ----

template <class Side> class CInstMidiIndexSelectBase : public CInstMidiBase, public Side::Listener
{
  public:
    CInstMidiIndexSelectBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstMidiIndexSelectBase() override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void Detach() override;
    void Reattach() override;
    void ReLinkStreamInputs() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    // The claimed entry, -1 for none (CInst::m_index is the place in the module).
    int32_t m_deviceIndex = -1;

  protected:
    void SelectIndex(int index);
    void IndexOpenFailed(int index);

  private:
    bool m_listening = false;
};

class CInstMidiInSelect : public CInstMidiIndexSelectBase<MidiInSide>
{
  public:
    static constexpr int kTypeId = 512;
    using CInstMidiIndexSelectBase::CInstMidiIndexSelectBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiInSelect"; }
    void OnMidiInput(MidiMessage* message) override;
    void OnMidiInDevicesChanged() override {}
    void SelectMidiInDevice(int index) override { SelectIndex(index); }
    void OnMidiInDeviceOpenFailed(int index) override { IndexOpenFailed(index); }
};

class CInstMidiOutSelect : public CInstMidiIndexSelectBase<MidiOutSide>
{
  public:
    static constexpr int kTypeId = 513;
    using CInstMidiIndexSelectBase::CInstMidiIndexSelectBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiOutSelect"; }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    void OnMidiOutDevicesChanged() override {}
    void SelectMidiOutDevice(int index) override { SelectIndex(index); }
    void OnMidiOutDeviceOpenFailed(int index) override { IndexOpenFailed(index); }
};
