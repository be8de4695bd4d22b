// The engine's code buffers and what the stream compile and the block runner ask of the
// components that begin and end the engine's streams: the plugin's audio inputs and outputs
// (the host bridges), the poly end points, and the output whose compile serves the
// audio-device paths. The engine keeps the bridges and poly end points in its component lists
// as CInst*; each such component also derives the matching interface here, through which the
// engine reaches it. The runner itself is CSynth's (engine/CSynthStreams.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CInst;
class CSoundProcess;
class CSynth;
struct StreamCodeBuffer;
namespace kestrune
{
class ExecutableBuffer;
struct GuardedFault;
} // namespace kestrune

// Replaces *buffer by a new writable buffer of newSize bytes holding the first
// min(newSize, old size) bytes of the old one (zeros after them, all zeros when there was no
// buffer) and frees the old one; *size becomes newSize. False, with no buffer and size 0, when
// no memory could be had. The caller makes the buffer executable once the code is in.
bool GrowCodeBuffer(kestrune::ExecutableBuffer** buffer, int32_t* size, int newSize);

// The size every compile grows the code buffers to before it shrinks them to the code's
// length. While it is negative it is first taken from the setting "Last max code size"; the
// engine of an exported plugin sets it from its header.
int32_t GetLastMaxCodeSize();
void SetLastMaxCodeSize(int32_t size);

// What a compile emits between the glue entry and exit for each section: `compile` lets the
// compile's roots (the plugin outputs, a device output's inputs) emit their upstream code,
// then the engine's stream end points emit theirs, all against the data memory `data`.
struct StreamCodeRoots
{
    void (*compile)(void* context, uint32_t stamp, uint8_t* data, int section,
                    StreamCodeBuffer* code, int* position) = nullptr;
    void* context = nullptr;
    uint8_t* data = nullptr;
    // Shown when the code does not fit the buffer; null shows nothing.
    const char* overflowMessage = nullptr;
    // For the per-sample buffer the block runner runs: where the routines it calls around a run
    // begin (both -1 when there are none, as after a compile that fails).
    int32_t* enter = nullptr;
    int32_t* leave = nullptr;
    // Set to whether the code does nothing per sample: nothing between the glue entry and
    // exit, or only the return left.
    bool* idle = nullptr;
    // For the engine's per-sample buffer: the copy with the replacement stretches in their
    // second form is made too (EngineStreamRunner::m_pAheadCode).
    bool aheadCopy = false;
};

// Compiles `sections` into *buffer: the buffer grows to the last max code size, its first byte
// becomes a return, then the glue entry, the roots' code of each section and the glue exit;
// it shrinks to the code and is made executable. Every piece is checked before it is copied.
// Code that did not fit, a compile marked failed, or `refused`, leaves only the return (false).
// The caller holds the engine lock.
bool CompileStreamCode(CSynth& engine, kestrune::ExecutableBuffer** buffer, int32_t* size,
                       std::span<const int> sections, uint32_t stamp, bool refused,
                       const StreamCodeRoots& roots);

// The output slots and own variables of the components in `emitters` (the components whose code
// went into one per-sample buffer) that only that buffer's code reads while it runs (see
// StreamCodeBuffer::codeOnlySlots), sorted.
std::vector<int32_t> StreamCodeOnlySlots(const std::vector<const void*>& emitters);

// The roots' part of a compile whose roots are a component's inputs (`context` is the CInst):
// each input emits the section of what feeds it.
void CompileComponentInputs(void* context, uint32_t stamp, uint8_t* data, int section,
                            StreamCodeBuffer* code, int* position);

// The steps of a device path output's rebuild around its compile, its inputs being the roots:
// the data size its inputs and then the engine's stream end points take from the first free
// offset; every lane of a new process switched on; the inputs' and then the end points' data
// of the four lanes initialised.
int AllocateComponentInputOffsets(CSynth& engine, CInst& component, uint32_t stamp);
void EnableAllLanes(CSoundProcess* process);
void InitComponentInputData(CSynth& engine, CInst& component, uint32_t stamp,
                            CSoundProcess* process);

// The host's voices (the FL voices component) first, then every poly start point's. The
// caller holds the engine lock.
void ReleasePolyVoices(CSynth& engine);

// Runs `buffer` (size bytes) once with (counter, data) inside the crash guard; a fault is
// recorded as the engine's (RecordEngineCodeFault).
void RunCodeOnceGuarded(CSynth& engine, const kestrune::ExecutableBuffer* buffer, int32_t size,
                        int32_t counter, uint8_t* data);

// Whether the engine's stream code (or a device output's) may be called: never again once
// the engine's code faulted, and in the editor not while any stream code of the process has a
// fault on record.
bool StreamCodeMayRun(const CSynth& engine);
// Records a fault inside `code` (size bytes) as the engine's: its code is not called again.
void RecordEngineCodeFault(CSynth& engine, const void* code, int32_t size,
                           const kestrune::GuardedFault& fault);

// `frames` samples of each of the first `count` outputs, from `offset`, become silence when
// the call replaces the host's buffers; an accumulating call adds silence, leaving the host's
// buffers as they are.
void SilenceOutputs(float** outputs, size_t count, int frames, int offset, bool replace);

// The first line of the report of a crash inside the stream code (the text is the product's).
inline constexpr const char kStreamCodeCrashText[] = "Stream assmembler code caused a crash\r\n";

// A plugin audio input: takes the host's samples of one block into its stream buffer.
class IPluginAudioInput
{
  public:
    virtual ~IPluginAudioInput() = default;
    virtual void FillBuffer(const float* samples, int frames) = 0;
};

// A plugin audio output: the stream linked to its input is compiled into the engine's code,
// and the engine reads the output's value from the data memory at its data offset.
class IPluginAudioOutput
{
  public:
    virtual ~IPluginAudioOutput() = default;
    // The data-memory offset of the value the host receives; negative when there is none.
    virtual int GetDataOffset() = 0;
    virtual void AllocateOffsets(uint32_t stamp, int* offset) = 0;
    virtual void CompileInput(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                              int* position) = 0;
    virtual void InitInputData(uint32_t stamp, CSoundProcess* process, int lane) = 0;
};

class IPolyStreamStartPoint;

// A poly end point, where voices come back into one stream: it compiles what feeds its poly
// input into voice code of its own and prepares each voice lane a voice source starts. The
// engine hands every end point in turn one running offset (AllocateOffsets), so all of them
// share one voice data layout; the voice source does the rest (the answers below are those of
// an end point that takes no voices).
class IPolyStreamEndPoint
{
  public:
    virtual ~IPolyStreamEndPoint() = default;
    virtual bool IsExcludedFromVoices() { return false; }
    virtual bool AttachStartPoint(IPolyStreamStartPoint* /*start*/) { return false; }
    virtual bool IsActive() { return false; }
    virtual void Rebuild(uint32_t /*stamp*/, uint8_t* /*data*/) {}
    virtual void Compile(uint32_t /*stamp*/, uint8_t* /*data*/) {}
    virtual void InitData(uint32_t /*stamp*/, bool /*firstPass*/) {}
    virtual void AllocateOffsets(uint32_t stamp, int* offset) = 0;
    virtual int GetDataSize(uint32_t /*stamp*/) { return 0; }
    virtual void InitVoiceChannel(uint32_t /*stamp*/, CSoundProcess* /*process*/, int /*lane*/) {}
    virtual void StartVoiceChannel(uint32_t /*stamp*/, CSoundProcess* /*process*/, int /*lane*/) {}
    virtual void StartVoiceProcess(uint32_t /*stamp*/, CSoundProcess* /*process*/, int /*lane*/) {}
    virtual void UpdateVoiceChannel(uint32_t /*stamp*/, CSoundProcess* /*process*/, int /*lane*/) {}
    virtual void AddVoiceProcess(CSoundProcess* /*process*/) {}
    // Whether one more voice process fits the end point's table of voice data memories; a
    // voice source makes no process that some end point could not run.
    virtual bool CanAddVoiceProcess() { return true; }
    virtual void RestartVoiceEnvelopes(uint32_t /*stamp*/) {}
    // The event values the voice code reads, into a fresh voice data image of `size` bytes.
    virtual void WriteVoiceValues(uint8_t* /*image*/, int /*size*/) {}
    // The most release records one voice lane registers (the voice source reserves them with
    // each new process, so a voice started in a free lane allocates nothing).
    virtual int GetEnvelopeCount() { return 0; }
    // The start point goes away (or lets go of this end point): it is not told again.
    virtual void ForgetStartPoint(IPolyStreamStartPoint* /*start*/) {}

    // The most samples one RunVoicesAhead covers.
    static constexpr int kMaxFramesAhead = 1024;
    // Before the engine's per-sample code (compiled with `mainStamp`) runs `frames` samples from
    // `counter`: an end point whose voices can run a block at a time (group-major) runs each
    // voice process's `frames` samples now, one process after the other, and until
    // EndVoicesAhead its routine in the per-sample code only takes up each sample's results, which
    // are bit for bit what running the voices there gives. False when the block runs sample by
    // sample; on a fault in the voice code, also false with *faulted set to the code (size bytes)
    // and *fault to where.
    virtual bool RunVoicesAhead(uint32_t /*mainStamp*/, int32_t /*counter*/, int /*frames*/,
                                const void** /*faulted*/, int32_t* /*size*/,
                                kestrune::GuardedFault* /*fault*/)
    {
        return false;
    }
    virtual void EndVoicesAhead() {}
    // Whether the per-sample code compiled with `mainStamp` holds this end point's routine as
    // a replacement stretch (StreamCodeBuffer::replacements): the engine's copy of that code
    // with the stretch replaced takes up the voices' sums where RunVoicesAhead ran them, and
    // runs for a block only when every end point with such a stretch ran its voices ahead.
    virtual bool HasAheadForm(uint32_t /*mainStamp*/) const { return false; }
};

// The host's voice component (the FL Studio voices): the engine's voice releases reach it
// first, and a voice source that gave one of its voices a lane tells it which.
class IHostVoices
{
  public:
    virtual ~IHostVoices() = default;
    virtual void ReleaseAllVoices() = 0;
    virtual void AttachVoice(CSoundProcess* process, int lane, int32_t voiceId) = 0;
    // What the voice dump shows of it: the voices it plays and how many of them are stolen.
    virtual int VoiceCount() const = 0;
    virtual int StolenVoiceCount() const = 0;
};

// The audio output of the device paths (the device-less output or a running device output).
class IStreamOutputDevice
{
  public:
    virtual ~IStreamOutputDevice() = default;
    virtual void Recompile() = 0;
    virtual void ReLink(uint32_t stamp) = 0;
};
