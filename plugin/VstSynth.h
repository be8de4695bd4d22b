// VstSynth: the plugin object the host sees. It owns one engine, reads the embedded schematic
// (the exported-plugin header, the bitmap store and the exported module) in its constructor,
// wires the module's audio and MIDI connectors to the host through bridge components in the
// root module, and answers the host's dispatcher, process and parameter calls.
//
// Threads: construction, destruction and the dispatcher's calls other than processing run on
// the host's user-interface thread, under the process-wide UI lock (the dispatcher override
// takes it). processReplacing, process and effProcessEvents run on the host's audio thread and
// never take the UI lock; the engine operations take the engine lock themselves. setParameter
// and getParameter, which hosts call from any thread, take the UI lock too, except on the
// thread that runs the blocks: there they take it only when it is free, and otherwise leave
// the value in the pending table (applied on the UI loop; getParameter answers it meanwhile).
// The pending MIDI list belongs to the audio thread. Outgoing MIDI is queued by whichever thread
// delivers to the MIDI-output bridge and handed to the host at the end of every block, each
// event at the frame where the block's delivery produced it (0 from any other thread).
#pragma once

#include "engine/OutgoingMidiQueue.h"
#include "platform/mfc/CString.h"
#include "platform/vst/AudioEffect.h"
#include "platform/vst/VstEventsBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CArchive;
class CFile;
class CInstCustom;
class CInstInput;
class CInstOutput;
class CInstPresetManager;
class CSynth;
class ModuleLoadScope;
struct MidiMessage;

class VstSynth : public AudioEffectX
{
  public:
    // Reads the embedded schematic stream of the process-wide start-up state. Throws the
    // archive's exception when the header or the schematic ends early or is corrupt.
    VstSynth(audioMasterCallback host, int programs, int parameters);
    ~VstSynth() override;
    VstSynth(const VstSynth&) = delete;
    VstSynth& operator=(const VstSynth&) = delete;

    // The engine's host callback; user is the plugin object.
    static intptr_t HostRequest(void* user, int32_t code, void* data);

    // ---- the SDK's operations ----
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) override;
    void close() override;
    void suspend() override;
    void resume() override;
    void setProgram(int32_t program) override;
    int32_t getProgram() override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void process(float** inputs, float** outputs, int32_t frames) override;
    int32_t processEvents(VstEvents* events) override;
    bool canParameterBeAutomated(int32_t index) override;
    bool string2parameter(int32_t index, char* text) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool getInputProperties(int32_t index, VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    int32_t getPlugCategory() override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input,
                               VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** input,
                               VstSpeakerArrangement** output) override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int32_t getVendorVersion() override;
    int32_t canDo(char* text) override;
    // Answers kLoadReportCall (platform/vst/LoadReportCall.h) with the load report.
    intptr_t vendorSpecific(int32_t lArg, intptr_t lArg2, void* ptrArg, float floatArg) override;
    bool getParameterProperties(int32_t index, VstParameterProperties* properties) override;
    int32_t getVstVersion() override;

    // ---- the per-block host update ----
    // The caller holds the engine lock.
    void SyncTimeInfo();
    // Hands the outgoing MIDI queued during a block of `frames` to the host, each event at the
    // frame of the delivery that produced it.
    void FlushMidiOut(int32_t frames);

    // ---- what tests and the tools read ----
    CSynth* GetEngine() const { return m_pEngine; }
    CInstCustom* GetExportedModule() const { return m_pExportedModule; }
    int16_t GetProgramCount() const { return m_programCount; }
    int16_t GetParameterCount() const { return m_parameterCount; }
    int32_t GetInitialDelay() const { return m_initialDelay; }
    bool IsSilent() const { return m_silence.load(); }
    size_t CountPendingMidi() const { return m_pendingMidi.size(); }
    const VstMidiEvent* GetPendingMidi(size_t i) const { return &m_pendingMidi[i]; }

  private:
    struct PendingParameters;
    // Whether the calling thread is the one that ran the last block.
    bool OnAudioThread() const;
    bool InAutomation() const;
    // Applies the values the audio thread left in the pending table (under the UI lock).
    void ApplyPendingParameters();
    void ReadPluginHeader(CArchive& ar);
    void MapConnectors();
    // Processes n samples from `offset`, or writes silence over them (replacing) while the
    // silence flag is set.
    void ProcessSubBlock(float** inputs, float** outputs, int n, int offset, bool replace);
    void ProcessWithMidi(float** inputs, float** outputs, int32_t frames, bool replace);
    // The time update, then the block cut at its events' frames, each delivered between.
    void RunSubBlocks(float** inputs, float** outputs, int32_t frames, bool replace);
    void NoteAudioThread();
    void DeliverMidi(const VstMidiEvent& event);
    void QueueMidiOut(const MidiMessage& message);
    void ResizeEditor();
    void SyncHostSampleRate();
    // The exported module's preset manager; the same only while the header names programs.
    CInstPresetManager* PresetManager() const;
    CInstPresetManager* ProgramManager() const;

    // The engine's loading-plugin flag, raised by the header reader once the engine exists and
    // lowered when the bridges are wired and the queued components relinked.
    std::unique_ptr<ModuleLoadScope> m_pLoading;
    CInstCustom* m_pExportedModule = nullptr; // owned by the root module's contents
    CSynth* m_pEngine = nullptr;              // owned
    bool m_resumePending = false;
    bool m_firstBlock = false;
    int32_t m_category = kPlugCategEffect;
    // The thread inside a host parameter change or an automation report: a value that comes
    // back on it is the plugin's own and goes no further.
    std::atomic<std::thread::id> m_automatingThread{};
    bool m_playing = false;
    double m_lastSampleRate = 0.0;
    double m_lastTempo = 0.0;
    int32_t m_hostTakesMidi = 0;
    int32_t m_initialDelay = 0;
    std::atomic<bool> m_silence{false};
    std::atomic<std::thread::id> m_audioThread{};
    // Shared with the UI-loop message that applies it; the destructor detaches it.
    std::shared_ptr<PendingParameters> m_pendingParameters;
    VstSpeakerArrangement m_inputArrangement{};
    VstSpeakerArrangement m_outputArrangement{};
    std::vector<CInstInput*> m_audioInputs;
    std::vector<CInstOutput*> m_audioOutputs;
    int16_t m_programCount = 0;
    int16_t m_parameterCount = 0;
    CString m_effectName;
    CString m_vendor;
    int32_t m_vendorVersion = 0;
    uint8_t m_reservedHeaderByte = 0;
    std::vector<VstMidiEvent> m_pendingMidi;
    OutgoingMidiQueue<VstMidiEvent> m_outgoingMidi;
    // The last block handed to the host: valid until the next flush. The storage is kept and
    // reused, so a steady stream of blocks allocates nothing once it has grown.
    std::vector<VstMidiEvent> m_sentMidi;
    VstEventsBuffer m_eventBlock;
    CString m_hostProduct;
    // What the load found wrong, one line each (the code components whose text does not
    // assemble); shown at load and answered to kLoadReportCall.
    std::string m_loadReport;
};
