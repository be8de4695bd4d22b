// System-exclusive messages as text (see CInstMidiSysex.h).
#include "components/midi/CInstMidiSysex.h"

#include "platform/midi/MidiMessage.h"
#include "platform/text/StringUtils.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace
{
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
bool StartsOrEndsWith(const std::string& text, size_t at, const char* pair)
{
    return std::toupper(static_cast<unsigned char>(text[at])) == pair[0] &&
           std::toupper(static_cast<unsigned char>(text[at + 1])) == pair[1];
}
} // namespace

std::vector<uint8_t> TextToSysex(const std::string& input)
{
    std::string text = input;
    if (text.size() < 2 || !StartsOrEndsWith(text, 0, "F0"))
        text.insert(0, "F0");
    if (!StartsOrEndsWith(text, text.size() - 2, "F7"))
        text.append("F7");
    if (text.size() < 4)
        return {};
    const size_t n = text.size() / 2;
    std::vector<uint8_t> bytes(n);
    for (size_t j = 0; j < n; ++j)
    {
        const int hi = HexDigit(text[2 * j]);
        const int lo = HexDigit(text[2 * j + 1]);
        bytes[j] = hi < 0 || lo < 0 ? 0 : static_cast<uint8_t>(hi << 4 | lo);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

bool CInstMidiSysexToString::DefersMidi(MidiMessage*, int)
{
    return true;
}

void CInstMidiSysexToString::ReceiveMidi(MidiMessage* message, int inIndex)
{
    if (message && message->GetSysEx() && message->m_sysExLength > 0)
        CInstMidiBase::ReceiveMidi(message, inIndex);
}

void CInstMidiSysexToString::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    if (!message || !message->GetSysEx() || message->m_sysExLength <= 0)
        return;
    m_text = SysexToText(message->GetSysEx(), message->m_sysExLength);
    Fire(1);
}

CString CInstMidiSysexToString::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_text : CString();
}

void CInstMidiStringToSysex::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 1)
        return;
    const CString text = PullString(0);
    const std::vector<uint8_t> bytes = TextToSysex(std::string(text.GetString()));
    if (bytes.empty())
        return;
    auto block = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    MidiMessage message;
    message.InitSysex(std::move(block), static_cast<int32_t>(bytes.size()));
    Send(0, &message);
}
