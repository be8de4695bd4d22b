// The Phidgets analog output, bridge, temperature and accelerometer components (see
// CInstPhidgetsAnalog.h).
#include "components/devices/CInstPhidgetsAnalog.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Turns input triggers into Phidgets library settings, and the library's value reports into output
// triggers. A report comes in on a library thread through ValueHandler and OnValueChange, which
// only post an event; OnSyncEvent later stores the value in m_values and triggers the output, so
// the library thread never writes that array. Pulls are answered from the stored values, except
// for the ambient temperature, which is asked of the device. Settings go out only while the device
// is open, and inputs these classes don't handle fall through to CInstPhidgets.
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsAnalog, 24133, 24132)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsBridge, 24135, 24134)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsTemp, 24155, 24154)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsAccel, 24129, 24128)

namespace
{
int ValueHandler(void*, void* user, int index, double value)
{
    // The cast in CellOf is unchecked; it holds because CInstPhidgetsValues::InstallHandlers is
    // what registers this handler, with its own cell. The call is virtual, so the bridge's
    // override gets its reports here too.
    if (auto* c = CInstPhidgets::CellOf<CInstPhidgetsValues>(user))
        c->OnValueChange(index, static_cast<float>(value));
    return 0;
}
} // namespace

// ---- analog outputs ----

void CInstPhidgetsAnalog::CreateHandle()
{
    CreateWith(&Phidget21Calls::analogCreate);
}

void CInstPhidgetsAnalog::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex < 2)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    // A null table (closed, outside an engine or no library) also skips GetInput, and the trigger
    // is dropped without being queued.
    const Phidget21Calls* calls = CallsWhileOpen();
    if (CInstInput* in = calls ? GetInput(inIndex) : nullptr)
        Apply(*calls, *in, stamp, inIndex);
}

void CInstPhidgetsAnalog::Apply(const Phidget21Calls& calls, CInstInput& input, uint32_t stamp,
                                int inIndex)
{
    // Each channel has an even and an odd input: 6 gives 6 / 2 - 1 = 2 and 7 gives (7 - 1) / 2 - 1
    // = 2, so both reach channel 2.
    if (inIndex % 2 == 0)
        calls.analogSetEnabled(m_handle, inIndex / 2 - 1, input.R2L_GetBoolean(stamp) ? 1 : 0);
    else
        calls.analogSetVoltage(m_handle, (inIndex - 1) / 2 - 1,
                               std::clamp(input.R2L_GetFloat(stamp), -10.0f, 10.0f));
}

// ---- the sensing classes ----

CInstPhidgetsValues::CInstPhidgetsValues(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y, int channels, int firstOutput, Create create,
                                         SetValueHandler setter)
    : CInstPhidgets(typeId, engine, parent, x, y), m_channels(channels), m_firstOutput(firstOutput),
      m_create(create), m_setValueHandler(setter)
{
}

void CInstPhidgetsValues::CreateHandle()
{
    CreateWith(m_create);
}

void CInstPhidgetsValues::InstallHandlers()
{
    // Must run after CreateHandle and with the library present, since both the handle and the
    // table are used untested.
    const Phidget21Calls* calls = Calls();
    (calls->*m_setValueHandler)(m_handle, ValueHandler, Cell());
    CInstPhidgets::InstallHandlers();
}

void CInstPhidgetsValues::OnValueChange(int channel, float value)
{
    // The range test keeps a report from landing on another output: with three channels from
    // output 1, channel 2 goes to output 3 and channel 3 is dropped.
    if (channel >= 0 && channel < m_channels)
        PostSyncEvent(new SyncEventFloat(value, m_firstOutput + channel));
}

void CInstPhidgetsValues::OnSyncEvent(SyncEvent* event)
{
    const int out = event->m_code;
    // Both the code and the payload type must match before the value is stored. m_values is
    // indexed by output number, not by channel, so its six slots just reach the temperature
    // sensor's last output, 5.
    if (IsValueOutput(out) && event->AsFloat())
    {
        m_values[static_cast<size_t>(out)] = *event->AsFloat();
        TriggerOutput(out, NewStamp());
    }
    CInstPhidgets::OnSyncEvent(event); // ignores the value codes
}

float CInstPhidgetsValues::R2L_GetFloat(uint32_t, int outIndex)
{
    return IsValueOutput(outIndex) ? m_values[static_cast<size_t>(outIndex)] : 0.0f;
}

void CInstPhidgetsValues::ApplyChangeTrigger(int inIndex, int channel, SetTrigger set)
{
    // Tests only for an open device and the library; the L2R_TriggerId methods that call this have
    // already checked for an engine.
    const Phidget21Calls* calls = IsOpen() ? Calls() : nullptr;
    CInstInput* in = GetInput(inIndex);
    if (!calls || !in)
        return;
    const float value = in->R2L_GetFloat(NewStamp());
    // A 0 counts as a wish only when something is linked: unlinked 0 is skipped, linked 0 is sent,
    // and -1 is skipped either way.
    if ((value == 0 && in->m_links.empty()) || value < 0)
        return;
    (calls->*set)(m_handle, channel, value);
}

// ---- the bridge ----

void CInstPhidgetsBridge::OnValueChange(int channel, float value)
{
    // Every input's value is posted; codes past the four outputs are ignored on arrival.
    PostSyncEvent(new SyncEventFloat(value, channel + 1));
}

int CInstPhidgetsBridge::DataRate(int v)
{
    // Both bounds are multiples of 8, so clamping after the rounding can't spoil it: 12 becomes
    // 16, 3 rounds to 0 and is raised to 8.
    return std::clamp(RoundedRate(v), 8, 1000);
}

int CInstPhidgetsBridge::GainNumber(int v)
{
    // The library takes the position in this list counted from 1, not the gain itself. The two
    // early returns also keep the subtractions below within int range.
    static constexpr int kGains[6] = {1, 8, 16, 32, 64, 128};
    if (v <= 1)
        return 1;
    if (v >= 128)
        return 6;
    int best = 0;
    // For v = 12 both 8 and 16 are 4 away; the <= moves on to 16, and the result is 3.
    for (int k = 1; k < 6; ++k)
        if (std::abs(v - kGains[k]) <= std::abs(v - kGains[best]))
            best = k; // halfway takes the larger
    return best + 1;
}

void CInstPhidgetsBridge::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex < 2)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = CallsWhileOpen();
    if (CInstInput* in = calls ? GetInput(inIndex) : nullptr)
        Apply(*calls, *in, stamp, inIndex);
}

void CInstPhidgetsBridge::Apply(const Phidget21Calls& calls, CInstInput& input, uint32_t stamp,
                                int inIndex)
{
    // Input 2 has to be tested first: it is even, and the gain branch would make it channel (2 -
    // 4) / 2 = -1. Above it, input 7 enables channel 2 and input 8 sets that channel's gain.
    if (inIndex == 2)
        calls.bridgeSetDataRate(m_handle, DataRate(input.R2L_GetInt(stamp)));
    else if (inIndex % 2 == 1)
        calls.bridgeSetEnabled(m_handle, (inIndex - 3) / 2, input.R2L_GetBoolean(stamp) ? 1 : 0);
    else
        calls.bridgeSetGain(m_handle, (inIndex - 4) / 2, GainNumber(input.R2L_GetInt(stamp)));
}

// ---- the temperature sensor ----

int CInstPhidgetsTemp::ThermocoupleType(const CString& text)
{
    if (text == "J")
        return 2;
    if (text == "E")
        return 3;
    if (text == "T")
        return 4;
    // Unmatched text, empty included, ends here, so a type is sent whatever the input holds.
    return 1;
}

float CInstPhidgetsTemp::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    if (outIndex != 1)
        return CInstPhidgetsValues::R2L_GetFloat(stamp, outIndex);
    const Phidget21Calls* calls = IsOpen() ? Calls() : nullptr;
    // Stays 0 when the device is closed, so unlike the stored thermocouple values this output
    // doesn't keep its last reading.
    double ambient = 0;
    if (calls)
        calls->temperatureGetAmbient(m_handle, &ambient);
    return static_cast<float>(ambient);
}

void CInstPhidgetsTemp::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // Covers the whole method, the base call included, and stands in for the engine test of
    // CallsWhileOpen. Input 4 then sets the type of thermocouple 2, and input 8 its change
    // trigger.
    if (!GetSynth())
        return;
    if (inIndex >= 2 && inIndex <= 5)
    {
        const Phidget21Calls* calls = IsOpen() ? Calls() : nullptr;
        CInstInput* in = GetInput(inIndex);
        if (calls && in)
            calls->temperatureSetThermocoupleType(m_handle, inIndex - 2,
                                                  ThermocoupleType(in->R2L_GetString(NewStamp())));
    }
    else if (inIndex >= 6 && inIndex <= 9)
        ApplyChangeTrigger(inIndex, inIndex - 6, &Phidget21Calls::temperatureSetChangeTrigger);
    else
        CInstPhidgets::L2R_TriggerId(stamp, inIndex);
}

// ---- the accelerometer ----

void CInstPhidgetsAccel::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    // The axis is the input less 2, so input 4 sets the trigger of axis 2.
    if (inIndex >= 2 && inIndex <= 4)
        ApplyChangeTrigger(inIndex, inIndex - 2, &Phidget21Calls::accelerometerSetChangeTrigger);
    else
        CInstPhidgets::L2R_TriggerId(stamp, inIndex);
}
