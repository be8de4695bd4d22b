// The image download (see CInstHttpGet.h).
#include "components/net/CInstHttpGet.h"

#include "components/net/HttpTransfer.h"
#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/gdiplus/Bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

KESTRUNE_COMPONENT_TEXTS(CInstHttpGet, 22481, 22480)

namespace
{
std::mutex g_caMutex;
std::string g_caFile;

constexpr const char kUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.1; WOW64; Trident/4.0; SLCC2; .NET CLR "
    "2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; .NET4.0C; .NET4.0E; "
    "MS-RTC LM 8)";
} // namespace

// One transfer: the worker fills the buffer under its lock and flags the end.
struct CInstHttpGet::Download
{
    ~Download()
    {
        abort = true;
        if (worker.joinable())
            worker.join();
    }
    std::mutex mutex;
    std::string received; // bytes not yet taken, under mutex
    std::atomic<bool> done{false};
    std::atomic<bool> abort{false};
    kestrune::HttpResult result; // written by the worker before done
    std::thread worker;
};

void CInstHttpGet::SetCaFile(const std::string& path)
{
    std::lock_guard lock(g_caMutex);
    g_caFile = path;
}

CInstHttpGet::CInstHttpGet(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tXXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0)
    {
        close(fd);
        m_tempFile = pattern;
    }
}

CInstHttpGet::~CInstHttpGet()
{
    StopMonitor();
    DropDownload();
    if (!m_tempFile.empty())
        unlink(m_tempFile.c_str());
}

Gdiplus::Bitmap* CInstHttpGet::R2L_GetBitmap(uint32_t, int)
{
    return m_bitmap.get();
}

void CInstHttpGet::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 1 && !m_busy)
        StartDownload();
}

void CInstHttpGet::StopMonitor()
{
    if (!m_monitor)
        return;
    StopWindowsTimer(m_monitor);
    delete m_monitor;
    m_monitor = nullptr;
}

void CInstHttpGet::DropDownload()
{
    m_download.reset(); // aborts and joins a running worker
}

void CInstHttpGet::StartDownload()
{
    DropDownload();
    if (m_tempFile.empty())
        return;
    if (int fd = open(m_tempFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); fd >= 0)
        close(fd);
    CInstInput* in = GetInput(0);
    const CString url = in ? in->R2L_GetString(NewStamp()) : CString();
    if (url.IsEmpty())
        return; // nothing to look up
    kestrune::HttpRequest request;
    request.url = url.Str();
    request.userAgent = kUserAgent;
    request.headers = {"Accept: */*"};
    request.followRedirects = true;
    {
        std::lock_guard lock(g_caMutex);
        request.caFile = g_caFile;
    }
    m_busy = true;
    m_download = std::make_unique<Download>();
    Download* download = m_download.get();
    request.abort = &download->abort;
    request.onData = [download](const char* data, size_t size)
    {
        std::lock_guard lock(download->mutex);
        download->received.append(data, size);
    };
    download->worker = std::thread(
        [download, request = std::move(request)]
        {
            download->result = kestrune::RunHttpTransfer(request);
            download->done = true;
        });
    StopMonitor();
    m_monitor = StartWindowsTimer(new WindowsTimerEntry, kMonitorPeriodMs, this);
}

void CInstHttpGet::OnWindowsTimer(WindowsTimerEntry*)
{
    if (!m_download)
        return StopMonitor();
    const bool done = m_download->done; // read before the flush: every byte is in by then
    FlushReceived();
    if (!done)
        return;
    StopMonitor();
    OnDownloadFinished();
}

void CInstHttpGet::FlushReceived()
{
    std::string bytes;
    {
        std::lock_guard lock(m_download->mutex);
        bytes.swap(m_download->received);
    }
    if (bytes.empty())
        return;
    std::ofstream(m_tempFile, std::ios::binary | std::ios::app)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

void CInstHttpGet::OnDownloadFinished()
{
    m_download->worker.join();
    const kestrune::HttpResult result = m_download->result;
    m_download.reset();
    m_busy = false;
    struct stat info
    {
    };
    const long long size = stat(m_tempFile.c_str(), &info) == 0 ? info.st_size : 0;
    const bool statusGood = result.status == 200 || result.status == 206;
    const bool noLength = result.contentLength <= 0;
    if (!statusGood || !((noLength && result.completed) || size == result.contentLength))
        return;
    std::ifstream file(m_tempFile, std::ios::binary);
    m_fileData.assign(std::istreambuf_iterator<char>(file), {});
    m_bitmap.reset(Gdiplus::Bitmap::FromBytes(m_fileData.data(), m_fileData.size()));
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
}
