// The LabJack U3 components (see CInstLabJack.h).
#include "components/devices/CInstLabJack.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/SymbolBody.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/text/StringUtils.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// Connects a LabJack U3 through one LabJackLink and presents its lines as connectors of a
// component. Control enters at L2R_TriggerId, where input 0 connects and the other inputs have no
// effect until that has succeeded. The configuration texts are written to the link first, and
// SetLineTypes then derives the connector types from the link's masks and timer pins, so the link
// holds the configuration and the connectors follow it. OnTick polls the open link and compares
// with the values last shown, while the output getters read the link itself.
KESTRUNE_COMPONENT_TEXTS(CInstLabJack, 22646, 22645)
KESTRUNE_COMPONENT_TEXTS(CInstLabJackLV, 22648, 22647)

namespace
{
// Connector types set by SetLineTypes. The two Unused values mark the side of a line that its
// configuration does not use, and L2R_TriggerId relies on kBoolean to recognise a digital output.
constexpr int kBoolean = 15, kFloat = 2, kInt = 3, kFloatUnused = 49, kBooleanUnused = 50;

std::vector<std::string> Entries(const CString& text)
{
    CStringList list;
    SplitString(text, list, ",", true, false);
    std::vector<std::string> out;
    for (const CString& entry : list)
        out.push_back(entry.Str());
    return out;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}
} // namespace

CInstLabJackBase::CInstLabJackBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y, bool highVoltage)
    : CInstTicker10(typeId, engine, parent, x, y), m_link(highVoltage), m_highVoltage(highVoltage)
{
    QueueForAfterLoad();
}

void CInstLabJackBase::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

// Detaching closes the device by way of UnregisterFromSynth. Reattach does not open it again,
// because RegisterWithSynth is empty; input 0 has to be triggered for that.
void CInstLabJackBase::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstLabJackBase::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

// The component stays on the ticker from construction to destruction; unregistering only
// closes the device.
void CInstLabJackBase::UnregisterFromSynth()
{
    m_link.Close();
    // Cleared together with closing the link, so that OnTick finds flag and link in agreement and
    // does not report the closing on output 0.
    m_connected = false;
}

void CInstLabJackBase::RegisterWithSynth() {}

void CInstLabJackBase::ReLinkStreamInputs()
{
    const uint32_t stamp = NewStamp();
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, stamp);
}

bool CInstLabJackBase::TriggersOnInput(int inIndex)
{
    return inIndex != 0;
}

int CInstLabJackBase::GetRequiredLibraries()
{
    return 16;
}

bool CInstLabJackBase::R2L_GetBoolean(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return m_connected;
    const int line = outIndex - 2;
    bool state = false;
    return line >= FirstLine() && line < LabJackLink::kLines && m_link.ReadDigital(line, &state) &&
           state;
}

float CInstLabJackBase::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex == 1)
        return m_link.GetTemperature();
    float value = 0;
    return outIndex >= 2 && m_link.ReadAnalog(outIndex - 2, &value) ? value : 0.0f;
}

int CInstLabJackBase::R2L_GetInt(uint32_t, int outIndex)
{
    const int line = outIndex - 2;
    if (line < 0 || !m_link.IsTimerPin(line))
        return 0;
    const int k = line - m_link.PinOffset();
    const int timers = m_link.TimerCount();
    int value = 0;
    if (k < timers)
        m_link.ReadTimerCounter(k, &value);
    else
        m_link.ReadTimerCounter(2 + k - timers + (m_link.DivisorFlag() ? 1 : 0), &value);
    return value;
}

void CInstLabJackBase::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    const auto pullString = [&](int i)
    {
        CInstInput* input = GetInput(i);
        return input ? input->R2L_GetString(stamp) : CString();
    };
    const auto pullInt = [&](int i)
    {
        CInstInput* input = GetInput(i);
        return input ? input->R2L_GetInt(stamp) : 0;
    };
    // Handled before the connected test below, since this is the input that establishes the
    // connection.
    if (inIndex == 0)
    {
        Connect();
        return;
    }
    if (!m_connected || !in)
        return;
    switch (inIndex)
    {
    // Inputs 2, 4, 5 and 6 only hold values: a change there reaches the default case and does
    // nothing. The configuration is pulled and applied when input 3 or 7 is triggered.
    case 3:
        ApplyChannelConfig(pullString(2));
        break;
    case 7:
        ApplyTimerConfig(pullInt(4), pullString(5), pullInt(6));
        break;
    case 8:
    {
        const int e = in->R2L_GetInt(stamp);
        // The values 1 to 4 each select one of the four reset flags; with another number all four
        // are false.
        m_link.RequestReset(e == 1, e == 2, e == 3, e == 4);
        break;
    }
    case 9:
    case 10:
        m_link.WriteDac(inIndex - 9, in->R2L_GetFloat(stamp));
        break;
    default:
        if (inIndex >= kFirstLineInput && in->GetType() == kBoolean)
            m_link.WriteDigital(inIndex - kFirstLineInput + FirstLine(), in->R2L_GetBoolean(stamp));
        break;
    }
}

// Opens the device unless it is open already, and returns the connected flag, which stays as it
// was when the libraries are missing or the open fails.
bool CInstLabJackBase::Connect()
{
    if (m_link.IsOpen() || !CheckLabJackLibraries(true, true))
        return m_connected;
    const uint32_t stamp = NewStamp();
    m_link.Close();
    CInstInput* address = GetInput(1);
    m_link.Open(address ? address->R2L_GetString(stamp).Str() : std::string());
    if (!m_link.IsOpen())
        return m_connected;
    // Must be set before the loop, because L2R_TriggerId ignores the inputs from 9 on while the
    // flag is false. It also keeps OnTick from reporting the same connection a second time.
    m_connected = true;
    // Sends the present DAC and digital output values to the device just opened. The channel and
    // timer texts are not sent again here; they need a trigger on input 3 or 7.
    for (int in = 9; in < GetInputCount(); ++in)
        L2R_TriggerId(stamp, in);
    TriggerOutput(0, stamp);
    return m_connected;
}

// Starts from the link's current masks, so lines the text does not name keep their configuration.
// Each mask has one bit per line: analog or digital, input or output.
void CInstLabJackBase::ApplyChannelConfig(const CString& text)
{
    uint32_t analog = m_link.AnalogMask();
    uint32_t input = m_link.InputMask();
    std::array<int, 16> negative = m_link.NegativeChannels();
    const std::vector<std::string> entries = Entries(text);
    if (entries.empty())
    {
        analog = m_highVoltage ? 15u : 0u;
        input = 0xFFFFF;
    }
    for (const std::string& entry : entries)
    {
        if (entry.empty())
            continue;
        // Drops the two-letter prefix: "DI7" leaves "7" and "AI5-SE" leaves "5-SE".
        const std::string rest = entry.size() > 2 ? entry.substr(2) : std::string();
        if (entry[0] == 'D')
        {
            const int n = std::atoi(rest.c_str());
            if (n < 0 || n >= LabJackLink::kLines)
                continue;
            // Naming a line as digital also takes it out of the analog mask, so a later entry for
            // the same line overrides an earlier one.
            analog &= ~(1u << n);
            if (entry.size() > 1 && entry[1] == 'I')
                input |= 1u << n;
            else
                input &= ~(1u << n);
            continue;
        }
        // Without a hyphen find gives npos, and substr then returns the whole rest. "5-SE" gives n
        // = 5 and the channel "SE", stored as 31.
        const size_t hyphen = rest.find('-');
        int n = std::atoi(rest.substr(0, hyphen).c_str());
        if (hyphen != std::string::npos)
        {
            // The array of negative channels has 16 elements, so n is limited before it serves as
            // an index.
            n = std::min(n, 15);
            const std::string channel = rest.substr(hyphen + 1);
            if (n >= 0 && !channel.empty())
                negative[static_cast<size_t>(n)] = channel == "SP"   ? 32
                                                   : channel == "SE" ? 31
                                                   : channel == "VR" ? 30
                                                                     : std::atoi(channel.c_str());
        }
        else if (n > 15)
            continue;
        if (n < 0)
            continue;
        // An analog line is an input as well, so both bits are set; SetLineTypes tests the input
        // bit first and would otherwise make it an output.
        analog |= 1u << n;
        input |= 1u << n;
    }
    if (analog == m_link.AnalogMask() && input == m_link.InputMask())
        return;
    // The link must have the new masks before SetLineTypes runs, which reads them back from it.
    // Timer pins are left out, so their connector types survive a change of the channels.
    m_link.SetChannelConfig(analog, input, negative);
    SetLineTypes(FirstLine(), false);
    Redraw();
}

int CInstLabJackBase::TimerMode(const std::string& text)
{
    // The position in this table is the mode number passed to the link, so the order must not
    // change.
    static const char* const kModes[] = {
        "PWM16",         "PWM8",          "RISINGEDGES32",       "FALLINGEDGES32",
        "DUTYCYCLE",     "FIRMCOUNTER",   "FIRMCOUNTERDEBOUNCE", "FREQOUT",
        "QUAD",          "TIMERSTOP",     "SYSTIMERLOW",         "SYSTIMERHIGH",
        "RISINGEDGES16", "FALLINGEDGES16"};
    int mode = 0;
    size_t longest = 0;
    for (int k = 0; k < 14; ++k)
    {
        const size_t length = std::char_traits<char>::length(kModes[k]);
        // The longest match wins because some keywords begin with others: "FIRMCOUNTERDEBOUNCE"
        // matches entry 5 and then the longer entry 6, and gives 6.
        if (length > longest && StartsWith(text, kModes[k]))
        {
            mode = k;
            longest = length;
        }
    }
    return mode;
}

// The text is the timer count, the clock, and then a mode and a value for each timer.
// "2,48/10,PWM16,32768,FIRMCOUNTER,0" gives two timers, divisor 10, clock base 26, modes 0 and 5
// and values 32768 and 0.
void CInstLabJackBase::ApplyTimerConfig(int pinOffset, const CString& text, int counters)
{
    const std::vector<std::string> entries = Entries(text);
    counters = std::clamp(counters, 0, 2);
    int timers = entries.empty() ? 0 : std::clamp(std::atoi(entries[0].c_str()), 0, 2);
    // n timers need 2 + 2n entries. If they are short, one timer fewer is tried, and if that still
    // does not fit, none: "2,48,PWM16,100" has four entries and keeps one timer, while "2,48"
    // keeps none.
    if (entries.size() < static_cast<size_t>(2 + 2 * timers))
        --timers;
    if (timers < 0 || entries.size() < static_cast<size_t>(2 + 2 * timers))
        timers = 0;
    int clockBase = 20;
    int divisor = 0;
    bool divisorFlag = false;
    std::array<int, 2> modes{};
    std::array<double, 2> values{};
    if (timers > 0)
    {
        const std::string& clock = entries[1];
        const size_t slash = clock.size() > 1 ? clock.find('/', 1) : std::string::npos;
        const bool divided = slash != std::string::npos;
        if (divided)
        {
            const std::string text = clock.substr(slash + 1);
            divisor = std::min(std::atoi(text.c_str()), 255);
            divisorFlag = !text.empty();
        }
        // The longer numbers are tested before their own first digit, since "48" also starts with
        // "4" and "12" with "1". An unknown clock keeps base 20.
        if (StartsWith(clock, "48"))
            clockBase = divided ? 26 : 22;
        else if (StartsWith(clock, "4"))
            clockBase = divided ? 24 : 20;
        else if (StartsWith(clock, "12"))
            clockBase = divided ? 25 : 21;
        else if (StartsWith(clock, "1"))
            clockBase = divided ? 23 : 20;
        for (int k = 0; k < timers; ++k)
        {
            modes[static_cast<size_t>(k)] = TimerMode(entries[static_cast<size_t>(2 + 2 * k)]);
            values[static_cast<size_t>(k)] =
                std::atoi(entries[static_cast<size_t>(3 + 2 * k)].c_str());
        }
    }
    // A divisor leaves room for one counter only, and that one is numbered 1 instead of 0;
    // R2L_GetInt and the drawn label add the same one.
    if (divisorFlag && counters > 1)
        counters = 1;
    pinOffset = std::clamp(pinOffset, 4, 8);
    m_link.ConfigureTimers(timers, counters, pinOffset, clockBase, divisor, modes, values,
                           divisorFlag);
    if (m_highVoltage)
        SetLineTypes(4, true); // lines 4 to 11: where timers and counters may sit
    else
        SetLineTypes(0, true);
    Redraw();
}

// Derives both connector types of each line from the link, which must be configured beforehand.
// Lines below the first configurable one are never touched.
void CInstLabJackBase::SetLineTypes(int firstLine, bool includeTimerPins)
{
    const int lastLine = m_highVoltage && includeTimerPins ? 11 : LabJackLink::kLines - 1;
    for (int line = std::max(firstLine, FirstLine()); line <= lastLine; ++line)
    {
        CInstInput* in = GetInput(LineInput(line));
        CInstOutput* out = GetOutput(2 + line);
        if (!in || !out)
            continue;
        int inType, outType;
        // Timer pins are tested first because they take precedence over both masks.
        if (m_link.IsTimerPin(line))
        {
            if (!includeTimerPins)
                continue;
            inType = kBooleanUnused;
            outType = kInt;
        }
        else if (!(m_link.InputMask() >> line & 1))
        {
            inType = kBoolean;
            outType = kBooleanUnused;
        }
        else if (line < 16 && (m_link.AnalogMask() >> line & 1))
        {
            inType = kFloatUnused;
            outType = kFloat;
        }
        else
        {
            inType = kBooleanUnused;
            outType = kBoolean;
        }
        in->SetType(inType);
        out->SetType(outType);
    }
}

// The symbol: the base drawing, then per configurable line a veil over the side not in use
// (the inputs of a line the device reads, the outputs of a line it writes), a tag on the
// outputs of timer and counter pins, and every line's number; connectors and caption last.
void CInstLabJackBase::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float z)
{
    using namespace Gdiplus;
    if (!g || !m_pSymbol || z == 0)
        return;
    DrawSymbolBody(this, g, pos, z);
    const float w = m_pSymbol->GetBox().Width;
    const CInstInput* first = GetInput(kFirstLineInput);
    const float top = ((first ? first->m_offsetY : 0) + pos.Y - 1) * z;
    const auto rowOf = [&](int line)
    { return top + 2.0f * static_cast<float>(line - FirstLine()) * z; };
    SolidBrush veil(Color(0xA0, 0x60, 0x60, 0x60));
    SolidBrush tag(Color(0xFF, 0x80, 0x80, 0x80));
    SolidBrush white(Color(0xFF, 0xFF, 0xFF, 0xFF));
    SolidBrush grey(Color(0xFF, 0x8C, 0x8C, 0x8C));
    Font font("Arial", 1.1f * z, FontStyleRegular, UnitPixel);
    StringFormat centred;
    centred.SetAlignment(StringAlignmentCenter);
    centred.SetLineAlignment(StringAlignmentCenter);
    const uint32_t inputs = m_link.InputMask();
    const int timers = m_link.TimerCount();
    for (int line = FirstLine(); line < LabJackLink::kLines; ++line)
    {
        const float row = rowOf(line);
        if (!m_link.IsTimerPin(line))
        {
            const bool input = (inputs >> line) & 1u;
            g->FillRectangle(&veil,
                             RectF(input ? pos.X * z : (pos.X + w - 7) * z, row, 5 * z, 1.9f * z));
            continue;
        }
        // A timer or counter pin only delivers a value, so its input side is veiled whatever the
        // masks hold.
        g->FillRectangle(&veil, RectF(pos.X * z, row, 5 * z, 1.9f * z));
        const RectF box((pos.X + w - 6.5f) * z, row + 0.2f * z, 5 * z - 0.5f, 1.6f * z);
        GraphicsPath outline;
        outline.AddLine(box.X + box.Height, box.Y, box.X + box.Width, box.Y);
        outline.AddLine(box.X + box.Width, box.Y, box.X + box.Width, box.Y + box.Height);
        outline.AddLine(box.X + box.Width, box.Y + box.Height, box.X + box.Height,
                        box.Y + box.Height);
        // Runs from the bottom edge round the left side to the top, giving the tag its rounded
        // end.
        outline.AddArc(box.X, box.Y, box.Height, box.Height, 90, 180);
        outline.CloseFigure();
        g->FillPath(&tag, &outline);
        const int k = line - m_link.PinOffset();
        const CString label =
            k < timers ? FormatString("TIM%d", k)
                       : FormatString("CTR%d", k - timers + (m_link.DivisorFlag() ? 1 : 0));
        g->DrawString(label.GetString(), -1, &font,
                      RectF(box.X, box.Y + 0.1f * z, box.Width - 1.5f * z, box.Height), &centred,
                      &white);
    }
    for (int line = 0; line < LabJackLink::kLines; ++line)
        g->DrawString(FormatString("%d", line).GetString(), -1, &font,
                      RectF(pos.X * z, rowOf(line), (w - 2) * z, 2 * z), &centred, &grey);
    DrawConnectorsAndCaption(g, pos, z, w);
}

void CInstLabJackBase::Redraw()
{
    CSynth* engine = GetSynth();
    if (engine && IsInViewedModule())
        engine->RedrawItem(this, false, nullptr, false, false);
}

void CInstLabJackBase::OnTick()
{
    // The link can change its open state outside Connect, so the flag is brought into line here
    // and output 0 told.
    if (m_link.IsOpen() != m_connected)
    {
        m_connected = m_link.IsOpen();
        TriggerOutput(0, NewStamp());
    }
    if (!m_link.IsOpen())
        return;
    m_link.Poll();
    const uint32_t stamp = NewStamp();
    if (m_link.GetTemperature() != m_shownTemperature)
    {
        m_shownTemperature = m_link.GetTemperature();
        TriggerOutput(1, stamp);
    }
    // Covers all 20 lines, the fixed analog ones included. Each stored value is updated before its
    // output is triggered, so an unchanged reading stays silent on the next tick.
    for (int line = 0; line < LabJackLink::kLines; ++line)
    {
        const size_t n = static_cast<size_t>(line);
        bool state = false;
        float value = 0;
        if (m_link.ReadDigital(line, &state) && state != m_shownDigital[n])
        {
            m_shownDigital[n] = state;
            TriggerOutput(2 + line, stamp);
        }
        else if (m_link.ReadAnalog(line, &value) && value != m_shownAnalog[n])
        {
            m_shownAnalog[n] = value;
            TriggerOutput(2 + line, stamp);
        }
        else if (m_link.IsTimerPin(line))
        {
            const int k = line - m_link.PinOffset();
            // Two timers and two counters at most, which is the size of m_shownTimers.
            if (k >= 0 && k < 4)
            {
                // Goes through the output's own getter, so the value compared is the one a reader
                // of the output receives.
                const int shown = R2L_GetInt(stamp, 2 + line);
                if (shown != m_shownTimers[static_cast<size_t>(k)])
                {
                    m_shownTimers[static_cast<size_t>(k)] = shown;
                    TriggerOutput(2 + line, stamp);
                }
            }
        }
    }
}
