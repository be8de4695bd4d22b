#include "platform/midi/MidiFile.h"

#include "platform/files/WholeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
