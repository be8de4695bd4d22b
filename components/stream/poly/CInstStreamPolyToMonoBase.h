// CInstStreamPolyToMonoBase: the base of the poly end points, where the voices of a poly
// network come back into one mono stream (sum, hop, maximum, minimum, selective). On its poly
// side it compiles everything that feeds its poly input (input 0) into two executable buffers
// of its own, the per-voice code and the per-voice initialisation code, and prepares every
// voice lane a voice source starts: it writes the voice's values at the offsets the voice
// source gave its dispatcher record, binds the lane's variables again and lets the envelopes
// register. On its mono side it puts a dispatcher routine (the subclass's template) into the
// main per-sample code: once per sample the routine calls the voice code for every voice
// process, from the last to the first, and combines each process's poly input lanes under its
// channel mask into the mono output.
//
// The voice code counts samples from its process's sample position: its entry subtracts
// KT_SAMPLE_POS_OFFSET from the counter register, so hops and every-nth-sample work inside a
// voice are relative to the voice. The routine runs in the first per-sample round (the engine
// emits section 2 first), so voices read mono values stored during the previous sample.
//
// The routine reaches its process table, count and voice code through addresses resolved at
// every mono compile ("p_dataMems", "p_nProcesses", "p_codeMem"). The table holds at most
// kMaxVoiceProcesses processes: a voice source makes no process past it (CanAddVoiceProcess).
// Code that does not fit its buffer never runs: the buffer keeps only its return.
#pragma once

#include "engine/CInst.h"
#include "engine/CSynthStreams.h"
#include "engine/StreamInitContext.h"

#include <array>
#include <memory>
#include <vector>

class CompiledCode;
namespace kestrune
{
class ExecutableBuffer;
struct GuardedFault;
} // namespace kestrune

class CInstStreamPolyToMonoBase : public CInst, public IPolyStreamEndPoint
{
  public:
    static constexpr int kMaxVoiceProcesses = 1000;

    CInstStreamPolyToMonoBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamPolyToMonoBase() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamPolyToMonoBase"; }

    // ---- CInst slots (the mono side) ----
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void RemoveVoice(CSoundProcess* process) override;
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    void L2R_OffsetChange(CInst* source, int inIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;

    // ---- IPolyStreamEndPoint ----
    bool AttachStartPoint(IPolyStreamStartPoint* start) override;
    bool IsActive() override;
    void Rebuild(uint32_t stamp, uint8_t* data) override;
    void Compile(uint32_t stamp, uint8_t* data) override;
    void InitData(uint32_t stamp, bool firstPass) override;
    void AllocateOffsets(uint32_t stamp, int* offset) override;
    int GetDataSize(uint32_t stamp) override;
    void InitVoiceChannel(uint32_t stamp, CSoundProcess* process, int lane) override;
    void StartVoiceChannel(uint32_t stamp, CSoundProcess* process, int lane) override;
    void StartVoiceProcess(uint32_t stamp, CSoundProcess* process, int lane) override;
    void UpdateVoiceChannel(uint32_t stamp, CSoundProcess* process, int lane) override;
    void AddVoiceProcess(CSoundProcess* process) override;
    bool CanAddVoiceProcess() override;
    void RestartVoiceEnvelopes(uint32_t stamp) override;
    void WriteVoiceValues(uint8_t* image, int size) override;
    int GetEnvelopeCount() override;
    void ForgetStartPoint(IPolyStreamStartPoint* start) override;
    bool RunVoicesAhead(uint32_t mainStamp, int32_t counter, int frames, const void** faulted,
                        int32_t* size, kestrune::GuardedFault* fault) override;
    void EndVoicesAhead() override;
    bool HasAheadForm(uint32_t mainStamp) const override
    {
        return m_aheadFormStamp == int64_t{mainStamp};
    }

    // Whether the routine adds every voice process's masked poly lanes every sample, the last
    // process first (the sum forms): only then may the voices run ahead.
    virtual bool SumsEveryVoice() const { return false; }
    // Whether the routine ends with the sum of its four lanes (the unpacked forms).
    virtual bool AddsTheLanes() const { return false; }
    // Whether the voices run ahead in the blocks from now on (tests and benchmarks; true unless
    // switched off).
    void SetVoicesAheadEnabled(bool enabled) { m_aheadEnabled = enabled; }
    bool CanRunVoicesAhead() const { return m_blockCode != nullptr; }
    // How many runs of the per-sample code this end point's voices went ahead of, and how many
    // runs of two voice processes in 256-bit registers those took.
    int64_t GetRunsAhead() const { return m_runsAhead; }
    int64_t GetPairRuns() const { return m_pairRuns; }
    // Of those, how many went two pairs to a loop (StreamCodePairs::quad).
    int64_t GetQuadRuns() const { return m_quadRuns; }
    // Whether the voice code has its two-process form (AVX2, code/asm/StreamCodePairs.h).
    bool HasPairCode() const { return m_pVoicePairCode != nullptr; }
    // Whether one process's run is one call of code that loops over the samples itself (and the
    // two-process form too, where it exists).
    bool HasLoopCode() const
    {
        return m_pVoiceLoopCode != nullptr && (!m_pVoicePairCode || m_pairLoop != nullptr);
    }

    // ---- read by voice sources and tests ----
    const std::vector<CSoundProcess*>& GetVoiceProcesses() const { return m_voiceProcesses; }
    const PolyVoiceDispatcher& GetDispatcher() const { return *m_pDispatcher; }
    CompiledCode* GetDispatcherCode() const { return m_pDispatcherCode.get(); }
    bool IsCompiled() const { return m_compiled; }
    // Entry `lane` of the note frequency table (440 Hz at 69, equal steps in float).
    static float NoteFrequency(int note);

  protected:
    // The dispatcher code: the cached code of `key`, the text assembled and cached first when
    // the key is new; then its addresses are bound.
    void TakeDispatcherCode(const char* key, const CString& text);
    // Binds the addresses the routine reads ("p_codeMem", "p_dataMems", "p_nProcesses") and
    // the subclass's own (ResolveExtraExternals).
    void ResolveExternals();
    virtual void ResolveExtraExternals(CompiledCode& /*code*/) {}
    // Offsets the subclass's routine reads besides "inPoly" (the selective form's selection).
    virtual void UpdateSelection() {}
    void UpdateVoicePointers();

  private:
    // The code as assembled (before the optimiser) and the components that emitted it go to
    // `assembled` and `emitters` when given, and the optimised code's size to `size`.
    bool CompileBuffer(kestrune::ExecutableBuffer** buffer, int32_t* capacity, bool perSample,
                       uint32_t stamp, uint8_t* data, std::vector<uint8_t>* assembled = nullptr,
                       std::vector<const void*>* emitters = nullptr, int32_t* size = nullptr);
    void PrepareVoicesAhead(const std::vector<uint8_t>& assembled,
                            const std::vector<const void*>& emitters);
    void DropPairCode();
    void PreparePairCode();
    // Runs processes `first` down to `first - processes + 1` together (2, or 4 with the quad);
    // false with *faulted on a fault.
    bool RunPairAhead(size_t first, int processes, int32_t counter, int frames, int poly,
                      const void** faulted, int32_t* size, kestrune::GuardedFault* fault);
    void RunInitCodeOn(uint8_t* data);
    void WriteSamplePosition(CSoundProcess* process);
    void WriteVoiceFields(CSoundProcess* process, int lane);
    void WriteLaneFloat(CSoundProcess* process, int offset, int lane, float value);
    void PrepareScratch();

    std::unique_ptr<PolyVoiceDispatcher> m_pDispatcher;
    bool m_compiled = false;
    std::vector<CSoundProcess*> m_voiceProcesses;
    kestrune::ExecutableBuffer* m_pInitCode = nullptr;
    kestrune::ExecutableBuffer* m_pVoiceCode = nullptr;
    int32_t m_initCodeCapacity = 16;
    int32_t m_codeCapacity = 16;
    int32_t m_codeSize = 0; // of the voice code in its buffer
    int32_t m_monoStamp = -1;
    int32_t m_monoInitStamp = -1;
    int32_t m_monoInitChannel = -1;
    int32_t m_voiceDataSize = 0;
    std::unique_ptr<CompiledCode> m_pDispatcherCode;
    // What "p_codeMem" reads: the per-voice code's address (a lone return while none fits).
    const void* m_voiceCodeAddress = nullptr;
    std::array<uint8_t*, kMaxVoiceProcesses> m_dataMems{};
    int32_t m_monoOutputOffset = 0;
    int32_t m_processCount = 0;
    int32_t m_monoCompileStamp = -1;
    IPolyStreamStartPoint* m_pStartPoint = nullptr;
    const CInst* m_pStartComponent = nullptr; // the same, cast once when it attaches
    // The copy a voice started in a busy process initialises on (made at compile time, so a
    // voice start allocates nothing).
    std::vector<uint8_t> m_scratch;

    // Running the voices ahead (RunVoicesAhead): the voice code for a block loop (with the
    // routines that keep slots in registers over it, or the per-sample buffer's own code), the
    // sums of each sample, and while ahead the one stand-in process the routine runs: its data
    // image (the mask all lanes, the poly slot) and a replay code that copies the next
    // sample's sums into that slot.
    struct alignas(16) Lanes
    {
        float v[4];
    };
    struct Replay
    {
        const Lanes* cursor = nullptr; // read and advanced by the replay code
        int64_t polyOffset = 0;
    };
    // What the routine's second form reads (AheadForm): the sums and the next sample's offset.
    struct AheadRead
    {
        const Lanes* sums = nullptr;
        int32_t offset = 0;
    };
    AheadRead m_aheadRead;
    kestrune::ExecutableBuffer* m_pVoiceBlockCode = nullptr;
    int32_t m_voiceBlockCapacity = 0;
    const void* m_blockCode = nullptr;
    int32_t m_blockCodeSize = 0;
    const void* m_blockEnter = nullptr;
    const void* m_blockLeave = nullptr;
    std::vector<Lanes> m_aheadSums;
    std::vector<Lanes> m_aheadImage;
    kestrune::ExecutableBuffer* m_pReplayCode = nullptr;
    Replay m_replay;
    int64_t m_routineStamp = -1;   // the compile whose per-sample code holds the routine
    int64_t m_aheadFormStamp = -1; // the compile that has the routine's second form too
    bool m_aheadEnabled = true;
    bool m_ahead = false;
    int64_t m_runsAhead = 0;
    // The block loop's code lowered for two processes at once, its routines, the slots it
    // reaches, and the pair image it runs on (each slot at twice its offset, 32-byte rows).
    struct alignas(32) PairLanes
    {
        float v[8];
    };
    kestrune::ExecutableBuffer* m_pVoicePairCode = nullptr;
    int32_t m_pairCodeSize = 0;
    const void* m_pairEnter = nullptr;
    const void* m_pairLeave = nullptr;
    const void* m_pairLoop = nullptr; // in the pair code's buffer, null when it has none
    int32_t m_pairLoopSize = 0;
    // The block loop's code as a loop of its own (one process at a time), null when it has none.
    kestrune::ExecutableBuffer* m_pVoiceLoopCode = nullptr;
    int32_t m_loopCodeSize = 0;
    std::vector<int32_t> m_pairSlots;
    std::vector<int32_t> m_pairWritten; // those the code stores to
    // The quad's loop and routines, null when it has none; its second pair's image follows
    // the first's (m_pairRows rows each).
    const void* m_quadLoop = nullptr;
    const void* m_quadEnter = nullptr;
    const void* m_quadLeave = nullptr;
    int32_t m_quadSize = 0;
    int32_t m_quadPoly = -1; // the poly slot the quad's sum was built for
    size_t m_pairRows = 0;
    std::vector<PairLanes> m_pairImage;
    int64_t m_pairRuns = 0;
    int64_t m_quadRuns = 0;
    int32_t m_savedProcessCount = 0;
    uint8_t* m_savedFirstDataMem = nullptr;
    const void* m_savedVoiceCodeAddress = nullptr;
};
