// The input of a fuzz target as a file for readers that open a path: a memory file
// (memfd_create) named by its /proc/self/fd path, closed with the object. A header only.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzFile
{
  public:
    FuzzFile(const std::uint8_t* data, size_t size) : m_fd(memfd_create("fuzz-input", 0))
    {
        for (size_t done = 0; m_fd >= 0 && done < size;)
        {
            const ssize_t n = write(m_fd, data + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    ~FuzzFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

  private:
    int m_fd;
};
