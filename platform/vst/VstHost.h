// An offline host for VST 2.x plugins built as Linux shared objects: loads one plugin file,
// answers its callbacks as a real host would, and renders audio blocks with MIDI events at
// their sample offsets. The tests and `kestrune render` both drive plugins through it.
//
// Life of a plugin: the constructor loads the file (dlopen), calls its entry (VSTPluginMain,
// else main) with the host callback, checks the record and sends effOpen, effSetSampleRate
// and effSetBlockSize. Start() sends effSetProcessPrecision (32-bit), effMainsChanged 1 and
// effStartProcess; ProcessBlock() sends the block's events (effProcessEvents), then
// processReplacing, or the old accumulating process over zeroed outputs for a plugin without
// effFlagsCanReplacing; Stop() sends effStopProcess and effMainsChanged 0; the destructor
// stops, sends effClose and unloads the file.
//
// What the callback answers: audioMasterVersion 2400; audioMasterGetTime a VstTimeInfo at the
// current block (samplePos, sampleRate, nanoseconds, ppqPos and bar start at 120 beats per
// minute in 4/4; kVstTransportPlaying while started, kVstTransportChanged on the first block
// after Start); audioMasterGetCurrentProcessLevel offline (4) while started when the host
// renders offline, realtime (2) otherwise, user (1) when not started; audioMasterCanDo 1 for
// sendVstEvents, sendVstMidiEvent, sendVstTimeInfo, receiveVstEvents, receiveVstMidiEvent,
// reportConnectionChanges, acceptIOChanges, sizeWindow and startStopProcess, -1 for offline,
// openFileSelector, closeFileSelector, editFile, shellCategory, supportShell and
// sendVstMidiEventFlagIsRealtime, 0 for anything else; product "Kestrune render", vendor
// "Ostrevane", vendor version the run-time's (0.1.0 -> 100); sample rate and block size as
// set; audioMasterProcessEvents collects the plugin's MIDI out at absolute frames (answers 1);
// audioMasterIOChanged answers 1 (RenderOffline reads the pin counts again for every block);
// audioMasterSizeWindow keeps the size (answers 1); audioMasterAutomate, BeginEdit and EndEdit
// are counted (answer 1); UpdateDisplay and the old WantMidi answer 1; GetAutomationState
// "off"; GetLanguage English; GetDirectory the plugin's folder; latencies 0; any other 0.
//
// Each plugin has its own state; several plugins may live in one process. The callback finds
// its plugin in a table of records (a plugin may call from any thread); calls made while the
// entry runs, before the record exists, go to the plugin being loaded on that thread.
#pragma once

#include "platform/midi/TimedMidiEvent.h"
#include "platform/vst/VstAbi.h"
#include "platform/vst/VstEventsBuffer.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune
{
// A plugin that cannot be loaded, or that fails the host's checks.
class VstHostError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

struct VstHostOptions
{
    double sampleRate = 44100;
    int32_t blockSize = 512;
    bool offline = true; // the process level the plugin sees while rendering
};

// How often the plugin called back with these opcodes (automation, edits, size, I/O).
struct VstHostCallCounts
{
    int automate = 0;
    int beginEdit = 0;
    int endEdit = 0;
    int ioChanged = 0;
    int sizeWindow = 0;
    int updateDisplay = 0;
    int getTime = 0;
};

class VstPlugin
{
  public:
    // Throws VstHostError with the reason (file missing, not loadable, no entry, entry
    // answers null, bad magic).
    explicit VstPlugin(const std::string& path, const VstHostOptions& options = {});
    ~VstPlugin();
    VstPlugin(const VstPlugin&) = delete;
    VstPlugin& operator=(const VstPlugin&) = delete;

    AEffect* GetEffect() const { return m_effect; }
    const std::string& GetPath() const { return m_path; }
    const VstHostOptions& GetOptions() const { return m_options; }

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0);

    // The plugin's answers (empty text when it has none).
    std::string GetEffectName();
    std::string GetVendorString();
    std::string GetProductString();
    int32_t GetVendorVersion();
    int32_t GetVstVersion();
    int32_t GetPlugCategory();
    // 1 yes, -1 no, 0 don't know.
    int32_t CanDo(const char* text);
    int32_t GetUniqueId() const { return m_effect->uniqueID; }
    int32_t GetNumInputs() const { return m_effect->numInputs; }
    int32_t GetNumOutputs() const { return m_effect->numOutputs; }
    int32_t GetNumParams() const { return m_effect->numParams; }
    // The latency in samples the plugin reports.
    int32_t GetInitialDelay() const { return m_effect->initialDelay; }
    // A parameter's name, value text and unit label (empty text when it has none).
    std::string GetParameterName(int32_t index);
    std::string GetParameterDisplay(int32_t index);
    std::string GetParameterLabel(int32_t index);
    // A parameter's value (0 to 1), set and read through the plugin's own setParameter and
    // getParameter, as a host's automation does (a plugin without them: nothing, 0).
    void SetParameter(int32_t index, float value)
    {
        if (m_effect->setParameter)
            m_effect->setParameter(m_effect, index, value);
    }
    float GetParameter(int32_t index)
    {
        return m_effect->getParameter ? m_effect->getParameter(m_effect, index) : 0.0f;
    }
    bool IsSynth() const { return (m_effect->flags & effFlagsIsSynth) != 0; }
    bool CanReplacing() const { return (m_effect->flags & effFlagsCanReplacing) != 0; }
    // The pin's properties, or false when the plugin does not describe it.
    bool GetPinProperties(bool input, int32_t index, VstPinProperties& properties);

    void Start();
    // inputs: GetNumInputs() channels, outputs: GetNumOutputs() channels, each `frames` long
    // (at most the block size). events: the block's events, frames relative to the block.
    void ProcessBlock(const float* const* inputs, float* const* outputs, int32_t frames,
                      const std::vector<TimedMidiEvent>& events);
    void Stop();
    bool IsStarted() const { return m_started; }

    // The MIDI the plugin sent, at frames counted from Start().
    const std::vector<TimedMidiEvent>& GetMidiOut() const { return m_midiOut; }
    // Forgets the MIDI sent so far (a long run that only counts it keeps no history).
    void ClearMidiOut() { m_midiOut.clear(); }
    const VstHostCallCounts& GetCallCounts() const { return m_counts; }
    int64_t GetPosition() const { return m_position; }
    int32_t GetWindowWidth() const { return m_windowWidth; }
    int32_t GetWindowHeight() const { return m_windowHeight; }

    // The host callback every plugin gets.
    static intptr_t HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);

  private:
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    VstTimeInfo* FillTime();
    std::string GetText(int32_t opcode, size_t capacity, int32_t index = 0);

    std::string m_path;
    VstHostOptions m_options;
    void* m_library = nullptr;
    AEffect* m_effect = nullptr;
    bool m_opened = false;
    bool m_started = false;
    bool m_firstBlock = false;
    int64_t m_position = 0;
    VstTimeInfo m_time{};
    // What m_time was filled for.
    bool m_timeFilled = false;
    int64_t m_timePosition = 0;
    bool m_timeStarted = false;
    bool m_timeFirstBlock = false;
    std::vector<TimedMidiEvent> m_midiOut;
    VstHostCallCounts m_counts;
    int32_t m_windowWidth = 0;
    int32_t m_windowHeight = 0;
    std::string m_directory;
    // Storage for one block's events, valid until the next block.
    std::vector<VstMidiEvent> m_eventStorage;
    VstEventsBuffer m_eventList;
    std::vector<float> m_zero;
};

// One offline render: the input's channels map to the plugin's inputs (missing ones are
// silence, extra ones dropped), the MIDI events (sorted, absolute frames) go to the blocks they
// fall in. Answers one vector per plugin output, `frames` long.
struct VstRenderRequest
{
    const std::vector<std::vector<float>>* input = nullptr;
    const std::vector<TimedMidiEvent>* midi = nullptr;
    int64_t frames = 0;
    // Called after each block with the frames done so far.
    std::function<void(int64_t done, int64_t total)> progress;
};
std::vector<std::vector<float>> RenderOffline(VstPlugin& plugin, const VstRenderRequest& request);
} // namespace kestrune
