// The host's playback information as process-wide values, shared by every engine of the
// process: tempo, position, bar start, time signature, offline and playing state. Each kind
// is kept as a double and as a float copy at a fixed address (stream code binds that address
// into its machine code and reads the float without any call), with a changed flag that the
// setters raise and NotifyHostValueListeners clears while it tells the kind's listeners.
//
// Threads: the values are written by the host's audio thread (the per-block host update and
// the block runner's per-sample position advance) and read lock-free. The listener table is
// changed on the UI thread while the audio thread notifies, so adding, removing and notifying
// all hold the process-wide engine lock: once RemovePlaybackInfoListener returns, that
// listener is never called again, and a listener's callback may add or remove listeners
// (the lock is recursive). Callbacks fire triggers into the schematic, which every other
// delivery makes under the engine lock too; a mutex of the table's own, held while callbacks
// take the engine lock, would deadlock against a component removed under the engine lock.
#pragma once

#include <cstdint>

class CSynth;

enum HostValueKind : int
{
    kHostTempo = 0,              // beats per minute, 120 at first
    kHostSpare = 1,              // no setter; listeners may register for it
    kHostPpqPosition = 2,        // position in quarter notes, advanced per sample while playing
    kHostBarStart = 3,           // bar start in quarter notes
    kHostTimeSigNumerator = 4,   // 4 at first
    kHostTimeSigDenominator = 5, // 4 at first
    kHostOffline = 6,            // boolean
    kHostPlaying = 7,            // boolean
};
inline constexpr int kHostValueKindCount = 8;

// Told when a host value of a kind it registered for changed. The owner engine (may be null)
// gives the stamp of a notification when its listener is the first one called.
class IPlaybackInfoListener
{
  public:
    explicit IPlaybackInfoListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IPlaybackInfoListener() = default;
    virtual void OnPlaybackInfoChanged(int kind, uint32_t stamp) = 0;
    CSynth* m_pSynth;
};

// Appends `listener` to the kind's list unless it is there already.
void AddPlaybackInfoListener(int kind, IPlaybackInfoListener* listener);
// Removes the first equal entry of the kind's list, keeping the order of the others.
void RemovePlaybackInfoListener(int kind, IPlaybackInfoListener* listener);

// Each setter stores both copies and raises the kind's changed flag when the value differs
// from the stored double (booleans: when the truth value differs). Booleans are stored as an
// all-ones bit pattern (true) or 0 in both copies.
void SetHostTempo(double tempo);
void SetHostPpqPosition(double position);
void SetHostBarStart(double position);
void SetHostTimeSigNumerator(int32_t numerator);
void SetHostTimeSigDenominator(int32_t denominator);
void SetHostOffline(bool offline);
void SetHostPlaying(bool playing);

// Adds `beats` to the position (both copies); raises kind 2's flag when `beats` is not 0.
void AdvanceHostPpqPosition(double beats);
// The same `samples` times over, with the position the additions one at a time leave under
// the stream code's SSE control word (as the per-sample loop makes them, whatever the
// caller's), in time that does not grow with `samples`.
void AdvanceHostPpqPositionBy(int samples, double beats);

// For each kind whose flag is raised, in kind order: clears the flag and calls the kind's
// listeners in list order. One stamp serves the whole call: it is drawn (the engine's new
// stamp) from the owner of the first listener that has one; listeners without an owner are
// skipped until then.
void NotifyHostValueListeners();

// The stored double of a kind (0 for a kind out of range); a true boolean reads as NaN.
double GetHostValue(int kind);
// The fixed address of a kind's float copy, for stream code to bind; null out of range.
const float* GetHostValueFloatAddress(int kind);
// The fixed address of a kind's double, for stream code to bind; null out of range.
const double* GetHostValueDoubleAddress(int kind);

// The position cells the block runner's per-sample loop advances in place: it adds beats per
// sample to `value` and stores the float copy every sample (the trampoline does it, without a
// call). Afterwards the runner reports the samples it advanced.
struct HostPpqCells
{
    double* value;
    float* floatCopy;
};
HostPpqCells GetHostPpqCells();
// Raises kind 2's flag as `samples` calls of AdvanceHostPpqPosition(beatsPerSample) would.
void MarkHostPpqPositionAdvanced(int samples, double beatsPerSample);
