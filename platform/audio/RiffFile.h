// RIFF files as the wave reader and writer walk them: a file on disk or a block in memory,
// read or written through a buffer, with chunks that are descended into, searched for and
// ascended out of. Chunk data of odd size is followed by a pad byte, which ascending skips
// (reading) or writes (writing).
//
// Every offset is 64-bit and every search stays inside both the parent chunk and the bytes
// really there, so a chunk whose size claims more than the file holds ends at the file's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace AudioFile
{
constexpr uint32_t FourCC(const char (&id)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}

struct RiffChunk
{
    uint32_t id = 0;
    uint32_t size = 0;       // as the header says
    uint32_t formType = 0;   // "RIFF" and "LIST" chunks only
    uint64_t dataOffset = 0; // the first byte after the header (after the form type)
    bool hasFormType = false;
};

class RiffFile
{
  public:
    RiffFile() = default;
    ~RiffFile() { Close(); }
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // Path in UTF-8.
    bool OpenForReading(const std::string& path);
    // The block stays the caller's and must outlive the reading.
    bool OpenMemory(const uint8_t* data, size_t size);
    // Creates or truncates the file.
    bool OpenForWriting(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file || m_memory; }

    // Reads the chunk header at the current position (no search).
    bool DescendAny(RiffChunk* chunk);
    // The first "RIFF" chunk at the current position with the form type (no search).
    bool DescendRiff(RiffChunk* chunk, uint32_t formType);
    // Walks the chunks from the current position to the end of parent (or of the file) until
    // one has the id; positioned at its data.
    bool FindChunk(RiffChunk* chunk, uint32_t id, const RiffChunk* parent);
    // To the end of the chunk's data and its pad byte. A chunk created for writing gets its
    // size written first.
    bool Ascend(RiffChunk* chunk);
    // Writes a chunk header with size 0 (and the form type when hasFormType is set).
    bool CreateChunk(RiffChunk* chunk);

    // Up to count bytes; answers the bytes read, fewer at the end of the data.
    size_t Read(void* out, size_t count);
    bool Write(const void* data, size_t count);
    bool Seek(uint64_t offset);
    uint64_t Tell() const { return m_position; }
    // The bytes from the current position to the end of the file.
    uint64_t BytesLeft() const { return m_size > m_position ? m_size - m_position : 0; }

  private:
    bool Flush();

    std::FILE* m_file = nullptr;
    bool m_writing = false;
    const uint8_t* m_memory = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};
} // namespace AudioFile
