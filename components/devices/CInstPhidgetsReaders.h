// Four smaller Phidgets components (CInstPhidgets.h):
//
// CInstPhidgetsRFID (type 580, device ids 48, 49): input 2 the antenna, 3 the LED, 4 and 5
// digital outputs 0 and 1 (sent whether or not open); outputs 1 the antenna, 2 whether a tag
// is present, 3 the tag as ten lower-case hexadecimal digits (its first five bytes), emptied
// when the tag goes.
// CInstPhidgetsGPS (1027, id 121): outputs 1 the fix, 2 to 6 latitude, longitude, altitude,
// velocity and heading, all triggered with one stamp per position report. The report's record
// travels with its device event (SyncEventRecord), so it goes with the event also when the
// event is discarded.
// CInstPhidgetsLED (576, ids 74, 76): input 2 the selected LED, 3 its brightness (0 to 100),
// 4 the voltage and 5 the current limit settings (0 to 3, the library's 1 to 4); outputs 1 the
// LED count (read on attach), 2 the selected LED's brightness. Settings only while open.
// CInstPhidgetsFreqCtr (1028, id 53): per channel c (0, 1) inputs 2 + 4c enabled, 3 + 4c the
// filter (below 1, 1, 2 or more), 4 + 4c the timeout (1000 when unlinked), 5 + 4c a reset;
// outputs 1 + 3c the frequency (read from the library at each pull), 2 + 3c the total time,
// 3 + 3c the total count (their low 32 bits). Settings only while open.
#pragma once

#include "components/devices/CInstPhidgets.h"

#include <array>

class CInstPhidgetsRFID final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 580;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsRFID() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsRFID"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {48, 49}); }
    void CreateHandle() override;
    void InstallHandlers() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void OnTag(const CString& tag); // library thread
    void OnTagLost();               // library thread
    static CString TagText(const unsigned char* tag);

  private:
    CString m_tag;
    bool m_antenna = false, m_present = false;
};

// A GPS position report, made on the library thread.
struct GpsPosition
{
    double latitude, longitude, altitude, heading, velocity;
};

class CInstPhidgetsGPS final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 1027;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsGPS() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsGPS"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return deviceId == 121; }
    void CreateHandle() override;
    void InstallHandlers() override;
    void OnSyncEvent(SyncEvent* event) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void OnPositionChange(GpsPosition position); // library thread
    void OnPositionFixStatusChange(bool fix);    // library thread

  private:
    bool m_fix = false;
    std::array<float, 5> m_values{}; // latitude, longitude, altitude, velocity, heading
};

class CInstPhidgetsLED final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 576;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsLED() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsLED"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {74, 76}); }
    void CreateHandle() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    // A voltage or current-limit input as the library's setting: v + 1, held to 1 .. 4.
    static int Setting(int v);

  private:
    int m_count = 0, m_led = 0;
    double m_brightness = 0;
};

class CInstPhidgetsFreqCtr final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 1028;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsFreqCtr() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsFreqCtr"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return deviceId == 53; }
    void CreateHandle() override;
    void InstallHandlers() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    // Reads the channel's totals and posts its frequency, time and count (any thread).
    void OnCount(int channel, float frequency);
    static int Filter(int v);

  private:
    std::array<float, 2> m_frequency{};
    std::array<int, 2> m_time{}, m_count{};
};
