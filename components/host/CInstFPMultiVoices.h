// CInstFPMultiVoices (type 1019): FL Studio's layered voices. Each voice the host triggers
// becomes one voice per layer that holds it (key and velocity ranges, as the layered MIDI
// source chooses them) on the Voices output; the host gets one handle for all of them.
//
// Inputs: 0 the voice limit (1000000 while unlinked), 1-4 the layers' lowest and highest note
// and lowest and highest velocity (int arrays), 5 a held voice that loses its lane waits in
// the stolen list instead of ending, 6 a taken-over voice is retriggered (else it moves
// without an attack), 7 a resumed voice is retriggered, 8 a repeated note gets voices of its
// own (the voices playing it get a velocity-0 legato and the limit grows by one for each).
//
// The host's note is pitch / 100 + 72 (a float, compared against the int ranges as it is);
// its velocity byte is velocity x 127 + 0.5, truncated. Every voice message carries the
// record's layer as its tag.
//
// Records (HostVoice) live in the active list (oldest first) or the stolen list until they are
// freed: by a take-over, a release that resumes a stolen voice on their lane, the stream
// engine's report that their lane finished, the host freeing their handle, or KillAllVoices
// (before every recompile of the stream code). When the last record of a handle goes, the
// host hears that its voice ended (flag 1; 0 while the engine shuts down). A handle stays
// valid until the host frees it (KillVoice); a handle this component does not hold is never
// read. Every operation runs under the engine lock, and the host hears of ended voices only
// when an operation has finished with its lists, so that it may call back at once.
#pragma once

#include "components/host/CInstFPVoices.h"
#include "components/midi/VoiceAllocator.h"
#include "engine/EngineListeners.h"

#include <cstdint>
#include <memory>
#include <vector>

struct HostVoiceGroup;

// One layer of one host voice.
struct HostVoice : FPVoiceRecord
{
    int layer = 0;
    HostVoiceGroup* group = nullptr;
};

// The handle of one triggered host voice: its tag and parameters, and the records of its
// layers that are still held.
struct HostVoiceGroup : FPVoiceRecord
{
    std::vector<HostVoice*> records;
    bool released = false;
};

class CInstFPMultiVoices : public CInstFPVoices, public IPreCompileListener
{
  public:
    static constexpr int kTypeId = 1019;
    static constexpr int kUnlinkedLimit = 1000000;

    CInstFPMultiVoices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstFPMultiVoices() override;
    const char* GetRuntimeClassName() const override { return "CInstFPMultiVoices"; }
    CString GetName() override;
    CString GetHelp() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // The record's lane finished: the record is freed.
    void InvalidateVoice(int32_t voiceId) override;
    // While the engine shuts down every record goes; otherwise the records stay until their
    // lanes report back.
    void ReleaseAllVoices() override;
    void OnPreCompile() override { KillAllVoices(); }

    // ---- the host side's operations ----
    // Frees every active record, oldest first (a record that still sounds is ended on the
    // output first, so that no lane keeps sounding for a voice nobody holds).
    void KillAllVoices() override;
    // The handle, or null when no layer got a record.
    HostVoiceGroup* TriggerVoice(const float* params, int32_t hostTag) override;
    void ReleaseVoice(FPVoiceRecord* handle) override;
    // The host frees a handle: its records go with it (those still sounding are ended first).
    void KillVoice(FPVoiceRecord* handle) override;

    size_t GetHandleCount() const { return m_groups.size(); }

  private:
    struct Ended
    {
        int32_t hostTag;
        int32_t flag;
    };
    int ReadLimit();
    HostVoiceGroup* FindGroup(const FPVoiceRecord* handle) const;
    // A record of the group's voice for the layer, in the group but in no list yet.
    std::unique_ptr<FPVoiceRecord> NewRecord(HostVoiceGroup* group, int layer);
    // Takes the record out of its list and its group and deletes it; with `tell`, the host
    // hears (later) that the group's voice ended when it was the group's last record.
    void FreeRecord(HostVoice* record, bool tell);
    void EndOnOutput(const HostVoice& record);
    // Tells the host of the voices that ended, once the outermost operation is done.
    void TellEndedVoices();

    VoiceLayerRanges m_ranges;
    std::vector<int> m_layers;
    std::vector<std::unique_ptr<HostVoiceGroup>> m_groups;
    std::vector<Ended> m_ended;
    bool m_telling = false;
    bool m_listening = false;
};
