// The network components' shared part (see CInstNetworkBase.h).
#include "components/net/CInstNetworkBase.h"

#include "components/net/CSocketComm.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/text/StringUtils.h"

#include <algorithm>

void CInstNetworkBase::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstNetworkBase::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

bool CInstNetworkBase::PullBool(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in && in->R2L_GetBoolean(stamp);
}

int CInstNetworkBase::PullInt(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetInt(stamp) : 0;
}

CString CInstNetworkBase::PullString(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetString(stamp) : CString();
}

void CInstNetworkBase::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

bool CInstNetworkBase::ReadProtocolIsTcp(int inIndex, uint32_t stamp)
{
    CString protocol = PullString(inIndex, stamp);
    protocol.MakeLower();
    return !(protocol == "udp");
}

std::vector<uint8_t> CInstNetworkBase::SendBytes(const CString& text) const
{
    const int count = std::min(m_hexMode ? text.GetLength() / 2 : text.GetLength(), kMaxSendBytes);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(count, 0)));
    if (m_hexMode)
        HexTextToBytes(text, bytes.data(), count);
    else
        std::copy_n(text.GetString(), bytes.size(), bytes.begin());
    return bytes;
}

int CInstNetworkBase::ReceivedCount(const CString& text) const
{
    return m_hexMode ? text.GetLength() / 2 : text.GetLength();
}

void CInstNetworkBase::AddLog(const CString& text, bool lineEnd)
{
    if (!m_logOn)
        return;
    m_log += text;
    if (lineEnd)
        m_log += "\r\n";
    std::string& log = m_log.Str();
    if (log.size() > static_cast<size_t>(kMaxLogBytes))
    {
        // From a line's start where one begins in the half kept, else mid-line.
        const size_t keepFrom = log.size() - kMaxLogBytes / 2;
        const size_t cut = log.find("\r\n", keepFrom);
        log.erase(0, cut != std::string::npos && cut + 2 < log.size() ? cut + 2 : keepFrom);
    }
    TriggerOutput(LogOutput(), NewStamp());
}

void CInstNetworkBase::SendDataText(bool open, int textInput, int sentOutput,
                                    const std::function<void(const std::vector<uint8_t>&)>& send)
{
    if (!open)
        return AddLog("No connection - cannot send data");
    const CString text = PullString(textInput, NewStamp());
    const std::vector<uint8_t> bytes = SendBytes(text);
    if (bytes.empty())
        return;
    send(bytes);
    TriggerOutput(sentOutput, NewStamp());
    AddLog(
        FormatString("Sent %d bytes : \"%s\"", static_cast<int>(bytes.size()), text.GetString()));
}
