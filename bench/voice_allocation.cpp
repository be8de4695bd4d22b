// Voice allocation: 10 000 note on/off pairs with stealing and the sustain pedal through the
// MIDI voice sources' allocator, at voice limits 64 and 256, against a plain fixed-array
// allocator with the same rules (remembered stolen notes, resume on release, held-back note
// offs). The engine's finish reports are simulated: a released voice is reported finished 200
// releases later, so the list holds releasing voices too and both limits steal. Both runs are
// first checked to give the same command log (as a checksum); the counter "ratio" is the
// allocator's time over the reference's, whole runs of the two alternated (RoundRobinNs), with
// its range.
#include "components/midi/VoiceAllocator.h"
#include "platform/midi/MidiMessage.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

namespace
{
constexpr int kPairs = 10000;
constexpr int kHold = 100;         // notes held at once
// With 100 notes held and about 200 more voices still releasing, roughly 300 voices compete, which
// is above the 256 limit as well as the 64 one.
constexpr size_t kFinishLag = 200; // releases before a voice is reported finished

struct Event
{
    int kind; // 0 on, 1 off, 2 pedal
    int note;
    int value;
};

// The seed is fixed, so each call returns the same events; CheckSame and the timed runs rely on
// that. Random notes out of 128 with 100 held at once repeat often, so one note can be on several
// times.
std::vector<Event> Workload()
{
    std::vector<Event> events;
    uint32_t seed = 12345;
    std::vector<int> notes;
    for (int k = 0; k < kPairs; ++k)
    {
        seed = seed * 1664525u + 1013904223u;
        // The note comes from the upper bits because the low bits of a generator modulo 2^32
        // repeat after short periods.
        const int note = static_cast<int>((seed >> 16) % 128);
        notes.push_back(note);
        // The pedal is down for the first 50 pairs of every 200. At k = 250 the pedal-up event
        // precedes that pair's note on, so the offs of pairs 100 to 149, sent at k = 200 to 249,
        // are played back first.
        if (k % 200 == 0)
            events.push_back({2, 64, 127});
        if (k % 200 == 50)
            events.push_back({2, 64, 0});
        // Velocity stays within 1 to 127, since MIDI treats a note on with velocity 0 as a note
        // off.
        events.push_back({0, note, 1 + static_cast<int>((seed >> 8) % 127)});
        if (k >= kHold)
            events.push_back({1, notes[static_cast<size_t>(k - kHold)], 0});
    }
    // The last pedal-up is at k = 9850, so these offs take effect at once.
    for (int k = kPairs - kHold; k < kPairs; ++k)
        events.push_back({1, notes[static_cast<size_t>(k)], 0});
    return events;
}

// The command log as a checksum, and the finish reports the engine would give.
struct Checksum
{
    void Add(int kind, int32_t id, int note, int velocity)
    {
        // Multiplying the old sum first makes the result depend on the order of commands, not just
        // their set. Overflow wraps, as the type is unsigned.
        sum = sum * 1000003u + static_cast<uint64_t>(kind * 1000 + note * 3 + velocity) +
              static_cast<uint64_t>(id) * 7919u;
        ++commands;
    }
    uint64_t sum = 0;
    uint64_t commands = 0;
};

class CountingSink : public IVoiceCommandSink
{
  public:
    void VoiceNew(int32_t id, int n, int v, int) override { log.Add(0, id, n, v); }
    void VoiceAttack(int32_t id, int n, int v, int) override { log.Add(1, id, n, v); }
    void VoiceUpdate(int32_t id, int n, int v, int) override { log.Add(2, id, n, v); }
    void VoiceRelease(int32_t id, int n, int v, int) override
    {
        log.Add(3, id, n, v);
        released.push_back(id);
    }
    Checksum log;
    std::deque<int32_t> released;
};

Checksum RunAllocator(const std::vector<Event>& events, int limit)
{
    CountingSink sink;
    // Ids start at 1 here and in FixedAllocator; they go into the checksum, so both must count
    // alike.
    std::atomic<int32_t> ids{1};
    VoiceAllocator allocator(&sink, &ids);
    VoiceRules rules;
    rules.limit = limit;
    rules.keepStolen = true;
    // One layer per note, so a note on asks for a single voice, as in the reference.
    const auto layers = [](int, int, std::vector<int>* out) { out->push_back(0); };
    for (const Event& e : events)
    {
        const MidiMessage m = e.kind == 2
                                  ? MidiMessage(0xB0, 1, 64, e.value)
                                  : MidiMessage(e.kind == 0 ? 0x90 : 0x80, 1, e.note, e.value);
        allocator.HandleMessage(m, rules, layers);
        // Runs after each event, at the same point as the loop in Handle. Finishing a voice frees
        // a place and so changes later steals; a different moment would make the logs differ.
        while (sink.released.size() > kFinishLag)
        {
            allocator.VoiceFinished(sink.released.front());
            sink.released.pop_front();
        }
    }
    return sink.log;
}

// The same rules over fixed arrays.
class FixedAllocator
{
  public:
    // The limit must not exceed the 512 entries of m_voices, which NoteOn fills without a further
    // check.
    explicit FixedAllocator(int limit) : m_limit(limit) {}
    void Handle(const Event& e)
    {
        if (e.kind == 2)
        {
            if (e.value >= 64)
                m_sustain = true;
            else if (m_sustain)
            {
                m_sustain = false;
                // Held-back offs are replayed in arrival order. They call NoteOff directly, so
                // they are not queued again.
                for (int i = 0; i < m_pendingCount; ++i)
                    NoteOff(m_pending[i]);
                m_pendingCount = 0;
            }
        }
        else if (e.kind == 1)
        {
            if (m_sustain)
                m_pending[m_pendingCount++] = e.note;
            else
                NoteOff(e.note);
        }
        else
            NoteOn(e.note, e.value);
        while (m_releasedCount - m_releasedHead > kFinishLag)
            Finish(m_released[(m_releasedHead++) % kRing]);
    }
    Checksum log;

  private:
    struct Voice
    {
        int32_t id;
        int note;
        int velocity;
    };
    // m_voices is kept in order of preference for stealing, front first. A new or stolen voice
    // goes to the back, while a voice that resumes a stolen note goes to the front.
    void NoteOn(int note, int velocity)
    {
        m_held[note] = true;
        if (m_count < m_limit)
        {
            m_voices[m_count++] = {m_nextId, note, velocity};
            log.Add(0, m_nextId++, note, velocity);
            return;
        }
        if (m_count == 0)
            return;
        // The first voice whose note is no longer held, or which already plays this note, is
        // taken; if there is none, the front one is. With held 60, released 62 and held 65 in the
        // list, a new 67 takes the voice of 62.
        int chosen = 0;
        for (int i = 0; i < m_count; ++i)
            if (!m_held[m_voices[i].note] || m_voices[i].note == note)
            {
                chosen = i;
                break;
            }
        Voice v = m_voices[chosen];
        for (int i = chosen; i + 1 < m_count; ++i)
            m_voices[i] = m_voices[i + 1];
        const int oldNote = v.note;
        v.note = note;
        m_voices[m_count - 1] = v;
        // Only a note still held is remembered, and NoteOff drops its entries, so m_stolen never
        // contains a note that has been let go.
        if (m_held[oldNote])
            m_stolen[m_stolenCount++] = {oldNote, v.velocity};
        log.Add(2, v.id, note, velocity);
    }
    void NoteOff(int note)
    {
        m_held[note] = false;
        int kept = 0;
        for (int i = 0; i < m_stolenCount; ++i)
            if (m_stolen[i].note != note)
                m_stolen[kept++] = m_stolen[i];
        m_stolenCount = kept;
        // The ids are collected first because resuming a note below reorders m_voices, which would
        // upset a loop over positions.
        int32_t ids[512];
        int n = 0;
        for (int i = 0; i < m_count; ++i)
            if (m_voices[i].note == note)
                ids[n++] = m_voices[i].id;
        for (int k = 0; k < n; ++k)
        {
            int at = 0;
            while (at < m_count && m_voices[at].id != ids[k])
                ++at;
            // A released voice keeps its place in m_voices until Finish, so it still counts
            // towards the limit and can be stolen.
            if (m_stolenCount == 0)
            {
                log.Add(3, ids[k], note, 0);
                m_released[(m_releasedCount++) % kRing] = ids[k];
                continue;
            }
            // The most recently stolen note resumes first, on the same voice id, and is logged as
            // an update instead of a release.
            const Stolen s = m_stolen[--m_stolenCount];
            Voice v = m_voices[at];
            for (int i = at; i > 0; --i)
                m_voices[i] = m_voices[i - 1];
            v.note = s.note;
            m_voices[0] = v;
            log.Add(2, v.id, s.note, s.velocity);
        }
    }
    // Closing the gap by shifting keeps the steal order. An id that is not found is ignored: a
    // releasing voice matches a second off of its note, so its id can be queued twice.
    void Finish(int32_t id)
    {
        for (int i = 0; i < m_count; ++i)
            if (m_voices[i].id == id)
            {
                for (int j = i; j + 1 < m_count; ++j)
                    m_voices[j] = m_voices[j + 1];
                --m_count;
                return;
            }
    }
    struct Stolen
    {
        int note;
        int velocity;
    };
    // The released counters only grow and are reduced modulo this size on access. The ring must
    // hold the 200 waiting ids plus the releases of one event, or unread ids are overwritten.
    static constexpr size_t kRing = 1024;
    int m_limit;
    std::array<Voice, 512> m_voices{};
    int m_count = 0;
    int32_t m_nextId = 1;
    std::array<bool, 128> m_held{};
    std::array<Stolen, 4096> m_stolen{};
    int m_stolenCount = 0;
    std::array<int, 4096> m_pending{};
    int m_pendingCount = 0;
    bool m_sustain = false;
    std::array<int32_t, kRing> m_released{};
    size_t m_releasedCount = 0;
    size_t m_releasedHead = 0;
};

Checksum RunReference(const std::vector<Event>& events, int limit)
{
    FixedAllocator reference(limit);
    for (const Event& e : events)
        reference.Handle(e);
    return reference.log;
}

// Ends the whole process on a mismatch, since a ratio between allocators that behave differently
// would mean nothing.
void CheckSame(int limit)
{
    const std::vector<Event> events = Workload();
    const Checksum a = RunAllocator(events, limit);
    const Checksum b = RunReference(events, limit);
    if (a.sum != b.sum || a.commands != b.commands)
    {
        std::fprintf(stderr, "limit %d: the logs differ (%llu vs %llu commands)\n", limit,
                     static_cast<unsigned long long>(a.commands),
                     static_cast<unsigned long long>(b.commands));
        std::exit(1);
    }
}

void BM_Allocator(benchmark::State& state)
{
    const int limit = static_cast<int>(state.range(0));
    CheckSame(limit);
    const std::vector<Event> events = Workload();
    // Each timed call covers a full run with a fresh allocator and the checksum work; the events
    // are built outside it.
    auto ours = [&] { benchmark::DoNotOptimize(RunAllocator(events, limit).sum); };
    auto reference = [&] { benchmark::DoNotOptimize(RunReference(events, limit).sum); };
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1000);
    ReportRoundRobin(state, "run_ns", 1, ours, reference, options);
    state.counters["pairs"] = kPairs;
}
} // namespace

BENCHMARK(BM_Allocator)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
