// The claw module base and the fourteen claw modules (see CInstZubBase.h).
#include "components/devices/CInstZubBase.h"

#include "components/devices/CInstZubrik.h"
#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "platform/msgbox/MessageSink.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Connects claw modules to the ports of a board and exchanges hex text with them. Input 0 carries
// a handle that ResolvePort turns into a board and port; the module is then announced once, its
// inputs are replayed and the claw's data is read. Derived modules call the base L2R_TriggerId
// first, then send commands if a board is attached, and override OnClawData to decode data into
// outputs. This list holds each living module, so that ForgetBoard can clear their pointers to a
// board.
std::vector<CInstZubBase*> g_modules;

void ShowText(int id)
{
    kestrune::ShowMessage(LoadResourceString(id));
}

// A claw's two-byte field: values beyond it are held at its ends.
CString Word(int v)
{
    return CInstZubrik::ToHexWord(std::clamp(v, 0, 65535));
}

CString Byte(int v)
{
    // Nothing is clamped here, unlike in Word, so a caller that needs 0 to 255 has to limit the
    // value itself, as the Segway drive does.
    return CInstZubrik::ToHexByte(v);
}

constexpr int kPortPairRefused = 19204;
} // namespace

// ---- the base ----

CInstZubBase::CInstZubBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    g_modules.push_back(this);
    QueueForAfterLoad();
}

CInstZubBase::~CInstZubBase()
{
    // Without this, ForgetBoard would walk over a destroyed module.
    std::erase(g_modules, this);
}

void CInstZubBase::ForgetBoard(CInstZubrik* board)
{
    for (CInstZubBase* module : g_modules)
        if (module->m_board == board)
        {
            // Only the link is cleared: the board is not called, no output is triggered and
            // OnDetached does not run. Resetting m_announced lets the next attachment announce
            // itself again.
            module->m_board = nullptr;
            module->m_portIndex = 0;
            module->m_announced = false;
        }
}

void CInstZubBase::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void CInstZubBase::StoreBits(bool* bits, int count, int v, uint32_t stamp)
{
    for (int k = 0; k < count; ++k)
    {
        // Bit k belongs to output 1 + k. If only bits[0] is set and v is 5, bit 0 is unchanged and
        // bit 2 turns on, so output 3 alone is triggered, after its value is stored.
        const bool bit = (v & (1 << k)) != 0;
        if (bit == bits[k])
            continue;
        bits[k] = bit;
        TriggerOutput(1 + k, stamp);
    }
}

void CInstZubBase::TriggerAllOutputs(uint32_t stamp)
{
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, stamp);
}

int CInstZubBase::PullInt(int inIndex, uint32_t stamp)
{
    // A missing input reads as 0. The other Pull methods follow the same rule with 0.0, false and
    // an empty string.
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetInt(stamp) : 0;
}

float CInstZubBase::PullFloat(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetFloat(stamp) : 0.0f;
}

bool CInstZubBase::PullBool(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in && in->R2L_GetBoolean(stamp);
}

CString CInstZubBase::PullString(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetString(stamp) : CString();
}

int CInstZubBase::DataByte(const CString& data, int k)
{
    // Each byte takes two hex digits, so k = 2 reads characters 4 and 5. Callers check the length
    // of the data first.
    return CInstZubrik::HexToInt(data.Mid(2 * k, 2));
}

int CInstZubBase::DataWord(const CString& data, int k)
{
    // k counts bytes, not words, and the high byte comes first. The digits 0190 at k = 0 give 1 <<
    // 8 | 0x90 = 400; the next word starts at k = 2.
    return DataByte(data, k) << 8 | DataByte(data, k + 1);
}

CString CInstZubBase::ClawData() const
{
    // With no board the result is empty, which the length checks in the OnClawData methods turn
    // away.
    return m_board ? m_board->GetClawData(m_portIndex) : CString();
}

void CInstZubBase::ReLinkStreamInputs()
{
    TriggerAllOutputs(NewStamp());
}

bool CInstZubBase::TriggersOnInput(int inIndex)
{
    return inIndex == 0;
}

bool CInstZubBase::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 0 && m_board;
}

void CInstZubBase::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        ResolvePort();
    // This runs for each input, not just input 0. ResolvePort may call back here through
    // OnAttached for inputs 1 and up, and the announcement has to be queued before the first
    // command those inputs cause.
    Announce();
    // The claw's data is read again on each trigger of input 0, even if the handle has not
    // changed.
    if (inIndex == 0 && m_board)
        OnClawData(stamp);
}

void CInstZubBase::ShowRefusalMessage()
{
    ShowText(PortPairRule() == PortPair::kNone ? 19237 : kPortPairRefused);
}

bool CInstZubBase::CanAttach(CInstZubrik* board, int port)
{
    const PortPair rule = PortPairRule();
    // Modules without a pair rule take the port without reserving anything. For the others the
    // board decides, and the flag tells it whether the pair may be shared.
    return rule == PortPair::kNone || board->ReservePortPair(port, rule == PortPair::kShareable);
}

void CInstZubBase::ResolvePort()
{
    const int v = PullInt(0, NewStamp());
    // The port sits in the top byte and the board's 1-based number in the low 16 bits. 0x03000002
    // means port 3 of board 2, stored as boards[1] and m_portIndex 2. A negative value gives a
    // negative port and is turned away by the range test.
    const int port = v >> 24;
    const int number = v & 0xFFFF;
    CInstZubrik* const old = m_board;
    const int oldPortIndex = m_portIndex;
    // The old port is given back before the new one is claimed, so a repeated trigger with the
    // same handle can claim its own port again.
    if (old)
    {
        old->ClearPortUsed(oldPortIndex + 1);
        old->ReleaseRequestPort(oldPortIndex + 1);
    }
    const bool wasRefused = m_refused;
    m_board = nullptr;
    const std::vector<CInstZubrik*>& boards = CInstZubrik::BoardList();
    // A handle names a port 1 to 5 of a listed board; anything else attaches nowhere.
    if (v != 0 && port >= 1 && port <= 5 && number >= 1 &&
        number <= static_cast<int>(boards.size()))
    {
        CInstZubrik* board = boards[static_cast<size_t>(number - 1)];
        if (CanAttach(board, port))
        {
            m_board = board;
            m_portIndex = port - 1;
            m_refused = false;
        }
        else
            m_refused = true;
        // DrawAt paints a badge while the module is refused, so a redraw is needed only when that
        // state flips.
        if (m_refused != wasRefused)
            if (CSynth* engine = GetSynth())
                engine->RedrawItem(this, false, nullptr, false, false);
    }
    if (!m_board)
    {
        // Clearing the flag makes the next attachment announce itself again. OnPortReleased is
        // also called when nothing was attached before, so overrides must accept a null board.
        m_portIndex = 0;
        m_announced = false;
        OnPortReleased(old, oldPortIndex);
    }
    // A repeated handle for the same board ends here, without replaying the inputs.
    if (m_board != old)
    {
        if (m_board)
            OnAttached();
        else
            OnDetached();
    }
}

void CInstZubBase::OnDetached()
{
    // The values are reset before the triggers, so receivers that read the outputs get the cleared
    // ones.
    ResetValues();
    TriggerAllOutputs(NewStamp());
}

void CInstZubBase::OnAttached()
{
    const uint32_t stamp = NewStamp();
    // Replaying the inputs through the virtual method sends the claw the current settings under
    // each module's own rules. Input 0 is left out because it would resolve the port again from
    // inside ResolvePort.
    for (int in = 1; in < GetInputCount(); ++in)
        L2R_TriggerId(stamp, in);
}

void CInstZubBase::ResetValues() {}

void CInstZubBase::OnPortReleased(CInstZubrik*, int) {}

int CInstZubBase::GetClawType()
{
    return 8;
}

void CInstZubBase::OnClawData(uint32_t) {}

CString CInstZubBase::BuildHeader()
{
    if (!m_board)
        return CString();
    // The port is 1-based in the text: port index 2 with the default claw type gives the bytes 3
    // and 8.
    return Byte(m_portIndex + 1) + Byte(GetClawType());
}

bool CInstZubBase::SendCommand(const CString& text)
{
    // False when no board is attached, otherwise the answer of QueueReport.
    return m_board && m_board->QueueReport(text);
}

bool CInstZubBase::SendClawCommand(const CString& payload)
{
    return SendCommand("2343" + BuildHeader() + payload);
}

void CInstZubBase::Announce()
{
    // One announcement for each attachment; the flag is cleared on release and in ForgetBoard.
    if (!m_board || m_announced)
        return;
    m_board->QueueAnnouncement("2358" + BuildHeader());
    m_announced = true;
}

void CInstZubBase::InputUnlinked(int inIndex)
{
    if (inIndex != 0)
        return;
    L2R_TriggerId(NewStamp(), 0);
    // ResolvePort changes the refused flag only for a handle that names a listed board and a valid
    // port. Once no link is left there is no such handle, so the flag is cleared here.
    CInstInput* in = GetInput(0);
    if (!in || in->m_links.empty())
        m_refused = false;
}

void CInstZubBase::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    CInst::DrawAt(g, pos, zoom);
    if (!m_refused || !g || !m_pSymbol)
        return;
    const Gdiplus::RectF box = m_pSymbol->GetBox();
    CInstZubrik::DrawBadge(g, Gdiplus::RectF(pos.X + box.X, pos.Y + box.Y, box.Width, box.Height),
                           zoom);
}

HitRecord* CInstZubBase::HitTest(Gdiplus::PointF point)
{
    if (!m_refused || !CInstZubrik::InBadge(point, GetRect(1.0f).Height))
        return nullptr;
    // The result points at the module's own field, so nothing is allocated or freed, and it stays
    // valid as long as the module does.
    m_hitWord = -1;
    return reinterpret_cast<HitRecord*>(&m_hitWord);
}

void CInstZubBase::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind == kMouseLeftDown)
        ShowRefusalMessage();
}

// ---- the buzzer ----

KESTRUNE_COMPONENT_TEXTS(CInstZubBuzzer, 23909, 23908)

bool CInstZubBuzzer::R2L_GetBoolean(uint32_t, int outIndex)
{
    // Output 0 tells whether the buzzer sounds, not whether a board is attached as in the base.
    return outIndex == 0 && m_active;
}

void CInstZubBuzzer::SetActive(bool active, uint32_t stamp)
{
    if (active == m_active)
        return;
    m_active = active;
    TriggerOutput(0, stamp);
}

void CInstZubBuzzer::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstZubBase::L2R_TriggerId(stamp, inIndex);
    if (!m_board)
        return;
    if (inIndex == 1)
    {
        // Values under 50 are sent as 0 and count as off: 49 sends 0, while 50 sends 50 and turns
        // output 0 on without waiting for data from the claw.
        const int t = PullInt(1, stamp);
        SendClawCommand(Word(t < 50 ? 0 : t));
        SetActive(t >= 50, stamp);
    }
    else if (inIndex == 3)
    {
        // Input 3 sends the value of input 2, held to 49 at most, so 80 goes as 49. Input 1 sends
        // 0 or at least 50, so the range 1 to 49 comes from here alone. The active state is not
        // touched.
        const int t = PullInt(2, stamp);
        SendClawCommand(Word(t < 50 ? t : 49));
    }
}

void CInstZubBuzzer::ShowRefusalMessage()
{
    ShowText(m_claimFailed ? 19238 : 19239);
}

bool CInstZubBuzzer::CanAttach(CInstZubrik* board, int port)
{
    m_claimFailed = false;
    // The claim comes first, and m_claimFailed records which of the two refusals
    // ShowRefusalMessage has to explain.
    if (!board->ClaimRequestPort(port))
    {
        m_claimFailed = true;
        return false;
    }
    // A board of revision 0 takes the buzzer on ports 3 and 4 only. On its other ports the claim
    // just made is given back, or the port would stay taken by a module that is not attached.
    if (board->GetRevision() != 0 || port == 3 || port == 4)
        return true;
    board->ReleaseRequestPort(port);
    return false;
}

void CInstZubBuzzer::OnAttached()
{
    // Only input 1 is replayed; replaying input 3 as well would send a second command on
    // attaching.
    L2R_TriggerId(NewStamp(), 1);
}

void CInstZubBuzzer::ResetValues()
{
    // Set directly and not through SetActive, since OnDetached triggers the outputs afterwards.
    m_active = false;
}

void CInstZubBuzzer::OnPortReleased(CInstZubrik* oldBoard, int oldPortIndex)
{
    // m_board is already null here, so SendClawCommand would send nothing. The command is put
    // together by hand for the old port, with the byte 1 where BuildHeader puts the claw type and
    // the same 0 that input 1 sends for off.
    if (oldBoard)
        oldBoard->QueueReport("2343" + Byte(oldPortIndex + 1) + Byte(1) + Word(0));
}

void CInstZubBuzzer::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() >= 2)
        SetActive(DataByte(data, 0) == 1, stamp);
}

// ---- displays, LED strip, relays, digital outputs ----

KESTRUNE_COMPONENT_TEXTS(CInstZub7SegLED, 23903, 23902)

void CInstZub7SegLED::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstZubBase::L2R_TriggerId(stamp, inIndex);
    // The claw gets both values in one command, so a change of either input sends the two again.
    if (m_board && (inIndex == 1 || inIndex == 2))
        SendClawCommand(Byte(PullInt(1, stamp)) + Byte(PullBool(2, stamp) ? 1 : 0));
}

KESTRUNE_COMPONENT_TEXTS(CInstZub8x8LED, 23905, 23904)

void CInstZub8x8LED::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstZubBase::L2R_TriggerId(stamp, inIndex);
    // Only input 3 sends; mode and text are read at that moment, so changing them alone has no
    // effect on the display.
    if (!m_board || inIndex != 3)
        return;
    CString text = PullString(2, stamp);
    if (text.IsEmpty())
        return;
    text = text.Left(60);
    const int mode = PullInt(1, stamp);
    // Mode 1 sends the first character. Mode 2 passes up to 16 characters on unconverted, so the
    // text has to be hex already. Any other mode sends the length and then the text: HELLO gives
    // the mode, 5 and its five characters in hex. The cut to 60 above bounds that length.
    CString payload = Byte(mode);
    if (mode == 1)
        payload += CInstZubrik::TextToHex(text.Left(1));
    else if (mode == 2)
        payload += text.Left(16);
    else
        payload += Byte(text.GetLength()) + CInstZubrik::TextToHex(text);
    SendClawCommand(payload);
}

KESTRUNE_COMPONENT_TEXTS(CInstZubLEDStrip, 23921, 23920)

void CInstZubLEDStrip::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstZubBase::L2R_TriggerId(stamp, inIndex);
    // Inputs 1 to 5 are sent together when input 6 fires. The fourth is a two-byte field, the
    // others are one byte each.
    if (m_board && inIndex == 6)
        SendClawCommand(Byte(PullInt(1, stamp)) + Byte(PullInt(2, stamp)) +
                        Byte(PullInt(3, stamp)) + Word(PullInt(4, stamp)) +
                        Byte(PullInt(5, stamp)));
}

KESTRUNE_COMPONENT_TEXTS(CInstZubRelay, 23927, 23926)

void CInstZubRelay::SendMaskBit(uint32_t stamp, int inIndex, int bits)
{
    if (!m_board || inIndex < 1 || inIndex > bits)
        return;
    const int bit = 1 << (inIndex - 1);
    // The claw takes all switches as one mask, so the others are remembered here. With mask 1 and
    // input 2 turning true, the bit is 2 and 3 is sent; turning input 1 off then sends 2.
    m_mask = PullBool(inIndex, stamp) ? (m_mask | bit) : (m_mask & ~bit);
    SendClawCommand(Byte(m_mask));
}

void CInstZubRelay::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstZubBase::L2R_TriggerId(stamp, inIndex);
    SendMaskBit(stamp, inIndex, 2);
}

KESTRUNE_COMPONENT_TEXTS(CInstZubDigitalIO, 23913, 23912)

void CInstZubDigitalIO::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstZubBase::L2R_TriggerId(stamp, inIndex);
    SendMaskBit(stamp, inIndex, 4);
}

bool CInstZubDigitalIO::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    if (outIndex >= 1 && outIndex <= 3)
        return m_bits[static_cast<size_t>(outIndex - 1)];
    // Output 0 still answers from the base whether a board is attached.
    return CInstZubBase::R2L_GetBoolean(stamp, outIndex);
}

void CInstZubDigitalIO::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() < 2)
        return;
    StoreBits(m_bits.data(), 3, DataByte(data, 0), stamp);
}

// ---- sensors ----

KESTRUNE_COMPONENT_TEXTS(CInstZubAccel, 23907, 23906)

void CInstZubAccel::StoreAxes(const std::array<int, 3>& axes, uint32_t stamp)
{
    const std::array<int, 3> before = m_axes;
    // All three axes are stored before the first trigger, so a receiver that reads the other axes
    // in response gets values of the same sample.
    m_axes = axes;
    for (size_t k = 0; k < 3; ++k)
        if (axes[k] != before[k])
            TriggerOutput(static_cast<int>(k) + 1, stamp);
}

void CInstZubAccel::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() >= 6)
        StoreAxes({DataByte(data, 0), DataByte(data, 1), DataByte(data, 2)}, stamp);
}

float CInstZubAccel::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex < 1 || outIndex > 3)
        return 0.0f;
    const int a = m_axes[static_cast<size_t>(outIndex - 1)];
    // The byte is centred on 128, with 127 steps above and 128 below. Two divisors make both ends
    // exact: 255 gives 1, 128 gives 0 and 0 gives -1.
    return a > 128 ? static_cast<float>(a - 128) / 127.0f : static_cast<float>(a - 128) / 128.0f;
}

KESTRUNE_COMPONENT_TEXTS(CInstZubGyro, 23917, 23916)

int CInstZubGyro::SignedWord(int word)
{
    // Words are centred on 32768, and flipping the top bit removes that offset: 33768 gives 1000.
    // Results above 32767 stand for negative values: 0 becomes 32768, then 32768 - 65535 = -32767.
    // The Segway drive decodes its data with this as well.
    int w = word ^ 32768;
    if (w > 32767)
        w -= 65535;
    return w;
}

void CInstZubGyro::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    // Three words take 12 digits. The indices 0, 2 and 4 are byte positions, as DataWord expects.
    if (data.GetLength() >= 12)
        StoreAxes({SignedWord(DataWord(data, 0)), SignedWord(DataWord(data, 2)),
                   SignedWord(DataWord(data, 4))},
                  stamp);
}

int CInstZubGyro::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex >= 1 && outIndex <= 3 ? m_axes[static_cast<size_t>(outIndex - 1)] : 0;
}

KESTRUNE_COMPONENT_TEXTS(CInstZubCapSense, 23911, 23910)

void CInstZubCapSense::ResetValues()
{
    m_bits.fill(false);
    m_value = 0;
}

bool CInstZubCapSense::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex >= 1 && outIndex <= 2 && m_bits[static_cast<size_t>(outIndex - 1)];
}

int CInstZubCapSense::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 3 ? m_value : 0;
}

void CInstZubCapSense::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() < 4)
        return;
    StoreBits(m_bits.data(), 2, DataByte(data, 0), stamp);
    // The value is the last byte of the data, whatever its length. The minimum of 4 digits keeps
    // it apart from the first byte, which holds the bits.
    const int last = CInstZubrik::HexToInt(data.Right(2));
    if (last != m_value)
    {
        m_value = last;
        TriggerOutput(3, stamp);
    }
}

KESTRUNE_COMPONENT_TEXTS(CInstZubProximity, 23925, 23924)

float CInstZubProximity::R2L_GetFloat(uint32_t, int outIndex)
{
    // Adding 1 keeps the logarithm defined at 0, where the result is 0. A raw 99 gives log10(100)
    // * 0.2 = 0.4, and the largest word, 65535, about 0.96, so the output stays below 1.
    return outIndex == 1 ? static_cast<float>(std::log10(m_raw + 1.0) * 0.2) : 0.0f;
}

void CInstZubProximity::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() < 4)
        return;
    const int raw = DataWord(data, 0);
    if (raw == m_raw)
        return;
    m_raw = raw;
    TriggerOutput(1, stamp);
}

KESTRUNE_COMPONENT_TEXTS(CInstZubTempIR, 23935, 23934)

float CInstZubTempIR::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 1 || outIndex == 2 ? m_values[static_cast<size_t>(outIndex - 1)] : 0.0f;
}

void CInstZubTempIR::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() < 8)
        return;
    // The words are swapped: the second one goes to output 1 and the first to output 2. They count
    // hundredths, so 2150 reads as 21.5.
    const std::array<float, 2> values = {static_cast<float>(DataWord(data, 2) * 0.01),
                                         static_cast<float>(DataWord(data, 0) * 0.01)};
    // Comparing floats exactly works here because both sides come from the same calculation on
    // whole words.
    for (size_t k = 0; k < 2; ++k)
        if (values[k] != m_values[k])
        {
            m_values[k] = values[k];
            TriggerOutput(static_cast<int>(k) + 1, stamp);
        }
}

KESTRUNE_COMPONENT_TEXTS(CInstZubRFID, 23929, 23928)

CString CInstZubRFID::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_tag : CString();
}

void CInstZubRFID::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() < 8)
        return;
    // The tag stays as its first 8 hex digits. The output fires even if the tag is the same as
    // before, unlike the sensors above that fire on a change.
    m_tag = data.Left(8);
    TriggerOutput(1, stamp);
}

KESTRUNE_COMPONENT_TEXTS(CInstZubSpeakup, 23933, 23932)

int CInstZubSpeakup::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_code : -1;
}

void CInstZubSpeakup::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() < 4)
        return;
    // The code is reported on each read, so the same one twice in a row triggers the output twice.
    m_code = DataWord(data, 0);
    TriggerOutput(1, stamp);
}

// ---- the Segway drive ----

KESTRUNE_COMPONENT_TEXTS(CInstZubSegway, 23931, 23930)

float CInstZubSegway::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_value : 0.0f;
}

void CInstZubSegway::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstZubBase::L2R_TriggerId(stamp, inIndex);
    if (!m_board)
        return;
    // Inputs 8 and 10 only store their limited values; inputs 11 to 13 send both. The speed goes
    // in thousandths with the top bit flipped: 0.5 gives 500, and 500 ^ 32768 = 33268.
    if (inIndex == 8)
        m_speed = std::clamp(PullFloat(8, stamp), 0.0f, 1.0f);
    else if (inIndex == 10)
        m_setting = std::clamp(PullInt(10, stamp), 0, 255);
    else if (inIndex >= 11 && inIndex <= 13)
        SendClawCommand(
            CInstZubrik::ToHexWord(static_cast<int>(std::trunc(m_speed * 1000.0f)) ^ 32768) +
            Byte(m_setting));
}

void CInstZubSegway::OnAttached()
{
    const uint32_t stamp = NewStamp();
    // The replay stops at input 10, because inputs 11 to 13 would send a drive command just for
    // attaching.
    for (int in = 1; in <= 10; ++in)
        L2R_TriggerId(stamp, in);
}

void CInstZubSegway::ResetValues()
{
    m_speed = 0.0f;
    m_setting = 0;
    m_value = 0.0f;
}

void CInstZubSegway::OnClawData(uint32_t stamp)
{
    const CString data = ClawData();
    if (data.GetLength() < 4)
        return;
    // Reverses the coding used for the speed: 33268 gives 500, which reads as 0.5.
    m_value = static_cast<float>(CInstZubGyro::SignedWord(DataWord(data, 0)) * 0.001);
    TriggerOutput(1, stamp);
}
