// Executable buffers over mmap and mprotect (see ExecutableBuffer.h).
#include "platform/exec/ExecutableBuffer.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrune
{
ExecutableBuffer::ExecutableBuffer(size_t capacity)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t mapped = capacity == 0 ? page : (capacity + page - 1) / page * page;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED)
    {
        m_data = static_cast<uint8_t*>(p);
        m_capacity = capacity;
        m_mapped = mapped;
    }
}

ExecutableBuffer::~ExecutableBuffer()
{
    if (m_data)
        munmap(m_data, m_mapped);
}

bool ExecutableBuffer::Write(size_t offset, const void* bytes, size_t size)
{
    if (!m_data || m_executable || offset > m_capacity || size > m_capacity - offset)
        return false;
    if (size)
        std::memcpy(m_data + offset, bytes, size);
    return true;
}

bool ExecutableBuffer::MakeExecutable()
{
    if (!m_data || mprotect(m_data, m_mapped, PROT_READ | PROT_EXEC) != 0)
        return false;
    m_executable = true;
    return true;
}

bool ExecutableBuffer::MakeWritable()
{
    if (!m_data || mprotect(m_data, m_mapped, PROT_READ | PROT_WRITE) != 0)
        return false;
    m_executable = false;
    return true;
}

bool CallWindowsX64(const ExecutableBuffer& buffer, size_t offset, int64_t counter,
                    void* dataMemory)
{
    if (!buffer.IsExecutable() || offset >= buffer.Capacity())
        return false;
    kestrune_call_windows_x64(buffer.Data() + offset, counter, dataMemory);
    return true;
}
} // namespace kestrune
