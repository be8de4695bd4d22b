// RIFF chunk walking over stdio's buffered files or a block in memory.
#include "platform/audio/RiffFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace AudioFile
{
namespace
{
uint32_t LittleEndian32(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void PutLittleEndian32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool HasFormType(uint32_t id)
{
    return id == FourCC("RIFF") || id == FourCC("LIST");
}

// The end of the chunk's data (without its pad byte), measured from its header.
uint64_t DataEnd(const RiffChunk& chunk)
{
    return chunk.dataOffset - (chunk.hasFormType ? 4 : 0) + chunk.size;
}
} // namespace

bool RiffFile::OpenForReading(const std::string& path)
{
    Close();
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return false;
    struct stat info;
    if (fstat(fileno(m_file), &info) != 0 || !S_ISREG(info.st_mode))
    {
        Close();
        return false;
    }
    m_size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool RiffFile::OpenMemory(const uint8_t* data, size_t size)
{
    Close();
    if (!data)
        return false;
    m_memory = data;
    m_size = size;
    return true;
}

bool RiffFile::OpenForWriting(const std::string& path)
{
    Close();
    m_file = std::fopen(path.c_str(), "w+b");
    m_writing = m_file != nullptr;
    return m_writing;
}

void RiffFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_memory = nullptr;
    m_writing = false;
    m_size = m_position = 0;
}

size_t RiffFile::Read(void* out, size_t count)
{
    count = static_cast<size_t>(std::min<uint64_t>(count, BytesLeft()));
    if (count == 0)
        return 0;
    size_t got = count;
    if (m_memory)
        std::memcpy(out, m_memory + m_position, count);
    else
        got = std::fread(out, 1, count, m_file);
    m_position += got;
    return got;
}

bool RiffFile::Write(const void* data, size_t count)
{
    if (!m_writing || std::fwrite(data, 1, count, m_file) != count)
        return false;
    m_position += count;
    m_size = std::max(m_size, m_position);
    return true;
}

bool RiffFile::Seek(uint64_t offset)
{
    if (!IsOpen() || (!m_writing && offset > m_size))
        return false;
    if (m_file && fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    m_position = offset;
    return true;
}

bool RiffFile::DescendAny(RiffChunk* chunk)
{
    uint8_t header[8];
    if (Read(header, 8) != 8)
        return false;
    chunk->id = LittleEndian32(header);
    chunk->size = LittleEndian32(header + 4);
    chunk->hasFormType = HasFormType(chunk->id);
    chunk->formType = 0;
    if (chunk->hasFormType)
    {
        uint8_t form[4];
        if (chunk->size < 4 || Read(form, 4) != 4)
            return false;
        chunk->formType = LittleEndian32(form);
    }
    chunk->dataOffset = m_position;
    return true;
}

bool RiffFile::DescendRiff(RiffChunk* chunk, uint32_t formType)
{
    return DescendAny(chunk) && chunk->id == FourCC("RIFF") && chunk->formType == formType;
}

bool RiffFile::FindChunk(RiffChunk* chunk, uint32_t id, const RiffChunk* parent)
{
    const uint64_t end = parent ? std::min(DataEnd(*parent), m_size) : m_size;
    while (m_position + 8 <= end)
    {
        if (!DescendAny(chunk))
            return false;
        if (chunk->id == id)
            return true;
        if (!Ascend(chunk))
            return false;
    }
    return false;
}

bool RiffFile::Ascend(RiffChunk* chunk)
{
    if (m_writing)
    {
        // The size is what was written since the header; odd data gets its pad byte.
        const uint64_t headerEnd = chunk->dataOffset - (chunk->hasFormType ? 4 : 0);
        const uint64_t size = m_position - headerEnd;
        if (size > 0xFFFFFFFFu)
            return false;
        chunk->size = static_cast<uint32_t>(size);
        if (size & 1)
        {
            const uint8_t pad = 0;
            if (!Write(&pad, 1))
                return false;
        }
        const uint64_t after = m_position;
        uint8_t bytes[4];
        PutLittleEndian32(bytes, chunk->size);
        return Seek(headerEnd - 4) && Write(bytes, 4) && Seek(after);
    }
    const uint64_t end = DataEnd(*chunk) + (chunk->size & 1);
    return Seek(std::min(end, m_size));
}

bool RiffFile::CreateChunk(RiffChunk* chunk)
{
    uint8_t header[12];
    PutLittleEndian32(header, chunk->id);
    PutLittleEndian32(header + 4, 0);
    PutLittleEndian32(header + 8, chunk->formType);
    const size_t length = chunk->hasFormType ? 12 : 8;
    if (!Write(header, length))
        return false;
    chunk->size = 0;
    chunk->dataOffset = m_position;
    return true;
}
} // namespace AudioFile
