// The Phidgets interface kits: boards with analog sensors, digital inputs and digital
// outputs behind the library's interface-kit handle (CInstPhidgets.h). Sensor k shows on
// output firstSensorOutput + k (an Int, the value as the library reports it), digital input
// k on output firstInputOutput + k (a Boolean, true when the library reports 1); digital
// output k follows input k + 2 while the device is open. A device event's code is the output
// it is for. Values stay as they were after a detach or close.
//
// The members (type, device ids, sensors, digital inputs, digital outputs): 0/0/4 (566, 64,
// 0, 0, 4), 0/0/8 (565, 129, 0, 0, 8), 0/16/16 (564, 68, 0, 16, 16), 2/2/2 (1026, 54, 2, 2, 2),
// 8/8/8 (645, 69 and 125, 8, 8, 8) and the touch board (568, 118 and 119: sensor 0 on output
// 3, digital inputs on outputs 1 and 2, no digital outputs). Sensors report every change of
// one unit (their change trigger is set to 1 on attach).
#pragma once

#include "components/devices/CInstPhidgets.h"

#include <array>

class CInstPhidgetsIfKit : public CInstPhidgets
{
  public:
    struct Model
    {
        int sensors;                  // sensors reported, from 0
        int firstSensorOutput;        // output of sensor 0
        int inputs;                   // digital inputs reported, from 0
        int firstInputOutput;         // output of digital input 0
        int outputs;                  // digital outputs, driven from inputs 2 and up
        std::array<int, 2> deviceIds; // the same id twice when there is one
    };
    CInstPhidgetsIfKit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                       const Model& model);
    ~CInstPhidgetsIfKit() override;
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsIfKit"; }
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    void CreateHandle() override;
    void InstallHandlers() override;
    void OnAttach() override;
    bool AcceptsDeviceId(int deviceId) override;

    virtual void OnSensorChange(int index, int value); // library thread
    virtual void OnInputChange(int index, int state);  // library thread

  private:
    bool IsSensorOutput(int out) const;
    bool IsInputOutput(int out) const;

    const Model& m_model;
    std::array<int, 17> m_values{};  // by output
    std::array<bool, 17> m_states{}; // by output
};

#define KESTRUNE_PHIDGETS_IFKIT(Class, TypeId)                                                     \
    class Class final : public CInstPhidgetsIfKit                                                  \
    {                                                                                              \
      public:                                                                                      \
        static constexpr int kTypeId = TypeId;                                                     \
        static const Model kModel;                                                                 \
        Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)                   \
            : CInstPhidgetsIfKit(typeId, engine, parent, x, y, kModel)                             \
        {                                                                                          \
        }                                                                                          \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
        CString GetName() override;                                                                \
        CString GetHelp() override;                                                                \
    };

KESTRUNE_PHIDGETS_IFKIT(CInstPhidgets0_0_4, 566)
KESTRUNE_PHIDGETS_IFKIT(CInstPhidgets0_0_8, 565)
KESTRUNE_PHIDGETS_IFKIT(CInstPhidgets0_16_16, 564)
KESTRUNE_PHIDGETS_IFKIT(CInstPhidgets2_2_2, 1026)
KESTRUNE_PHIDGETS_IFKIT(CInstPhidgets8_8_8, 645)
KESTRUNE_PHIDGETS_IFKIT(CInstPhidgetsTouch, 568)

#undef KESTRUNE_PHIDGETS_IFKIT
