// The Phidgets infrared component (see CInstPhidgetsIR.h).
#include "components/devices/CInstPhidgetsIR.h"

#include "components/devices/Phidget21.h"
#include "components/strings/StringComponent.h"
#include "components/values/ComponentTexts.h"
#include "platform/text/StringUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Receives, learns and sends infrared codes, translating the library's binary record to text and
// back. The library's reports reach OnCodeData on a library thread, which formats them and posts
// events; OnSyncEvent then stores the texts and the repeat count and triggers the outputs. A
// trigger on input 3 runs Transmit, which pulls the text of input 2, splits off the code and has
// ParseCodeInfo rebuild the record. FormatCodeInfo and ParseCodeInfo must agree on field order and
// on the "|" mark, or learned text can no longer be sent back.
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsIR, 24143, 24142)

namespace
{
long Number(const CString& field)
{
    // Text that doesn't start with a number gives 0, so a bad field becomes a zero in the record
    // and doesn't make parsing fail.
    return std::atol(field.GetString());
}
} // namespace

void CInstPhidgetsIR::CreateHandle()
{
    CreateWith(&Phidget21Calls::irCreate);
}

void CInstPhidgetsIR::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    // The null record passed on is what tells OnCodeData that this code was received, not learned.
    calls->irSetOnCode(
        m_handle,
        [](void*, void* user, unsigned char* data, int length, int, int repeat)
        {
            if (auto* c = CellOf<CInstPhidgetsIR>(user))
                c->OnCodeData(data, length, repeat, nullptr);
            return 0;
        },
        Cell());
    calls->irSetOnLearn(
        m_handle,
        [](void*, void* user, unsigned char* data, int length, void* codeInfo)
        {
            auto* c = CellOf<CInstPhidgetsIR>(user);
            // Without a record the report is dropped; passed on with a null one, it would be taken
            // for a received code and change the repeat count.
            if (c && codeInfo)
            {
                IrCodeInfo info;
                // The library hands over an untyped pointer, so the bytes are copied into a
                // properly aligned record; this relies on the layout asserted in the header.
                std::memcpy(&info, codeInfo, sizeof info);
                c->OnCodeData(data, length, 0, &info);
            }
            return 0;
        },
        Cell());
    CInstPhidgets::InstallHandlers();
}

CString CInstPhidgetsIR::HexText(const unsigned char* data, int length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    CString hex;
    // Null data or a length of 0 or less gives an empty text. The high half of each byte comes
    // first, so 0x3f reads "3f".
    for (int k = 0; data && k < length; ++k)
    {
        hex += kDigits[data[k] >> 4];
        hex += kDigits[data[k] & 15];
    }
    return hex;
}

void CInstPhidgetsIR::OnCodeData(const unsigned char* data, int length, int repeat,
                                 const IrCodeInfo* info)
{
    // The text is built before posting, so the events carry their own data and not a pointer into
    // the library's buffer.
    const CString hex = HexText(data, length);
    PostSyncEvent(new SyncEventString(hex, 1));
    // A learned code updates outputs 1 and 2 and leaves the repeat count alone; a received one
    // updates outputs 1 and 3.
    if (info)
        PostSyncEvent(new SyncEventString(hex + "," + FormatCodeInfo(*info), 2));
    else
        PostSyncEvent(new SyncEventInt(repeat, 3));
}

CString CInstPhidgetsIR::FormatCodeInfo(const IrCodeInfo& info)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", info.bitCount,
                  info.encoding, info.lengthKind, info.gap, info.trail, info.header[0],
                  info.header[1], info.one[0], info.one[1], info.zero[0], info.zero[1]);
    CString out(text);
    for (int32_t entry : info.repeat)
    {
        // Entries 9000, 2250, 0 give ",9000,2250,|". With all 26 in use no 0 is met and no bar is
        // written, which the parser expects.
        if (entry == 0)
        {
            out += ",|";
            break;
        }
        std::snprintf(text, sizeof text, ",%d", entry);
        out += text;
    }
    const char* mask = reinterpret_cast<const char*>(info.toggleMask);
    std::snprintf(text, sizeof text, ",%d,", info.minRepeat);
    out += text;
    // A mask may fill all 16 bytes with no ending zero, so its length is bounded by the field's
    // size.
    out += CString(std::string(mask, strnlen(mask, sizeof info.toggleMask)).c_str());
    std::snprintf(text, sizeof text, ",%d,%d", info.carrierFrequency, info.dutyCycle);
    out += text;
    return out;
}

bool CInstPhidgetsIR::ParseCodeInfo(const CString& text, IrCodeInfo* info)
{
    CStringList parts;
    SplitString(text, parts, ",", true, true);
    const std::vector<CString> f(parts.begin(), parts.end());
    // The shortest description has 11 leading numbers, a bar for an empty repeat sequence and 4
    // closing fields. On failure here or below the record may be partly filled, so the caller must
    // discard it.
    if (f.size() < 16)
        return false;
    int32_t* const leading[11] = {&info->bitCount,  &info->encoding, &info->lengthKind,
                                  &info->gap,       &info->trail,    &info->header[0],
                                  &info->header[1], &info->one[0],   &info->one[1],
                                  &info->zero[0],   &info->zero[1]};
    for (size_t k = 0; k < 11; ++k)
        *leading[k] = static_cast<int32_t>(Number(f[k]));
    size_t p = 11;
    // Leaves p on the minimum repeat either way: two entries put the bar at 13 and p at 14, while
    // a full 26 end the loop with p at 37. Entries after the bar are left as the caller had them.
    for (size_t entry = 0; entry < 26; ++entry, ++p)
    {
        if (p >= f.size())
            return false;
        if (f[p] == "|")
        {
            ++p;
            break;
        }
        info->repeat[entry] = static_cast<int32_t>(Number(f[p]));
    }
    if (p + 4 > f.size())
        return false;
    info->minRepeat = static_cast<int32_t>(Number(f[p]));
    std::memset(info->toggleMask, 0, sizeof info->toggleMask);
    // A shorter mask stays padded with zeros from the memset, and a longer one is cut at 16 bytes.
    std::memcpy(info->toggleMask, f[p + 1].GetString(),
                std::min(sizeof info->toggleMask, static_cast<size_t>(f[p + 1].GetLength())));
    info->carrierFrequency = static_cast<int32_t>(Number(f[p + 2]));
    info->dutyCycle = static_cast<int32_t>(Number(f[p + 3]));
    return true;
}

void CInstPhidgetsIR::Transmit()
{
    const Phidget21Calls* calls = IsOpen() ? Calls() : nullptr;
    if (!calls)
        return;
    CString text = kestrune::PullString(this, 2, NewStamp());
    // Breaks after a comma must go first; otherwise the next replacement would turn ",\r\n" into
    // ",," and add an empty field.
    text.Replace(",\r\n", ",");
    text.Replace("\r\n", ",");
    text.Trim();
    const int comma = text.Find(',');
    if (comma < 0)
        return;
    const CString code = text.Left(comma);
    IrCodeInfo info;
    // Needed because ParseCodeInfo doesn't write the repeat entries after the bar, and a 0 is what
    // ends the sequence.
    std::memset(&info, 0, sizeof info);
    if (!ParseCodeInfo(text.Mid(comma + 1), &info))
        return;
    // The library reads what the bit count covers: never past the bytes given.
    if (info.bitCount < 0 || info.bitCount > 4096)
        return;
    // Two digits make a byte; an odd last digit is dropped.
    const size_t n = static_cast<size_t>(code.GetLength() / 2);
    // 12 bits need (12 + 7) / 8 = 2 bytes, so the code "ab" gets one zero byte after it. The extra
    // 1 keeps the buffer from being empty when there are neither digits nor bits.
    std::vector<unsigned char> bytes(std::max(n, static_cast<size_t>(info.bitCount + 7) / 8) + 1);
    for (size_t k = 0; k < n; ++k)
    {
        const char pair[3] = {code.GetString()[2 * k], code.GetString()[2 * k + 1], 0};
        unsigned value = 0;
        // An unreadable pair becomes a zero byte, which keeps the later bytes in their places.
        if (std::sscanf(pair, "%X", &value) != 1)
            value = 0;
        bytes[k] = static_cast<unsigned char>(value);
    }
    calls->irTransmit(m_handle, bytes.data(), &info);
}

void CInstPhidgetsIR::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 3)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    if (GetSynth())
        Transmit();
}

void CInstPhidgetsIR::OnSyncEvent(SyncEvent* event)
{
    const int code = event->m_code;
    if ((code == 1 || code == 2) && event->AsString())
    {
        (code == 1 ? m_code : m_learned) = *event->AsString();
        TriggerOutput(code, NewStamp());
    }
    else if (code == 3 && event->AsInt())
    {
        const int64_t repeat = *event->AsInt();
        // A count of 0 or less starts over and a positive one is added: reports of 0, 1, 1 show 0,
        // 1, 2.
        m_repeats = repeat <= 0 ? 0 : static_cast<int>(m_repeats + repeat);
        TriggerOutput(3, NewStamp());
        return;
    }
    CInstPhidgets::OnSyncEvent(event);
}

int CInstPhidgetsIR::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 3 ? m_repeats : 0;
}

CString CInstPhidgetsIR::R2L_GetString(uint32_t, int outIndex)
{
    if (outIndex == 1)
        return m_code;
    if (outIndex == 2)
        return m_learned;
    return CString();
}
