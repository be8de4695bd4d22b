// The telemetry reader (see TelemetryReader.h).
#include "components/net/TelemetryReader.h"

#include "platform/text/StringUtils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace kestrune
{
namespace
{
std::mutex g_nameMutex;
std::string g_objectName = "/IRSDKMemMapFileName";
std::atomic<TelemetryReader::Clock> g_clock{nullptr};

int64_t NowMs()
{
    if (const TelemetryReader::Clock clock = g_clock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr size_t kStatusAt = 4, kCountAt = 24, kVariablesAt = 28, kBuffersAt = 32, kLengthAt = 36,
                 kBufferRecordsAt = 48, kBufferRecordBytes = 16, kMaxBuffers = 4;

size_t ValueSize(int32_t type)
{
    switch (type)
    {
    case 0:
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
        return 4;
    case 5:
        return 8;
    }
    return 0;
}
} // namespace

void TelemetryReader::SetObjectName(const std::string& name)
{
    std::lock_guard lock(g_nameMutex);
    g_objectName = name;
}

void TelemetryReader::SetClock(Clock clock)
{
    g_clock.store(clock);
}

TelemetryReader::~TelemetryReader()
{
    Shutdown();
}

void TelemetryReader::Shutdown()
{
    if (m_map)
        munmap(const_cast<uint8_t*>(m_map), m_size);
    m_map = nullptr;
    m_size = 0;
}

bool TelemetryReader::Open()
{
    if (m_map)
        return true;
    std::string name;
    {
        std::lock_guard lock(g_nameMutex);
        name = g_objectName;
    }
    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    if (fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(kBufferRecordsAt))
    {
        void* map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED)
        {
            m_map = static_cast<const uint8_t*>(map);
            m_size = static_cast<size_t>(info.st_size);
        }
    }
    close(fd);
    return m_map != nullptr;
}

bool TelemetryReader::ReadInt(size_t at, int32_t* value) const
{
    if (!m_map || at > m_size || m_size - at < 4)
        return false;
    std::memcpy(value, m_map + at, 4); // the writer changes it meanwhile: copy, never refer
    return true;
}

bool TelemetryReader::GetHeader(TelemetryHeader* header)
{
    return Open() && ReadInt(kStatusAt, &header->status) &&
           ReadInt(kCountAt, &header->variableCount) &&
           ReadInt(kVariablesAt, &header->variableOffset) &&
           ReadInt(kBuffersAt, &header->bufferCount) && ReadInt(kLengthAt, &header->bufferLength);
}

bool TelemetryReader::GetVariable(int index, TelemetryVariable* variable)
{
    TelemetryHeader h;
    if (!GetHeader(&h) || index < 0 || index >= h.variableCount || h.variableOffset < 0)
        return false;
    const uint64_t at = uint64_t(h.variableOffset) + uint64_t(index) * kVariableHeaderBytes;
    if (at + kVariableHeaderBytes > m_size)
        return false;
    ReadInt(at, &variable->type);
    ReadInt(at + 4, &variable->offset);
    ReadInt(at + 8, &variable->count);
    const char* name = reinterpret_cast<const char*>(m_map + at + 16);
    variable->name.assign(name, strnlen(name, 32));
    return true;
}

bool TelemetryReader::LookForNewData(std::vector<uint8_t>* data)
{
    TelemetryHeader h;
    if (!GetHeader(&h) || h.bufferCount <= 0)
        return false;
    int best = -1;
    int32_t bestTick = 0, bestOffset = 0;
    for (int b = 0; b < std::min<int>(h.bufferCount, kMaxBuffers); ++b)
    {
        int32_t tick = 0, offset = 0;
        ReadInt(kBufferRecordsAt + size_t(b) * kBufferRecordBytes, &tick);
        ReadInt(kBufferRecordsAt + size_t(b) * kBufferRecordBytes + 4, &offset);
        if (best < 0 || tick > bestTick)
        {
            best = b;
            bestTick = tick;
            bestOffset = offset;
        }
    }
    if (best < 0 || bestTick <= m_lastTick)
        return false;
    if (data)
    {
        if (h.bufferLength < 0 || bestOffset < 0 || data->size() != size_t(h.bufferLength) ||
            uint64_t(bestOffset) + data->size() > m_size)
            return false;
        if (!data->empty()) // an empty vector's data() may be null, which memcpy forbids
            std::memcpy(data->data(), m_map + bestOffset, data->size());
        // The writer may have started on this buffer while it was copied: only a tick that
        // stayed the same vouches for the copy.
        int32_t after = 0;
        ReadInt(kBufferRecordsAt + size_t(best) * kBufferRecordBytes, &after);
        if (after != bestTick)
            return false;
    }
    m_lastTick = bestTick;
    m_lastDataMs = NowMs();
    return true;
}

bool TelemetryReader::WaitForData(int timeoutMs, std::vector<uint8_t>* data)
{
    if (!Open())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    if (LookForNewData(data))
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return LookForNewData(data);
}

bool TelemetryReader::IsConnected()
{
    TelemetryHeader h;
    return GetHeader(&h) && (h.status & 1) && m_lastDataMs >= 0 &&
           NowMs() - m_lastDataMs < kConnectedWindowMs;
}

CString FormatTelemetryText(TelemetryReader& reader, const TelemetryHeader* header,
                            const std::vector<uint8_t>* data)
{
    if (!header || !data)
        return "No header or data";
    CString text = "{\r\n";
    for (int i = 0; i < header->variableCount; ++i)
    {
        TelemetryVariable v;
        if (!reader.GetVariable(i, &v))
            break; // the remaining headers lie outside the mapping
        if (i)
            text += ",\r\n";
        text += FormatString("\"%s\"=>", v.name.c_str());
        // A text is v.count characters (none is an empty text), any other type v.count
        // values. A negative count is refused before it reaches the unsigned bound.
        const size_t size = ValueSize(v.type);
        const int count = v.type == 0 ? 1 : v.count;
        if (size == 0 || v.offset < 0 || v.count < 0 || count <= 0 ||
            uint64_t(v.offset) + uint64_t(size) * uint64_t(v.count) > data->size())
            continue; // values outside the buffer are left out
        const uint8_t* at = data->data() + v.offset;
        if (v.type == 0)
        {
            const char* chars = reinterpret_cast<const char*>(at);
            if (v.count > 0) // an empty text reads nothing (the buffer may be empty too)
                text += std::string(chars, strnlen(chars, size_t(v.count))).c_str();
            continue;
        }
        if (count > 1)
            text += "[";
        for (int k = 0; k < count; ++k, at += size)
        {
            if (k)
                text += ", ";
            int32_t n = 0;
            float f = 0;
            double d = 0;
            switch (v.type)
            {
            case 1:
                text += FormatString("%d", int(*at));
                break;
            case 2:
                std::memcpy(&n, at, 4);
                text += FormatString("%d", n);
                break;
            case 3:
                std::memcpy(&n, at, 4);
                text += FormatString("0x%08x", unsigned(n));
                break;
            case 4:
                std::memcpy(&f, at, 4);
                text += FormatString("%0.2f", double(f));
                break;
            case 5:
                std::memcpy(&d, at, 8);
                text += FormatString("%0.2f", d);
                break;
            }
        }
        if (count > 1)
            text += "]";
    }
    text += "\r\n}\r\n";
    return text;
}
} // namespace kestrune
