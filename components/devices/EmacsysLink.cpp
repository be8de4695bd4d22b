// The GSM/IO unit link (see EmacsysLink.h).
#include "components/devices/EmacsysLink.h"

#include <algorithm>
#include <cctype>

namespace
{
constexpr int kReportBytes = 65;

// The text of a report from a byte to its first 0 byte (or the report's end).
std::string TextFrom(const uint8_t* report, size_t count, size_t from)
{
    std::string text;
    for (size_t i = from; i < count && report[i] != 0; ++i)
        text.push_back(static_cast<char>(report[i]));
    return text;
}

int DecimalAt(const uint8_t* report, size_t count, size_t from, size_t maxDigits)
{
    int value = 0;
    for (size_t i = from; i < count && i < from + maxDigits && std::isdigit(report[i]); ++i)
        value = value * 10 + (report[i] - '0');
    return value;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

std::vector<EmacsysLink*>& EmacsysUnitList()
{
    static std::vector<EmacsysLink*> list;
    return list;
}

bool EmacsysLink::Open()
{
    if (!m_open)
        FindAndOpen("Vid_04d8&Pid_fd37&rev_1000");
    if (m_open && !m_reader.IsRunning())
    {
        m_reader.Start(m_device.get(), nullptr,
                       [this](const uint8_t* report, int length)
                       {
                           if (length < 0)
                               m_failed = true;
                           else
                               Decode(report, static_cast<size_t>(length));
                       });
        Write("S");
    }
    return m_open;
}

bool EmacsysLink::FindAndOpen(const std::string& pattern)
{
    const std::string wanted = Lower(pattern);
    for (const kestrune::HidDeviceInfo& device : kestrune::GetHidBackend().Enumerate())
    {
        if (Lower(device.hardwareId).find(wanted) == std::string::npos)
            continue;
        m_device = kestrune::GetHidBackend().Open(device.path);
        m_open = m_device != nullptr;
        break; // only the first match is tried
    }
    return m_open;
}

void EmacsysLink::Close()
{
    m_reader.Stop();
    m_device.reset();
    m_open = false;
    m_failed = false;
    m_signal = 99;
    m_registered = false;
    m_status = 0;
    m_messageWaiting = false;
    m_partCounter = 0;
    m_chunkCounter = 0;
    SetSendPhase(0);
    SetReceivePhase(0);
    m_statusRequest = false;
    m_signalRequest = false;
    m_ioRequest = false;
    m_gateCounter = 0;
}

bool EmacsysLink::Write(const std::string& command)
{
    if (!m_device)
        return false;
    uint8_t report[kReportBytes] = {};
    std::copy_n(command.begin(), std::min<size_t>(command.size(), kReportBytes - 1), report + 1);
    return m_device->Write(report, sizeof report);
}

bool EmacsysLink::TryRequest(int kind)
{
    const int send = SendPhase();
    const int receive = ReceivePhase();
    const bool phases = send != 0 || receive != 0;
    const bool busy = !m_open || phases || m_statusRequest || m_signalRequest || m_ioRequest ||
                      (kind > 2 && !m_registered);
    if (!busy)
    {
        m_gateCounter = 0;
        m_lastKind = kind;
        return true;
    }
    if (!m_open || kind != m_lastKind)
        return false;
    ++m_gateCounter;
    if (!phases)
    {
        if (m_ioRequest)
        {
            if (m_gateCounter > 10)
                m_ioRequest = false;
        }
        else if (m_statusRequest)
        {
            if (m_gateCounter > 5)
                m_statusRequest = false;
        }
        else if (m_signalRequest && m_gateCounter > 10)
            m_signalRequest = false;
    }
    else if (m_gateCounter > 100)
    {
        if (send > 0)
            SetSendPhase(-2);
        if (receive > 0)
            SetReceivePhase(-1);
    }
    return false;
}

void EmacsysLink::SendIO(uint16_t mask)
{
    if (m_failed)
        Close();
    if (!TryRequest(kIo))
        return;
    m_ioRequest = true;
    Write(std::string("BB") + static_cast<char>(mask & 0xFF) + static_cast<char>(mask >> 8));
}

bool EmacsysLink::RequestSignal()
{
    if (!m_open)
        return false;
    m_signalRequest = true;
    return Write("KA");
}

bool EmacsysLink::RequestStatus()
{
    if (!m_open)
        return false;
    m_statusRequest = true;
    return Write("KB");
}

bool EmacsysLink::SendPrepare()
{
    if (!m_open)
        return false;
    SetSendPhase(2);
    return Write("KD");
}

bool EmacsysLink::SendFinish()
{
    if (!m_open)
    {
        SetSendPhase(-1);
        return false;
    }
    SetSendPhase(9999);
    return Write("KS");
}

bool EmacsysLink::RequestSender()
{
    if (!m_open)
    {
        SetReceivePhase(-1);
        return false;
    }
    SetReceivePhase(4);
    return Write("KP");
}

bool EmacsysLink::DeleteMessage()
{
    if (!m_open)
        return false;
    return Write("KC1");
}

bool EmacsysLink::RequestPart()
{
    if (!m_open)
    {
        SetReceivePhase(-1);
        return false;
    }
    SetReceivePhase(1);
    const int offset = 40 * std::min(m_partCounter.load(), 3);
    return Write("KN" + std::to_string(offset) + ",40,");
}

void EmacsysLink::StartMessage(const std::string& text, const std::string& number)
{
    m_chunkCounter = 0;
    m_outgoing = text;
    SendNumber(number);
}

bool EmacsysLink::SendNumber(const std::string& number)
{
    // A number longer than the report holds is refused, never cut or overrun.
    if (!m_open || number.empty() || number.size() > kMaxNumberLength)
    {
        SetSendPhase(-1);
        return false;
    }
    SetSendPhase(4);
    return Write("KT" + number + std::string(1, '\0'));
}

bool EmacsysLink::SendNextChunk()
{
    return SendChunk();
}

bool EmacsysLink::SendChunk()
{
    if (!m_open)
    {
        SetSendPhase(-1);
        return false;
    }
    SetSendPhase(6);
    if (m_outgoing.size() > 160)
        m_outgoing.resize(160);
    const std::string offset = std::to_string(m_chunkCounter * 50);
    const size_t d = std::min<size_t>(m_outgoing.size(), 50);
    std::string bytes = m_outgoing.substr(0, d);
    if (d == 50)
        m_outgoing.erase(0, 50);
    else
    {
        m_outgoing.clear();
        bytes.push_back('\0');
    }
    return Write("KM" + offset + "," + std::to_string(bytes.size()) + "," + bytes);
}

bool EmacsysLink::StartRead()
{
    if (ReceivePhase() > 0)
        return false;
    if (!m_open)
    {
        SetReceivePhase(-1);
        return false;
    }
    {
        std::lock_guard lock(m_textLock);
        m_messageText.clear();
    }
    m_partCounter = 0;
    return RequestPart();
}

std::string EmacsysLink::MessageText()
{
    std::lock_guard lock(m_textLock);
    return m_messageText;
}

std::string EmacsysLink::Sender()
{
    std::lock_guard lock(m_textLock);
    return m_sender;
}

void EmacsysLink::Decode(const uint8_t* r, size_t count)
{
    if (count < 4)
        return;
    const char kind = static_cast<char>(r[1]);
    const std::string command{static_cast<char>(r[2]), static_cast<char>(r[3])};
    if (kind == 'R')
    {
        if (command == "BB")
        {
            if (count >= 24)
            {
                uint16_t bits = static_cast<uint16_t>(r[5] | (r[4] << 8));
                m_inputBits = bits;
                for (size_t j = 0; j < 8; ++j)
                    m_analog[j] = static_cast<uint16_t>((r[8 + 2 * j] << 8) | r[9 + 2 * j]);
            }
            m_ioRequest = false;
        }
        else if (command == "KA")
        {
            m_signal = DecimalAt(r, count, 4, 3);
            m_signalRequest = false;
        }
        else if (command == "KB")
        {
            m_registered = count > 4 && r[4] == '1';
            m_status = DecimalAt(r, count, 10, 2);
            m_messageWaiting = count > 12 && r[12] == '1';
            m_statusRequest = false;
        }
        else if (command == "KN")
        {
            const std::string text = TextFrom(r, count, 4);
            const size_t first = text.find(',');
            const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
            std::string part = second == std::string::npos ? text : text.substr(second + 1);
            if (part.size() > 40)
                part.resize(40);
            {
                std::lock_guard lock(m_textLock);
                m_messageText += part;
            }
            if (part.size() == 40 && m_partCounter != 3)
            {
                ++m_partCounter;
                SetReceivePhase(2);
            }
            else
                SetReceivePhase(3);
        }
        else if (command == "KP")
        {
            {
                std::lock_guard lock(m_textLock);
                m_sender = TextFrom(r, count, 4);
            }
            SetReceivePhase(1111);
        }
        else if (command == "KC")
        {
            m_messageWaiting = false;
            SetReceivePhase(0);
        }
        else if (command == "KD" || (r[2] == 0 && r[3] == 'D'))
            SetSendPhase(3);
        else if (command == "KT")
            SetSendPhase(5);
        else if (command == "KM")
        {
            ++m_chunkCounter;
            SetSendPhase(5);
        }
        else if (command == "KS")
            SetSendPhase(1111);
        return;
    }
    if (kind != 'E')
        return;
    if (command == "BB")
        m_ioRequest = false;
    else if (command == "KA")
        m_signalRequest = false;
    else if (command == "KB")
        m_statusRequest = false;
    else if (command == "KD" || command == "KT" || command == "KM" || command == "KS")
        SetSendPhase(-1);
    else if (command == "KN" || command == "KP" || command == "KC")
        SetReceivePhase(-1);
}
