// The Phidgets servo, stepper, DC motor and encoder components (see CInstPhidgetsMotors.h).
#include "components/devices/CInstPhidgetsMotors.h"

#include "components/devices/Phidget21.h"
#include "components/strings/StringComponent.h"
#include "components/values/ComponentTexts.h"
#include "platform/text/StringUtils.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Connects four kinds of Phidgets motion device to component inputs and outputs. Inputs go
// straight to the library through L2R_TriggerId, for the motor or encoder chosen at input 2.
// Reports come back the other way: a handler set by InstallHandlers posts a sync event whose code
// is an output number, OnSyncEvent stores the value and triggers that output, and the R2L getters
// return what was stored. Handlers therefore leave the stored values alone, and the chosen motor,
// which they do read, is atomic. Codes 0 and -1 go to the base class first and then refresh the
// device's counts.
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsAdvServo, 24131, 24130)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsStepper, 24153, 24152)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsMotorControl, 24147, 24146)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsEncoder, 24137, 24136)

using kestrune::PullBoolean;
using kestrune::PullFloat;
using kestrune::PullInt;

namespace
{
// The output's value from a table of them starting at output `first`; 0 outside it.
template <class T, size_t N> T At(const std::array<T, N>& values, int first, int outIndex)
{
    // A negative k must be caught before the cast to size_t, which would turn it into a huge
    // index. With first 5 and six values, output 7 reads entry 2, while outputs 4 and 11 give T's
    // zero value.
    const int k = outIndex - first;
    return k >= 0 && k < static_cast<int>(N) ? values[static_cast<size_t>(k)] : T{};
}

// Asks the library whether the motor has stopped (a temporary starting at 0).
template <class Call> bool Stopped(Call call, void* handle, int motor)
{
    // Stays 0 when the call writes nothing, so a failed query counts as not stopped.
    int stopped = 0;
    call(handle, motor, &stopped);
    return stopped == 1;
}
} // namespace

// ---- servo controller ----

void CInstPhidgetsAdvServo::CreateHandle()
{
    CreateWith(&Phidget21Calls::servoCreate);
}

void CInstPhidgetsAdvServo::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    // Forward is given the argument types of the library's callback, here a double, while the
    // method takes a float. Cell() is the user pointer through which the callback finds its
    // component again.
    calls->servoSetOnPositionChange(
        m_handle, &Forward<&CInstPhidgetsAdvServo::OnPositionChange, int, double>, Cell());
    calls->servoSetOnVelocityChange(
        m_handle, &Forward<&CInstPhidgetsAdvServo::OnVelocityChange, int, double>, Cell());
    CInstPhidgets::InstallHandlers();
}

void CInstPhidgetsAdvServo::OnPositionChange(int motor, float position)
{
    // Reports for other motors are dropped here, before an event is allocated. Relaxed order is
    // enough because the motor number is the only thing passed through the atomic; no other data
    // depends on it.
    if (motor == m_motor.load(std::memory_order_relaxed))
        PostSyncEvent(new SyncEventFloat(position, 3));
}

void CInstPhidgetsAdvServo::OnVelocityChange(int motor, float velocity)
{
    if (motor == m_motor.load(std::memory_order_relaxed))
        PostSyncEvent(new SyncEventFloat(velocity, 4));
}

void CInstPhidgetsAdvServo::ApplyServoType(const Phidget21Calls& calls, uint32_t stamp)
{
    // The type is sent before the limits are read, so that the limits shown are the ones that hold
    // for the new type. With input 3 unlinked, type 1 is sent whatever the input holds.
    const int motor = m_motor.load(std::memory_order_relaxed);
    const int type = PullInt(this, 3, stamp);
    calls.servoSetServoType(m_handle, motor, IsLinked(3) ? type : 1);
    // One temporary for all six: a getter that gives nothing repeats the one before.
    double value = 0;
    // The order of the getters is the order of the outputs: entry k of m_limits shows on output 5
    // + k, so the maximum position, entry 5, is on output 10. Reordering them would swap outputs.
    int (*const getters[6])(void*, int, double*) = {
        calls.servoGetVelocityMin,     calls.servoGetVelocityMax, calls.servoGetAccelerationMin,
        calls.servoGetAccelerationMax, calls.servoGetPositionMin, calls.servoGetPositionMax};
    for (size_t k = 0; k < m_limits.size(); ++k)
    {
        getters[k](m_handle, motor, &value);
        m_limits[k] = static_cast<float>(value);
    }
    // Triggered after all six are stored, so a receiver that pulls several limits at once gets
    // them from the same reading.
    for (int out = 5; out <= 10; ++out)
        TriggerOutput(out, NewStamp());
}

void CInstPhidgetsAdvServo::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex < 2)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    if (inIndex == 2)
    {
        // Stored before the handle is asked for, so a motor can be chosen with no device present.
        // Nothing is read back here: the limits stay those of the former motor until input 3 is
        // triggered.
        m_motor.store(PullInt(this, 2, stamp), std::memory_order_relaxed);
        return;
    }
    // This component asks only for a handle, where the stepper, DC motor and encoder ask for
    // CallsWhileOpen.
    const Phidget21Calls* calls = CallsWithHandle();
    if (!calls)
        return;
    const int motor = m_motor.load(std::memory_order_relaxed);
    switch (inIndex)
    {
    case 3:
        ApplyServoType(*calls, stamp);
        break;
    case 4:
        calls->servoSetEngaged(m_handle, motor, PullBoolean(this, 4, stamp) ? 1 : 0);
        break;
    case 5:
        calls->servoSetSpeedRampingOn(m_handle, motor, PullBoolean(this, 5, stamp) ? 1 : 0);
        break;
    case 6:
        calls->servoSetPosition(m_handle, motor, PullFloat(this, 6, stamp));
        break;
    case 7:
        calls->servoSetVelocityLimit(m_handle, motor, PullFloat(this, 7, stamp));
        break;
    case 8:
        calls->servoSetAcceleration(m_handle, motor, PullFloat(this, 8, stamp));
        break;
    case 9:
        calls->servoSetPositionMin(m_handle, motor, PullFloat(this, 9, stamp));
        break;
    case 10:
        calls->servoSetPositionMax(m_handle, motor, PullFloat(this, 10, stamp));
        break;
    default:
        break;
    }
}

void CInstPhidgetsAdvServo::OnSyncEvent(SyncEvent* event)
{
    const Phidget21Calls* calls = Calls();
    switch (event->m_code)
    {
    // The output is triggered even if the event carries no float; it then repeats the stored
    // position.
    case 3:
        if (event->AsFloat())
            m_position = *event->AsFloat();
        TriggerOutput(3, NewStamp());
        return;
    case 4:
        if (event->AsFloat())
            m_velocity = *event->AsFloat();
        TriggerOutput(4, NewStamp());
        if (calls)
        {
            // No handler is installed for stopping, so the state is asked for at each velocity
            // report, and output 2 is triggered only when it has changed. This runs after the
            // velocity is stored, so both outputs are up to date by then.
            const bool stopped =
                Stopped(calls->servoGetStopped, m_handle, m_motor.load(std::memory_order_relaxed));
            if (stopped != m_stopped)
            {
                m_stopped = stopped;
                TriggerOutput(2, NewStamp());
            }
        }
        return;
    case 0:
    case -1:
    {
        // The base class handles the event first, and the count is read afterwards. The count
        // starts from 0, so it falls back to 0 when the library or the getter gives nothing.
        CInstPhidgets::OnSyncEvent(event);
        int count = 0;
        if (calls)
            calls->servoGetMotorCount(m_handle, &count);
        m_motorCount = count;
        TriggerOutput(1, NewStamp());
        return;
    }
    default:
        CInstPhidgets::OnSyncEvent(event);
    }
}

bool CInstPhidgetsAdvServo::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    if (outIndex == 2)
        return m_stopped;
    return CInstPhidgets::R2L_GetBoolean(stamp, outIndex);
}

int CInstPhidgetsAdvServo::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_motorCount : 0;
}

float CInstPhidgetsAdvServo::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex == 3)
        return m_position;
    if (outIndex == 4)
        return m_velocity;
    // Outputs 5 to 10 are the limits; another index falls outside the table and gives 0.
    return At(m_limits, 5, outIndex);
}

// ---- stepper controller ----

void CInstPhidgetsStepper::CreateHandle()
{
    CreateWith(&Phidget21Calls::stepperCreate);
}

void CInstPhidgetsStepper::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    // The library reports stepper positions as long long, while the method and the output use int.
    calls->stepperSetOnPositionChange(
        m_handle, &Forward<&CInstPhidgetsStepper::OnPositionChange, int, long long>, Cell());
    calls->stepperSetOnVelocityChange(
        m_handle, &Forward<&CInstPhidgetsStepper::OnVelocityChange, int, double>, Cell());
    calls->stepperSetOnInputChange(
        m_handle, &Forward<&CInstPhidgetsStepper::OnInputChange, int, int>, Cell());
    CInstPhidgets::InstallHandlers();
}

void CInstPhidgetsStepper::OnPositionChange(int motor, int position)
{
    if (motor == m_motor.load(std::memory_order_relaxed))
        PostSyncEvent(new SyncEventInt(position, 3));
}

void CInstPhidgetsStepper::OnVelocityChange(int motor, float velocity)
{
    if (motor == m_motor.load(std::memory_order_relaxed))
        PostSyncEvent(new SyncEventFloat(velocity, 4));
}

void CInstPhidgetsStepper::OnInputChange(int input, int state)
{
    // Digital inputs 0 to 3 map to outputs 13 to 16. OnSyncEvent subtracts 13 again to index
    // m_digital, so the range check here and the one there must stay in step.
    if (input >= 0 && input < 4)
        PostSyncEvent(new SyncEventBool(state == 1, input + 13));
}

int CInstPhidgetsStepper::PositionMin(long long v)
{
    // The library's position limits can be wider than an int, which is all the output can carry:
    // -3000000000 becomes -2147483648.
    return v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

int CInstPhidgetsStepper::PositionMax(long long v)
{
    // The upper counterpart: 3000000000 becomes 2147483647, where a plain cast would give a
    // negative maximum.
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Reads everything shown for the chosen motor, since handlers report only changes and the stored
// values still belong to the former motor. The caller must have stored the new number in m_motor
// first.
void CInstPhidgetsStepper::RefreshMotor(const Phidget21Calls& calls)
{
    const int motor = m_motor.load(std::memory_order_relaxed);
    m_stopped = Stopped(calls.stepperGetStopped, m_handle, motor);
    long long position = 0;
    calls.stepperGetCurrentPosition(m_handle, motor, &position);
    m_position = static_cast<int>(position);
    // One temporary for the velocity and the six limits.
    double value = 0;
    // The getters share one temporary, so one that writes nothing repeats the value before it; for
    // the first limit that is the velocity.
    calls.stepperGetVelocity(m_handle, motor, &value);
    m_velocity = static_cast<float>(value);
    int (*const getters[6])(void*, int, double*) = {
        calls.stepperGetVelocityMin,     calls.stepperGetVelocityMax,
        calls.stepperGetAccelerationMin, calls.stepperGetAccelerationMax,
        calls.stepperGetCurrentMin,      calls.stepperGetCurrentMax};
    for (size_t k = 0; k < m_limits.size(); ++k)
    {
        getters[k](m_handle, motor, &value);
        m_limits[k] = static_cast<float>(value);
    }
    long long limit = 0;
    calls.stepperGetPositionMin(m_handle, motor, &limit);
    m_positionMin = PositionMin(limit);
    // Set back to 0 so that a getter that writes nothing does not show the minimum as the maximum.
    limit = 0;
    calls.stepperGetPositionMax(m_handle, motor, &limit);
    m_positionMax = PositionMax(limit);
    // Outputs 2 to 12 are the stopped state, position, velocity, six limits and two position
    // limits. They are triggered only after all the reads, so a value pulled in response belongs
    // to the new motor.
    for (int out = 2; out <= 12; ++out)
        TriggerOutput(out, NewStamp());
}

void CInstPhidgetsStepper::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex < 2)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    // Unlike the servo controller, choosing a motor also needs an open device here, because the
    // choice reads the motor's values at once.
    const Phidget21Calls* calls = CallsWhileOpen();
    if (!calls)
        return;
    // Read before input 2 is handled, so in case 2 this local still holds the former motor.
    // RefreshMotor loads the number again for that reason.
    const int motor = m_motor.load(std::memory_order_relaxed);
    switch (inIndex)
    {
    case 2:
        m_motor.store(PullInt(this, 2, stamp), std::memory_order_relaxed);
        RefreshMotor(*calls);
        break;
    case 3:
        calls->stepperSetEngaged(m_handle, motor, PullBoolean(this, 3, stamp) ? 1 : 0);
        break;
    case 4:
        calls->stepperSetTargetPosition(m_handle, motor, PullInt(this, 4, stamp));
        break;
    case 5:
        calls->stepperSetVelocityLimit(m_handle, motor, PullFloat(this, 5, stamp));
        break;
    case 6:
        calls->stepperSetAcceleration(m_handle, motor, PullFloat(this, 6, stamp));
        break;
    case 7:
        calls->stepperSetCurrentLimit(m_handle, motor, PullFloat(this, 7, stamp));
        break;
    case 8:
        // A trigger is enough; no value is pulled. The stored position is cleared before output 3
        // is triggered, so the output shows 0 without waiting for the library's report.
        m_position = 0;
        calls->stepperSetCurrentPosition(m_handle, motor, 0);
        TriggerOutput(3, stamp);
        break;
    default:
        break;
    }
}

void CInstPhidgetsStepper::OnSyncEvent(SyncEvent* event)
{
    const int code = event->m_code;
    const Phidget21Calls* calls = Calls();
    // The event's type is checked along with its code. An event with a matching code but another
    // kind of value falls through to the base class instead of being read wrongly.
    if (code == 3 && event->AsInt())
    {
        m_position = static_cast<int>(*event->AsInt());
        TriggerOutput(3, NewStamp());
    }
    else if (code == 4 && event->AsFloat())
    {
        m_velocity = *event->AsFloat();
        TriggerOutput(4, NewStamp());
        if (calls)
        {
            // As for the servo, the stopped state is asked for at each velocity report and passed
            // on only when it changes.
            const bool stopped = Stopped(calls->stepperGetStopped, m_handle,
                                         m_motor.load(std::memory_order_relaxed));
            if (stopped != m_stopped)
            {
                m_stopped = stopped;
                TriggerOutput(2, NewStamp());
            }
        }
    }
    else if (code >= 13 && code <= 16 && event->AsBool())
    {
        m_digital[static_cast<size_t>(code - 13)] = *event->AsBool();
        TriggerOutput(code, NewStamp());
    }
    else if (code == 0 || code == -1)
    {
        CInstPhidgets::OnSyncEvent(event);
        // Written straight into the member, so the last count stays when the getter gives nothing;
        // the servo controller starts again from 0.
        if (calls)
            calls->stepperGetMotorCount(m_handle, &m_motorCount);
        TriggerOutput(1, NewStamp());
    }
    else
        CInstPhidgets::OnSyncEvent(event);
}

bool CInstPhidgetsStepper::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    if (outIndex == 2)
        return m_stopped;
    if (outIndex >= 13 && outIndex <= 16)
        return m_digital[static_cast<size_t>(outIndex - 13)];
    return CInstPhidgets::R2L_GetBoolean(stamp, outIndex);
}

int CInstPhidgetsStepper::R2L_GetInt(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 1:
        return m_motorCount;
    case 3:
        return m_position;
    case 11:
        return m_positionMin;
    case 12:
        return m_positionMax;
    default:
        return 0;
    }
}

float CInstPhidgetsStepper::R2L_GetFloat(uint32_t, int outIndex)
{
    // Position limits are integers and come from R2L_GetInt on outputs 11 and 12; the six float
    // limits are on 5 to 10.
    return outIndex == 4 ? m_velocity : At(m_limits, 5, outIndex);
}

// ---- DC motor controller ----

void CInstPhidgetsMotorControl::CreateHandle()
{
    CreateWith(&Phidget21Calls::motorCreate);
}

void CInstPhidgetsMotorControl::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    calls->motorSetOnVelocityChange(
        m_handle, &Forward<&CInstPhidgetsMotorControl::OnVelocityChange, int, double>, Cell());
    calls->motorSetOnInputChange(
        m_handle, &Forward<&CInstPhidgetsMotorControl::OnInputChange, int, int>, Cell());
    calls->motorSetOnSensorUpdate(
        m_handle, &Forward<&CInstPhidgetsMotorControl::OnSensorUpdate, int, int>, Cell());
    // Written out instead of using Forward because only the encoder number is passed on; the other
    // two report values are dropped. A lambda without captures converts to a plain function
    // pointer, so the component has to come from the user pointer, and a report that finds none is
    // ignored.
    calls->motorSetOnEncoderPositionChange(
        m_handle,
        [](void*, void* user, int encoder, int, int)
        {
            if (auto* c = CellOf<CInstPhidgetsMotorControl>(user))
                c->OnEncoderPositionChange(encoder);
            return 0;
        },
        Cell());
    calls->motorSetOnBackEMFUpdate(
        m_handle, &Forward<&CInstPhidgetsMotorControl::OnBackEMFUpdate, int, double>, Cell());
    CInstPhidgets::InstallHandlers();
}

void CInstPhidgetsMotorControl::OnVelocityChange(int motor, float velocity)
{
    if (motor == m_motor.load(std::memory_order_relaxed))
        PostSyncEvent(new SyncEventFloat(velocity, 2));
}

void CInstPhidgetsMotorControl::OnInputChange(int input, int state)
{
    // Digital inputs 0 to 3 go to outputs 5 to 8, and sensors 0 and 1, below, to outputs 9 and 10.
    if (input >= 0 && input < 4)
        PostSyncEvent(new SyncEventBool(state == 1, input + 5));
}

void CInstPhidgetsMotorControl::OnSensorUpdate(int sensor, int value)
{
    if (sensor >= 0 && sensor < 2)
        PostSyncEvent(new SyncEventInt(value, sensor + 9));
}

void CInstPhidgetsMotorControl::OnEncoderPositionChange(int encoder)
{
    // Only encoder 0 has an output. Its position is asked for here and travels in the event, so
    // m_encoderPosition is written in OnSyncEvent and not by the handler. If the library gives
    // nothing, 0 is posted.
    if (encoder != 0)
        return;
    int position = 0;
    if (const Phidget21Calls* calls = Phidget21())
        calls->motorGetEncoderPosition(m_handle, 0, &position);
    PostSyncEvent(new SyncEventInt(position, 11));
}

void CInstPhidgetsMotorControl::OnBackEMFUpdate(int, float value)
{
    PostSyncEvent(new SyncEventFloat(value, 12));
}

// Called after a new motor is stored. Back EMF, sensors, digital inputs and the encoder are left
// out, as they are not kept per chosen motor.
void CInstPhidgetsMotorControl::RefreshMotor(const Phidget21Calls& calls)
{
    const int motor = m_motor.load(std::memory_order_relaxed);
    double value = 0; // one temporary for the three
    // Velocity first, then the two acceleration limits: a getter that writes nothing repeats the
    // value before it.
    calls.motorGetVelocity(m_handle, motor, &value);
    m_velocity = static_cast<float>(value);
    calls.motorGetAccelerationMin(m_handle, motor, &value);
    m_accelerationMin = static_cast<float>(value);
    calls.motorGetAccelerationMax(m_handle, motor, &value);
    m_accelerationMax = static_cast<float>(value);
    for (int out = 2; out <= 4; ++out)
        TriggerOutput(out, NewStamp());
}

void CInstPhidgetsMotorControl::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex < 2)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = CallsWhileOpen();
    if (!calls)
        return;
    const int motor = m_motor.load(std::memory_order_relaxed);
    switch (inIndex)
    {
    case 2:
        m_motor.store(PullInt(this, 2, stamp), std::memory_order_relaxed);
        RefreshMotor(*calls);
        break;
    case 3:
        // The requested velocity is stored and shown on output 2 at once. Later reports from the
        // library replace it with the velocity it gives.
        m_velocity = PullFloat(this, 3, stamp);
        calls->motorSetVelocity(m_handle, motor, m_velocity);
        TriggerOutput(2, stamp);
        break;
    case 4:
        calls->motorSetAcceleration(m_handle, motor, PullFloat(this, 4, stamp));
        break;
    case 5:
        // Braking is limited to the range 0 to 100 before it is sent: 130 becomes 100 and -5
        // becomes 0.
        calls->motorSetBraking(m_handle, motor,
                               std::clamp(PullFloat(this, 5, stamp), 0.0f, 100.0f));
        break;
    case 6:
        m_encoderPosition = PullInt(this, 6, stamp);
        // The encoder is number 0 whatever motor is chosen, matching the one
        // OnEncoderPositionChange accepts.
        calls->motorSetEncoderPosition(m_handle, 0, m_encoderPosition);
        TriggerOutput(11, stamp);
        break;
    case 7:
        calls->motorSetBackEMFSensingState(m_handle, motor, PullBoolean(this, 7, stamp) ? 1 : 0);
        break;
    default:
        break;
    }
}

void CInstPhidgetsMotorControl::OnSyncEvent(SyncEvent* event)
{
    const int code = event->m_code;
    if (code == 2 && event->AsFloat())
        m_velocity = *event->AsFloat();
    else if (code >= 5 && code <= 8 && event->AsBool())
        m_digital[static_cast<size_t>(code - 5)] = *event->AsBool();
    else if ((code == 9 || code == 10) && event->AsInt())
        m_sensors[static_cast<size_t>(code - 9)] = static_cast<int>(*event->AsInt());
    else if (code == 11 && event->AsInt())
        m_encoderPosition = static_cast<int>(*event->AsInt());
    else if (code == 12 && event->AsFloat())
        m_backEmf = *event->AsFloat();
    else if (code == 0 || code == -1)
    {
        // This branch returns early because its codes are not the output to trigger: the count is
        // on output 1. The value branches above share the trigger at the end, where the code is
        // the output number.
        CInstPhidgets::OnSyncEvent(event);
        if (const Phidget21Calls* calls = Calls())
            calls->motorGetMotorCount(m_handle, &m_motorCount);
        TriggerOutput(1, NewStamp());
        return;
    }
    else
        return CInstPhidgets::OnSyncEvent(event);
    TriggerOutput(code, NewStamp());
}

bool CInstPhidgetsMotorControl::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    if (outIndex >= 5 && outIndex <= 8)
        return m_digital[static_cast<size_t>(outIndex - 5)];
    return CInstPhidgets::R2L_GetBoolean(stamp, outIndex);
}

int CInstPhidgetsMotorControl::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex == 1)
        return m_motorCount;
    if (outIndex == 11)
        return m_encoderPosition;
    return At(m_sensors, 9, outIndex);
}

float CInstPhidgetsMotorControl::R2L_GetFloat(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 2:
        return m_velocity;
    case 3:
        return m_accelerationMin;
    case 4:
        return m_accelerationMax;
    case 12:
        return m_backEmf;
    default:
        return 0;
    }
}

// ---- encoder ----

void CInstPhidgetsEncoder::CreateHandle()
{
    CreateWith(&Phidget21Calls::encoderCreate);
}

void CInstPhidgetsEncoder::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    calls->encoderSetOnPositionChange(
        m_handle, &Forward<&CInstPhidgetsEncoder::OnPositionChange, int, int, int>, Cell());
    calls->encoderSetOnInputChange(
        m_handle, &Forward<&CInstPhidgetsEncoder::OnInputChange, int, int>, Cell());
    CInstPhidgets::InstallHandlers();
}

CString CInstPhidgetsEncoder::PositionText(int encoder, int time, int change)
{
    char text[48];
    // Times above 600000 are written as 0, so a report of encoder 2, time 700000 and change -4
    // becomes "2,0,-4". The buffer holds the longest case: three ints of 11 characters, two commas
    // and the end mark make 36.
    std::snprintf(text, sizeof text, "%d,%d,%d", encoder, time > 600000 ? 0 : time, change);
    return CString(text);
}

void CInstPhidgetsEncoder::OnPositionChange(int encoder, int time, int change)
{
    // Reports of all encoders are posted, not just those of the chosen one. The three numbers
    // share one string event, so they cannot be mixed with those of another report; OnSyncEvent
    // takes them apart.
    PostSyncEvent(new SyncEventString(PositionText(encoder, time, change), 3));
}

void CInstPhidgetsEncoder::OnInputChange(int input, int state)
{
    if (input >= 0 && input < 4)
        PostSyncEvent(new SyncEventBool(state == 1, input + 7));
}

// Reads the position and index position of m_encoder and triggers outputs 2 to 6. With keepReport
// the change and time just taken from a report stay; otherwise they are cleared, since they would
// describe an earlier movement.
void CInstPhidgetsEncoder::ReadPosition(const Phidget21Calls& calls, bool keepReport)
{
    calls.encoderGetPosition(m_handle, m_encoder, &m_position);
    if (!keepReport)
        m_change = m_time = 0;
    if (calls.encoderGetIndexPosition(m_handle, m_encoder, &m_indexPosition) == 9)
        m_indexPosition = 0; // the library does not know it yet
    for (int out = 2; out <= 6; ++out)
        TriggerOutput(out, NewStamp());
}

void CInstPhidgetsEncoder::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex < 2)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = CallsWhileOpen();
    if (!calls || inIndex > 4)
        return;
    // Pulled again for inputs 3 and 4 too, because a report from another encoder may have changed
    // m_encoder since. Without this, enabling or setting a position could reach the encoder that
    // moved last.
    m_encoder = PullInt(this, 2, stamp);
    if (inIndex == 3)
        calls->encoderSetEnabled(m_handle, m_encoder, PullBoolean(this, 3, stamp) ? 1 : 0);
    else
    {
        // The new position is sent before ReadPosition asks for it, so the outputs follow the
        // library's answer and not the number pulled. Enabling, above, reads nothing back.
        if (inIndex == 4)
            calls->encoderSetPosition(m_handle, m_encoder, PullInt(this, 4, stamp));
        ReadPosition(*calls, false);
    }
}

void CInstPhidgetsEncoder::OnSyncEvent(SyncEvent* event)
{
    const int code = event->m_code;
    const Phidget21Calls* calls = Calls();
    if (code == 3 && event->AsString())
    {
        CStringList parts;
        SplitString(*event->AsString(), parts, ",", true, true);
        const std::vector<CString> f(parts.begin(), parts.end());
        // The order is that of PositionText: encoder, time, change. The encoder that moved becomes
        // the current one, so output 2 tells which encoder the other outputs are about.
        if (f.size() >= 3)
        {
            m_encoder = static_cast<int>(std::atol(f[0].GetString()));
            m_time = static_cast<int>(std::atol(f[1].GetString()));
            m_change = static_cast<int>(std::atol(f[2].GetString()));
        }
        // The report holds only a change, so the absolute position is read now, after m_encoder
        // has been set to the reporting encoder.
        if (calls)
            ReadPosition(*calls, true);
    }
    else if (code >= 7 && code <= 10 && event->AsBool())
    {
        m_digital[static_cast<size_t>(code - 7)] = *event->AsBool();
        TriggerOutput(code, NewStamp());
    }
    else if (code == 0 || code == -1)
    {
        CInstPhidgets::OnSyncEvent(event);
        // Both counts are read after the base class has handled the event, and each keeps its
        // former value when the library is absent.
        if (calls)
            calls->encoderGetEncoderCount(m_handle, &m_encoderCount);
        TriggerOutput(1, NewStamp());
        if (calls)
            calls->encoderGetInputCount(m_handle, &m_inputCount);
        TriggerOutput(2, NewStamp());
    }
    else
        CInstPhidgets::OnSyncEvent(event);
}

bool CInstPhidgetsEncoder::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    if (outIndex >= 7 && outIndex <= 10)
        return m_digital[static_cast<size_t>(outIndex - 7)];
    return CInstPhidgets::R2L_GetBoolean(stamp, outIndex);
}

int CInstPhidgetsEncoder::R2L_GetInt(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 1:
        return m_encoderCount;
    case 2:
        return m_encoder;
    case 3:
        return m_position;
    case 4:
        return m_change;
    case 5:
        return m_time;
    case 6:
        return m_indexPosition;
    default:
        return 0;
    }
}
