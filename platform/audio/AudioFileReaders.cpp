// The wave and MP3 readers and the wave writer.
#include "platform/audio/AudioFileReaders.h"

#include "platform/files/BinaryResources.h"

#include <mpg123.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace AudioFile
{
namespace
{
// Yields an empty string for text that is all white space, which the wave reader's Open then turns
// down.
std::string Trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    // The cast to unsigned char is needed because std::isspace is undefined for negative values,
    // which a plain char above 0x7F can be.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

uint16_t U16(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t U32(const uint8_t* b)
{
    // Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more
    // does not land in the sign bit of an int.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void Put16(uint8_t* b, uint32_t v)
{
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Gives the next multiple of 16: 16 stays 16, 17 becomes 32, 0 stays 0. A value within 15 of the
// largest size_t would wrap, so AllocateSamples checks its count first.
constexpr size_t RoundUpTo16(size_t bytes)
{
    return (bytes + 15) & ~static_cast<size_t>(15);
}

// ---- MPEG audio frame headers, for the check that a stream really is one ----

// The length in bytes of the frame whose header starts at b, or 0 when it is no header.
int MpegFrameLength(const uint8_t* b)
{
    // A header starts with eleven set bits: the whole first byte and the top three of the second.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (b[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = (b[1] >> 1) & 3;   // 1 III, 2 II, 3 I
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    const int padding = (b[2] >> 1) & 1;
    // Reserved version, layer and rate values, bitrate index 15 and the free-format index 0 have
    // no computable length. Leaving here also keeps the table lookups below within their bounds.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const int kRates[3] = {44100, 48000, 32000};
    // The table holds the MPEG 1 rates; MPEG 2 runs at half and MPEG 2.5 at a quarter of them, so
    // index 0 gives 44100, 22050 or 11025.
    int rate = kRates[rateIndex];
    if (version == 2)
        rate /= 2;
    else if (version == 0)
        rate /= 4;
    static const int kBitrates[2][3][15] = {
        {// MPEG 1: layers I, II, III
         {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {// MPEG 2 and 2.5
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    const int layerIndex = 3 - layer; // 0 I, 1 II, 2 III
    const int bitrate = kBitrates[version == 3 ? 0 : 1][layerIndex][bitrateIndex] * 1000;
    if (layerIndex == 0)
        return (12 * bitrate / rate + padding) * 4;
    // Layer III of MPEG 2 and 2.5 has 576 samples a frame instead of 1152, hence 72 in place of
    // 144.
    if (layerIndex == 2 && version != 3)
        return 72 * bitrate / rate + padding;
    // For the header bytes FF FB 90: MPEG 1, layer III, bitrate index 9 (128000), rate 44100 and
    // no padding, so 144 * 128000 / 44100 gives 417 bytes.
    return 144 * bitrate / rate + padding;
}

// Skips a leading ID3v2 tag.
size_t AfterId3Tag(const uint8_t* data, size_t size)
{
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0)
        return 0;
    // The length is stored with 7 bits in each byte: 00 00 02 01 means 2 * 128 + 1 = 257, which
    // puts the audio at offset 267 when there is no footer.
    const size_t length =
        (static_cast<size_t>(data[6] & 0x7F) << 21) | (static_cast<size_t>(data[7] & 0x7F) << 14) |
        (static_cast<size_t>(data[8] & 0x7F) << 7) | static_cast<size_t>(data[9] & 0x7F);
    // The length excludes the 10-byte header, and also the 10-byte footer that flag 0x10
    // announces.
    return 10 + length + ((data[5] & 0x10) ? 10 : 0);
}

// True when, after any ID3 tag, the bytes hold a run of frame headers that follow each other
// (three, or fewer when the data ends right after the last): what separates an MPEG stream
// from other data in which a sync word turns up by chance.
bool StartsWithFrameRun(const uint8_t* data, size_t size, bool endOfFile)
{
    const size_t start = AfterId3Tag(data, size);
    // Only the start of a run is limited to the first 4096 bytes after the tag; the frames that
    // follow it may lie further on, up to size.
    const size_t searchEnd = std::min(size, start + 4096);
    for (size_t p = start; p + 4 <= searchEnd; ++p)
    {
        size_t at = p;
        int run = 0;
        // Each length leads to where the next header must be. A frame that reaches past the data
        // ends the loop, and the run then counts only if it already has three.
        while (run < 3 && at + 4 <= size)
        {
            const int length = MpegFrameLength(data + at);
            if (length <= 4)
                break;
            at += static_cast<size_t>(length);
            ++run;
        }
        // A short run is accepted only when the data is the whole rest of the file and the last
        // frame ends exactly at its end; otherwise a file of one or two frames would be refused.
        if (run == 3 || (run > 0 && endOfFile && at == size))
            return true;
    }
    return false;
}
} // namespace

// Returns zeroed memory aligned to 16 bytes, or null when the size would overflow or memory runs
// out. The caller owns it and gives it back through FreeSamples.
float* AllocateSamples(size_t count)
{
    // The limit leaves room for the rounding as well, so neither the multiplication by 4 nor the
    // added 15 can wrap.
    if (count > (std::numeric_limits<size_t>::max() - 15) / sizeof(float))
        return nullptr;
    // std::aligned_alloc wants a size that is a multiple of the alignment. A count of 0 is raised
    // to 1, so it still gets a real block of 16 bytes.
    const size_t bytes = RoundUpTo16(std::max<size_t>(count, 1) * sizeof(float));
    void* memory = std::aligned_alloc(16, bytes);
    if (memory)
        std::memset(memory, 0, bytes);
    return static_cast<float*>(memory);
}

// Serves both ReadAll methods: blocks from std::aligned_alloc and from std::realloc are both
// released with std::free. Null is accepted.
void FreeSamples(float* samples)
{
    std::free(samples);
}

// ---- wave reader ----

bool CWaveFileReader::Open(const std::string& path)
{
    // Closing first drops the state of an earlier file, so one reader can be opened again and
    // again.
    Close();
    m_path = Trimmed(path);
    if (m_path.empty())
        return false;
    // A file on disk wins over a resource of the same name; resources are looked up under type
    // WAVE, then WAV.
    if (!m_file.OpenForReading(m_path))
    {
        auto blob = kestrune::FindBinaryResource("WAVE", m_path);
        if (!blob || blob->empty())
            blob = kestrune::FindBinaryResource("WAV", m_path);
        if (!blob || blob->empty())
            return false;
        // The memory file is opened on the member and not on the local blob, which ends with this
        // block; Close closes the file before it clears these bytes.
        m_resource = *blob;
        if (!m_file.OpenMemory(m_resource.data(), m_resource.size()))
            return false;
    }
    if (!ReadHeader())
    {
        Close();
        return false;
    }
    return true;
}

bool CWaveFileReader::ReadHeader()
{
    if (!m_file.DescendRiff(&m_riff, FourCC("WAVE")))
        return false;
    RiffChunk fmt;
    // The 16 bytes are the fixed fields of the format. The check against the bytes left keeps a
    // damaged size field from causing a huge allocation below.
    if (!m_file.FindChunk(&fmt, FourCC("fmt "), &m_riff) || fmt.size < 16 ||
        fmt.size > m_file.BytesLeft())
        return false;
    // At least 18 bytes are kept, so a 16-byte chunk ends in two zero bytes where the longer form
    // has its extension size.
    m_format.assign(std::max<size_t>(fmt.size, 18), 0);
    if (m_file.Read(m_format.data(), fmt.size) != fmt.size || !m_file.Ascend(&fmt))
        return false;
    const int tag = GetFormatTag();
    // Only integer PCM (1) and IEEE float (3) are read; any other tag fails the open.
    if (tag != 1 && tag != 3)
        return false;
    // No channels or fewer than 8 bits per sample leave nothing to read a sample from.
    if (U16(&m_format[2]) == 0 || GetBitsPerSample() < 8)
        return false;
    RiffChunk data;
    // The search for the samples starts again at the RIFF chunk's data, so it does not depend on
    // where the format chunk stood.
    if (!m_file.Seek(m_riff.dataOffset) || !m_file.FindChunk(&data, FourCC("data"), &m_riff))
        return false;
    // A data size larger than the file, as in a truncated recording, is cut to what is there.
    // ReadSamples and ReadAll take their limits from this value.
    m_dataSize = std::min<uint64_t>(data.size, m_file.BytesLeft());
    m_bytesRead = 0;
    return true;
}

void CWaveFileReader::Close()
{
    m_file.Close();
    m_resource.clear();
    m_format.clear();
    m_riff = RiffChunk();
    m_dataSize = m_bytesRead = 0;
}

int CWaveFileReader::GetBitsPerSample() const
{
    // The field lies at offset 14 and needs 16 bytes of format; with no file open the format is
    // empty and the answer is 0.
    return m_format.size() >= 16 ? U16(&m_format[14]) : 0;
}

int CWaveFileReader::GetChannels()
{
    return m_format.size() >= 4 ? U16(&m_format[2]) : 0;
}

int CWaveFileReader::GetSampleRate()
{
    return m_format.size() >= 8 ? static_cast<int>(U32(&m_format[4])) : 44100;
}

namespace
{
// A sample's bytes as the little-endian value of its slot of 4 bytes. A 3-byte sample is
// loaded as 4 bytes and masked: the byte after it must be readable.
static_assert(std::endian::native == std::endian::little);
template <int Width> uint32_t Slot(const uint8_t* b)
{
    if constexpr (Width == 1)
        return b[0];
    else if constexpr (Width == 2)
        return U16(b);
    else
    {
        uint32_t slot;
        // The copy through memcpy allows any alignment, which 3-byte samples need since they start
        // at odd addresses too.
        std::memcpy(&slot, b, sizeof slot);
        return Width == 3 ? slot & 0xFFFFFFu : slot;
    }
}

// Maps a slot to the range from -1 up to, but not including, 1 before rounding to float. 8-bit
// samples are unsigned with their middle at 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
// The wider ones are signed.
template <int Width> float PcmValue(uint32_t slot)
{
    if constexpr (Width == 1)
        return static_cast<float>(slot) / 128.0f - 1.0f;
    else if constexpr (Width == 2)
        return static_cast<float>(static_cast<int16_t>(slot)) / 32768.0f;
    else if constexpr (Width == 3)
        return static_cast<float>(static_cast<int32_t>(slot << 8)) / 2147483648.0f;
    else
        return static_cast<float>(static_cast<int32_t>(slot)) / 2147483648.0f;
}

// Samples of `width` bytes to floats: PCM converted, float-tagged files taking the slot's
// bits as they are.
template <int Width> void Convert(const uint8_t* bytes, size_t samples, bool asBits, float* out)
{
    if (asBits)
        for (size_t i = 0; i < samples; ++i)
        {
            const uint32_t slot = Slot<Width>(bytes + i * Width);
            std::memcpy(out + i, &slot, sizeof slot);
        }
    else
        for (size_t i = 0; i < samples; ++i)
            out[i] = PcmValue<Width>(Slot<Width>(bytes + i * Width));
}

// Turns the width known at run time into a template argument, so the choice is made once per
// buffer and not per sample. The default stands for 4 bytes; ReadSamples has already refused
// widths outside 1 to 4.
void ConvertSamples(int width, const uint8_t* bytes, size_t samples, bool asBits, float* out)
{
    switch (width)
    {
    case 1:
        return Convert<1>(bytes, samples, asBits, out);
    case 2:
        return Convert<2>(bytes, samples, asBits, out);
    case 3:
        return Convert<3>(bytes, samples, asBits, out);
    default:
        return Convert<4>(bytes, samples, asBits, out);
    }
}

// Bytes read at a time for samples narrower than their 4-byte slot: a whole number of samples
// of every width, small enough to stay in the first-level cache while it is converted.
constexpr size_t kChunkBytes = 12 * 1024;
} // namespace

// The count is in single values across all channels, not in frames. Returns how many were stored,
// which is less than count at the end of the data and 0 on unusable arguments.
int CWaveFileReader::ReadSamples(float* out, int count)
{
    if (!IsOpen() || !out || count <= 0 || m_bytesRead >= m_dataSize)
        return 0;
    const int width = m_format.empty() ? 1 : GetBitsPerSample() / 8;
    if (width <= 0 || width > 4)
        return 0;
    // The division drops an incomplete sample at the end: 7 bytes left at a width of 2 give 3
    // samples.
    const uint64_t samplesLeft = (m_dataSize - m_bytesRead) / static_cast<unsigned>(width);
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), samplesLeft));
    const auto w = static_cast<size_t>(width);
    const bool asBits = GetFormatTag() == 3;
    if (width == 4)
    {
        // The bytes are the slots: read in place, then convert there.
        const size_t got = m_file.Read(out, n * 4);
        m_bytesRead += got;
        const size_t samples = got / 4;
        // Float files are finished after the read, as their bytes already are the floats. Integers
        // are converted over themselves, which works because each slot is loaded before its float
        // is stored at the same place.
        if (!asBits)
            Convert<4>(reinterpret_cast<const uint8_t*>(out), samples, false, out);
        return static_cast<int>(samples);
    }
    // Narrower samples go through a small buffer, a piece at a time; a short read ends the
    // samples at its last whole one, as one read of everything would.
    uint8_t chunk[kChunkBytes + 4];
    size_t samples = 0;
    while (samples < n)
    {
        // Whole samples only: at a width of 3 a piece is at most 4096 samples or 12288 bytes, so
        // no sample is split between two reads.
        const size_t want = std::min(n - samples, kChunkBytes / w) * w;
        const size_t got = m_file.Read(chunk, want);
        m_bytesRead += got;
        // The padding follows the bytes actually read, and the 4 extra bytes of the array leave
        // room for it after a full piece.
        std::memset(chunk + got, 0, 4); // what the last 3-byte sample's load reads past it
        ConvertSamples(width, chunk, got / w, asBits, out + samples);
        samples += got / w;
        if (got < want)
            break;
    }
    return static_cast<int>(samples);
}

// Reads from the current position, up to count values, and gives all of them or nothing: a short
// read frees the buffer and returns 0. On success the caller owns the buffer and releases it with
// FreeSamples.
int CWaveFileReader::ReadAll(float** out, int count)
{
    if (!out)
        return 0;
    *out = nullptr;
    const int width = GetBitsPerSample() / 8;
    if (!IsOpen() || width <= 0 || count <= 0)
        return 0;
    const uint64_t left = (m_dataSize - m_bytesRead) / static_cast<unsigned>(width);
    const int n = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(count), left));
    if (n <= 0)
        return 0;
    // Read into slots of 4 bytes, whatever the sample width.
    float* buffer = AllocateSamples(static_cast<size_t>(n));
    if (!buffer)
        return 0;
    if (ReadSamples(buffer, n) < n)
    {
        FreeSamples(buffer);
        return 0;
    }
    *out = buffer;
    return n;
}

// ---- MP3 reader ----

// libmpg123 in feed mode, giving per call what one decoded frame gives: its samples, its
// channels and rate, and how many input bytes it took (the tag or junk skipped before it
// included). Each input byte is fed once; the reader's window tells which bytes are new by
// their offset in the stream.
struct CMP3FileReader::Decoder
{
    // fedEnd is the stream offset just past the last byte handed to libmpg123. channels and rate
    // keep the last reported format, since libmpg123 announces it only when it changes.
    mpg123_handle* handle = nullptr;
    uint64_t fedEnd = 0;
    int channels = 0;
    long rate = 0;

    Decoder()
    {
        // A function-local static runs the library's initialisation once for the process, even
        // when several threads create readers.
        static const bool initialised = mpg123_init() == MPG123_OK;
        (void)initialised;
        Reset();
    }
    ~Decoder()
    {
        if (handle)
            mpg123_delete(handle);
    }
    // Starts over with a new handle, so no buffered input or format of the previous stream
    // remains. fedEnd returns to 0, which matches the window base of 0 that the reader's Open
    // sets.
    void Reset()
    {
        if (handle)
            mpg123_delete(handle);
        handle = mpg123_new(nullptr, nullptr);
        fedEnd = 0;
        channels = 0;
        rate = 0;
        if (!handle)
            return;
        // With the info frame ignored, a leading Xing or Info frame is treated like an ordinary
        // frame.
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0.0);
        // All output formats are cleared and just signed 16-bit is allowed again, at each
        // supported rate in mono and stereo. Decode relies on this when it copies the output as
        // int16_t.
        mpg123_format_none(handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(handle);
    }

    // Samples per channel of the next frame from the bytes at stream offset `offset`.
    int Decode(uint64_t offset, const uint8_t* data, int bytes, int16_t* pcm, FrameInfo* info)
    {
        *info = FrameInfo();
        if (!handle)
            return 0;
        const uint64_t end = offset + static_cast<uint64_t>(bytes);
        if (end > fedEnd)
        {
            // Example: after 1000 bytes were fed and a frame took 417, a call at offset 417 with
            // 1083 bytes ends at 1500. Feeding then starts at 1000, that is at data + 583, and
            // passes 500 bytes.
            const uint64_t from = std::max(fedEnd, offset);
            if (mpg123_feed(handle, data + (from - offset), static_cast<size_t>(end - from)) !=
                MPG123_OK)
                return 0;
            fedEnd = end;
        }
        for (;;)
        {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            size_t outBytes = 0;
            const int result = mpg123_decode_frame(handle, &frame, &audio, &outBytes);
            // A new format is reported before the audio that has it, so the format is stored and
            // the loop asks again for the frame itself.
            if (result == MPG123_NEW_FORMAT)
            {
                int encoding = 0;
                mpg123_getformat(handle, &rate, &channels, &encoding);
                continue;
            }
            // Includes the case where libmpg123 needs more input. info->frameBytes is still 0
            // here, which DecodeFrame takes as the end of the stream.
            if (result != MPG123_OK || channels <= 0)
                return 0;
            const off_t position = mpg123_tell_stream(handle);
            const uint64_t consumed = position > 0 ? static_cast<uint64_t>(position) : end;
            // At least 1, so that the reader always moves forward, and at most bytes, so that it
            // does not pass the end of its window. The comparison prevents an unsigned wrap when
            // the position is not beyond offset. This needs bytes > 0, which DecodeFrame ensures.
            const uint64_t taken = std::clamp<uint64_t>(consumed > offset ? consumed - offset : 1,
                                                        1, static_cast<uint64_t>(bytes));
            info->frameBytes = static_cast<int>(taken);
            info->channels = channels;
            info->sampleRate = static_cast<int>(rate);
            // The output belongs to libmpg123 and lasts only until its next call, so it is copied
            // out. A stereo frame of 4608 bytes holds 2304 values and returns 1152.
            const size_t values = std::min<size_t>(outBytes / sizeof(int16_t), kMaxPcmValues);
            std::memcpy(pcm, audio, values * sizeof(int16_t));
            return static_cast<int>(values / static_cast<size_t>(channels));
        }
    }
};

// Constructor and destructor are defined here because the unique_ptr needs the complete Decoder
// type.
CMP3FileReader::CMP3FileReader() : m_decoder(std::make_unique<Decoder>()) {}

CMP3FileReader::~CMP3FileReader()
{
    Close();
}

bool CMP3FileReader::Open(const std::string& path)
{
    Close();
    m_file = std::fopen(Trimmed(path).c_str(), "rb");
    if (!m_file)
        return false;
    // The decoder and m_windowBase must restart together, since offsets are counted from the start
    // of the file.
    m_decoder->Reset();
    m_frame = FrameInfo();
    m_window = std::make_unique<uint8_t[]>(kWindowBytes);
    m_windowBase = 0;
    bool ok = false;
    try
    {
        // The order matters: the window is filled, checked for a run of frames, and then one frame
        // is decoded to learn channels and rate. That frame's samples stay in m_pcm, and the first
        // ReadSamples delivers them. A window not completely filled means the file ends in it.
        ok = RefillWindow() &&
             StartsWithFrameRun(m_window.get(), static_cast<size_t>(m_fill),
                                m_fill < kWindowBytes) &&
             DecodeFrame();
    }
    catch (const Mp3ReadError&)
    {
        ok = false;
    }
    if (!ok)
    {
        Close();
        return false;
    }
    // Kept apart because each Decode call clears m_frame, so after the last frame the channels and
    // rate would be gone.
    m_firstFrame = m_frame;
    return true;
}

void CMP3FileReader::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_window.reset();
    m_frame = m_firstFrame = FrameInfo();
    m_fill = m_position = 0;
    m_pcmCount = m_pcmPosition = 0;
    m_windowBase = 0;
}

// Appends file bytes behind those not yet decoded. True only when new bytes arrived; false for a
// full window, the end of the file or a read error.
bool CMP3FileReader::RefillWindow()
{
    if (m_position > m_fill)
        throw Mp3ReadError("Read pointer of MP3 buffer beyond actual data");
    if (m_position != m_fill && m_position > kCompactAfter)
    {
        const int left = m_fill - m_position;
        // The ranges can overlap, hence memmove. m_windowBase grows by what m_position loses, so
        // their sum, the stream offset given to Decode, does not change.
        std::memmove(m_window.get(), m_window.get() + m_position, static_cast<size_t>(left));
        m_windowBase += static_cast<uint64_t>(m_position);
        m_position = 0;
        m_fill = left;
    }
    if (m_fill == kWindowBytes)
        return false;
    const size_t got =
        std::fread(m_window.get() + m_fill, 1, static_cast<size_t>(kWindowBytes - m_fill), m_file);
    if (got == 0)
        return false;
    m_fill += static_cast<int>(got);
    return true;
}

bool CMP3FileReader::DecodeFrame()
{
    // Only a window that was full is refilled, because a shorter fill already reached the end of
    // the file. The result is ignored: without new bytes the remaining ones are still decoded.
    if (m_fill == kWindowBytes && m_position > kCompactAfter)
        RefillWindow();
    if (m_position > m_fill)
        throw Mp3ReadError("Read pointer of MP3 buffer beyond actual data");
    if (m_position == m_fill)
        return false;
    const int samples =
        m_decoder->Decode(m_windowBase + static_cast<uint64_t>(m_position),
                          m_window.get() + m_position, m_fill - m_position, m_pcm, &m_frame);
    // The count is set before the end check below, so a failed decode leaves no old samples to be
    // delivered again.
    m_pcmCount = samples * std::max(m_frame.channels, 1);
    m_pcmPosition = 0;
    if (m_frame.frameBytes == 0)
        return false;
    m_position += m_frame.frameBytes;
    return true;
}

// The count is in single values, channels interleaved. What a request leaves of a frame stays in
// m_pcm for the next: with frames of 2304 values, three requests for 1000 take 1000, 1000, then
// 304 plus 696 of the next frame.
int CMP3FileReader::ReadSamples(float* out, int count)
{
    if (!IsOpen() || !out)
        return 0;
    int stored = 0;
    while (stored < count)
    {
        if (m_pcmPosition >= m_pcmCount)
        {
            if (!DecodeFrame())
                return stored;
            // Back to the check above, since a decoded frame may have produced no samples.
            continue;
        }
        const int n = std::min(count - stored, m_pcmCount - m_pcmPosition);
        const int16_t* pcm = m_pcm + m_pcmPosition;
        for (int k = 0; k < n; ++k)
            out[stored + k] = static_cast<float>(pcm[k]) * (1.0f / 32768.0f);
        stored += n;
        m_pcmPosition += n;
    }
    return stored;
}

// The samples go in blocks into one buffer that grows by a block at a time (realloc keeps
// malloc's 16-byte alignment and, for large buffers, moves pages rather than bytes); reading
// stops at the first block that comes back short, so a stream of a whole number of blocks
// reads one more, empty, block.
static_assert(alignof(std::max_align_t) >= 16, "ReadAll's buffers are 16-byte aligned");
// Takes everything from the current position; the requested count is not used. The caller releases
// the result with FreeSamples.
int CMP3FileReader::ReadAll(float** out, int)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!IsOpen())
        return 0;
    float* buffer = nullptr;
    size_t total = 0;
    for (;;)
    {
        void* grown = std::realloc(buffer, RoundUpTo16((total + kReadAllBlock) * sizeof(float)));
        // A failed realloc leaves the old block valid, so the samples read so far are still
        // returned.
        if (!grown)
            break;
        buffer = static_cast<float*>(grown);
        const int got = ReadSamples(buffer + total, kReadAllBlock);
        total += static_cast<size_t>(got);
        // The second condition stops while one more block could take the total past what the int
        // result can hold.
        if (got < kReadAllBlock ||
            total > static_cast<size_t>(std::numeric_limits<int>::max() - kReadAllBlock))
            break;
    }
    if (total == 0)
    {
        std::free(buffer);
        return 0;
    }
    const size_t used = total * sizeof(float);
    // Gives back the unused part of the last block; if that fails, the larger buffer is kept.
    if (void* fitted = std::realloc(buffer, RoundUpTo16(used)))
        buffer = static_cast<float*>(fitted);
    // Clears the padding up to the 16-byte boundary: 5 samples use 20 of 32 bytes, and the last 12
    // become zero.
    std::memset(reinterpret_cast<uint8_t*>(buffer) + used, 0, RoundUpTo16(used) - used);
    *out = buffer;
    return static_cast<int>(total);
}

int CMP3FileReader::GetChannels()
{
    return m_firstFrame.channels > 0 ? m_firstFrame.channels : 2;
}

int CMP3FileReader::GetSampleRate()
{
    return m_firstFrame.sampleRate > 0 ? m_firstFrame.sampleRate : 44100;
}

// The content decides, not the file name's extension: wave is tried first, including the binary
// resources, then MP3 from disk. The caller owns the open reader, or gets null when neither
// accepts the path.
std::unique_ptr<CAbstractAudioFileReader> OpenAudioFileReader(const std::string& path)
{
    auto wave = std::make_unique<CWaveFileReader>();
    if (wave->Open(path))
        return wave;
    wave.reset();
    auto mp3 = std::make_unique<CMP3FileReader>();
    if (mp3->Open(path))
        return mp3;
    return nullptr;
}

// ---- wave writer ----

int32_t WaveWriterInteger(double product)
{
    // Truncation toward zero; outside the 32-bit range (or NaN) the conversion would be
    // undefined, so it gives INT32_MIN as the hardware's conversion does.
    if (!(product > -2147483649.0 && product < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    // The bounds lie just outside the 32-bit range because the fraction is cut off: -2147483648.5
    // passes and becomes -2147483648.
    return static_cast<int32_t>(product);
}

bool CWaveFileWriter::Open(const std::string& path, int formatCode, int sampleRate, int channels)
{
    Close();
    m_path = Trimmed(path);
    m_formatCode = formatCode;
    m_sampleRate = sampleRate;
    m_channels = channels;
    if (!m_file.OpenForWriting(m_path))
        return false;
    int tag = 0, bits = 0;
    // Codes 0 to 3 are integer PCM of 8, 16, 24 and 32 bits, and 4 is 32-bit float.
    switch (formatCode)
    {
    case 0:
        tag = 1, bits = 8;
        break;
    case 1:
        tag = 1, bits = 16;
        break;
    case 2:
        tag = 1, bits = 24;
        break;
    case 3:
        tag = 1, bits = 32;
        break;
    case 4:
        tag = 3, bits = 32;
        break;
    default:
        break;
    }
    // Zeroed, so the two extension-size bytes written for float are 0; PCM writes only the first
    // 16 bytes.
    uint8_t format[18] = {};
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 a byte rate of 176400.
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * static_cast<uint32_t>(bits / 8);
    Put16(format, static_cast<uint32_t>(tag));
    Put16(format + 2, static_cast<uint32_t>(channels));
    Put32(format + 4, static_cast<uint32_t>(sampleRate));
    Put32(format + 8, static_cast<uint32_t>(sampleRate) * blockAlign);
    Put16(format + 12, blockAlign);
    Put16(format + 14, static_cast<uint32_t>(bits));
    m_riff = RiffChunk();
    m_riff.id = FourCC("RIFF");
    m_riff.formType = FourCC("WAVE");
    m_riff.hasFormType = true;
    RiffChunk fmt;
    fmt.id = FourCC("fmt ");
    m_data = RiffChunk();
    m_data.id = FourCC("data");
    // The format chunk is closed before the data chunk is created, while the RIFF and data chunks
    // stay open for the samples that follow; Close ends them.
    if (!m_file.CreateChunk(&m_riff) || !m_file.CreateChunk(&fmt) ||
        !m_file.Write(format, formatCode == 4 ? 18 : 16) || !m_file.Ascend(&fmt) ||
        !m_file.CreateChunk(&m_data))
    {
        Close();
        return false;
    }
    return true;
}

// The count is in single values across all channels. False for no samples, a null pointer, a
// closed file or a format code outside 0 to 4.
bool CWaveFileWriter::WriteSamples(const float* samples, unsigned count)
{
    if (!m_file.IsOpen() || count == 0 || !samples)
        return false;
    if (m_formatCode == 4)
        return WriteBytes(reinterpret_cast<const uint8_t*>(samples), count * 4u);
    if (m_formatCode < 0 || m_formatCode > 3)
        return false;
    // Codes 1, 2 and 3 take 2, 3 and 4 bytes.
    const int width = m_formatCode == 0 ? 1 : m_formatCode + 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * static_cast<size_t>(width));
    uint8_t* b = bytes.data();
    for (unsigned i = 0; i < count; ++i)
    {
        const float x = samples[i];
        switch (m_formatCode)
        {
        // The reverse of PcmValue<1>: -1 becomes 0 and 0 becomes 128.
        case 0:
            *b++ =
                static_cast<uint8_t>(WaveWriterInteger(static_cast<double>((x + 1.0f) * 128.0f)));
            break;
        case 1:
            Put16(b, static_cast<uint32_t>(WaveWriterInteger(static_cast<double>(x * 32768.0f))));
            b += 2;
            break;
        case 2:
        {
            // Scaled to 32 bits, of which the upper three bytes are stored: 0.5 gives 0x40000000
            // and the bytes 00 00 40.
            const auto v =
                static_cast<uint32_t>(WaveWriterInteger(static_cast<double>(x) * 2147483648.0));
            b[0] = static_cast<uint8_t>(v >> 8);
            b[1] = static_cast<uint8_t>(v >> 16);
            b[2] = static_cast<uint8_t>(v >> 24);
            b += 3;
            break;
        }
        default:
            Put32(b,
                  static_cast<uint32_t>(WaveWriterInteger(static_cast<double>(x) * 2147483648.0)));
            b += 4;
            break;
        }
    }
    return WriteBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// Writes the bytes unconverted, so a direct caller must supply them in the sample format given to
// Open.
bool CWaveFileWriter::WriteBytes(const uint8_t* bytes, unsigned count)
{
    if (!m_file.IsOpen() || count == 0 || !bytes)
        return false;
    return m_file.Write(bytes, count);
}

void CWaveFileWriter::Close()
{
    // Makes a repeated Close, or one before any Open, do nothing.
    if (!m_file.IsOpen())
        return;
    // The inner chunk is ended before the RIFF chunk that encloses it, and both while the file is
    // still open.
    m_file.Ascend(&m_data);
    m_file.Ascend(&m_riff);
    m_file.Close();
}
} // namespace AudioFile
