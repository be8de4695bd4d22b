// LabJackLink: the device side of the LabJack components, a LabJack U3 through the UD driver
// library (liblabjackud.so, bound by name through platform/dll/VendorLibrary.h; the
// components probe it first), or, where that library is missing, through our own stand-in of
// the same calls over USB (platform/labjack/LabJackUd.h). It keeps the configuration of the 20
// lines (FIO0-7 lines 0-7, EIO0-7 8-15, CIO0-3 16-19), reads every configured input with one
// batched request per poll, keeps the latest analog values, digital states, temperature and timer
// and counter values, and writes the two DACs and digital outputs. The model flag is set for the
// U3-HV (lines 0 to 3 are analog inputs from the start). Window thread only; the lock guards the
// timer settings and the reset requests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class LabJackLink
{
  public:
    static constexpr int kLines = 20;
    explicit LabJackLink(bool highVoltage);
    ~LabJackLink();
    LabJackLink(const LabJackLink&) = delete;
    LabJackLink& operator=(const LabJackLink&) = delete;

    bool Open(const std::string& address);
    void Close();
    void SetChannelConfig(uint32_t analogMask, uint32_t inputMask,
                          const std::array<int, 16>& negative);
    void ConfigureTimers(int timers, int counters, int pinOffset, int clockBase, int divisor,
                         const std::array<int, 2>& modes, const std::array<double, 2>& values,
                         bool divisorFlag);
    void Poll();
    bool ReadAnalog(int line, float* value) const;
    bool ReadDigital(int line, bool* state) const;
    float GetTemperature() const { return m_temperature; }
    bool ReadTimerCounter(int index, int* value) const;
    void WriteDac(int channel, float volts);
    void WriteDigital(int line, bool state);
    void RequestReset(bool timer0, bool timer1, bool counter0, bool counter1);

    bool IsOpen() const { return m_open; }
    uint32_t AnalogMask() const { return m_analogMask; }
    uint32_t InputMask() const { return m_inputMask; }
    const std::array<int, 16>& NegativeChannels() const { return m_negative; }
    bool IsTimerPin(int line) const;
    int TimerCount() const;
    int CounterCount() const;
    int PinOffset() const;
    bool DivisorFlag() const;

  private:
    struct Calls;
    std::unique_ptr<Calls> m_calls;
    bool m_open = false;
    long m_handle = 0;
    mutable std::mutex m_lock;
    std::array<bool, 4> m_resets{};
    std::array<bool, kLines> m_digital{};
    std::array<float, kLines> m_analog{};
    float m_temperature = 0;
    std::array<int, 16> m_negative;
    uint32_t m_inputMask = 0xFFFFF;
    uint32_t m_analogMask;
    int m_timers = 0;
    int m_counters = 0;
    int m_pinOffset = 4;
    std::array<int, 4> m_timerValues{};
    bool m_divisorFlag = false;
};
