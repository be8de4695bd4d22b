// The HID link (see HidLink.h).
#include "components/devices/HidLink.h"

#include "platform/text/StringUtils.h"

#include <algorithm>
#include <cctype>

CString HidLink::IdText(const std::string& hardwareId)
{
    std::string lower = hardwareId;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t at = lower.find("vid_");
    return CString(at == std::string::npos ? lower : lower.substr(at));
}

std::vector<uint8_t> HidLink::ReportOfText(const CString& text)
{
    std::vector<uint8_t> report(kReportBytes, 0);
    const CString cut = text.Left(128);
    HexTextToBytes(cut, report.data() + 1, cut.GetLength() / 2);
    return report;
}

void HidLink::Enumerate(std::vector<CString>& products, std::vector<CString>& manufacturers,
                        std::vector<CString>& ids)
{
    products.clear();
    manufacturers.clear();
    ids.clear();
    m_listed.clear();
    for (const kestrune::HidDeviceInfo& device : kestrune::GetHidBackend().Enumerate())
    {
        const CString id = IdText(device.hardwareId);
        if (id.IsEmpty())
            continue;
        products.push_back(CString(device.product));
        manufacturers.push_back(CString(device.manufacturer));
        ids.push_back(id);
        m_listed.push_back(device);
    }
}

bool HidLink::Open(int listIndex)
{
    if (listIndex < 0 || static_cast<size_t>(listIndex) >= m_listed.size())
        return false;
    const kestrune::HidDeviceInfo& wanted = m_listed[static_cast<size_t>(listIndex)];
    // The path must still name the device the list saw there.
    bool same = false;
    for (const kestrune::HidDeviceInfo& now : kestrune::GetHidBackend().Enumerate())
        if (now.path == wanted.path)
            same = now.hardwareId == wanted.hardwareId && now.serial == wanted.serial &&
                   now.product == wanted.product;
    if (!same)
        return false;
    m_device = kestrune::GetHidBackend().Open(wanted.path);
    m_open = m_device != nullptr;
    return m_open;
}

bool HidLink::Start(int listIndex)
{
    if (!m_open)
        Open(listIndex);
    if (m_open && !m_reader.IsRunning())
        m_reader.Start(
            m_device.get(),
            [this]
            {
                CString next;
                {
                    std::lock_guard lock(m_queueLock);
                    if (!m_queue.empty())
                    {
                        next = std::move(m_queue.front());
                        m_queue.pop_front();
                    }
                }
                if (!next.IsEmpty())
                    SendReport(next);
            },
            [this](const uint8_t* report, int length) { OnReport(report, length); });
    return m_open;
}

void HidLink::Close()
{
    m_reader.Stop();
    m_device.reset();
    m_open = false;
    m_failed = false;
    m_sendBusy = false;
    {
        std::lock_guard lock(m_receiveLock);
        m_lastReport.Empty();
    }
    std::lock_guard lock(m_queueLock);
    m_queue.clear();
}

void HidLink::CloseIfFailed()
{
    if (m_failed)
        Close();
}

bool HidLink::SendReport(const CString& text)
{
    if (m_failed)
    {
        // The reader cannot join itself: it leaves the close to the next tick.
        if (m_reader.OnReaderThread())
            return false;
        Close();
    }
    if (!m_open || m_sendBusy)
        return false;
    m_sendBusy = true;
    const std::vector<uint8_t> report = ReportOfText(text);
    bool written;
    {
        std::lock_guard lock(m_writeLock);
        written = m_device && m_device->Write(report.data(), report.size());
    }
    if (!written)
        m_sendBusy = false; // no answer can come for a report that never left
    return written;
}

void HidLink::QueueReport(const CString& text)
{
    std::lock_guard lock(m_queueLock);
    m_queue.push_back(text);
}

void HidLink::RemoveQueued(const CString& text)
{
    std::lock_guard lock(m_queueLock);
    std::erase_if(m_queue, [&](const CString& entry) { return entry.Find(text) >= 0; });
}

CString HidLink::GetLastReport()
{
    std::lock_guard lock(m_receiveLock);
    return m_lastReport;
}

int HidLink::GetReadCount()
{
    std::lock_guard lock(m_counterLock);
    return m_readCount;
}

void HidLink::OnReport(const uint8_t* report, int length)
{
    if (length < 0)
        m_failed = true;
    else
    {
        std::string text;
        AppendHexBytes(text, report + 1, static_cast<size_t>(length - 1));
        {
            std::lock_guard lock(m_receiveLock);
            m_lastReport = CString(text);
        }
        m_sendBusy = false;
    }
    std::lock_guard lock(m_counterLock);
    ++m_readCount;
}
