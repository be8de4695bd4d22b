// The serial-port component (see CInstComPortString.h).
#include "components/devices/CInstComPortString.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/serial/SerialPorts.h"
#include "platform/text/StringUtils.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

KESTRUNE_COMPONENT_TEXTS(CInstComPortString, 21012, 21011)

// Shared by the component and its connect threads (each thread holds the record, so it
// outlives the component while a thread runs). The lock guards all of it.
struct CInstComPortString::ConnectRecord
{
    std::mutex lock;
    int generation = 0;               // raised by every close: a connect that began before is stale
    bool alive = true;                // cleared by the component's destructor
    SyncInstHandle* handle = nullptr; // valid while alive
    int fd = -1;                      // the port handed over by a connect thread
    int openPort = -1;
};

namespace
{
// Guards g_connectHook, which one thread may replace while connect threads of several components
// read it.
std::mutex g_hookMutex;
std::function<void(int)> g_connectHook;

// The bytes of one text: in hex mode one per pair of digits, else its characters and, unless
// told not to, a terminating zero.
std::string BytesOf(const CString& text, bool hex, bool noTerminator)
{
    if (hex)
    {
        // Half the digits, rounded down: "0D0A" gives two bytes, while "0D0" has room for one. The
        // terminator setting plays no part in hex mode.
        std::string bytes(static_cast<size_t>(text.GetLength() / 2), '\0');
        HexTextToBytes(text, reinterpret_cast<uint8_t*>(bytes.data()),
                       static_cast<int>(bytes.size()));
        return bytes;
    }
    std::string bytes = text.Str();
    if (!noTerminator)
        bytes.push_back('\0');
    return bytes;
}

// Writes all bytes within the time the port allows for them (60 ms a byte plus 10 ms); false
// on an error, on that time running out or when woken to stop.
bool WriteAll(int fd, int wakeFd, const std::string& bytes)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole text and is not extended by partial writes: 5 bytes get 5 * 60
    // + 10 = 310 ms. An empty text skips the loop and counts as written.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(60 * static_cast<int64_t>(bytes.size()) + 10);
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
            continue;
        }
        // EAGAIN means the port takes no more for now and EINTR that a signal cut in; both go on
        // to wait for room below.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // The wake descriptor is polled along with the port so that StopReader can end a long
        // write at once instead of waiting for the deadline.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) > 0 && fds[1].revents)
            return false;
    }
    return true;
}

// The connect thread: opens the port and hands it over, or reports why not.
void RunConnect(const std::shared_ptr<CInstComPortString::ConnectRecord>& record, int port,
                const std::string& path)
{
    // Read before the hook and the open, so that a close during either of them makes this attempt
    // stale.
    int generation;
    {
        std::lock_guard lock(record->lock);
        generation = record->generation;
    }
    {
        std::function<void(int)> hook;
        {
            std::lock_guard lock(g_hookMutex);
            // The hook is copied and then called without the lock, so a slow hook does not block
            // SetConnectHook or other connect threads.
            hook = g_connectHook;
        }
        if (hook)
            hook(port);
    }
    // Opening can take long, so it happens before the record's lock is taken; the window thread
    // takes that lock too, for instance in ClosePort.
    const int fd = kestrune::OpenSerialPort(path);
    // Held until the event is posted: the destructor needs this lock to clear alive, so the handle
    // stays valid for the post.
    std::lock_guard lock(record->lock);
    if (!record->alive)
    {
        if (fd >= 0)
            kestrune::CloseSerialPort(fd);
        return;
    }
    if (record->generation == generation)
    {
        if (fd >= 0)
        {
            record->fd = fd;
            record->openPort = port;
        }
        // An empty text means success. A failure carries port and generation, such as "3:0" for
        // COM3 in generation 0.
        const CString text = fd >= 0 ? CString() : FormatString("%d:%d", port, generation);
        PostSyncEventTo(record->handle,
                        new SyncEventString(text, CInstComPortString::kEventConnect));
        return;
    }
    // A close came in between, so the port is not handed over and this thread must close it
    // itself. The text tells the outcome, such as "S:3:0" for a port that did open.
    if (fd >= 0)
        kestrune::CloseSerialPort(fd);
    PostSyncEventTo(
        record->handle,
        new SyncEventString(FormatString(fd >= 0 ? "S:%d:%d" : "F:%d:%d", port, generation),
                            CInstComPortString::kEventStale));
}
} // namespace

void CInstComPortString::SetConnectHook(std::function<void(int port)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_connectHook = std::move(hook);
}

CInstComPortString::CInstComPortString(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CSyncInst(kTypeId, engine, parent, x, y), m_record(std::make_shared<ConnectRecord>())
{
    m_record->handle = m_handle;
    QueueForAfterLoad();
    RegisterWithParentModule();
}

// The reader is joined first because it uses the port and the component's members. Clearing alive
// under the lock then tells a connect thread still running to close its own port and post nothing.
// A port already handed over is taken from the record and closed here.
CInstComPortString::~CInstComPortString()
{
    UnregisterFromParentModule();
    StopReader();
    int fd;
    {
        std::lock_guard lock(m_record->lock);
        m_record->alive = false;
        ++m_record->generation;
        fd = m_record->fd;
        m_record->fd = -1;
    }
    if (fd >= 0)
        kestrune::CloseSerialPort(fd);
}

void CInstComPortString::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstComPortString::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

// A component taken out of the synth must not keep the port occupied, so leaving it closes the
// port; Detach comes through here as well.
void CInstComPortString::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    ClosePort();
}

bool CInstComPortString::PullBool(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in && in->R2L_GetBoolean(stamp);
}

int CInstComPortString::PullInt(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetInt(stamp) : 0;
}

CString CInstComPortString::PullString(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetString(stamp) : CString();
}

bool CInstComPortString::IsLinked(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in && !in->m_links.empty();
}

void CInstComPortString::TriggerOutput(int outIndex)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(NewStamp());
}

int CInstComPortString::HeldFd()
{
    std::lock_guard lock(m_record->lock);
    return m_record->fd;
}

// Appends at once and triggers the log output, so it belongs on the window thread. The reader
// thread uses PostLog, whose text is appended when its event arrives.
void CInstComPortString::AddLog(const CString& text)
{
    if (!m_logging)
        return;
    m_log += text;
    TriggerOutput(3);
}

void CInstComPortString::PostLog(const CString& text)
{
    if (m_logging)
        PostSyncEvent(new SyncEventString(text, kEventLog));
}

void CInstComPortString::UpdateDelimiter()
{
    // Without a link a zero byte ends a received text, which matches the terminator BytesOf
    // appends in text mode. The value -1 makes every byte a text of its own (see HandleByte).
    if (!IsLinked(8))
    {
        m_delimiter = 0;
        return;
    }
    m_delimiter = PullInt(8, NewStamp());
}

// Sets the port up for use by another object: the receiver gets the data as hex digits through
// OnSerialData instead of output 1, and the given baud rate applies while input 1 has no link.
void CInstComPortString::SetOwner(IComPortDataReceiver* receiver, int baud)
{
    m_receiver = receiver;
    m_defaultBaud = baud;
    m_hexMode = true;
    m_noTerminator = true;
    m_logging = false;
}

void CInstComPortString::ReLinkStreamInputs()
{
    if (m_receiver)
        return; // an owned port keeps the modes its owner set
    m_logging = PullBool(11, NewStamp());
    m_log.Empty();
    TriggerOutput(3);
    m_hexMode = PullBool(10, NewStamp());
    m_noTerminator = IsLinked(13) && PullBool(13, NewStamp());
    const uint32_t stamp = NewStamp();
    // Output 2 reports a finished write, so relinking must not trigger it.
    for (int out = 0; out < GetOutputCount(); ++out)
        if (out != 2)
            GetOutput(out)->L2R_TriggerId(stamp);
}

bool CInstComPortString::TriggersOnInput(int inIndex)
{
    return inIndex == 8 || inIndex == 10 || inIndex == 11;
}

// Output 0 tells whether the port is open and configured, output 5 whether a connect is under way.
bool CInstComPortString::R2L_GetBoolean(uint32_t, int outIndex)
{
    return (outIndex == 0 && m_connected) || (outIndex == 5 && m_connecting);
}

// Output 6 counts characters still waiting, not texts: "AB" and "CDE" queued give 5, and 3 once
// the reader has taken the first. The lock is needed because the reader thread lowers the count.
int CInstComPortString::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex != 6)
        return 0;
    std::lock_guard lock(m_bufferLock);
    return m_queuedCount;
}

CString CInstComPortString::R2L_GetString(uint32_t, int outIndex)
{
    if (outIndex == 1)
        return m_lastReceived;
    if (outIndex == 3)
        return m_log;
    return CString();
}

// The ports are listed anew at every call. The result points to a member, so the next call
// overwrites what an earlier caller was given.
std::vector<int32_t>* CInstComPortString::R2L_GetIntArray(uint32_t, int)
{
    const std::vector<int> numbers = kestrune::ListSerialPortNumbers();
    m_portList.assign(numbers.begin(), numbers.end());
    return &m_portList;
}

void CInstComPortString::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 5:
    {
        const int port = PullInt(0, stamp);
        // A connect starts only from the closed state. With COM3 open, asking for 3 logs that it
        // is already open, and asking for 4 logs that 3 must be closed first.
        if (!m_connected)
            return Connect(port);
        int open;
        {
            std::lock_guard lock(m_record->lock);
            open = m_record->openPort;
        }
        if (open == port)
            AddLog(FormatString("COM%d already open\r\n", port));
        else
            AddLog(FormatString("Close COM%d before opening COM%d\r\n", open, port));
        break;
    }
    case 6:
        ClosePort();
        ClearSendQueue();
        break;
    case 8:
        UpdateDelimiter();
        break;
    case 9:
        // The delimiter is read again before sending, so that an answer to this text is split by
        // the current value.
        UpdateDelimiter();
        if (m_connected)
            QueueSend(PullString(7, stamp));
        else
            AddLog("Cannot send data as port is not open\r\n");
        break;
    case 10:
        m_hexMode = PullBool(10, NewStamp());
        break;
    case 11:
        m_logging = PullBool(11, stamp);
        break;
    case 12:
        ClearLog();
        break;
    case 13:
        m_noTerminator = IsLinked(13) && PullBool(13, stamp);
        break;
    case 14:
        R2L_GetIntArray(stamp, 4);
        TriggerOutput(4);
        break;
    case 15:
        ClearSendQueue();
        break;
    default:
        break;
    }
}

// Starts one attempt at a time: m_connecting stays set until the thread's event arrives, whether
// success, failure or stale. The thread is detached and holds the record rather than the
// component, so nothing has to wait for a slow open.
void CInstComPortString::Connect(int port)
{
    if (m_connecting)
        return AddLog(
            FormatString("Cannot connect to COM%d while connecting to another port\r\n", port));
    m_connecting = true;
    TriggerOutput(5);
    // A port can be held while m_connected is false, for instance after its configuration failed.
    // It is closed before the thread starts, so the raised generation does not make the new
    // attempt stale.
    if (HeldFd() >= 0)
        ClosePort();
    AddLog(FormatString("Trying to connect to COM%d\r\n", port));
    // The path is found here, on the window thread, which alone reads the settings.
    std::thread([record = m_record, port, path = kestrune::SerialPortPath(port)]
                { RunConnect(record, port, path); })
        .detach();
}

// The generation is raised even when no port is held, which turns a connect still opening its port
// into a stale one. Taking the descriptor out of the record under the lock makes this call its
// sole owner, so it is closed once.
void CInstComPortString::ClosePort()
{
    int fd;
    int port;
    {
        std::lock_guard lock(m_record->lock);
        ++m_record->generation;
        fd = m_record->fd;
        port = m_record->openPort;
        m_record->fd = -1;
        m_record->openPort = -1;
    }
    if (fd < 0)
        return AddLog("Trying to close but No COM port open\r\n");
    AddLog(FormatString("Trying to close COM%d\r\n", port));
    // The reader must have ended before the descriptor is closed, since the system may give the
    // same number to the next file opened.
    StopReader();
    m_connected = false;
    TriggerOutput(0);
    AddLog(FormatString(
        kestrune::CloseSerialPort(fd) ? "COM%d:Closed\r\n" : "COM%d:Failed to close\r\n", port));
}

void CInstComPortString::QueueSend(const CString& text)
{
    {
        std::lock_guard lock(m_bufferLock);
        m_sendQueue.push_back(text);
        m_queuedCount += text.GetLength();
    }
    // Triggered after the lock is released, because a consumer that pulls output 6 in answer takes
    // the same lock in R2L_GetInt.
    TriggerOutput(6);
}

void CInstComPortString::ClearSendQueue()
{
    {
        std::lock_guard lock(m_bufferLock);
        m_sendQueue.clear();
        m_queuedCount = 0;
    }
    TriggerOutput(6);
}

void CInstComPortString::ClearLog()
{
    m_log.Empty();
    TriggerOutput(3);
}

// Takes up what the connect threads and the reader post, so that they leave the log, the
// connection flags and the outputs to this method.
void CInstComPortString::OnSyncEvent(SyncEvent* event)
{
    const CString* text = event->AsString();
    switch (event->m_code)
    {
    case kEventConnect:
        if (text && text->IsEmpty())
            ConfigurePort();
        else if (text)
        {
            // The text is "port:generation"; from "3:0" the first part gives COM3.
            CStringList parts;
            SplitString(*text, parts, ":", true, false);
            const int port = parts.empty() ? 0 : std::atoi(parts.front().GetString());
            AddLog(FormatString("Connect Failed on COM%d\r\n", port));
            m_connected = false;
            TriggerOutput(0);
        }
        // Cleared after the result has been handled, so a connect that output 0 sets off after a
        // failure is still refused.
        m_connecting = false;
        TriggerOutput(5);
        break;
    case kEventReceived:
    {
        if (!text)
            break;
        // Stored before the trigger, since consumers of output 1 pull this text.
        m_lastReceived = *text;
        if (m_receiver)
            m_receiver->OnSerialData(CString(*text));
        else
            TriggerOutput(1);
        const int length = text->GetLength();
        CString line;
        // Hex text has two digits a byte, so a length of 2 is one byte and "0D0A" counts as 2. The
        // delimiter is not part of the text and is not counted.
        if (m_hexMode)
            line = length == 2 ? CString("Received 1 byte of hex : \"")
                               : FormatString("Received %d bytes of hex : \"", length / 2);
        else
            line = length == 1 ? CString("Received 1 byte : \"")
                               : FormatString("Received %d bytes : \"", length);
        AddLog(line + *text + "\"\r\n");
        break;
    }
    case kEventLog:
        // Logging may have been switched off after the reader posted this line, so it is checked
        // again.
        if (text && m_logging)
        {
            m_log += *text;
            TriggerOutput(3);
        }
        break;
    case kEventWritten:
        TriggerOutput(2);
        break;
    case kEventDequeued:
        TriggerOutput(6);
        break;
    case kEventStale:
    {
        if (!text)
            break;
        CStringList parts;
        SplitString(*text, parts, ":", true, false);
        // "F:3:0" splits into F, the port 3 and the generation 0; a first field other than F means
        // that the port did open and was closed again by the thread.
        std::vector<CString> fields(parts.begin(), parts.end());
        const int port = fields.size() > 1 ? std::atoi(fields[1].GetString()) : 0;
        const bool failed = !fields.empty() && fields[0] == "F";
        AddLog(FormatString(failed ? "Ignored: connect failed COM%d\r\n"
                                   : "Ignored: connect success COM%d\r\n",
                            port));
        m_connecting = false;
        TriggerOutput(5);
        break;
    }
    default:
        break;
    }
}

// Second half of a connect: takes the port the thread left in the record, sets it up from the
// inputs and starts the reader. The connected flag is set only once the configuration has
// succeeded.
void CInstComPortString::ConfigurePort()
{
    ClearSendQueue();
    int fd;
    int port;
    {
        std::lock_guard lock(m_record->lock);
        fd = m_record->fd;
        port = m_record->openPort;
    }
    termios state;
    // The port may have been closed between the thread's post and this event, which leaves -1 in
    // the record; tcgetattr also fails when the descriptor is not a terminal.
    if (fd < 0 || tcgetattr(fd, &state) != 0)
    {
        AddLog("Closed before complete");
        {
            std::lock_guard lock(m_record->lock);
            // Cleared only if the record still holds the descriptor read above, so that a
            // different port would not be dropped.
            if (m_record->fd == fd)
            {
                m_record->fd = -1;
                m_record->openPort = -1;
            }
        }
        if (fd >= 0)
            kestrune::CloseSerialPort(fd);
        m_connected = false;
        TriggerOutput(0);
        return;
    }
    const uint32_t stamp = NewStamp();
    // Without links the baud rate is the default and the data bits are 8; stop bits and parity are
    // whatever their inputs give.
    const int baud = IsLinked(1) ? PullInt(1, stamp) : m_defaultBaud;
    const int stopBits = PullInt(2, stamp);
    const int parity = PullInt(3, stamp);
    const int dataBits = IsLinked(4) ? PullInt(4, stamp) : 8;
    if (!kestrune::ConfigureSerialPort(fd, baud, stopBits, parity, dataBits))
    {
        AddLog("Failed to set configuration for port\r\n");
        m_connected = false;
        TriggerOutput(0);
        return;
    }
    m_connected = true;
    TriggerOutput(0);
    // Must come before StartReader, as the reader splits the first bytes by this value.
    UpdateDelimiter();
    AddLog(FormatString("COM%d:Open\r\n", port));
    {
        std::lock_guard lock(m_bufferLock);
        m_sendQueue.clear();
        m_queuedCount = 0;
    }
    TriggerOutput(6);
    m_readerFd = fd;
    StartReader();
}

// Everything the thread uses is set before it starts. The collected text is emptied so that half a
// text from an earlier connection does not run into the first new one.
void CInstComPortString::StartReader()
{
    StopReader();
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stop = false;
    m_collecting.clear();
    m_reader = std::thread([this] { ReaderLoop(); });
}

// Does nothing when no reader runs, so it can be called repeatedly. It joins the reader and so
// must not be called on that thread.
void CInstComPortString::StopReader()
{
    if (!m_reader.joinable())
        return;
    m_stop = true;
    const uint64_t one = 1;
    // Wakes a poll in ReaderLoop or WriteAll. The count is not read back, so the descriptor stays
    // readable and later polls see it too.
    [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof one);
    m_reader.join();
    // Closed after the join, because the thread polls this descriptor to its end.
    close(m_wakeFd);
    m_wakeFd = -1;
    m_readerFd = -1;
}

// Each pass waits up to 10 ms for data, reads what is there and then sends at most one queued
// text, so sending and receiving take turns on one thread.
void CInstComPortString::ReaderLoop()
{
    while (!m_stop)
    {
        pollfd fds[2] = {{m_readerFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, 10);
        if (ready > 0 && fds[1].revents)
            break;
        if (ready > 0 && (fds[0].revents & POLLIN))
            ReadData();
        else if (ready > 0)
            poll(&fds[1], 1, 10); // the far end is gone (hang-up): wait as a read would
        CString text;
        bool taken = false;
        {
            std::lock_guard lock(m_bufferLock);
            if (!m_sendQueue.empty())
            {
                // Taken out under the lock but written after it is released, so QueueSend does not
                // wait for a slow port.
                text = std::move(m_sendQueue.front());
                m_sendQueue.pop_front();
                m_queuedCount -= text.GetLength();
                taken = true;
            }
        }
        if (taken)
        {
            PostSyncEvent(new SyncEventBool(true, kEventDequeued));
            WriteData(text);
        }
    }
}

void CInstComPortString::ReadData()
{
    // What has arrived, at most a few hundred bytes a pass; each byte is handled as if read on
    // its own.
    uint8_t bytes[256];
    const ssize_t n = read(m_readerFd, bytes, sizeof bytes);
    // A failed read gives -1 and an ended one 0; both leave the loop without a pass.
    for (ssize_t i = 0; i < n; ++i)
        HandleByte(bytes[i]);
}

void CInstComPortString::HandleByte(uint8_t byte)
{
    std::string text;
    if (m_hexMode)
        AppendHexBytes(text, &byte, 1);
    else
        text.push_back(static_cast<char>(byte));
    // Copied once, as the window thread may change the member between the two comparisons.
    const int delimiter = m_delimiter;
    if (delimiter == -1)
        return PostSyncEvent(new SyncEventString(CString(text), kEventReceived));
    // With delimiter 10 the bytes 65, 66, 10 post "AB", or "4142" in hex mode. The delimiter
    // itself is left out, and two in a row post an empty text.
    if (byte == delimiter)
    {
        PostSyncEvent(new SyncEventString(CString(m_collecting), kEventReceived));
        m_collecting.clear();
        return;
    }
    m_collecting += text;
}

void CInstComPortString::WriteData(const CString& text)
{
    // Read once so that the bytes sent and the log line follow the same mode even if it changes
    // during the write.
    const bool hex = m_hexMode;
    const std::string bytes = BytesOf(text, hex, m_noTerminator);
    if (!WriteAll(m_readerFd, m_wakeFd, bytes))
        return PostLog("Sending data failed\r\n");
    PostSyncEvent(new SyncEventBool(true, kEventWritten));
    if (hex)
        PostLog(FormatString("Sent %d bytes of hex : \"", static_cast<int>(bytes.size())) + text +
                "\"\r\n");
    else
        PostLog(FormatString("Sent %d bytes : \"", text.GetLength()) + text + "\"\r\n");
}
