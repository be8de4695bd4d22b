// The Phidgets RFID, GPS, LED and frequency-counter components (see CInstPhidgetsReaders.h).
#include "components/devices/CInstPhidgetsReaders.h"

#include "components/devices/Phidget21.h"
#include "components/strings/StringComponent.h"
#include "components/values/ComponentTexts.h"

#include <algorithm>
#include <cstdio>

KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsRFID, 24149, 24148)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsGPS, 24141, 24140)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsLED, 24145, 24144)
KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsFreqCtr, 24139, 24138)

using kestrune::PullBoolean;
using kestrune::PullInt;

// ---- RFID reader ----

void CInstPhidgetsRFID::CreateHandle()
{
    CreateWith(&Phidget21Calls::rfidCreate);
}

CString CInstPhidgetsRFID::TagText(const unsigned char* tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x", tag[0], tag[1], tag[2], tag[3],
                  tag[4]);
    return CString(text);
}

void CInstPhidgetsRFID::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    calls->rfidSetOnTag(
        m_handle,
        [](void*, void* user, unsigned char* tag, int)
        {
            auto* c = CellOf<CInstPhidgetsRFID>(user);
            if (c && tag)
                c->OnTag(TagText(tag));
            return 0;
        },
        Cell());
    calls->rfidSetOnTagLost(
        m_handle,
        [](void*, void* user, unsigned char*, int)
        {
            if (auto* c = CellOf<CInstPhidgetsRFID>(user))
                c->OnTagLost();
            return 0;
        },
        Cell());
    CInstPhidgets::InstallHandlers();
}

void CInstPhidgetsRFID::OnTag(const CString& tag)
{
    PostSyncEvent(new SyncEventBool(true, 2));
    PostSyncEvent(new SyncEventString(tag, 3));
}

void CInstPhidgetsRFID::OnTagLost()
{
    PostSyncEvent(new SyncEventBool(false, 2));
    PostSyncEvent(new SyncEventString(CString(), 3));
}

void CInstPhidgetsRFID::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex < 2 || inIndex > 5)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = CallsWithHandle();
    if (!calls)
        return;
    const bool on = PullBoolean(this, inIndex, stamp);
    if (inIndex == 2)
    {
        m_antenna = on;
        calls->rfidSetAntennaOn(m_handle, on ? 1 : 0);
        TriggerOutput(1, NewStamp());
    }
    else if (inIndex == 3)
        calls->rfidSetLEDOn(m_handle, on ? 1 : 0);
    else
        calls->rfidSetOutputState(m_handle, inIndex - 4, on ? 1 : 0);
}

void CInstPhidgetsRFID::OnSyncEvent(SyncEvent* event)
{
    const int code = event->m_code;
    if (code == 2 && event->AsBool())
    {
        m_present = *event->AsBool();
        TriggerOutput(2, NewStamp());
    }
    else if (code == 3 && event->AsString())
    {
        m_tag = *event->AsString();
        TriggerOutput(3, NewStamp());
    }
    else
    {
        CInstPhidgets::OnSyncEvent(event);
        if (code != 0 && code != -1)
            return;
        int on = 0;
        if (const Phidget21Calls* calls = Calls())
            calls->rfidGetAntennaOn(m_handle, &on);
        m_antenna = on == 1;
        TriggerOutput(1, NewStamp());
    }
}

bool CInstPhidgetsRFID::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    if (outIndex == 1)
        return m_antenna;
    if (outIndex == 2)
        return m_present;
    return CInstPhidgets::R2L_GetBoolean(stamp, outIndex);
}

CString CInstPhidgetsRFID::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 3 ? m_tag : CString();
}

// ---- GPS ----

void CInstPhidgetsGPS::CreateHandle()
{
    CreateWith(&Phidget21Calls::gpsCreate);
}

void CInstPhidgetsGPS::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    calls->gpsSetOnPositionChange(
        m_handle,
        [](void*, void* user, double latitude, double longitude, double altitude)
        {
            if (auto* c = CellOf<CInstPhidgetsGPS>(user))
                c->OnPositionChange({latitude, longitude, altitude, 0, 0});
            return 0;
        },
        Cell());
    calls->gpsSetOnPositionFixStatusChange(
        m_handle,
        [](void*, void* user, int status)
        {
            if (auto* c = CellOf<CInstPhidgetsGPS>(user))
                c->OnPositionFixStatusChange(status == 1);
            return 0;
        },
        Cell());
    CInstPhidgets::InstallHandlers();
}

void CInstPhidgetsGPS::OnPositionChange(GpsPosition position)
{
    if (const Phidget21Calls* calls = Phidget21())
    {
        calls->gpsGetHeading(m_handle, &position.heading);
        calls->gpsGetVelocity(m_handle, &position.velocity);
    }
    PostSyncEvent(new SyncEventRecord<GpsPosition>(position, 2));
}

void CInstPhidgetsGPS::OnPositionFixStatusChange(bool fix)
{
    PostSyncEvent(new SyncEventBool(fix, 1));
}

void CInstPhidgetsGPS::OnSyncEvent(SyncEvent* event)
{
    if (event->m_code == 1 && event->AsBool())
    {
        m_fix = *event->AsBool();
        TriggerOutput(1, NewStamp());
    }
    else if (const GpsPosition* p =
                 event->m_code == 2 ? SyncEventRecord<GpsPosition>::Of(event) : nullptr)
    {
        m_values = {static_cast<float>(p->latitude), static_cast<float>(p->longitude),
                    static_cast<float>(p->altitude), static_cast<float>(p->velocity),
                    static_cast<float>(p->heading)};
        const uint32_t stamp = NewStamp();
        for (int out = 2; out <= 6; ++out)
            TriggerOutput(out, stamp);
    }
    else
        CInstPhidgets::OnSyncEvent(event);
}

bool CInstPhidgetsGPS::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    return outIndex == 1 ? m_fix : CInstPhidgets::R2L_GetBoolean(stamp, outIndex);
}

float CInstPhidgetsGPS::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex >= 2 && outIndex <= 6 ? m_values[static_cast<size_t>(outIndex - 2)] : 0.0f;
}

// ---- LED controller ----

void CInstPhidgetsLED::CreateHandle()
{
    CreateWith(&Phidget21Calls::ledCreate);
}

int CInstPhidgetsLED::Setting(int v)
{
    return static_cast<int>(std::clamp(static_cast<long long>(v) + 1, 1LL, 4LL));
}

void CInstPhidgetsLED::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex < 2 || inIndex > 5)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = CallsWhileOpen();
    if (!calls)
        return;
    const int v = PullInt(this, inIndex, stamp);
    switch (inIndex)
    {
    case 2:
        m_led = v;
        calls->ledGetBrightness(m_handle, m_led, &m_brightness);
        TriggerOutput(2, stamp);
        break;
    case 3:
        m_brightness = std::clamp(static_cast<double>(v), 0.0, 100.0);
        calls->ledSetBrightness(m_handle, m_led, m_brightness);
        TriggerOutput(2, stamp);
        break;
    case 4:
        calls->ledSetVoltage(m_handle, Setting(v));
        break;
    default:
        calls->ledSetCurrentLimit(m_handle, Setting(v));
        break;
    }
}

void CInstPhidgetsLED::OnSyncEvent(SyncEvent* event)
{
    CInstPhidgets::OnSyncEvent(event);
    if (event->m_code != 0)
        return;
    if (const Phidget21Calls* calls = Calls())
        calls->ledGetLEDCount(m_handle, &m_count);
    TriggerOutput(1, NewStamp());
}

int CInstPhidgetsLED::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex == 1)
        return m_count;
    return outIndex == 2 ? static_cast<int>(m_brightness) : 0;
}

// ---- frequency counter ----

void CInstPhidgetsFreqCtr::CreateHandle()
{
    CreateWith(&Phidget21Calls::counterCreate);
}

void CInstPhidgetsFreqCtr::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    calls->counterSetOnCount(
        m_handle,
        [](void* handle, void* user, int channel, int, int)
        {
            auto* c = CellOf<CInstPhidgetsFreqCtr>(user);
            const Phidget21Calls* library = Phidget21();
            if (!c || !library)
                return 0;
            double frequency = 0;
            library->counterGetFrequency(handle, channel, &frequency);
            c->OnCount(channel, static_cast<float>(frequency));
            return 0;
        },
        Cell());
    CInstPhidgets::InstallHandlers();
}

int CInstPhidgetsFreqCtr::Filter(int v)
{
    if (v == 1)
        return 2;
    return v < 1 ? 1 : 3;
}

void CInstPhidgetsFreqCtr::OnCount(int channel, float frequency)
{
    const Phidget21Calls* calls = Phidget21();
    if (channel < 0 || channel > 1 || !calls)
        return; // a negative channel would post the codes of attach and detach
    long long count = 0, time = 0;
    calls->counterGetTotalCount(m_handle, channel, &count);
    calls->counterGetTotalTime(m_handle, channel, &time);
    const int code = 3 * channel;
    PostSyncEvent(new SyncEventFloat(frequency, code + 1));
    PostSyncEvent(new SyncEventInt(static_cast<int32_t>(time), code + 2));
    PostSyncEvent(new SyncEventInt(static_cast<int32_t>(count), code + 3));
}

void CInstPhidgetsFreqCtr::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex < 2 || inIndex > 9)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = CallsWhileOpen();
    if (!calls)
        return;
    const int channel = inIndex <= 5 ? 0 : 1;
    switch ((inIndex - 2) % 4)
    {
    case 0:
        calls->counterSetEnabled(m_handle, channel, PullBoolean(this, inIndex, stamp) ? 1 : 0);
        break;
    case 1:
        calls->counterSetFilter(m_handle, channel, Filter(PullInt(this, inIndex, stamp)));
        break;
    case 2:
        calls->counterSetTimeout(m_handle, channel,
                                 IsLinked(inIndex) ? PullInt(this, inIndex, stamp) : 1000);
        break;
    default:
        calls->counterReset(m_handle, channel);
        OnCount(channel, 0.0f);
        break;
    }
}

void CInstPhidgetsFreqCtr::OnSyncEvent(SyncEvent* event)
{
    const int code = event->m_code;
    if (code < 1 || code > 6)
        return CInstPhidgets::OnSyncEvent(event);
    const size_t channel = static_cast<size_t>((code - 1) / 3);
    if ((code - 1) % 3 == 0 && event->AsFloat())
        m_frequency[channel] = *event->AsFloat();
    else if (event->AsInt())
        ((code - 1) % 3 == 1 ? m_time : m_count)[channel] = static_cast<int>(*event->AsInt());
    TriggerOutput(code, NewStamp());
}

int CInstPhidgetsFreqCtr::R2L_GetInt(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 2:
    case 5:
        return m_time[static_cast<size_t>(outIndex / 3)];
    case 3:
    case 6:
        return m_count[static_cast<size_t>((outIndex - 1) / 3)];
    default:
        return 0;
    }
}

float CInstPhidgetsFreqCtr::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex != 1 && outIndex != 4)
        return 0;
    const Phidget21Calls* calls = m_handle ? Calls() : nullptr;
    double frequency = 0;
    if (calls)
        calls->counterGetFrequency(m_handle, outIndex == 1 ? 0 : 1, &frequency);
    return static_cast<float>(frequency);
}
