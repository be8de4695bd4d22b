// The LabJack link (see LabJackLink.h).
#include "components/devices/LabJackLink.h"

#include "platform/dll/VendorLibrary.h"
#include "platform/labjack/LabJackUd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// The UD calls (LJ_HANDLE is a long; results are error codes, 0 for none).
using OpenCall = long (*)(long, long, const char*, long, long*);
using PutCall = long (*)(long, long, long, double, long);
using AddRequestCall = long (*)(long, long, long, double, long, double);
using GoCall = long (*)(long);
using ResultCall = long (*)(long, long, long, double*);
using TcConfigCall = long (*)(long, long*, long*, long, long, long, long*, double*, long, long);
using TcValuesCall = long (*)(long, long*, long*, long*, long*, double*, double*, long, long);
using DacCall = long (*)(long, long, double, long, long, long);
using DoCall = long (*)(long, long, long);

constexpr long kU3 = 3, kUsb = 1;
constexpr long kPinConfigurationReset = 2017, kAnalogEnablePort = 2015;
constexpr long kDifferentialAnalog = 15, kDigitalBit = 30, kAnalog = 10, kTemperatureChannel = 30;

} // namespace

// The driver's calls, looked up once: the vendor's library when its probe finds it whole,
// else our own over USB (platform/labjack/LabJackUd.h), which has the same signatures.
struct LabJackLink::Calls
{
    Calls()
    {
        if (!LabJackProbe().Check(false, false))
        {
            namespace ud = kestrune::labjackud;
            open = ud::OpenLabJack;
            put = ud::ePut;
            add = ud::AddRequest;
            go = ud::GoOne;
            result = ud::GetResult;
            tcConfig = ud::eTCConfig;
            tcValues = ud::eTCValues;
            dac = ud::eDAC;
            digitalOut = ud::eDO;
            return;
        }
        kestrune::VendorLibrary& ud = LabJackUdLibrary();
        open = ud.Function<OpenCall>("OpenLabJack");
        put = ud.Function<PutCall>("ePut");
        add = ud.Function<AddRequestCall>("AddRequest");
        go = ud.Function<GoCall>("GoOne");
        result = ud.Function<ResultCall>("GetResult");
        tcConfig = ud.Function<TcConfigCall>("eTCConfig");
        tcValues = ud.Function<TcValuesCall>("eTCValues");
        dac = ud.Function<DacCall>("eDAC");
        digitalOut = ud.Function<DoCall>("eDO");
    }
    bool Complete() const
    {
        return open && put && add && go && result && tcConfig && tcValues && dac && digitalOut;
    }
    OpenCall open;
    PutCall put;
    AddRequestCall add;
    GoCall go;
    ResultCall result;
    TcConfigCall tcConfig;
    TcValuesCall tcValues;
    DacCall dac;
    DoCall digitalOut;
};

LabJackLink::~LabJackLink() = default;

LabJackLink::LabJackLink(bool highVoltage) : m_analogMask(highVoltage ? 15u : 0u)
{
    m_negative.fill(31);
}

bool LabJackLink::Open(const std::string& address)
{
    if (!m_open)
    {
        if (!m_calls || !m_calls->Complete())
            m_calls = std::make_unique<Calls>();
        long handle = 0;
        m_open =
            m_calls->Complete() && m_calls->open(kU3, kUsb, address.empty() ? "1" : address.c_str(),
                                                 address.empty() ? 1 : 0, &handle) == 0;
        if (m_open)
            m_handle = handle;
    }
    if (m_open && m_handle != 0)
        m_calls->put(m_handle, kPinConfigurationReset, 0, 0, 0);
    return m_open;
}

void LabJackLink::Close()
{
    // The driver keeps its handle: only forgotten here.
    m_open = false;
    m_handle = 0;
}

void LabJackLink::SetChannelConfig(uint32_t analogMask, uint32_t inputMask,
                                   const std::array<int, 16>& negative)
{
    if (m_handle == 0)
        return;
    m_analogMask = analogMask;
    m_inputMask = inputMask;
    m_negative = negative;
    m_calls->put(m_handle, kAnalogEnablePort, 0, m_analogMask, 16);
}

void LabJackLink::ConfigureTimers(int timers, int counters, int pinOffset, int clockBase,
                                  int divisor, const std::array<int, 2>& modes,
                                  const std::array<double, 2>& values, bool divisorFlag)
{
    if (m_handle == 0)
        return;
    long timerEnable[2] = {0, 0}, counterEnable[2] = {0, 0};
    for (int k = 0; k < std::min(timers, 2); ++k)
        timerEnable[k] = 1;
    if (divisorFlag)
        counterEnable[1] = counters == 1 ? 1 : 0;
    else
        for (int k = 0; k < std::min(counters, 2); ++k)
            counterEnable[k] = 1;
    uint32_t analog = m_analogMask;
    for (int line = pinOffset; line < pinOffset + timers + counters && line < kLines; ++line)
        analog &= ~(1u << line);
    m_analogMask = analog;
    m_calls->put(m_handle, kAnalogEnablePort, 0, m_analogMask, 16);
    long timerModes[2] = {modes[0], modes[1]};
    double timerValues[2] = {values[0], values[1]};
    m_calls->tcConfig(m_handle, timerEnable, counterEnable, pinOffset, clockBase, divisor,
                      timerModes, timerValues, 0, 0);
    std::lock_guard lock(m_lock);
    m_timers = timers;
    m_counters = counters;
    m_pinOffset = pinOffset;
    m_divisorFlag = divisorFlag;
}

bool LabJackLink::IsTimerPin(int line) const
{
    std::lock_guard lock(m_lock);
    return line >= m_pinOffset && line < m_pinOffset + m_timers + m_counters;
}

int LabJackLink::TimerCount() const
{
    std::lock_guard lock(m_lock);
    return m_timers;
}

int LabJackLink::CounterCount() const
{
    std::lock_guard lock(m_lock);
    return m_counters;
}

int LabJackLink::PinOffset() const
{
    std::lock_guard lock(m_lock);
    return m_pinOffset;
}

bool LabJackLink::DivisorFlag() const
{
    std::lock_guard lock(m_lock);
    return m_divisorFlag;
}

void LabJackLink::Poll()
{
    if (m_handle == 0)
        return;
    const auto add = m_calls->add;
    const auto result = m_calls->result;
    int timers, counters, pinOffset;
    bool divisorFlag;
    long resetTimers[2], resetCounters[2];
    {
        std::lock_guard lock(m_lock);
        timers = m_timers;
        counters = m_counters;
        pinOffset = m_pinOffset;
        divisorFlag = m_divisorFlag;
        resetTimers[0] = m_resets[0];
        resetTimers[1] = m_resets[1];
        resetCounters[0] = m_resets[2];
        resetCounters[1] = m_resets[3];
        m_resets.fill(false);
    }
    const auto isAnalog = [&](int line) { return line < 16 && (m_analogMask >> line & 1); };
    const auto polled = [&](int line)
    {
        const bool pin = line >= pinOffset && line < pinOffset + timers + counters;
        return !pin && (m_inputMask >> line & 1);
    };
    for (int line = 0; line < kLines; ++line)
        if (polled(line))
        {
            if (isAnalog(line))
                add(m_handle, kDifferentialAnalog, line, 0, m_negative[static_cast<size_t>(line)],
                    0);
            else
                add(m_handle, kDigitalBit, line, 0, 0, 0);
        }
    add(m_handle, kAnalog, kTemperatureChannel, 0, 0, 0);
    m_calls->go(m_handle);
    for (int line = 0; line < kLines; ++line)
        if (polled(line))
        {
            double value = 0;
            if (isAnalog(line))
            {
                result(m_handle, kDifferentialAnalog, line, &value);
                m_analog[static_cast<size_t>(line)] = static_cast<float>(value);
            }
            else
            {
                result(m_handle, kDigitalBit, line, &value);
                m_digital[static_cast<size_t>(line)] = value == 1.0;
            }
        }
    double kelvin = 0;
    result(m_handle, kAnalog, kTemperatureChannel, &kelvin);
    m_temperature = static_cast<float>(kelvin - 273);
    if (timers == 0 && counters == 0)
        return;
    long readTimers[2] = {timers > 0, timers > 1};
    long readCounters[2] = {0, 0};
    if (divisorFlag)
        readCounters[1] = counters > 0;
    else
        for (int k = 0; k < std::min(counters, 2); ++k)
            readCounters[k] = 1;
    double timerValues[2] = {0, 0}, counterValues[2] = {0, 0};
    m_calls->tcValues(m_handle, readTimers, resetTimers, readCounters, resetCounters, timerValues,
                      counterValues, 0, 0);
    // Truncated through 64 bits: a 32-bit count past INT_MAX wraps as the count's own bits
    // would, where a direct conversion of the double to int is undefined.
    const auto truncate = [](double v)
    {
        return std::isfinite(v) ? static_cast<int>(static_cast<int64_t>(std::clamp(v, -9e18, 9e18)))
                                : 0;
    };
    m_timerValues = {truncate(timerValues[0]), truncate(timerValues[1]), truncate(counterValues[0]),
                     truncate(counterValues[1])};
}

bool LabJackLink::ReadAnalog(int line, float* value) const
{
    if (line < 0 || line >= 16 || !(m_inputMask >> line & 1) || !(m_analogMask >> line & 1))
        return false;
    *value = m_analog[static_cast<size_t>(line)];
    return true;
}

bool LabJackLink::ReadDigital(int line, bool* state) const
{
    if (line < 1 || line >= kLines || !(m_inputMask >> line & 1) || (m_analogMask >> line & 1))
        return false;
    *state = m_digital[static_cast<size_t>(line)];
    return true;
}

bool LabJackLink::ReadTimerCounter(int index, int* value) const
{
    if (index < 0 || index >= 4)
        return false;
    *value = m_timerValues[static_cast<size_t>(index)];
    return true;
}

void LabJackLink::WriteDac(int channel, float volts)
{
    if (m_handle != 0)
        m_calls->dac(m_handle, channel, std::clamp(volts, 0.0f, 5.0f), 0, 0, 0);
}

void LabJackLink::WriteDigital(int line, bool state)
{
    if (m_handle == 0 || line < 0 || line >= kLines || (m_inputMask >> line & 1))
        return;
    m_calls->digitalOut(m_handle, line, state ? 1 : 0);
}

void LabJackLink::RequestReset(bool timer0, bool timer1, bool counter0, bool counter1)
{
    if (m_handle == 0)
        return;
    std::lock_guard lock(m_lock);
    m_resets[0] = m_resets[0] || timer0;
    m_resets[1] = m_resets[1] || timer1;
    m_resets[2] = m_resets[2] || counter0;
    m_resets[3] = m_resets[3] || counter1;
}
