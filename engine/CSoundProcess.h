// CSoundProcess: one stream data memory and the bookkeeping of its four lanes. Compiled stream
// code addresses the data memory relative to one register; every value is a slot of four
// lanes side by side (16 bytes, 32 for doubles), and the fixed per-lane fields sit at
// KT_CHANNEL_GATE_OFFSET (4112) to KT_IS_POLY_PROCESS (4240); offsets below 4112 are never
// allocated and stay zero, which is where unlinked stream inputs read. The engine's main
// process runs the mono code with its four lanes as parallel channels; a voice process carries
// up to four voices, one per lane, for the poly code.
//
// Lane states: free (no voice), held (key down) and releasing (released, envelopes still
// running). A lane becomes held by StartLane, AttackLane or UpdateLane with a non-zero
// velocity, releasing by ReleaseLane, and free only in the end check after each block.
// Envelope stages are floats in data memory: 1.0 not yet run, below 4.0 running, 4.0 release,
// 4.5 and above finished; the lane's release records point at them.
//
// The process also lists the value outputs that wrote their value into its data memory and
// the components that hold it in a voice list of their own; both are told when it goes.
// Lane operations run under the engine lock; StartLane (when it registers), Detach and
// DetachAndDelete take it themselves (it is recursive).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CInst;
class CInstOutput;
class CSynth;

// Two addresses into a process's data memory: an envelope's stage lane and its fast-release
// lane (null when it has none). The process owns its records.
struct CReleaseAddress
{
    float* stage = nullptr;
    float* fastRelease = nullptr;
};

class CSoundProcess
{
  public:
    static constexpr int kLaneCount = 4;

    // A process without data memory (SetDataMemory may lend it one).
    CSoundProcess() = default;
    CSoundProcess(CSynth* engine, int dataSize);
    virtual ~CSoundProcess();
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;

    // ---- data memory ----
    // Null while the process has no data memory.
    uint8_t* GetDataMemory() const { return m_pDataMemory; }
    void SetDataMemory(uint8_t* memory) { m_pDataMemory = memory; }
    int GetDataSize() const { return m_dataSize; }
    // Frees the previous block; a new zeroed, 16-byte aligned one of n bytes (plus 16 that the
    // code may address past the end of its last slot).
    void SetDataSize(int n);

    // ---- lanes ----
    int FindFreeLane() const;
    int FindVoiceLane(int32_t voiceId) const;
    void StartLane(int lane, bool registerWithEngine);
    void AttackLane(int lane, int note, int velocity, int tag, float pitch, float voiceValue);
    void UpdateLane(int lane, int note, int velocity, int tag, float pitch, float voiceValue);
    void ReleaseLane(int lane);
    void ForceReleaseStages(int lane);
    void CheckFinishedLanes();
    void AddReleaseAddress(float* stage, int lane, bool decidesEnd, float* fastRelease);
    // Makes room for `perLane` release records in each list of every lane, and that many
    // spare records per lane, so that envelopes registering with a voice started later in a
    // free lane allocate nothing (records of ended lanes become spares again).
    void ReserveReleaseRecords(int perLane);
    // Whether a record of the lane (in either list) names this stage.
    bool HasReleaseAddress(const float* stage, int lane) const;
    // Every release record of every lane leaves its list (the records become spares).
    void ClearReleaseRecords();
    void SetEnvelopeRegistration(bool on) { m_envelopeRegistration = on; }
    bool RegistersEnvelopes() const { return m_envelopeRegistration; }

    // ---- holders ----
    void AddHolder(CInst* component);
    // Every equal entry leaves the holders (a holder that goes away first).
    void RemoveHolder(CInst* component);
    // Appends unless already listed.
    void AddValueOutput(CInstOutput* output);
    const std::vector<CInstOutput*>& GetValueOutputs() const { return m_valueOutputs; }
    const std::vector<CInst*>& GetHolders() const { return m_holders; }
    void SetOwner(CInst* owner) { m_pOwner = owner; }
    CInst* GetOwner() const { return m_pOwner; }

    // Leaves the engine's voice-process list, tells every holder but `skip` (RemoveVoice) and
    // the listed value outputs that the process goes, and deletes the release records; the
    // object stays. `except` names a process whose value outputs are not to be told: a listed
    // output whose slot now belongs to `except` (a poly voice's output belongs to its voice
    // process) keeps its slot and stays listed.
    virtual void Detach(CSoundProcess* except, CInst* skip = nullptr);
    // As Detach, then tells the owner of every lane's voice, then deletes the object (made
    // with new); the caller must not use it again.
    virtual void DetachAndDelete(CSoundProcess* except, CInst* skip = nullptr);
    // A block of `frames` ended: the end check.
    virtual void CheckVoiceEnds(int /*frames*/) { CheckFinishedLanes(); }

    // ---- the lanes' records (read by voice sources, end points and tests) ----
    struct Lane
    {
        int16_t note = 1;
        int16_t releasedNote = 0;
        int32_t voiceId = 0;
        int16_t velocity = 100;
        float pitch = 0;
        float voiceValue = 0;
        float tag = 0;
        float channelId = 0;
        bool active = false;
        bool free = true;
        std::vector<CReleaseAddress*> releases;
        std::vector<CReleaseAddress*> secondaryReleases;
    };
    Lane& GetLane(int lane) { return m_lanes[static_cast<size_t>(lane)]; }
    const Lane& GetLane(int lane) const { return m_lanes[static_cast<size_t>(lane)]; }

    // Lane `lane` of the 16-byte field at `offset`, as bits (null without data memory).
    int32_t* FieldLane(int offset, int lane) const;

    // ---- binding ----
    // Set while the engine binds lanes 0 to 3 of this process one whole walk after the other
    // under one stamp: a component whose lanes bind alike may bind all four at its lane-0 visit
    // (CInstStreamBase::R2L_InitDataForProcess).
    void SetBindingLanesInRow(bool inRow) { m_bindingLanesInRow = inRow; }
    bool IsBindingLanesInRow() const { return m_bindingLanesInRow; }

    // The process-wide voice start counter: each lane start or retrigger adds 1.0 and writes
    // the new value into the lane's KT_CHANNEL_GLOBAL_ID_OFFSET; past 16500000 it restarts
    // at 0 (after the lane took its value). Touched only under the engine lock.
    static float GetVoiceStartCounter();
    static void SetVoiceStartCounter(float value);

  protected:
    void WriteFloatLane(int offset, int lane, float value);
    void WriteBitsLane(int offset, int lane, int32_t bits);
    float ReadFloatLane(int offset, int lane) const;
    void TakeGlobalId(int lane);
    void RestartStages(int lane);
    void DeleteReleaseRecords();
    void RecycleRecords(std::vector<CReleaseAddress*>& records);
    void TellOwner(int32_t voiceId);

    std::array<Lane, kLaneCount> m_lanes;
    CInst* m_pOwner = nullptr;
    CSynth* m_pEngine = nullptr;
    uint8_t* m_pDataMemory = nullptr;
    uint8_t* m_pOwnedMemory = nullptr;
    std::vector<CInst*> m_holders;
    std::vector<CInstOutput*> m_valueOutputs;
    std::vector<CReleaseAddress*> m_spareReleases;
    int m_dataSize = 0;
    bool m_envelopeRegistration = true;
    bool m_bindingLanesInRow = false;
};
