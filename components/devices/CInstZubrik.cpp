// The Zubrik board component (see CInstZubrik.h).
#include "components/devices/CInstZubrik.h"

#include "components/devices/CInstZubBase.h"
#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/text/Numbers.h"
#include "platform/text/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Runs one board over a HID link or a Bluetooth serial port, with both directions written as
// hexadecimal text. Trigger inputs build commands for QueueReport; replies come back through
// GetLastReport to OnReportReceived, which stores the values and triggers the outputs whose value
// changed, so a pull answers from the stored state. A connected board sits in a shared list, and
// its number there goes into the port handles that the claw modules receive. A new link must join
// that list before its port outputs trigger, and a lost one must leave it first. Ticks pace the
// Bluetooth queue, send batched claw announcements and watch for a silent link.
KESTRUNE_COMPONENT_TEXTS(CInstZubrik, 22004, 22003)

namespace
{
std::vector<CInstZubrik*> g_boards;
// Shared by every board in Bluetooth mode: each of their ticks counts once.
int g_sendCounter = 0;
int g_announcementCounter = 0;

constexpr int kFirstPortOutput = 15; // outputs 15 to 18: claw ports 1 to 4
constexpr int kLastInput = 14;
const char* const kEnd = "2345"; // "#E": ends every Bluetooth command and frame
const char* const kBluetoothInfo =
    "Bluetooth Acquired (no other version info available when using Bluetooth)";

// Payload bytes of a C reply, by claw type.
int ClawPayloadBytes(int clawType)
{
    // Indexed by claw type, in bytes; the frame holds two digits for each. Type 7 gives 3, so its
    // payload is six digits. A 0 makes the parser store nothing for that reply.
    static constexpr int kBytes[14] = {0, 0, 2, 0, 4, 4, 0, 3, 1, 2, 6, 4, 2, 0};
    return clawType >= 0 && clawType < 14 ? kBytes[clawType] : 0;
}

CString Digits(const CString& text, int at, int count)
{
    return text.Mid(at, count);
}
} // namespace

// ---- hexadecimal text ----

CString CInstZubrik::ToHexByte(int v)
{
    // Keeps the low eight bits, so the result has exactly two digits: 300 (hexadecimal 12C)
    // becomes "2C" and -1 becomes "FF".
    return FormatString("%02X", static_cast<unsigned>(v) & 0xFFu);
}

// Four digits is a minimum and not a limit: a value above 65535 or below 0 gives more and would
// shift whatever follows it in the command. Callers clamp first.
CString CInstZubrik::ToHexWord(int v)
{
    return FormatString("%04X", static_cast<unsigned>(v));
}

// Command letters go out as the hexadecimal codes of their characters: "#V" becomes "2356".
CString CInstZubrik::TextToHex(const CString& text)
{
    std::string hex;
    AppendHexBytes(hex, reinterpret_cast<const uint8_t*>(text.GetString()),
                   static_cast<size_t>(text.GetLength()));
    return CString(std::move(hex));
}

// Reads whole pairs only; an odd digit at the end is dropped.
CString CInstZubrik::HexToText(const CString& hex)
{
    std::string text;
    for (int at = 0; at + 1 < hex.GetLength(); at += 2)
    {
        const int v = HexToInt(hex.Mid(at, 2));
        // A pair that is no hexadecimal number reads as 0: never "#", so the parser skips it.
        text.push_back(static_cast<char>(v));
    }
    return CString(std::move(text));
}

int CInstZubrik::HexToInt(const CString& hex)
{
    unsigned v = 0;
    // Empty text and text that does not start with a hexadecimal digit both fail the scan and give
    // 0, so a caller can't tell them from a real 0.
    if (std::sscanf(hex.GetString(), "%X", &v) != 1)
        return 0;
    return static_cast<int>(v);
}

// ---- construction ----

CInstZubrik::CInstZubrik(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstHID(typeId, engine, parent, x, y),
      m_serial(
          std::make_unique<CInstComPortString>(CInstComPortString::kTypeId, engine, nullptr, 0, 0))
{
    m_serial->SetOwner(this, 115200);
}

CInstZubrik::~CInstZubrik()
{
    // The board leaves the list first, so no lookup can find it while the modules let go of it.
    // The serial component goes in the body, while the board it has as owner still has all its
    // members.
    LeaveBoardList();
    CInstZubBase::ForgetBoard(this);
    m_serial.reset();
}

const std::vector<CInstZubrik*>& CInstZubrik::BoardList()
{
    return g_boards;
}

void CInstZubrik::LeaveBoardList()
{
    // Boards are numbered from 1, so 0 marks one outside the list. Calling this again is harmless:
    // the search finds nothing.
    m_boardNumber = 0;
    const auto at = std::find(g_boards.begin(), g_boards.end(), this);
    if (at != g_boards.end())
        g_boards.erase(at);
}

void CInstZubrik::UnregisterFromSynth()
{
    CInstHID::UnregisterFromSynth();
    LeaveBoardList();
}

void CInstZubrik::ReLinkStreamInputs()
{
    RefreshDeviceList();
    // One stamp for the whole round, so that receivers can treat the triggers as a single event.
    const uint32_t stamp = NewStamp();
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, stamp);
}

bool CInstZubrik::TriggersOnInput(int inIndex)
{
    // Inputs 0 (reconnect) and 1 (board selection) are left out. InputUnlinked asks here too, so
    // unlinking input 0 doesn't restart the connection.
    return inIndex >= 2;
}

int CInstZubrik::PullInt(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetInt(stamp) : 0;
}

int CInstZubrik::PortHandle(int port) const
{
    // The port goes in the top byte and the board number in the low 16 bits: port 2 of board 1 is
    // 0x02000001, or 33554433. The board half is 0 while the board is not in the list.
    return static_cast<int>(static_cast<uint32_t>(port) << 24 |
                            (static_cast<uint32_t>(m_boardNumber) & 0xFFFFu));
}

void CInstZubrik::TriggerPorts(uint32_t stamp)
{
    for (int port = 1; port <= 4; ++port)
        TriggerOutput(kFirstPortOutput + port - 1, stamp);
}

void CInstZubrik::RedrawIfViewed()
{
    CSynth* engine = GetSynth();
    if (engine && GetParent() && GetParent() == engine->GetViewedModule())
        engine->RedrawItem(this, false, nullptr, false, false);
}

// ---- pulls ----

bool CInstZubrik::R2L_GetBoolean(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return m_connected;
    if (outIndex >= 2 && outIndex <= 5)
        return m_b[static_cast<size_t>(outIndex - 2)];
    if (outIndex >= 10 && outIndex <= 13)
        return m_d[static_cast<size_t>(outIndex - 10)];
    return false;
}

int CInstZubrik::R2L_GetInt(uint32_t, int outIndex)
{
    // Output 1 answers by the type of the pull: an integer pull gets the handle of port 5, a
    // string pull the version text, which shows the same handle as extid.
    if (outIndex == 1)
        return PortHandle(5);
    if (outIndex >= kFirstPortOutput && outIndex < kFirstPortOutput + 4)
        return PortHandle(outIndex - kFirstPortOutput + 1);
    if (outIndex >= 6 && outIndex <= 9)
        return m_a[static_cast<size_t>(outIndex - 6)];
    return 0;
}

float CInstZubrik::R2L_GetFloat(uint32_t, int)
{
    return 0.0f;
}

CString CInstZubrik::R2L_GetString(uint32_t, int outIndex)
{
    if (outIndex != 1)
        return CString();
    if (m_connected && m_bluetooth)
        return kBluetoothInfo;
    if (m_connected)
        return m_boardName + FormatString(", version %d.%d rev %d, %d claws supported, extid %d",
                                          m_versionMajor, m_versionMinor, m_revision, m_clawCount,
                                          PortHandle(5));
    if (m_bluetooth && m_serial->IsConnecting())
        return "Bluetooth connecting...";
    return CString();
}

std::vector<CString>* CInstZubrik::R2L_GetStringArray(uint32_t, int)
{
    return nullptr; // the board's outputs carry no lists
}

// ---- commands ----

CString CInstZubrik::LCommand() const
{
    // "234C" is "#L". With only inputs 2 and 4 true the mask is 1 + 4 = 5 and the command
    // "234C05".
    return "234C" + ToHexByte(m_lMask);
}

CString CInstZubrik::PCommand(uint32_t stamp)
{
    CInstInput* in = GetInput(kLastInput);
    // An unlinked input means 99, not 0, so the command then reads "23500063"; a linked one is
    // held to 0 to 100.
    const int p = in && !in->m_links.empty() ? std::clamp(in->R2L_GetInt(stamp), 0, 100) : 99;
    return "2350" + ToHexWord(p);
}

CString CInstZubrik::PWithSGroup(uint32_t stamp)
{
    // The P command leads, followed by one S command for each of inputs 6 to 13. Input 7 at 500 is
    // channel 1 and adds "2353", "01", "01F4".
    CString command = PCommand(stamp);
    for (int channel = 0; channel < 8; ++channel)
        command += "2353" + ToHexByte(channel) +
                   ToHexWord(std::clamp(PullInt(6 + channel, stamp), 0, 999));
    return command;
}

void CInstZubrik::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
    {
        // Has to come before Connect, which overwrites m_bluetooth: Disconnect needs the old mode
        // to close the right kind of link.
        Disconnect();
        m_stall = 0;
        m_lResend = false;
        Connect();
    }
    else if (inIndex >= 2 && inIndex <= 5)
    {
        CInstInput* in = GetInput(inIndex);
        const int bit = 1 << (inIndex - 2);
        m_lMask = in && in->R2L_GetBoolean(stamp) ? (m_lMask | bit) : (m_lMask & ~bit);
        // The mask carries all four inputs, so an older L command still waiting is out of date and
        // is replaced.
        RemoveQueuedReports("234C");
        QueueReport(LCommand());
    }
    else if (inIndex >= 6 && inIndex <= 13)
    {
        // The first input of a stamp pulls all eight values, so the other inputs triggered with
        // the same stamp need no further command. Without this test one event could queue the
        // group eight times.
        if (stamp != m_sGroupStamp)
        {
            const CString command = PWithSGroup(stamp);
            // This also drops the P command at the head of a waiting group; the new group brings
            // its own.
            RemoveQueuedReports("2353");
            QueueReport(command);
        }
        m_sGroupStamp = stamp;
    }
    else if (inIndex == kLastInput)
        QueueReport(PCommand(stamp));
}

// ---- connection ----

void CInstZubrik::Connect()
{
    CInstInput* in = GetInput(1);
    CString selection = in ? in->R2L_GetString(NewStamp()) : CString();
    CString prefix = selection.Left(3);
    // Only the copied prefix is put in capitals; the selection keeps its case for the name
    // comparison below.
    m_bluetooth = prefix.MakeUpper() == "COM";
    m_comPort = -1;
    if (m_bluetooth)
    {
        m_comPort = kestrune::Atol32(selection.Mid(3).GetString());
        m_serial->Connect(m_comPort);
        TriggerOutput(1, NewStamp());
        // The serial link opens later. OnTick notices it and calls OnConnected then.
        return;
    }
    // OpenDevice takes an index into this list, so the list must be fresh before the search.
    RefreshDeviceList();
    int found = -1;
    int k = 0;
    for (size_t i = 0; i < m_products.size() && found < 0; ++i)
    {
        const CString& product = m_products[i];
        if (product.Left(6) != "Zubrik" || !(m_manufacturers[i] == "Ostrevane"))
            continue;
        // The name skips the prefix and one separator.
        const CString name = product.Mid(7).Left(24);
        // k counts matching boards only, not all HID devices, so "1" means the second Zubrik
        // found, whatever its place in the device list.
        const bool digit =
            selection.GetLength() == 1 && kestrune::Atol32(selection.GetString()) == k;
        // An empty selection takes the first board. For the product "Zubrik Alpha" the name to
        // match is "Alpha".
        if (selection.IsEmpty() || digit || selection == name)
        {
            selection = name;
            found = static_cast<int>(i);
        }
        ++k;
    }
    if (found >= 0)
    {
        m_lResend = true;
        m_lResendCounter = 0;
        OpenDevice(found);
        // The name is remembered, in the board and in the settings, only once the device has
        // really opened.
        if (m_connected)
        {
            m_boardName = selection;
            GetAppSettings()->m_zubrik = selection;
        }
    }
    OnConnected();
}

void CInstZubrik::OnConnected()
{
    if (!m_connected)
        return;
    if (m_lost)
    {
        m_lost = false;
        RedrawIfViewed();
    }
    QueueReport(TextToHex("#V"));
    QueueReport(TextToHex("#R"));
    // Joining the list sets the number that PortHandle puts in the handles, so this must come
    // before the port outputs trigger.
    g_boards.push_back(this);
    m_boardNumber = static_cast<int>(g_boards.size());
    for (int port = 1; port <= 4; ++port)
        TriggerOutput(kFirstPortOutput + port - 1, NewStamp());
    // Replays the inputs to bring the new link up to date. The shared stamp makes inputs 6 to 13
    // send one group, and starting at 2 avoids input 0, which would reconnect from inside the
    // connection.
    const uint32_t stamp = NewStamp();
    for (int in = 2; in <= kLastInput; ++in)
        L2R_TriggerId(stamp, in);
}

void CInstZubrik::Disconnect()
{
    m_revision = -1;
    if (!m_bluetooth)
        return CloseDevice();
    if (IsOpen())
    {
        m_serial->ClosePort();
        m_serial->ClearSendQueue();
        OnDeviceLost();
    }
    m_connected = false;
    TriggerOutput(0, NewStamp());
}

void CInstZubrik::CloseDevice()
{
    // Without this test, closing a link that is already closed would run the whole loss handling
    // again.
    if (!IsOpen())
        return;
    CInstHID::CloseDevice();
    OnDeviceLost();
}

void CInstZubrik::OnDeviceLost()
{
    // Done before the triggers below, so that the port handles pulled in response already carry
    // board number 0. The reservations and the request claim are dropped as well, and clearing
    // m_connectedOnce lets the next Bluetooth link run OnConnected again.
    LeaveBoardList();
    m_versionMajor = m_versionMinor = m_clawCount = 0;
    m_boardName.Empty();
    m_connectedOnce = m_announcementsEnabled = false;
    m_portUsed.fill(false);
    m_portShareable.fill(false);
    std::fill(m_clawTypes.begin(), m_clawTypes.begin() + 4, -1);
    m_requestPort = -1;
    m_revision = -1;
    const uint32_t stamp = NewStamp();
    TriggerOutput(1, stamp);
    TriggerPorts(stamp);
}

// ---- the link slots ----

bool CInstZubrik::QueueReport(const CString& command)
{
    if (!m_bluetooth)
        return CInstHID::QueueReport(command);
    // The end mark is added here, so callers pass the bare command in both modes. Entries wait for
    // OnTick to send them one at a time.
    m_btQueue.push_back(command + kEnd);
    return true;
}

void CInstZubrik::RemoveQueuedReports(const CString& text)
{
    if (!m_bluetooth)
        return CInstHID::RemoveQueuedReports(text);
    // The text may stand anywhere in an entry, and a match removes the whole entry with all the
    // commands joined in it.
    std::erase_if(m_btQueue, [&](const CString& entry) { return entry.Find(text) >= 0; });
}

bool CInstZubrik::IsOpen()
{
    return m_bluetooth ? m_serial->IsConnected() : m_link.IsOpen();
}

CString CInstZubrik::GetLastReport()
{
    if (!m_bluetooth)
        return CInstHID::GetLastReport();
    // A partial frame stays in the buffer until its end mark arrives. Frames that came in together
    // are returned as one text; the parser steps over the "#E" marks left between them.
    if (m_btBuffer.Right(4) != kEnd)
        return CString();
    CString frame = m_btBuffer.Left(m_btBuffer.GetLength() - 4);
    m_btBuffer.Empty();
    return frame;
}

void CInstZubrik::OnSerialData(const CString& text)
{
    m_btBuffer += text;
    // CheckLink compares this count between ticks to see whether the board still talks.
    ++m_btReceiveCount;
}

// ---- replies ----

void CInstZubrik::ParseVersion(const CString& hex)
{
    // "010204" reads as version 1.2 with 4 claws.
    m_versionMajor = HexToInt(Digits(hex, 0, 2));
    m_versionMinor = HexToInt(Digits(hex, 2, 2));
    m_clawCount = HexToInt(Digits(hex, 4, 2));
}

void CInstZubrik::OnReportReceived(const CString& frame)
{
    // The types describe the current frame only; the test for port 5 at the end depends on this
    // reset.
    m_clawTypes.fill(-1);
    std::array<bool, 5> changed{};
    const uint32_t stamp = NewStamp();
    const int length = frame.GetLength();
    // Every read below is bounded by the text: a message cut off at the end reads what is
    // there (a missing digit pair reads 0) and the scan ends.
    for (int i = 0; i < length;)
    {
        // The scan moves by digit pairs until it meets "#", so unknown content is skipped and the
        // next command is still found.
        const CString ch = HexToText(Digits(frame, i, 2));
        i += 2;
        if (ch != "#")
            continue;
        const CString letter = HexToText(Digits(frame, i, 2));
        i += 2;
        if (letter == "B" || letter == "D")
        {
            const int v = HexToInt(Digits(frame, i, 2));
            i += 2;
            const bool isB = letter == "B";
            // Each bit that differs from the stored one triggers its own output: a B value of 5
            // sets bits 0 and 2, for outputs 2 and 4. The fifth D bit is stored but has no output.
            for (int k = 0; k < (isB ? 4 : 5); ++k)
            {
                const bool bit = (v & (1 << k)) != 0;
                bool& stored = isB ? m_b[static_cast<size_t>(k)] : m_d[static_cast<size_t>(k)];
                if (bit == stored)
                    continue;
                stored = bit;
                if (isB)
                    TriggerOutput(2 + k, stamp);
                else if (k < 4)
                    TriggerOutput(10 + k, stamp);
            }
        }
        else if (letter == "A")
        {
            // The position advances in the loop header, so an unchanged value skipped by continue
            // still uses up its four digits. The fifth value is stored without an output.
            for (int k = 0; k < 5; ++k, i += 4)
            {
                const int v = HexToInt(Digits(frame, i, 4));
                if (v == m_a[static_cast<size_t>(k)])
                    continue;
                m_a[static_cast<size_t>(k)] = v;
                if (k < 4)
                    TriggerOutput(6 + k, stamp);
            }
        }
        else if (letter == "C")
        {
            const int port = HexToInt(Digits(frame, i, 2));
            const int type = HexToInt(Digits(frame, i + 2, 2));
            i += 4;
            const int n = ClawPayloadBytes(type);
            // A bad port number stores nothing, but the payload is still stepped over below, which
            // keeps the scan in place.
            if (port >= 1 && port <= 5 && n != 0)
            {
                const size_t p = static_cast<size_t>(port - 1);
                m_clawTypes[p] = type;
                const CString data = Digits(frame, i, 2 * n);
                // Claw type 9, the speech recogniser, counts as changed even with equal data;
                // otherwise the same code twice in a row would go unnoticed.
                if (!(data == m_clawData[p]) || type == 9)
                    changed[p] = true;
                m_clawData[p] = data;
            }
            i += 2 * n;
        }
        else if (letter == "Z")
        {
            // The data of a Z reply goes to the port that holds the claim from ClaimRequestPort.
            // With no claim the reply is only stepped over.
            if (m_requestPort >= 1 && m_requestPort <= 4)
            {
                const size_t p = static_cast<size_t>(m_requestPort - 1);
                const CString data = Digits(frame, i + 2, 2);
                if (!(data == m_clawData[p]))
                    changed[p] = true;
                m_clawData[p] = data;
            }
            i += 4;
        }
        else if (letter == "V")
        {
            ParseVersion(Digits(frame, i, 6));
            i += 10;
            // The revision is asked for after the version is stored. Its reply triggers output 1,
            // since m_revision is -1 on a new link, and the text pulled then has both.
            QueueReport(TextToHex("#H"));
        }
        else if (letter == "H")
        {
            const int v = HexToInt(Digits(frame, i, 2));
            i += 2;
            if (v != m_revision)
            {
                m_revision = v;
                TriggerOutput(1, stamp);
            }
        }
    }
    // Port outputs wait until the scan is over, so a module that reads its data finds the whole
    // frame stored. After an output was unlinked all four trigger once, changed or not.
    for (int port = 1; port <= 4; ++port)
        if (changed[static_cast<size_t>(port - 1)] || m_portRetrigger)
            TriggerOutput(kFirstPortOutput + port - 1, stamp);
    // Port 5 has no change test: any frame with data for it triggers output 1.
    if (m_clawTypes[4] != -1)
        TriggerOutput(1, stamp);
    m_portRetrigger = false;
}

// ---- ticks ----

void CInstZubrik::OnTick()
{
    CInstHID::OnTick();
    if (!m_bluetooth)
        return;
    // Paces the sending: one queued entry leaves on every fourth tick counted. The same step
    // retries a serial port that is not connected.
    if (++g_sendCounter > 3)
    {
        g_sendCounter = 0;
        if (m_comPort >= 0 && !m_serial->IsConnected())
            m_serial->Connect(m_comPort);
        if (m_serial->IsConnected() && !m_btQueue.empty())
        {
            const CString next = m_btQueue.front();
            m_btQueue.pop_front();
            m_serial->QueueSend(next);
        }
    }
    // After a board connects, announcements gather until the count passes 50 and then leave as one
    // command. A flush does not reset the count, so later batches go on the next tick.
    if (++g_announcementCounter > 50 && m_announcementsEnabled)
        FlushAnnouncements();
    if (!m_connected && IsOpen())
    {
        // Must be set before OnConnected, which returns at once on a board that is not connected.
        m_connected = true;
        if (!m_connectedOnce)
        {
            OnConnected();
            m_connectedOnce = m_announcementsEnabled = true;
            g_sendCounter = g_announcementCounter = 0;
        }
        TriggerOutput(0, NewStamp());
        TriggerOutput(1, NewStamp());
    }
}

void CInstZubrik::OnOpenTick()
{
    if (!m_bluetooth)
        FlushAnnouncements();
    CheckLink();
    if (!m_lResend)
        return;
    // Sends the L command twice more after opening: the counter climbs from 0 to 350, one per
    // tick, then two ticks in a row each send it and the second ends the resending.
    if (m_lResendCounter == 350)
    {
        m_lResendCounter = -1;
        QueueReport(LCommand());
    }
    else if (m_lResendCounter == -1)
    {
        m_lResend = false;
        QueueReport(LCommand());
    }
    else
        ++m_lResendCounter;
}

void CInstZubrik::CheckLink()
{
    // A Bluetooth link still being set up receives nothing, and that must not count as a stall.
    if (m_bluetooth && !m_connected)
        return;
    const int n = m_bluetooth ? m_btReceiveCount : m_link.GetReadCount();
    // Counts ticks in a row without new data; any arrival sets it back to 0.
    m_stall = n == m_lastCount ? m_stall + 1 : 0;
    m_lastCount = n;
    // On the 51st silent tick the HID link is marked as failed and the badge appears; OnConnected
    // removes it. Bluetooth gets 200 silent ticks and then reconnects by itself, without a badge.
    if (!m_bluetooth && m_stall > 50)
    {
        m_link.SetFailed();
        m_lost = true;
        RedrawIfViewed();
    }
    else if (m_bluetooth && m_stall > 200 && IsOpen() && !m_serial->IsConnecting())
    {
        Disconnect();
        // Gives the new link its full allowance of silent ticks.
        m_stall = 0;
        m_lResend = false;
        Connect();
    }
}

void CInstZubrik::FlushAnnouncements()
{
    if (!m_batch.IsEmpty())
        QueueReport(CString(m_batch));
    m_batch.Empty();
}

// ---- what the claw modules use ----

CString CInstZubrik::GetClawData(int portIndex) const
{
    // The index here starts at 0, with 4 for the extension port, while the reservation methods
    // below take ports from 1. Any other index gives an empty string.
    return portIndex >= 0 && portIndex < 5 ? m_clawData[static_cast<size_t>(portIndex)] : CString();
}

void CInstZubrik::QueueAnnouncement(const CString& text)
{
    // Text already waiting in the batch is not added twice; after a flush it can be queued again.
    if (m_batch.Find(text) < 0)
        m_batch += text;
}

bool CInstZubrik::ReservePortPair(int port, bool shareable)
{
    if (port < 1 || port > 4)
        return false;
    // Flipping the lowest bit of the 0-based index finds the partner: ports 1 and 2 are a pair,
    // and so are 3 and 4. A used partner blocks the port unless both sides share.
    const size_t other = static_cast<size_t>(((port - 1) ^ 1));
    if (m_portUsed[other] && !(m_portShareable[other] && shareable))
        return false;
    m_portUsed[static_cast<size_t>(port - 1)] = true;
    m_portShareable[static_cast<size_t>(port - 1)] = shareable;
    return true;
}

void CInstZubrik::ClearPortUsed(int port)
{
    if (port >= 1 && port <= 4)
        m_portUsed[static_cast<size_t>(port - 1)] = false;
}

bool CInstZubrik::IsPortUsed(int port) const
{
    return port >= 1 && port <= 4 && m_portUsed[static_cast<size_t>(port - 1)];
}

bool CInstZubrik::ClaimRequestPort(int port)
{
    // One port at a time can hold the claim, because it alone decides where Z replies go. The
    // holder may claim again and gets true.
    if (m_requestPort != -1 && m_requestPort != port)
        return false;
    m_requestPort = port;
    return true;
}

bool CInstZubrik::ReleaseRequestPort(int port)
{
    // Only the holder can release, so a module that was refused can't free another port's claim.
    if (m_requestPort != port)
        return false;
    m_requestPort = -1;
    return true;
}

// ---- unlinking, drawing and the badge ----

void CInstZubrik::InputUnlinked(int inIndex)
{
    if (TriggersOnInput(inIndex))
        L2R_TriggerId(NewStamp(), inIndex);
}

void CInstZubrik::OutputUnlinked(int outIndex)
{
    CInstHID::OutputUnlinked(outIndex);
    // The next frame then triggers all four port outputs, even if no claw data changed.
    m_portRetrigger = true;
}

void CInstZubrik::DrawBadge(Gdiplus::Graphics* g, const Gdiplus::RectF& grid, float z)
{
    using namespace Gdiplus;
    // The grid values are scaled by the zoom and cut to whole pixels, and the left edge moves in
    // by one grid unit: X = 2 at zoom 10 gives 30.
    const float L = std::trunc(grid.X * z) + z;
    const float T = std::trunc(grid.Y * z);
    const float W = std::trunc(grid.Width * z);
    const float H = std::trunc(grid.Height * z);
    const float B = T + H;
    // The caller's clip region is kept and put back at the end; otherwise later drawing would stay
    // confined to this box.
    Region kept;
    g->GetClip(&kept);
    g->SetClip(RectF(L, T, W, H));
    GraphicsPath tab;
    tab.AddArc(L, B - z, z, z, 90, 90);
    tab.AddLine(L, B - 2 * z, L + 3.5f * z, B - 2 * z);
    tab.AddArc(L + 2.5f * z, B - 2 * z, 3 * z, 3 * z, -90, 90);
    tab.AddLine(L + 5.5f * z, B - 0.5f * z, L + 5.5f * z, B);
    tab.CloseFigure();
    SolidBrush red(Color(0xFF, 0xA0, 0x14, 0x14));
    g->FillPath(&red, &tab);
    // A separate open path, so that the white line follows only the top and right of the tab and
    // not its left and bottom edges.
    GraphicsPath outline;
    outline.AddLine(L, B - 2 * z, L + 3.5f * z, B - 2 * z);
    outline.AddArc(L + 2.5f * z, B - 2 * z, 3 * z, 3 * z, -90, 90);
    outline.AddLine(L + 5.5f * z, B - 0.5f * z, L + 5.5f * z, B);
    Pen pen(Color(0xC4, 0xFF, 0xFF, 0xFF), 0.2f * z);
    g->DrawPath(&pen, &outline);
    Font font("Arial", 1.1f * z, FontStyleBold, UnitPixel);
    SolidBrush white(Color(0xFF, 0xFF, 0xFF, 0xFF));
    g->DrawString("! Click", -1, &font, RectF(L + 0.75f * z, B - 1.625f * z, 4.5f * z, 2 * z),
                  nullptr, &white);
    g->SetClip(&kept);
}

bool CInstZubrik::InBadge(Gdiplus::PointF point, float height)
{
    // Works in grid units, on the bottom two rows and the first 4.5 columns: with height 6, Y from
    // 4 up to but not including 6.
    return point.X >= 0 && point.X < 4.5f && point.Y >= height - 2 && point.Y < height;
}

void CInstZubrik::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    CInstHID::DrawAt(g, pos, zoom);
    if (!m_lost || !g || !m_pSymbol)
        return;
    // The symbol's box may not start at the component's position, so its offset is added before
    // the badge is placed.
    const Gdiplus::RectF box = m_pSymbol->GetBox();
    DrawBadge(g, Gdiplus::RectF(pos.X + box.X, pos.Y + box.Y, box.Width, box.Height), zoom);
}

HitRecord* CInstZubrik::HitTest(Gdiplus::PointF point)
{
    if (!InBadge(point, GetRect(1.0f).Height))
        return nullptr;
    m_hitWord = -1;
    // The caller gets the address of a member, not of a local, so it stays valid after the return.
    // The area answers whether or not the badge shows; OnSchematicMouse checks m_lost.
    return reinterpret_cast<HitRecord*>(&m_hitWord);
}

void CInstZubrik::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind == kMouseLeftDown && m_lost)
        kestrune::ShowMessage(LoadResourceString(19225));
}
