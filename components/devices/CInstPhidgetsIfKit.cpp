// The Phidgets interface kits (see CInstPhidgetsIfKit.h).
#include "components/devices/CInstPhidgetsIfKit.h"

#include "components/devices/Phidget21.h"
#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"

// Runs several interface kits with one body of code, steered by a table per model that gives its
// sensors, digital inputs and outputs, where they show, and the device ids it takes. Sensor and
// input reports arrive on a library thread, are checked against the table and posted as events;
// OnSyncEvent stores them by output number and triggers that output, and pulls read the stored
// values. In the other direction, a trigger from input 2 up switches a digital output of the board
// at once, if the device is open.
const CInstPhidgetsIfKit::Model CInstPhidgets0_0_4::kModel = {0, 0, 0, 0, 4, {64, 64}};
const CInstPhidgetsIfKit::Model CInstPhidgets0_0_8::kModel = {0, 0, 0, 0, 8, {129, 129}};
const CInstPhidgetsIfKit::Model CInstPhidgets0_16_16::kModel = {0, 0, 16, 1, 16, {68, 68}};
const CInstPhidgetsIfKit::Model CInstPhidgets2_2_2::kModel = {2, 1, 2, 3, 2, {54, 54}};
// Sensors take outputs 1 to 8 and digital inputs 9 to 16. The ranges must not overlap, as the
// output number alone tells OnSyncEvent and the pulls where a value belongs.
const CInstPhidgetsIfKit::Model CInstPhidgets8_8_8::kModel = {8, 1, 8, 9, 8, {69, 125}};
// Here the order is turned round: the two digital inputs show on outputs 1 and 2, the single
// sensor on output 3.
const CInstPhidgetsIfKit::Model CInstPhidgetsTouch::kModel = {1, 3, 2, 1, 0, {118, 119}};

KESTRUNE_COMPONENT_TEXTS(CInstPhidgets0_0_4, 24117, 24116)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgets0_0_8, 24119, 24118)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgets0_16_16, 24121, 24120)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgets2_2_2, 24123, 24122)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgets8_8_8, 24125, 24124)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsTouch, 24157, 24156)

namespace
{
// Runs on a library thread and relies on InstallHandlers having registered it with the cell of a
// CInstPhidgetsIfKit, as the cast is unchecked.
int SensorHandler(void*, void* user, int index, int value)
{
    if (auto* c = CInstPhidgets::CellOf<CInstPhidgetsIfKit>(user))
        c->OnSensorChange(index, value);
    return 0;
}

int InputHandler(void*, void* user, int index, int state)
{
    if (auto* c = CInstPhidgets::CellOf<CInstPhidgetsIfKit>(user))
        c->OnInputChange(index, state);
    return 0;
}
} // namespace

CInstPhidgetsIfKit::CInstPhidgetsIfKit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y, const Model& model)
    : CInstPhidgets(typeId, engine, parent, x, y), m_model(model)
{
}

CInstPhidgetsIfKit::~CInstPhidgetsIfKit()
{
    ShutdownDevice(); // no handler may reach this class's members once they go
}

bool CInstPhidgetsIfKit::IsSensorOutput(int out) const
{
    // A model with no sensors has 0 for both numbers, an empty range, so output 0 stays with the
    // base class as the open flag.
    return out >= m_model.firstSensorOutput && out < m_model.firstSensorOutput + m_model.sensors;
}

bool CInstPhidgetsIfKit::IsInputOutput(int out) const
{
    return out >= m_model.firstInputOutput && out < m_model.firstInputOutput + m_model.inputs;
}

void CInstPhidgetsIfKit::CreateHandle()
{
    CreateWith(&Phidget21Calls::interfaceKitCreate);
}

void CInstPhidgetsIfKit::InstallHandlers()
{
    // Used without a null test, so the library must be present and the handle already created.
    const Phidget21Calls* calls = Calls();
    calls->interfaceKitSetOnSensorChange(m_handle, SensorHandler, Cell());
    calls->interfaceKitSetOnInputChange(m_handle, InputHandler, Cell());
    CInstPhidgets::InstallHandlers();
}

void CInstPhidgetsIfKit::OnAttach()
{
    // Sets the change trigger of each sensor to 1 on the library thread, before the base class
    // handles the attach.
    if (const Phidget21Calls* calls = Phidget21())
        for (int sensor = 0; sensor < m_model.sensors; ++sensor)
            calls->interfaceKitSetSensorChangeTrigger(m_handle, sensor, 1);
    CInstPhidgets::OnAttach();
}

bool CInstPhidgetsIfKit::AcceptsDeviceId(int deviceId)
{
    // A model with a single device id has it twice in the table, so both slots can be compared
    // without a special case.
    return AcceptsOneOf(deviceId, {m_model.deviceIds[0], m_model.deviceIds[1]});
}

void CInstPhidgetsIfKit::OnSensorChange(int index, int value)
{
    // On the 8/8/8 kit index 7 goes to output 8; index 8 would land on output 9, which belongs to
    // a digital input, so it is dropped.
    if (index >= 0 && index < m_model.sensors)
        PostSyncEvent(new SyncEventInt(value, m_model.firstSensorOutput + index));
}

void CInstPhidgetsIfKit::OnInputChange(int index, int state)
{
    // Only a state of exactly 1 counts as on.
    if (index >= 0 && index < m_model.inputs)
        PostSyncEvent(new SyncEventBool(state == 1, m_model.firstInputOutput + index));
}

void CInstPhidgetsIfKit::OnSyncEvent(SyncEvent* event)
{
    const int out = event->m_code;
    // The payload type is tested with the range, so an event of another type goes on to the base
    // class and is not stored.
    if (IsSensorOutput(out) && event->AsInt())
    {
        m_values[static_cast<size_t>(out)] = static_cast<int>(*event->AsInt());
        TriggerOutput(out, NewStamp());
    }
    else if (IsInputOutput(out) && event->AsBool())
    {
        m_states[static_cast<size_t>(out)] = *event->AsBool();
        TriggerOutput(out, NewStamp());
    }
    else
        CInstPhidgets::OnSyncEvent(event);
}

int CInstPhidgetsIfKit::R2L_GetInt(uint32_t, int outIndex)
{
    return IsSensorOutput(outIndex) ? m_values[static_cast<size_t>(outIndex)] : 0;
}

bool CInstPhidgetsIfKit::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    if (IsInputOutput(outIndex))
        return m_states[static_cast<size_t>(outIndex)];
    return CInstPhidgets::R2L_GetBoolean(stamp, outIndex);
}

void CInstPhidgetsIfKit::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // Input 2 drives the board's output 0. Inputs 0 and 1 come out negative and go to the base
    // class, as do numbers past the model's last output.
    const int output = inIndex - 2;
    if (output < 0 || output >= m_model.outputs)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = IsOpen() ? Calls() : nullptr;
    if (!calls)
        return;
    CInstInput* in = GetInput(inIndex);
    // The conditional covers the whole "in && ..." test, so a missing input switches the output
    // off.
    calls->interfaceKitSetOutputState(m_handle, output, in && in->R2L_GetBoolean(stamp) ? 1 : 0);
}
