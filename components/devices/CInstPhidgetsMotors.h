// The Phidgets components of motors and encoders (CInstPhidgets.h). Each works with a selected
// channel, input 2 (from 0): every setter addresses it, and a change of it reads that
// channel's values from the library and announces them.
//
// CInstPhidgetsAdvServo (type 574, device ids 58, 130): input 3 the servo type (1 when
// unlinked; reads the six limits onto outputs 5 to 10), 4 engaged, 5 speed ramping, 6
// position, 7 velocity limit, 8 acceleration, 9 and 10 the position limits; outputs 1 the
// motor count, 2 stopped, 3 position, 4 velocity. Its settings go to the library whether or
// not the device is open.
// CInstPhidgetsStepper (575, ids 122, 123): input 3 engaged, 4 target position, 5 velocity
// limit, 6 acceleration, 7 current limit, 8 (a trigger) zeroes the position; outputs 1 the
// motor count, 2 stopped, 3 position, 4 velocity, 5 to 10 the velocity, acceleration and
// current limits, 11 and 12 the position limits (held to 32 bits), 13 to 16 digital inputs.
// CInstPhidgetsMotorControl (577, ids 62, 88, 89): input 3 velocity, 4 acceleration, 5
// braking (0 to 100), 6 the encoder's position, 7 back EMF sensing; outputs 1 the motor
// count, 2 velocity, 3 and 4 the acceleration limits, 5 to 8 digital inputs, 9 and 10
// sensors, 11 the encoder position, 12 back EMF.
// CInstPhidgetsEncoder (578, ids 75, 79, 128): input 3 enabled, 4 a position to set; outputs 1
// the encoder count, 2 the selected encoder, 3 position, 4 the last change, 5 its time (0
// past 600000), 6 the index position (0 until the library knows it), 7 to 10 digital inputs.
// An encoder's report selects that encoder.
//
// Position and velocity reports of other motors than the selected one are dropped on the
// library thread (so the selected motor is an atomic: the window thread writes it). The
// stepper, motor controller and encoder take settings only while open. Values stay shown
// after a detach or close.
#pragma once

#include "components/devices/CInstPhidgets.h"

#include <array>
#include <atomic>

class CInstPhidgetsAdvServo final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 574;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsAdvServo() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsAdvServo"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {58, 130}); }
    void CreateHandle() override;
    void InstallHandlers() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void OnPositionChange(int motor, float position); // library thread
    void OnVelocityChange(int motor, float velocity); // library thread

  private:
    void ApplyServoType(const Phidget21Calls& calls, uint32_t stamp);

    std::atomic<int> m_motor{0};
    int m_motorCount = 0;
    bool m_stopped = false;
    float m_position = 0, m_velocity = 0;
    std::array<float, 6> m_limits{}; // outputs 5 to 10
};

class CInstPhidgetsStepper final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 575;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsStepper() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsStepper"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {122, 123}); }
    void CreateHandle() override;
    void InstallHandlers() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void OnPositionChange(int motor, int position);   // library thread; low 32 bits
    void OnVelocityChange(int motor, float velocity); // library thread
    void OnInputChange(int input, int state);         // library thread
    // A 64-bit position limit as shown: held to the 32-bit range at its own end, else its
    // low 32 bits.
    static int PositionMin(long long v);
    static int PositionMax(long long v);

  private:
    void RefreshMotor(const Phidget21Calls& calls);

    std::atomic<int> m_motor{0};
    int m_motorCount = 0;
    bool m_stopped = false;
    int m_position = 0;
    float m_velocity = 0;
    std::array<float, 6> m_limits{}; // outputs 5 to 10
    int m_positionMin = 0, m_positionMax = 0;
    std::array<bool, 4> m_digital{};
};

class CInstPhidgetsMotorControl final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 577;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsMotorControl() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsMotorControl"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {62, 88, 89}); }
    void CreateHandle() override;
    void InstallHandlers() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void OnVelocityChange(int motor, float velocity); // library thread
    void OnInputChange(int input, int state);         // library thread
    void OnSensorUpdate(int sensor, int value);       // library thread
    void OnEncoderPositionChange(int encoder);        // library thread
    void OnBackEMFUpdate(int motor, float value);     // library thread

  private:
    void RefreshMotor(const Phidget21Calls& calls);

    std::atomic<int> m_motor{0};
    int m_motorCount = 0;
    float m_velocity = 0, m_accelerationMin = 0, m_accelerationMax = 0, m_backEmf = 0;
    std::array<bool, 4> m_digital{};
    std::array<int, 2> m_sensors{};
    int m_encoderPosition = 0;
};

class CInstPhidgetsEncoder final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 578;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsEncoder() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsEncoder"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {75, 79, 128}); }
    void CreateHandle() override;
    void InstallHandlers() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void OnPositionChange(int encoder, int time, int change); // library thread
    void OnInputChange(int input, int state);                 // library thread
    // The report's text: "encoder,time,change", a time past 600000 written as 0.
    static CString PositionText(int encoder, int time, int change);

  private:
    // Reads the selected encoder's position and index position; `keepReport` leaves the
    // change and time as they are (else both become 0). Triggers outputs 2 to 6.
    void ReadPosition(const Phidget21Calls& calls, bool keepReport);

    int m_encoder = 0, m_encoderCount = 0, m_inputCount = 0;
    int m_position = 0, m_change = 0, m_time = 0, m_indexPosition = 0;
    std::array<bool, 4> m_digital{};
};
