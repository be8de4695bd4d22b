// CInstFPVoices (type 486): turns the voices of FL Studio's host side into the schematic's
// Voices stream, with a polyphony limit. The host side calls TriggerVoice with its voice
// parameters and a tag of its own, and ReleaseVoice and KillVoice with the record it got back.
// Each record is named on output 0 by a voice id of its own; the voices-to-poly component
// downstream gives it a lane and tells this component which (AttachVoice).
//
// Inputs: 1 the most voices (0 or less: no limit), 2 stolen voices wait (suspended) for a lane
// instead of ending, 3 a stolen lane is retriggered (else it glides, legato), 4 a resumed voice
// is retriggered (else legato), 5 a note of a pitch that already plays starts a voice of its own
// (else it takes over the playing voice's lane). Input 0 is not used.
//
// The host parameters are a block of floats: byte 8 the start pitch (compared to find a voice
// of the same pitch), byte 20 a value passed on unchanged, byte 24 the velocity (0..1, sent as
// the integer part of value x 127 + 0.5) and byte 28 the pitch in cents (sent as the note
// pitch / 100 + 72).
//
// A record belongs to this component from TriggerVoice until it is freed; the host must not use
// it afterwards. An operation on a record that is in neither list touches nothing of it. Every
// operation runs under the engine lock. The engine keeps one such component (its host voices),
// which releases its voices with the engine's voice releases.
#pragma once

#include "engine/CInst.h"
#include "engine/CSynthStreams.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// What the host side hears back: a voice it started has ended (its tag; the second argument
// is 0 from these voices, and from the layered ones 1 unless the engine is shutting down).
class IHostVoiceHandler
{
  public:
    virtual ~IHostVoiceHandler() = default;
    virtual void OnVoiceEnded(int32_t hostTag, int32_t reserved) = 0;
};

struct FPVoiceRecord
{
    virtual ~FPVoiceRecord() = default;
    static constexpr int32_t kLive = 1;
    static constexpr int32_t kReleased = -1;
    static constexpr int32_t kStolen = -2;

    int32_t hostTag = 0;
    const float* params = nullptr; // the host's, not owned; null reads as zeros
    int32_t state = kLive;
    CSoundProcess* polyVoice = nullptr; // the process whose lane plays it, or null
    int16_t lane = 0;
    int32_t voiceId = 0; // the id the voice messages carry

    float StartPitch() const { return Param(2); }
    float Value() const { return Param(5); }
    float Volume() const { return Param(6); }
    float PitchCents() const { return Param(7); }
    float Param(int i) const { return params ? params[i] : 0.0f; }
};

class CInstFPVoices : public CInst, public IHostVoices
{
  public:
    static constexpr int kTypeId = 486;

    CInstFPVoices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstFPVoices() override;
    const char* GetRuntimeClassName() const override { return "CInstFPVoices"; }
    CString GetName() override;
    CString GetHelp() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    // Every active record that the process played loses it (the process goes).
    void RemoveVoice(CSoundProcess* process) override;
    // The voice's lane ended: its record counts as stolen.
    void InvalidateVoice(int32_t voiceId) override;

    // ---- the host side's operations, in this order after those of CInst ----
    // Empty here; the layered subclass frees every voice it plays.
    virtual void KillAllVoices() {}
    virtual FPVoiceRecord* TriggerVoice(const float* params, int32_t hostTag);
    virtual void ReleaseVoice(FPVoiceRecord* record);
    // Takes the record out of the lists and frees it.
    virtual void KillVoice(FPVoiceRecord* record);

    // ---- IHostVoices ----
    // While the engine goes, every active voice ends (the handler hears of each); otherwise
    // every active record counts as stolen and stays.
    void ReleaseAllVoices() override;
    void AttachVoice(CSoundProcess* process, int lane, int32_t voiceId) override;
    // The active list's records; the stolen ones of both lists.
    int VoiceCount() const override;
    int StolenVoiceCount() const override;

    // Under the engine lock: the first active record, oldest first, of that start pitch that
    // is not stolen.
    FPVoiceRecord* FindVoiceByPitch(float pitch);

    void SetVoiceHandler(IHostVoiceHandler* handler) { m_pHandler = handler; }
    // The lists as the host side and the tests read them (oldest first).
    std::vector<const FPVoiceRecord*> GetActiveVoices() const;
    std::vector<const FPVoiceRecord*> GetSuspendedVoices() const;

  protected:
    using Records = std::vector<std::unique_ptr<FPVoiceRecord>>;
    // What a voice message carries of a record's host parameters.
    struct Event
    {
        float note;
        float value;
        int velocity;
    };
    // Voice ids are unique in the process and never reused; 0 names no voice.
    static int32_t NextVoiceId();
    static Event EventOf(const FPVoiceRecord& record);
    int PullInt(int index);
    bool PullBoolean(int index);
    // `to` plays on `from`'s lane from now on; `from` has none.
    void TakeOverLane(FPVoiceRecord* from, FPVoiceRecord* to);
    // Retrigger or legato on output 0, aimed at `target`'s voice; `tag` is the voice's tag
    // (the layered voices' layer).
    void SendChange(bool retrigger, const FPVoiceRecord& target, const Event& event,
                    bool zeroVelocity, int tag = 0);
    void TellHost(int32_t hostTag, int32_t flag);
    // Takes the record out of `list` (null when it is not there).
    static std::unique_ptr<FPVoiceRecord> Take(Records& list, const FPVoiceRecord* record);
    static bool Holds(const Records& list, const FPVoiceRecord* record);

    // Oldest first. The layered subclass keeps its records here too: the suspended list is
    // its stolen list.
    Records m_active;
    Records m_suspended;

  private:
    void TellEnded(const FPVoiceRecord& record);
    void ForgetProcesses();

    IHostVoiceHandler* m_pHandler = nullptr;
    // Every process this component holds, so that none tells it anything after it went.
    std::set<CSoundProcess*> m_heldProcesses;
};
