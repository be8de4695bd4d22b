// CInstPhidgetsSpatial (type 579, device ids 51, 127; CInstPhidgets.h): a Phidgets spatial
// board (accelerometer, gyroscope, compass). Outputs 1 to 3 the axis counts (read on attach),
// 4 to 12 the nine readings, 13 and 14 two tilt angles from gravity and 15 a tilt-compensated
// compass heading, each in degrees and averaged over the last 20 readings. Input 2 the data
// rate (a multiple of 8, at least 8), input 3 zeroes the gyroscope; both go to the library
// whether or not the board is open.
//
// The orientation keeps the board's own constants (3.14159 for pi, 57.295827908797776 degrees
// a radian) and its axis order (gravity taken as (x, z, y)), so headings match the device
// maker's numbers, 45.000038 for a field at 45 degrees among them. Near the wrap point the
// samples are shifted by a turn so that the mean follows; the mean itself is not brought back
// into 0 to 360. A compass reading of 1000 or more in any axis is not stored.
#pragma once

#include "components/devices/CInstPhidgets.h"

#include <array>
#include <deque>

class CInstPhidgetsSpatial final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 579;
    static constexpr int kWindow = 20;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsSpatial() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsSpatial"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {51, 127}); }
    void CreateHandle() override;
    void InstallHandlers() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void OnSpatialData(const SyncSpatialData& record); // library thread
    static int DataRate(int v);

    // One reading as stored: acceleration, angular rate and field (x, y, z each), then the
    // library's timestamp.
    const SyncSpatialData& Readings() const { return m_readings; }

  private:
    void UpdateOrientation();

    std::array<int, 3> m_axisCounts{};
    SyncSpatialData m_readings{};
    std::array<float, 3> m_means{}; // tilt A, tilt B, heading (outputs 13 to 15)
    double m_headingReference = 0;
    std::deque<std::array<double, 3>> m_samples; // (heading, tilt A, tilt B) in radians
};
