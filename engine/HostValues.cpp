// The process-wide host values and their listener table (see HostValues.h). The cells are
// constant-initialised, so their addresses and defaults hold before any other static
// initialisation and for the whole life of the process.
#include "engine/HostValues.h"

#include "code/maths/RepeatedAddition.h"
#include "engine/CSynth.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace
{
struct HostValueCells
{
    double values[kHostValueKindCount] = {120.0, 0.0, 0.0, 0.0, 4.0, 4.0, 0.0, 0.0};
    float floats[kHostValueKindCount] = {120.0f, 0.0f, 0.0f, 0.0f, 4.0f, 4.0f, 0.0f, 0.0f};
    // Bit k is set when kind k changed since the last notification. One word, set and read
    // whole: a wide read of flags just stored byte by byte would wait for those stores.
    uint32_t changed = 0;
};
constinit HostValueCells g_cells;

using ListenerTable = std::array<std::vector<IPlaybackInfoListener*>, kHostValueKindCount>;

// Never destroyed: components may unregister from static destructors.
ListenerTable& Listeners()
{
    static ListenerTable* table = new ListenerTable;
    return *table;
}

// Bit k is set while kind k has listeners, changed under the engine lock with the lists: an
// update with nobody to tell about what changed (most blocks of most plugins) clears the flags
// without taking the lock. A listener added meanwhile hears of the next change, as if added
// after.
constinit std::atomic<uint32_t> g_kindsListened{0};
static_assert(kHostValueKindCount <= 32);

void NoteListeners(int kind, const std::vector<IPlaybackInfoListener*>& list)
{
    const uint32_t bit = uint32_t{1} << kind;
    const uint32_t kinds = g_kindsListened.load(std::memory_order_relaxed);
    g_kindsListened.store(list.empty() ? kinds & ~bit : kinds | bit, std::memory_order_relaxed);
}

void MarkChanged(int kind)
{
    g_cells.changed |= uint32_t{1} << kind;
}

bool IsKind(int kind)
{
    return kind >= 0 && kind < kHostValueKindCount;
}

void StoreValue(int kind, double value)
{
    if (value != g_cells.values[kind])
        MarkChanged(kind);
    g_cells.values[kind] = value;
    g_cells.floats[kind] = static_cast<float>(value);
}

// True is every bit set in both copies (what stream code masks with), false is 0.
void StoreFlag(int kind, bool on)
{
    uint64_t stored;
    std::memcpy(&stored, &g_cells.values[kind], sizeof stored);
    if ((stored != 0) != on)
        MarkChanged(kind);
    const uint64_t bits = on ? ~uint64_t{0} : 0;
    const uint32_t floatBits = on ? ~uint32_t{0} : 0;
    std::memcpy(&g_cells.values[kind], &bits, sizeof bits);
    std::memcpy(&g_cells.floats[kind], &floatBits, sizeof floatBits);
}
} // namespace

void AddPlaybackInfoListener(int kind, IPlaybackInfoListener* listener)
{
    if (!IsKind(kind) || !listener)
        return;
    EngineLock lock;
    std::vector<IPlaybackInfoListener*>& list = Listeners()[kind];
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
    NoteListeners(kind, list);
}

void RemovePlaybackInfoListener(int kind, IPlaybackInfoListener* listener)
{
    if (!IsKind(kind))
        return;
    EngineLock lock;
    std::vector<IPlaybackInfoListener*>& list = Listeners()[kind];
    if (auto it = std::find(list.begin(), list.end(), listener); it != list.end())
        list.erase(it);
    NoteListeners(kind, list);
}

void SetHostTempo(double tempo)
{
    StoreValue(kHostTempo, tempo);
}
void SetHostPpqPosition(double position)
{
    StoreValue(kHostPpqPosition, position);
}
void SetHostBarStart(double position)
{
    StoreValue(kHostBarStart, position);
}
void SetHostTimeSigNumerator(int32_t numerator)
{
    StoreValue(kHostTimeSigNumerator, numerator);
}
void SetHostTimeSigDenominator(int32_t denominator)
{
    StoreValue(kHostTimeSigDenominator, denominator);
}
void SetHostOffline(bool offline)
{
    StoreFlag(kHostOffline, offline);
}
void SetHostPlaying(bool playing)
{
    StoreFlag(kHostPlaying, playing);
}

void AdvanceHostPpqPosition(double beats)
{
    g_cells.values[kHostPpqPosition] += beats;
    g_cells.floats[kHostPpqPosition] = static_cast<float>(g_cells.values[kHostPpqPosition]);
    MarkHostPpqPositionAdvanced(1, beats);
}

void AdvanceHostPpqPositionBy(int samples, double beats)
{
    if (samples <= 0)
        return;
    // The blocks advance by the same step: the shape of their runs is kept between them
    // (touched under the engine lock, which every block holds).
    static kestrune::RepeatedAdditionShape shape;
    double& position = g_cells.values[kHostPpqPosition];
    position = kestrune::AddRepeatedlyAsCode(position, beats, samples, &shape);
    g_cells.floats[kHostPpqPosition] = static_cast<float>(position);
    MarkHostPpqPositionAdvanced(samples, beats);
}

void MarkHostPpqPositionAdvanced(int samples, double beatsPerSample)
{
    if (samples > 0 && beatsPerSample != 0.0)
        MarkChanged(kHostPpqPosition);
}

void NotifyHostValueListeners()
{
    if ((g_cells.changed & g_kindsListened.load(std::memory_order_relaxed)) == 0)
    {
        g_cells.changed = 0;
        return;
    }
    EngineLock lock;
    ListenerTable& table = Listeners();
    bool haveStamp = false;
    uint32_t stamp = 0;
    for (int kind = 0; kind < kHostValueKindCount; ++kind)
    {
        const uint32_t bit = uint32_t{1} << kind;
        if (!(g_cells.changed & bit))
            continue;
        g_cells.changed &= ~bit;
        std::vector<IPlaybackInfoListener*>& list = table[kind];
        for (size_t i = 0; i < list.size();)
        {
            IPlaybackInfoListener* listener = list[i];
            if (!haveStamp && listener->m_pSynth)
            {
                stamp = listener->m_pSynth->NewStamp();
                haveStamp = true;
            }
            if (haveStamp)
                listener->OnPlaybackInfoChanged(kind, stamp);
            // The callback may have removed entries (itself among them): go on with the
            // entry that now follows it.
            if (i < list.size() && list[i] == listener)
                ++i;
        }
    }
}

double GetHostValue(int kind)
{
    return IsKind(kind) ? g_cells.values[kind] : 0.0;
}

const float* GetHostValueFloatAddress(int kind)
{
    return IsKind(kind) ? &g_cells.floats[kind] : nullptr;
}

const double* GetHostValueDoubleAddress(int kind)
{
    return IsKind(kind) ? &g_cells.values[kind] : nullptr;
}

HostPpqCells GetHostPpqCells()
{
    return {&g_cells.values[kHostPpqPosition], &g_cells.floats[kHostPpqPosition]};
}
