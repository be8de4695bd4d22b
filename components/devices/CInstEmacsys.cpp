// The GSM/IO unit components (see CInstEmacsys.h).
#include "components/devices/CInstEmacsys.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

#include <algorithm>

// Two components cooperate through the shared list of connected units: CInstEmacsys opens a link,
// lists its address and exchanges values with it on each tick, while CInstEmacsysGSM borrows a
// listed link by number and steps text messages through it. The GSM side advances only when input
// 0 is triggered, and the unit's phases remember where each sequence stands between triggers. The
// list holds plain pointers into the CInstEmacsys objects, so a link has to leave it before its
// owner goes.
KESTRUNE_COMPONENT_TEXTS(CInstEmacsys, 21628, 21627)
KESTRUNE_COMPONENT_TEXTS(CInstEmacsysGSM, 21630, 21629)

namespace
{
// Compares addresses without following the pointer, so it can be asked about a unit that no longer
// exists. Null gives false.
bool IsListed(const EmacsysLink* link)
{
    const auto& list = EmacsysUnitList();
    return link && std::find(list.begin(), list.end(), link) != list.end();
}
} // namespace

CInstEmacsys::CInstEmacsys(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstTicker10(kTypeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

CInstEmacsys::~CInstEmacsys()
{
    m_link.Close();
    // The list entry points into this object and must be gone before m_link is destroyed.
    LeaveUnitList();
}

void CInstEmacsys::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void CInstEmacsys::LeaveUnitList()
{
    std::erase(EmacsysUnitList(), &m_link);
}

void CInstEmacsys::UnregisterFromSynth()
{
    CInstTicker10::UnregisterFromSynth();
    m_mask = 0;
    m_link.Close();
    m_unitNumber = 0;
    m_connected = false;
    LeaveUnitList();
}

void CInstEmacsys::ReLinkStreamInputs()
{
    const uint32_t stamp = NewStamp();
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, stamp);
}

bool CInstEmacsys::TriggersOnInput(int inIndex)
{
    return inIndex >= 1 && inIndex <= 16;
}

bool CInstEmacsys::R2L_GetBoolean(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return m_connected;
    return outIndex >= 1 && outIndex <= 16 && m_bits[static_cast<size_t>(outIndex - 1)];
}

int CInstEmacsys::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex >= 17 && outIndex <= 24)
        return m_analog[static_cast<size_t>(outIndex - 17)];
    return outIndex == 25 ? m_unitNumber : 0;
}

void CInstEmacsys::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        return Connect();
    if (inIndex < 1 || inIndex > 16)
        return;
    CInstInput* in = GetInput(inIndex);
    // Input 1 is bit 0 and input 16 bit 15; input 5 gives 1 << 4 = 16. Only the mask changes here,
    // and the next exchange sends it.
    const uint16_t bit = static_cast<uint16_t>(1u << (inIndex - 1));
    if (in && in->R2L_GetBoolean(stamp))
        m_mask |= bit;
    else
        m_mask &= static_cast<uint16_t>(~bit);
}

void CInstEmacsys::Connect()
{
    if (m_link.IsOpen())
        return;
    const uint32_t stamp = NewStamp();
    m_link.Close();
    m_link.Open();
    if (!m_link.IsOpen())
        return;
    m_connected = true;
    auto& list = EmacsysUnitList();
    // A link lost while ticking stays listed, so reconnecting keeps its place rather than adding a
    // second entry.
    if (!IsListed(&m_link))
        list.push_back(&m_link);
    // Numbers start at 1: the third entry is at offset 2 and gets 3. PickUnit subtracts the 1
    // again.
    m_unitNumber =
        static_cast<int>(std::find(list.begin(), list.end(), &m_link) - list.begin()) + 1;
    // The mask is rebuilt from the current input values, so the first exchange sends them even if
    // no input triggers after connecting.
    m_mask = 0;
    for (int in = 1; in <= 16; ++in)
        if (CInstInput* input = GetInput(in); input && input->R2L_GetBoolean(stamp))
            m_mask |= static_cast<uint16_t>(1u << (in - 1));
    TriggerOutput(0, stamp);
}

void CInstEmacsys::OnTick()
{
    const bool open = m_link.IsOpen();
    // Connect sets m_connected itself, so this catches a link whose state changed outside it, such
    // as one that failed.
    if (open != m_connected)
    {
        m_connected = open;
        TriggerOutput(0, NewStamp());
        TriggerOutput(25, NewStamp());
        if (open)
            Exchange();
        return;
    }
    if (!open)
        return;
    TriggerOutput(25, NewStamp());
    Exchange();
}

// Sends the outputs, then compares what the link holds with the shown values. Only differences
// trigger an output, and each value is stored before its trigger so a reader gets the new one.
void CInstEmacsys::Exchange()
{
    m_link.SendIO(m_mask);
    const uint32_t stamp = NewStamp();
    for (int i = 0; i < 16; ++i)
    {
        const bool bit = m_link.InputBit(i);
        if (bit != m_bits[static_cast<size_t>(i)])
        {
            m_bits[static_cast<size_t>(i)] = bit;
            TriggerOutput(1 + i, stamp);
        }
    }
    for (int j = 0; j < 8; ++j)
    {
        const int value = m_link.AnalogValue(j);
        if (value != m_analog[static_cast<size_t>(j)])
        {
            m_analog[static_cast<size_t>(j)] = value;
            TriggerOutput(17 + j, stamp);
        }
    }
}

CInstEmacsysGSM::CInstEmacsysGSM(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(kTypeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstEmacsysGSM::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void CInstEmacsysGSM::ReLinkStreamInputs()
{
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, NewStamp());
}

void CInstEmacsysGSM::InputUnlinked(int)
{
    PickUnit(NewStamp());
    TriggerOutput(0, NewStamp());
}

bool CInstEmacsysGSM::TriggersOnInput(int inIndex)
{
    return inIndex == 0;
}

int CInstEmacsysGSM::R2L_GetInt(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 0:
        return m_unitState;
    case 1:
        // 99 is also the starting value, so the output reads -1 until a different signal arrives.
        return m_shownSignal == 99 ? -1 : m_shownSignal;
    case 2:
        return m_gsmState;
    case 3:
        // StartMessage's message has already left the queue, so 1 is added while it is being sent:
        // with two queued and the first under way, 1 + 1 = 2. The wait stays above 50 until the
        // next send resets it.
        return static_cast<int>(m_outTexts.size()) + (m_gsmState == 1 && m_sendWait > 50 ? 1 : 0);
    default:
        return 0;
    }
}

CString CInstEmacsysGSM::R2L_GetString(uint32_t, int)
{
    return CString();
}

std::vector<CString>* CInstEmacsysGSM::R2L_GetStringArray(uint32_t, int outIndex)
{
    if (outIndex == 4)
        return &m_receivedTexts;
    if (outIndex == 5)
        return &m_receivedSenders;
    return nullptr;
}

void CInstEmacsysGSM::PickUnit(uint32_t stamp)
{
    CInstInput* in = GetInput(0);
    const int n = in ? in->R2L_GetInt(stamp) : 0;
    const auto& list = EmacsysUnitList();
    // With two units listed, 2 picks list[1], while 0, a negative number or 3 picks none.
    m_unit =
        n >= 1 && n <= static_cast<int>(list.size()) ? list[static_cast<size_t>(n - 1)] : nullptr;
}

void CInstEmacsysGSM::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 0:
    {
        PickUnit(stamp);
        // 0 without a unit or with neither condition met, 1 with one of them, 2 when open and
        // registered.
        const int state =
            m_unit ? (m_unit->IsOpen() ? 1 : 0) + (m_unit->IsRegistered() ? 1 : 0) : 0;
        if (state != m_unitState)
        {
            m_unitState = state;
            TriggerOutput(0, stamp);
        }
        if (m_unit)
        {
            // The order gives receiving the first chance to request the unit, then sending, then
            // polling.
            ReceiveStep();
            SendStep();
            PollStep();
        }
        break;
    }
    case 3:
    {
        // The unit picked last, while it is still a connected unit's.
        if (!IsListed(m_unit))
            break;
        CInstInput* textIn = GetInput(1);
        CInstInput* numberIn = GetInput(2);
        const CString text = textIn ? textIn->R2L_GetString(stamp) : CString();
        const CString number = numberIn ? numberIn->R2L_GetString(stamp) : CString();
        // Both parts are required, which keeps the two queues equally long, with each text at the
        // same position as its number.
        if (text.IsEmpty() || number.IsEmpty())
            break;
        m_outTexts.push_back(text.Str());
        m_outNumbers.push_back(number.Str());
        TriggerOutput(3, stamp);
        break;
    }
    case 4:
    case 5:
        if (m_receivedTexts.empty() || m_receivedSenders.empty())
            break;
        if (inIndex == 4)
        {
            m_receivedTexts.erase(m_receivedTexts.begin());
            m_receivedSenders.erase(m_receivedSenders.begin());
        }
        else
        {
            m_receivedTexts.clear();
            m_receivedSenders.clear();
        }
        TriggerOutput(4, stamp);
        TriggerOutput(5, stamp);
        break;
    default:
        break;
    }
}

// Takes at most one step per trigger. Needs m_unit set, which the caller checks.
void CInstEmacsysGSM::ReceiveStep()
{
    const uint32_t stamp = NewStamp();
    if (m_unit->IsMessageWaiting() && m_unit->TryRequest(EmacsysLink::kReceive))
    {
        m_unit->StartRead();
        return;
    }
    switch (m_unit->ReceivePhase())
    {
    case 2:
        m_unit->RequestPart();
        break;
    case 3:
        m_unit->RequestSender();
        break;
    case 1111:
        m_receivedTexts.push_back(CString(m_unit->MessageText()));
        m_receivedSenders.push_back(CString(m_unit->Sender()));
        TriggerOutput(4, stamp);
        TriggerOutput(5, stamp);
        // 9999 matches no case above, so later triggers do not append this message again while it
        // is being deleted.
        m_unit->SetReceivePhase(9999);
        m_unit->DeleteMessage();
        break;
    case -1:
        // A failed read is stored in both lists, so texts and senders still pair up by position.
        m_receivedTexts.push_back(CString("ERROR:" + m_unit->MessageText()));
        m_receivedSenders.push_back(CString("ERROR:" + m_unit->Sender()));
        TriggerOutput(4, stamp);
        TriggerOutput(5, stamp);
        m_unit->SetReceivePhase(0);
        break;
    default:
        break;
    }
}

// With always set, output 2 is triggered even when the state stays the same.
void CInstEmacsysGSM::SetGsmState(int state, uint32_t stamp, bool always)
{
    if (state == m_gsmState && !always)
        return;
    m_gsmState = state;
    TriggerOutput(2, stamp);
}

// Callers leave the GSM state at something other than 1 first, so output 3 no longer counts the
// finished message when it is triggered here.
void CInstEmacsysGSM::FinishSend(uint32_t stamp)
{
    m_unit->SetSendPhase(0);
    TriggerOutput(3, stamp);
}

void CInstEmacsysGSM::SendStep()
{
    const uint32_t stamp = NewStamp();
    // A queued message starts only when the unit grants the request and the state is not 1.
    // Setting the state to 1 below holds back the next one.
    if (!m_outTexts.empty() && !m_outNumbers.empty() && m_unit->TryRequest(EmacsysLink::kSend) &&
        m_gsmState != 1)
    {
        m_unit->SetSendPhase(1);
        m_sendWait = 0;
        SetGsmState(1, stamp);
        return;
    }
    switch (m_unit->SendPhase())
    {
    case 1:
        m_unit->SendPrepare();
        break;
    case 3:
        // Waits in triggers, not time: the counter goes from 0 to 51 over 51 steps, and the 52nd
        // takes the message.
        if (m_sendWait <= 50)
        {
            ++m_sendWait;
            break;
        }
        if (m_outTexts.empty() || m_outNumbers.empty())
            break;
        {
            // Copies are needed because popping destroys the queued strings before StartMessage
            // uses them.
            const std::string text = m_outTexts.front();
            const std::string number = m_outNumbers.front();
            m_outTexts.pop_front();
            m_outNumbers.pop_front();
            m_unit->StartMessage(text, number);
        }
        break;
    case 5:
        if (m_unit->HasOutgoingText())
            m_unit->SendNextChunk();
        else
        {
            // PollStep may have moved the state to 2 since the start, so it is put back to 1.
            SetGsmState(1, stamp);
            m_unit->SendFinish();
        }
        break;
    case 1111:
        // The phase moves on at once, so the status is requested here only once and the next case
        // waits for the answer.
        m_unit->SetSendPhase(2222);
        m_unit->RequestStatus();
        m_statusPoll = 0;
        break;
    case 2222:
        if (m_unit->IsStatusRequested())
            break;
        // Status 1 asks again and stays in this phase; another value becomes the GSM state and
        // ends the send.
        if (m_unit->Status() == 1)
        {
            m_unit->RequestStatus();
            m_statusPoll = 0;
            break;
        }
        SetGsmState(m_unit->Status(), stamp);
        FinishSend(stamp);
        break;
    case -2:
        SetGsmState(2, stamp);
        FinishSend(stamp);
        break;
    case -1:
        // State 3 is kept. Otherwise output 2 is triggered even if the state was already 2.
        if (m_gsmState != 3)
            SetGsmState(2, stamp, true);
        FinishSend(stamp);
        break;
    default:
        break;
    }
}

// Both counters count triggers of input 0: a signal request falls due 200 triggers after the last,
// a status request after 20. A refused request leaves its counter running, so it is tried again on
// the next trigger.
void CInstEmacsysGSM::PollStep()
{
    const uint32_t stamp = NewStamp();
    bool askStatus = false;
    if (m_signalPoll >= 200 || m_unit->IsSignalRequested())
    {
        // Sampled before the request below, so a signal request that ends during this step is
        // noticed and followed by a status request.
        const bool wasOutstanding = m_unit->IsSignalRequested();
        if (m_unit->TryRequest(EmacsysLink::kSignal))
        {
            m_unit->RequestSignal();
            m_signalPoll = 0;
        }
        if (wasOutstanding && !m_unit->IsSignalRequested())
        {
            m_signalPoll = 0;
            askStatus = true;
        }
    }
    if ((m_statusPoll >= 20 || askStatus) && m_unit->TryRequest(EmacsysLink::kStatus))
    {
        m_unit->RequestStatus();
        m_statusPoll = 0;
    }
    if (m_unit->Status() == 2 && m_gsmState != 2)
        SetGsmState(2, stamp);
    if (m_unit->Signal() != m_shownSignal)
    {
        m_shownSignal = m_unit->Signal();
        TriggerOutput(1, stamp);
    }
    ++m_statusPoll;
    ++m_signalPoll;
}
