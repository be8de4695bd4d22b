// The Phidgets components of analog quantities (CInstPhidgets.h):
//
// CInstPhidgetsAnalog (type 1029, device id 55): four voltage outputs; inputs 2, 4, 6, 8
// enable channels 0 to 3, inputs 3, 5, 7, 9 set their voltage (held at -10 to 10 V).
// CInstPhidgetsBridge (1030, id 59): four bridge inputs on outputs 1 to 4; input 2 the data
// rate (a multiple of 8, 8 to 1000), inputs 3, 5, 7, 9 enable bridge inputs 0 to 3, inputs
// 4, 6, 8, 10 their gain (the nearest of 1, 8, 16, 32, 64, 128).
// CInstPhidgetsTemp (569, ids 50, 60, 112): thermocouples 0 to 3 on outputs 2 to 5, the
// ambient temperature on output 1 (read at each pull); inputs 2 to 5 the thermocouple types
// ("J", "E", "T", anything else K), inputs 6 to 9 the change triggers.
// CInstPhidgetsAccel (570, ids 113, 126): axes 0 to 2 on outputs 1 to 3; inputs 2 to 4 their
// change triggers.
//
// A change trigger is sent only while open: 0 on an unlinked input is not sent (the device
// keeps its own), a negative value never. Values stay shown after a detach or close.
#pragma once

#include "components/devices/CInstPhidgets.h"
#include "components/devices/Phidget21.h"

#include <array>

class CInstPhidgetsAnalog final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 1029;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsAnalog() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsAnalog"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void CreateHandle() override;
    bool AcceptsDeviceId(int deviceId) override { return deviceId == 55; }

  private:
    void Apply(const Phidget21Calls& calls, CInstInput& input, uint32_t stamp, int inIndex);
};

// The three sensing classes: a value handler posting one float per channel, the values
// stored and shown from output firstOutput.
class CInstPhidgetsValues : public CInstPhidgets
{
  public:
    using Create = int (*Phidget21Calls::*)(void**);
    using SetValueHandler = int (*Phidget21Calls::*)(void*, Phidget21Calls::ValueHandler, void*);
    CInstPhidgetsValues(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                        int channels, int firstOutput, Create create, SetValueHandler setter);
    void CreateHandle() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    void InstallHandlers() override;
    virtual void OnValueChange(int channel, float value); // library thread

  protected:
    // Sends a change trigger from input `inIndex` (see above).
    using SetTrigger = int (*Phidget21Calls::*)(void*, int, double);
    void ApplyChangeTrigger(int inIndex, int channel, SetTrigger set);
    bool IsValueOutput(int out) const
    {
        return out >= m_firstOutput && out < m_firstOutput + m_channels;
    }

    const int m_channels;
    const int m_firstOutput;
    const Create m_create;
    const SetValueHandler m_setValueHandler;
    std::array<float, 6> m_values{}; // by output
};

class CInstPhidgetsBridge final : public CInstPhidgetsValues
{
  public:
    static constexpr int kTypeId = 1030;
    CInstPhidgetsBridge(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstPhidgetsValues(typeId, engine, parent, x, y, 4, 1, &Phidget21Calls::bridgeCreate,
                              &Phidget21Calls::bridgeSetOnBridgeData)
    {
    }
    ~CInstPhidgetsBridge() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsBridge"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool AcceptsDeviceId(int deviceId) override { return deviceId == 59; }
    void OnValueChange(int channel, float value) override;
    static int DataRate(int v);
    static int GainNumber(int v);

  private:
    void Apply(const Phidget21Calls& calls, CInstInput& input, uint32_t stamp, int inIndex);
};

class CInstPhidgetsTemp final : public CInstPhidgetsValues
{
  public:
    static constexpr int kTypeId = 569;
    CInstPhidgetsTemp(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstPhidgetsValues(typeId, engine, parent, x, y, 4, 2,
                              &Phidget21Calls::temperatureCreate,
                              &Phidget21Calls::temperatureSetOnTemperatureChange)
    {
    }
    ~CInstPhidgetsTemp() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsTemp"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {50, 60, 112}); }
    static int ThermocoupleType(const CString& text);
};

class CInstPhidgetsAccel final : public CInstPhidgetsValues
{
  public:
    static constexpr int kTypeId = 570;
    CInstPhidgetsAccel(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstPhidgetsValues(typeId, engine, parent, x, y, 3, 1,
                              &Phidget21Calls::accelerometerCreate,
                              &Phidget21Calls::accelerometerSetOnAccelerationChange)
    {
    }
    ~CInstPhidgetsAccel() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsAccel"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool AcceptsDeviceId(int deviceId) override { return AcceptsOneOf(deviceId, {113, 126}); }
};
