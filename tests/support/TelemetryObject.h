// Bytes as the telemetry reader's shared-memory object: a POSIX object of this process's own
// name, the reader pointed at it while it lives, removed with it. A header only.
#pragma once

#include "components/net/TelemetryReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class TelemetryObject
{
  public:
    TelemetryObject(const std::uint8_t* data, size_t size)
        : m_name("/kestrune-telemetry-" + std::to_string(getpid()))
    {
        const int fd = shm_open(m_name.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600);
        for (size_t done = 0; fd >= 0 && done < size;)
        {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0)
            close(fd);
        kestrune::TelemetryReader::SetObjectName(m_name);
    }
    ~TelemetryObject()
    {
        kestrune::TelemetryReader::SetObjectName("/IRSDKMemMapFileName");
        shm_unlink(m_name.c_str());
    }
    TelemetryObject(const TelemetryObject&) = delete;
    TelemetryObject& operator=(const TelemetryObject&) = delete;

  private:
    std::string m_name;
};
