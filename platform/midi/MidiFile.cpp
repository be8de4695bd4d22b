#include "platform/midi/MidiFile.h"

#include "platform/files/WholeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace kestrune
{
namespace
{
constexpr uint32_t kDefaultTempo = 500000; // microseconds per quarter note: 120 bpm

[[noreturn]] void Fail(const std::string& reason)
{
    throw MidiFileError(reason);
}

uint32_t U32BE(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t U16BE(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// What a track holds at one tick, before the tempo map turns ticks into frames.
struct TrackEvent
{
    uint64_t tick;
    int32_t track;
    size_t order;
    bool isTempo;
    uint32_t tempo;
    uint8_t data[3];
    uint8_t size;
};

class TrackReader
{
  public:
    TrackReader(const uint8_t* data, size_t size, int32_t track)
        : m_data(data), m_size(size), m_track(track)
    {
    }

    void Read(std::vector<TrackEvent>& out)
    {
        uint64_t tick = 0;
        uint8_t running = 0;
        while (m_pos < m_size)
        {
            tick += ReadVarLen();
            uint8_t status = Byte();
            if (status < 0x80)
            {
                if (!running)
                    Fail("a data byte without a status byte");
                --m_pos; // the byte is the first data byte of a running-status event
                status = running;
            }
            if (status == 0xff)
            {
                running = 0;
                const uint8_t type = Byte();
                const uint32_t length = ReadVarLen();
                const uint8_t* body = Take(length);
                if (type == 0x51)
                {
                    if (length != 3)
                        Fail("a tempo event of " + std::to_string(length) + " bytes");
                    const uint32_t tempo = (body[0] << 16) | (body[1] << 8) | body[2];
                    if (tempo == 0)
                        Fail("a tempo of 0");
                    out.push_back({tick, m_track, out.size(), true, tempo, {}, 0});
                }
                if (type == 0x2f)
                {
                    // End of track: it still counts for the length.
                    out.push_back({tick, m_track, out.size(), false, 0, {}, 0});
                    return;
                }
            }
            else if (status == 0xf0 || status == 0xf7)
            {
                running = 0;
                Take(ReadVarLen());
            }
            else if (status >= 0xf0)
                Fail("an unexpected status byte " + std::to_string(status));
            else
            {
                running = status;
                TrackEvent e{tick, m_track, out.size(), false, 0, {status, 0, 0}, 1};
                const int dataBytes = (status & 0xe0) == 0xc0 ? 1 : 2;
                for (int i = 0; i < dataBytes; ++i)
                {
                    const uint8_t b = Byte();
                    if (b & 0x80)
                        Fail("a status byte where a data byte belongs");
                    e.data[e.size++] = b;
                }
                out.push_back(e);
            }
        }
    }

  private:
    uint8_t Byte()
    {
        if (m_pos >= m_size)
            Fail("track " + std::to_string(m_track) + " ends inside an event (truncated)");
        return m_data[m_pos++];
    }

    const uint8_t* Take(uint32_t length)
    {
        if (length > m_size - m_pos)
            Fail("track " + std::to_string(m_track) + " ends inside an event (truncated)");
        const uint8_t* p = m_data + m_pos;
        m_pos += length;
        return p;
    }

    uint32_t ReadVarLen()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const uint8_t b = Byte();
            value = (value << 7) | (b & 0x7f);
            if (!(b & 0x80))
                return value;
        }
        Fail("a variable-length number longer than 4 bytes");
    }

    const uint8_t* m_data;
    size_t m_size;
    int32_t m_track;
    size_t m_pos = 0;
};
} // namespace

MidiFileContents ParseMidiFile(const uint8_t* data, size_t size, double sampleRate)
{
    if (!(sampleRate > 0))
        Fail("invalid sample rate");
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
        Fail("not a Standard MIDI File");
    const uint32_t headerSize = U32BE(data + 4);
    if (headerSize < 6 || headerSize > size - 8)
        Fail("the header chunk is damaged");
    MidiFileContents contents;
    contents.format = U16BE(data + 8);
    contents.trackCount = U16BE(data + 10);
    const uint16_t division = U16BE(data + 12);
    if (contents.format > 1)
        Fail("format " + std::to_string(contents.format) + " is not supported (0 and 1 are)");
    if (division & 0x8000)
        Fail("SMPTE time division is not supported (ticks per quarter note only)");
    if (division == 0)
        Fail("a division of 0 ticks per quarter note");
    if (contents.format == 0 && contents.trackCount != 1)
        Fail("a format 0 file with " + std::to_string(contents.trackCount) + " tracks");
    contents.ticksPerQuarter = division;

    std::vector<TrackEvent> events;
    size_t pos = 8 + static_cast<size_t>(headerSize);
    int32_t tracks = 0;
    while (tracks < contents.trackCount && pos + 8 <= size)
    {
        const uint32_t chunkSize = U32BE(data + pos + 4);
        if (chunkSize > size - pos - 8)
            Fail("a chunk says " + std::to_string(chunkSize) + " bytes but only " +
                 std::to_string(size - pos - 8) + " remain (truncated file)");
        // Chunks of other types are skipped, as the format asks.
        if (!std::memcmp(data + pos, "MTrk", 4))
            TrackReader(data + pos + 8, chunkSize, tracks++).Read(events);
        pos += 8 + static_cast<size_t>(chunkSize);
    }
    if (tracks < contents.trackCount)
        Fail("the header announces " + std::to_string(contents.trackCount) +
             " tracks, the file holds " + std::to_string(tracks) + " (truncated file)");

    std::stable_sort(events.begin(), events.end(),
                     [](const TrackEvent& a, const TrackEvent& b)
                     {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         if (a.track != b.track)
                             return a.track < b.track;
                         return a.order < b.order;
                     });

    // The tempo map: time advances at the tempo in force since the last change.
    double microseconds = 0;
    uint64_t lastTick = 0;
    uint32_t tempo = kDefaultTempo;
    for (const TrackEvent& e : events)
    {
        microseconds += static_cast<double>(e.tick - lastTick) * tempo / division;
        lastTick = e.tick;
        const double frames = microseconds * sampleRate / 1e6;
        if (frames > 9e15) // far beyond any render, and still exact in a double
            Fail("the file lasts too long");
        const int64_t frame = std::llround(frames);
        contents.lengthFrames = std::max(contents.lengthFrames, frame);
        if (e.isTempo)
            tempo = e.tempo;
        else if (e.size)
        {
            TimedMidiEvent out;
            out.frame = frame;
            std::copy_n(e.data, 3, out.data);
            out.size = e.size;
            contents.events.push_back(out);
        }
    }
    return contents;
}

namespace
{
struct TickTiming
{
    uint16_t ticksPerQuarter;
    uint32_t tempo; // microseconds per quarter note
};

// A tick of one sample: tempo / ticksPerQuarter = 1e6 / rate microseconds.
TickTiming TimingOfOneSampleTicks(double sampleRate)
{
    const int64_t rate = std::max<int64_t>(1, std::llround(sampleRate));
    if (rate % 2 == 0 && rate / 2 <= 32767)
        return {static_cast<uint16_t>(rate / 2), kDefaultTempo};
    const int64_t common = std::gcd(rate, int64_t{1000000});
    if (rate / common <= 32767)
        return {static_cast<uint16_t>(rate / common), static_cast<uint32_t>(1000000 / common)};
    // No tempo makes a tick one sample: ticks of at most half a sample, so the tick nearest
    // an event's time still reads back as its frame.
    constexpr uint16_t kTicks = 32767;
    return {kTicks, static_cast<uint32_t>(kTicks * int64_t{1000000} / (2 * rate))};
}

// Samples to ticks: exactly 1 where a tick is one sample (both products are whole numbers a
// double holds exactly).
double TicksPerSample(const TickTiming& timing, double sampleRate)
{
    const double rate = static_cast<double>(std::max<int64_t>(1, std::llround(sampleRate)));
    return (1e6 * timing.ticksPerQuarter) / (static_cast<double>(timing.tempo) * rate);
}

void PutU32BE(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// v below 2^28: four bytes at most.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t bytes[4];
    int n = 0;
    do
    {
        bytes[n++] = static_cast<uint8_t>(v & 0x7f);
        v >>= 7;
    } while (v);
    while (n > 0)
    {
        --n;
        out.push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
    }
}
} // namespace

std::vector<uint8_t> EncodeMidiFile(const std::vector<TimedMidiEvent>& events, double sampleRate)
{
    const TickTiming timing = TimingOfOneSampleTicks(sampleRate);
    std::vector<TimedMidiEvent> sorted;
    for (const TimedMidiEvent& e : events)
        if (e.size >= 1 && e.data[0] >= 0x80 && e.data[0] < 0xf0)
            sorted.push_back(e);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimedMidiEvent& a, const TimedMidiEvent& b)
                     { return a.frame < b.frame; });

    std::vector<uint8_t> track = {0x00,
                                  0xff,
                                  0x51,
                                  0x03,
                                  static_cast<uint8_t>(timing.tempo >> 16),
                                  static_cast<uint8_t>(timing.tempo >> 8),
                                  static_cast<uint8_t>(timing.tempo)};
    const double ticksPerSample = TicksPerSample(timing, sampleRate);
    int64_t last = 0;
    for (const TimedMidiEvent& e : sorted)
    {
        const int64_t tick = std::max<int64_t>(
            last,
            std::llround(static_cast<double>(std::max<int64_t>(e.frame, 0)) * ticksPerSample));
        // A pause longer than a delta time holds (2^28 ticks, 1.7 hours at 44.1 kHz) goes
        // over empty text events.
        int64_t delta = tick - last;
        for (constexpr int64_t kLongest = 0x0FFFFFFF; delta > kLongest; delta -= kLongest)
        {
            PutVarLen(track, static_cast<uint32_t>(kLongest));
            track.insert(track.end(), {0xff, 0x01, 0x00});
        }
        PutVarLen(track, static_cast<uint32_t>(delta));
        last = tick;
        // Every byte the status asks for, whatever the event's size says: a file event has
        // a fixed length. Data bytes keep their seven bits.
        const int dataBytes = (e.data[0] & 0xe0) == 0xc0 ? 1 : 2;
        track.push_back(e.data[0]);
        for (int i = 1; i <= dataBytes; ++i)
            track.push_back(i < e.size ? static_cast<uint8_t>(e.data[i] & 0x7f) : 0);
    }
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});

    std::vector<uint8_t> out = {'M',
                                'T',
                                'h',
                                'd',
                                0,
                                0,
                                0,
                                6,
                                0,
                                0,
                                0,
                                1,
                                static_cast<uint8_t>(timing.ticksPerQuarter >> 8),
                                static_cast<uint8_t>(timing.ticksPerQuarter)};
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutU32BE(out, static_cast<uint32_t>(track.size()));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

void WriteMidiFile(const std::string& path, const std::vector<TimedMidiEvent>& events,
                   double sampleRate)
{
    WriteWholeFile(path, EncodeMidiFile(events, sampleRate));
}

MidiFileContents ReadMidiFile(const std::string& path, double sampleRate)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    try
    {
        return ParseMidiFile(bytes.data(), bytes.size(), sampleRate);
    }
    catch (const MidiFileError& error)
    {
        throw MidiFileError("'" + path + "': " + error.what());
    }
}
} // namespace kestrune
