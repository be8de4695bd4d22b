// The Phidgets components against the library stand-in (tests/fixtures/devices/
// fake_phidget21.c: interface-kit handles that log every call and report attach, detach,
// sensor and input changes from threads of their own), found through the "Vendor Library
// Folder" setting; device events are drained by hand.
#include "components/devices/CInstPhidgetsAnalog.h"
#include "components/devices/CInstPhidgetsIfKit.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/msgbox/MessageSink.h"
#include "plugin/DllWarning.h"
#include "resources/StringResources.h"
#include "tests/devices/PhidgetsTestSupport.h"
#include "tests/support/OwnProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace devicetest;
using namespace phidgetstest;

namespace
{
class Phidgets : public DeviceTest
{
  protected:
    ScopedVendorFolder vendor{kFakes};
};
} // namespace

TEST_F(Phidgets, AddressTextsOpenLocallyByServerIdOrByAddress)
{
    struct Case
    {
        std::string address;
        std::string call;
    };
    const Case cases[] = {
        {"", "open -1"},
        {"12345", "open 12345"},
        {"12345,myserver", "openRemote 12345 [myserver] []"},
        {"12345,127.0.0.2,5001", "openRemoteIP 12345 [127.0.0.2] 5001 []"},
        {" 12345 , 10.0.0.7 , 5001 ", "openRemoteIP 12345 [10.0.0.7] 5001 []"},
        {"12345,myserver,secret", "openRemote 12345 [myserver] [secret]"},
        {"1,a.b.c,pw", "openRemote 1 [a.b.c] [pw]"},
        {"1,.1.2.3,pw", "openRemote 1 [.1.2.3] [pw]"},
        {"1,1.2.3.4,80,pw,more", "openRemoteIP 1 [1.2.3.4] 80 [pw]"},
        {"x", "open 0"},
    };
    KitRig<CInstPhidgets8_8_8> rig(645);
    for (const Case& k : cases)
    {
        rig.Open(k.address);
        const std::vector<std::string> calls = Calls();
        ASSERT_FALSE(calls.empty()) << k.address;
        EXPECT_EQ(calls.back(), k.call) << k.address;
        EXPECT_EQ(calls[calls.size() - 2], "close") << "every open closes first";
    }
    EXPECT_TRUE(CInstPhidgets::IsDottedAddress("1.2.3.4"));
    EXPECT_TRUE(CInstPhidgets::IsDottedAddress("10.0.0.7"));
    EXPECT_FALSE(CInstPhidgets::IsDottedAddress("a.b.c"));
    EXPECT_FALSE(CInstPhidgets::IsDottedAddress(".1.2.3"));
    EXPECT_FALSE(CInstPhidgets::IsDottedAddress("1..2.3"));
    EXPECT_FALSE(CInstPhidgets::IsDottedAddress(""));
}

TEST_F(Phidgets, OnlyItsDeviceIdsAreAcceptedAndAnAttachReplaysTheLinkedSettings)
{
    RUN_IN_OWN_PROCESS();
    KitRig<CInstPhidgets0_0_4> rig(566);
    rig.In(3).b = true; // digital output 1
    rig.Open();
    // The handle and its handlers, made once; opening closes first and says so on output 0.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"create interfacekit", "set_OnSensorChange_Handler",
                                        "set_OnInputChange_Handler", "set_OnDetach_Handler",
                                        "set_OnAttach_Handler", "close", "open -1"}));
    EXPECT_EQ(rig.sinks[0]->triggers, 1);
    // An 8/8/8 board (69) is closed again.
    Attach(rig.c->GetHandle(), 69);
    Settle(rig.c->GetHandle());
    EXPECT_FALSE(rig.c->IsOpen());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"getDeviceID", "close"}));
    EXPECT_EQ(rig.sinks[0]->triggers, 2);
    // Its own board (64): open, and the four linked outputs are sent in input order.
    Attach(rig.c->GetHandle(), 64);
    Settle(rig.c->GetHandle());
    EXPECT_TRUE(rig.c->IsOpen());
    EXPECT_TRUE(rig.sinks[0]->PullBoolean());
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"getDeviceID", "setOutputState 0 0", "setOutputState 1 1",
                                        "setOutputState 2 0", "setOutputState 3 0"}));
    rig.In(5).b = true;
    rig.Trigger(5);
    EXPECT_EQ(Calls(), std::vector<std::string>{"setOutputState 3 1"});
    // A detach clears the flag; a trigger then sends nothing.
    Fake<void (*)(void*, int)>("fake_phidget_detach")(rig.c->GetHandle(), 0);
    Settle(rig.c->GetHandle());
    EXPECT_FALSE(rig.c->IsOpen());
    rig.Trigger(5);
    EXPECT_TRUE(Calls().empty());
    // Closing by unregistering does not announce it.
    ASSERT_TRUE(rig.OpenAttached(64));
    const int announced = rig.sinks[0]->triggers;
    Calls();
    rig.c->UnregisterFromSynth();
    EXPECT_FALSE(rig.c->IsOpen());
    EXPECT_EQ(Calls(), std::vector<std::string>{"close"});
    EXPECT_EQ(rig.sinks[0]->triggers, announced);
}

TEST_F(Phidgets, InterfaceKitReportsAsATable)
{
    struct Case
    {
        int type;
        int deviceId;
        bool sensor; // else a digital input
        int index;
        int value;
        int output; // -1: nothing changes
    };
    const Case cases[] = {
        {645, 69, true, 3, 512, 4},  {645, 125, false, 7, 1, 16},  {645, 69, false, 8, 1, -1},
        {645, 69, true, 8, 9, -1},   {568, 118, false, 0, 1, 1},   {568, 119, false, 1, 1, 2},
        {568, 118, true, 0, 300, 3}, {568, 118, true, 1, 300, -1}, {1026, 54, true, 1, 7, 2},
        {1026, 54, false, 1, 1, 4},  {564, 68, false, 15, 1, 16},  {566, 64, true, 0, 5, -1},
        {565, 129, false, 0, 1, -1},
    };
    for (const Case& k : cases)
    {
        KitRig<CInstPhidgetsIfKit> rig(k.type);
        ASSERT_TRUE(rig.OpenAttached(k.deviceId)) << k.type;
        std::map<int, int> before;
        for (auto& [out, sink] : rig.sinks)
            before[out] = sink->triggers;
        Fake<void (*)(void*, int, int, int)>(k.sensor ? "fake_phidget_sensor"
                                                      : "fake_phidget_input")(rig.c->GetHandle(),
                                                                              k.index, k.value, 0);
        Settle(rig.c->GetHandle());
        for (auto& [out, sink] : rig.sinks)
        {
            EXPECT_EQ(sink->triggers, before[out] + (out == k.output ? 1 : 0))
                << k.type << " output " << out << " index " << k.index;
        }
        if (k.output > 0)
        {
            if (k.sensor)
            {
                EXPECT_EQ(rig.sinks[k.output]->PullInt(), k.value) << k.type;
            }
            else
            {
                EXPECT_TRUE(rig.sinks[k.output]->PullBoolean()) << k.type;
            }
        }
    }
    // The 8/8/8 board reports every change of one unit of each sensor.
    KitRig<CInstPhidgets8_8_8> kit(645);
    kit.Open();
    Calls();
    Attach(kit.c->GetHandle(), 69);
    Settle(kit.c->GetHandle());
    const std::vector<std::string> calls = Calls();
    for (int sensor = 0; sensor < 8; ++sensor)
        EXPECT_EQ(calls[static_cast<size_t>(sensor)],
                  "setSensorChangeTrigger " + std::to_string(sensor) + " 1");
}

TEST_F(Phidgets, AReportDelayedAcrossDestructionIsHarmless)
{
    TestEngine t; // a component with no links, deleted as the editor deletes one
    auto* c = dynamic_cast<CInstPhidgets8_8_8*>(CreateComponent(t.root, 645, &t.engine, 0, 0));
    c->L2R_TriggerId(t.engine.NewStamp(), 0);
    void* handle = c->GetHandle();
    Attach(handle, 69);
    Settle(handle);
    ASSERT_TRUE(c->IsOpen());
    Fake<void (*)(void*, int, int, int)>("fake_phidget_sensor")(handle, 0, 5, 150);
    Attach(handle, 69, 150);
    Calls();
    // The component goes while both reports wait: its cell is empty when they come, and the
    // handle is deleted only after they have run.
    delete c;
    EXPECT_EQ(Calls(), (std::vector<std::string>{"close", "delete"}));
    EXPECT_EQ(Fake<int (*)()>("fake_phidget_handles")(), 0);
    PumpFor(20);
}

TEST(PhidgetsWithoutLibrary, NothingIsCalledAndTheMessageComesOnce)
{
    RUN_IN_OWN_PROCESS();
    for (const char* folder : {"", "incomplete"})
    {
        ScopedVendorFolder vendor(*folder ? kFakes + "/" + folder : std::string("/nonexistent"));
        PhidgetsProbe().ResetShown();
        kestrune::MessageCapture messages;
        TestEngine t;
        for (int k = 0; k < 2; ++k)
        {
            auto* c =
                Place(t.root,
                      dynamic_cast<CInstPhidgets*>(CreateComponent(t.root, 645, &t.engine, 0, 0)));
            c->L2R_TriggerId(t.engine.NewStamp(), 0);
            c->L2R_TriggerId(t.engine.NewStamp(), 2);
            EXPECT_FALSE(c->IsOpen());
            EXPECT_EQ(c->GetHandle(), nullptr) << "no handle: nothing was called";
            EXPECT_FALSE(c->R2L_GetBoolean(0, 0));
            EXPECT_EQ(c->R2L_GetInt(0, 1), 0);
        }
        ASSERT_EQ(messages.Texts().size(), 1u) << folder;
        EXPECT_EQ(messages.Texts()[0], LoadResourceString(19212));
        EXPECT_EQ(dlopen("libphidget21.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "an incomplete library is closed again";
    }
}

TEST_F(Phidgets, WithKindTwoHiddenOnlyTheLabJackIsWarnedAbout)
{
    TestEngine t;
    for (int type : {645, 1013, 566})
        Place(t.root, CreateComponent(t.root, type, &t.engine, 0, 0));
    const int old = GetAppSettings()->m_hideDllWarning;
    GetAppSettings()->m_hideDllWarning = 2;
    std::vector<std::pair<int, int>> shown; // template, kind
    ShowDllWarnings(t.root,
                    [&](int templateId, int kind)
                    {
                        shown.emplace_back(templateId, kind);
                        return 0;
                    });
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{7501, 16}}));
    GetAppSettings()->m_hideDllWarning = old;
}

TEST_F(Phidgets, AnalogOutputsBridgeRatesAndGainsAsTables)
{
    KitRig<CInstPhidgetsAnalog> analog(1029);
    ASSERT_TRUE(analog.OpenAttached(55));
    Calls();
    struct Step
    {
        int input;
        float f;
        bool b;
        std::string call;
    };
    for (const Step& k :
         {Step{3, 12.5f, false, "Analog_setVoltage 0 10"},
          Step{9, -11, false, "Analog_setVoltage 3 -10"},
          Step{5, 2.25f, false, "Analog_setVoltage 1 2.25"},
          Step{8, 0, false, "Analog_setEnabled 3 0"}, Step{2, 0, true, "Analog_setEnabled 0 1"}})
    {
        analog.In(k.input).f = k.f;
        analog.In(k.input).b = k.b;
        analog.Trigger(k.input);
        EXPECT_EQ(Calls(), std::vector<std::string>{k.call}) << k.input;
    }
    for (auto [v, rate] : std::vector<std::pair<int, int>>{
             {3, 8}, {13, 16}, {12, 16}, {996, 1000}, {5000, 1000}, {0, 8}, {-20, 8}, {100, 104}})
        EXPECT_EQ(CInstPhidgetsBridge::DataRate(v), rate) << v;
    for (auto [v, gain] : std::vector<std::pair<int, int>>{
             {0, 1}, {4, 1}, {5, 2}, {12, 3}, {24, 4}, {48, 5}, {95, 5}, {96, 6}, {200, 6}})
        EXPECT_EQ(CInstPhidgetsBridge::GainNumber(v), gain) << v;
    KitRig<CInstPhidgetsBridge> bridge(1030);
    bridge.In(2).i = 13;
    bridge.In(6).i = 48;
    bridge.In(7).b = true;
    ASSERT_TRUE(bridge.OpenAttached(59));
    const std::vector<std::string> replayed = Calls();
    EXPECT_NE(std::find(replayed.begin(), replayed.end(), "Bridge_setDataRate 16"), replayed.end());
    EXPECT_NE(std::find(replayed.begin(), replayed.end(), "Bridge_setGain 1 5"), replayed.end());
    EXPECT_NE(std::find(replayed.begin(), replayed.end(), "Bridge_setEnabled 2 1"), replayed.end());
    // Bridge input 2 reports 1.5 (output 3); input 5 posts code 6, which changes nothing.
    Fake<void (*)(void*, int, double, int)>("fake_phidget_value")(bridge.c->GetHandle(), 2, 1.5, 0);
    Fake<void (*)(void*, int, double, int)>("fake_phidget_value")(bridge.c->GetHandle(), 5, 9, 0);
    Settle(bridge.c->GetHandle());
    EXPECT_EQ(bridge.sinks[3]->triggers, 1);
    EXPECT_EQ(bridge.sinks[4]->triggers, 0);
    EXPECT_FLOAT_EQ(bridge.sinks[3]->PullFloat(), 1.5f);
}

TEST_F(Phidgets, ThermocouplesAmbientAndChangeTriggers)
{
    KitRig<CInstPhidgetsTemp> temp(569);
    temp.In(2).s = "J";
    temp.In(3).s = "j";
    temp.In(4).s = "K";
    temp.In(5).s = "T";
    temp.In(6).f = 0.5f;
    temp.In(7).f = -1;
    temp.In(8).f = 0; // linked: sent
    ASSERT_TRUE(temp.OpenAttached(60));
    std::vector<std::string> calls = Calls();
    for (const char* expected :
         {"setThermocoupleType 0 2", "setThermocoupleType 1 1", "setThermocoupleType 2 1",
          "setThermocoupleType 3 4", "setTemperatureChangeTrigger 0 0.5",
          "setTemperatureChangeTrigger 2 0", "setTemperatureChangeTrigger 3 0"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c)
                            { return c.rfind("setTemperatureChangeTrigger 1", 0) == 0; }),
              0)
        << "a negative trigger is never sent";
    Fake<void (*)(double)>("fake_phidget_set_ambient")(21.25);
    EXPECT_FLOAT_EQ(temp.sinks[1]->PullFloat(), 21.25f);
    Fake<void (*)(void*, int, double, int)>("fake_phidget_value")(temp.c->GetHandle(), 3, 300.5, 0);
    Settle(temp.c->GetHandle());
    EXPECT_FLOAT_EQ(temp.sinks[5]->PullFloat(), 300.5f);

    // An unlinked 0 is not sent; the accelerometer's axes arrive on outputs 1 to 3.
    TestEngine t;
    auto* accel = dynamic_cast<CInstPhidgetsAccel*>(CreateComponent(t.root, 570, &t.engine, 0, 0));
    accel->L2R_TriggerId(t.engine.NewStamp(), 0);
    Attach(accel->GetHandle(), 126);
    Settle(accel->GetHandle());
    ASSERT_TRUE(accel->IsOpen());
    Calls();
    accel->L2R_TriggerId(t.engine.NewStamp(), 3);
    EXPECT_TRUE(Calls().empty());
    Fake<void (*)(void*, int, double, int)>("fake_phidget_value")(accel->GetHandle(), 2, -0.25, 0);
    Settle(accel->GetHandle());
    EXPECT_FLOAT_EQ(accel->R2L_GetFloat(0, 3), -0.25f);
    delete accel;
}
