// The Phidgets motor, encoder, spatial, infrared, LCD, RFID, GPS, LED and frequency-counter
// components against the library stand-in (tests/fixtures/devices/fake_phidget21.c), its
// getters answering what each test sets. The spatial board's numbers are checked against a
// model of its own (tests/fixtures/devices/spatial_model.py, run by Debian's python3).
#include "components/devices/CInstPhidgetsIR.h"
#include "components/devices/CInstPhidgetsLCD.h"
#include "components/devices/CInstPhidgetsMotors.h"
#include "components/devices/CInstPhidgetsReaders.h"
#include "components/devices/CInstPhidgetsSpatial.h"
#include "components/devices/CSyncInst.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/process/ChildProcess.h"
#include "tests/devices/PhidgetsTestSupport.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>

using namespace devicetest;
using namespace phidgetstest;

namespace
{
class PhidgetsDevices : public DeviceTest
{
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(PhidgetsLibrary().Load());
        Answers(); // answers of an earlier test are forgotten
    }
    void Answers() const
    {
        if (auto reset = Fake<void (*)()>("fake_phidget_reset_answers"))
            reset();
    }
    static void Set(const char* getter, double value)
    {
        Fake<void (*)(const char*, double)>("fake_phidget_set")(getter, value);
    }
    static void SetResult(const char* getter, int result)
    {
        Fake<void (*)(const char*, int)>("fake_phidget_set_result")(getter, result);
    }
    ScopedVendorFolder vendor{kFakes};
};

void Real(void* handle, const char* role, int index, double value)
{
    Fake<void (*)(void*, const char*, int, double, int)>("fake_phidget_real")(handle, role, index,
                                                                              value, 0);
    Settle(handle);
}

void Index(void* handle, const char* role, int index, int value)
{
    Fake<void (*)(void*, const char*, int, int, int)>("fake_phidget_index")(handle, role, index,
                                                                            value, 0);
    Settle(handle);
}

void Change(void* handle, int index, int time, int change)
{
    Fake<void (*)(void*, int, int, int, int)>("fake_phidget_change")(handle, index, time, change,
                                                                     0);
    Settle(handle);
}

// Trigger counts of every sink.
template <class T> std::map<int, int> Counts(KitRig<T>& rig)
{
    std::map<int, int> counts;
    for (auto& [out, sink] : rig.sinks)
        counts[out] = sink->triggers;
    return counts;
}

// The outputs triggered since `before`, each with how often.
template <class T> std::map<int, int> Triggered(KitRig<T>& rig, const std::map<int, int>& before)
{
    std::map<int, int> out;
    for (auto& [index, sink] : rig.sinks)
        if (sink->triggers != before.at(index))
            out[index] = sink->triggers - before.at(index);
    return out;
}

// A component of the type with nothing linked, in an engine.
struct Bare
{
    explicit Bare(int typeId)
        : c(dynamic_cast<CInstPhidgets*>(CreateComponent(t.root, typeId, &t.engine, 0, 0)))
    {
    }
    ~Bare() { delete c; }
    bool OpenAttached(int deviceId)
    {
        c->L2R_TriggerId(t.engine.NewStamp(), 0);
        Attach(c->GetHandle(), deviceId);
        Settle(c->GetHandle());
        return c->IsOpen();
    }
    void Trigger(int in) { c->L2R_TriggerId(t.engine.NewStamp(), in); }
    TestEngine t;
    CInstPhidgets* c;
};
} // namespace

TEST_F(PhidgetsDevices, ServoFiltersByMotorAndReadsItsLimitsWithTheServoType)
{
    KitRig<CInstPhidgetsAdvServo> rig(574);
    Set("AdvancedServo_getMotorCount", 8);
    ASSERT_TRUE(rig.OpenAttached(58));
    EXPECT_EQ(rig.sinks[1]->PullInt(), 8);
    // Motor 1 is not the selected one (0): its reports post nothing.
    std::map<int, int> before = Counts(rig);
    Real(rig.c->GetHandle(), "velocity", 1, 3.5);
    Real(rig.c->GetHandle(), "position", 1, 3.5);
    EXPECT_TRUE(Triggered(rig, before).empty());
    // Motor 0 reports a velocity and the library says it stopped: output 2 turns true.
    Set("AdvancedServo_getStopped", 1);
    Calls();
    Real(rig.c->GetHandle(), "velocity", 0, 0.25);
    EXPECT_EQ(Triggered(rig, before), (std::map<int, int>{{2, 1}, {4, 1}}));
    EXPECT_TRUE(rig.sinks[2]->PullBoolean());
    EXPECT_FLOAT_EQ(rig.sinks[4]->PullFloat(), 0.25f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"AdvancedServo_getStopped 0"});
    // The servo type reads the six limits through one temporary: a getter that gives
    // nothing repeats the value before it.
    Set("AdvancedServo_getVelocityMin", 1.5);
    SetResult("AdvancedServo_getVelocityMax", 1);
    Set("AdvancedServo_getPositionMax", 180);
    rig.In(2).i = 3;
    rig.Trigger(2);
    rig.In(3).i = 4;
    rig.Trigger(3);
    const std::vector<float> limits = {1.5f, 1.5f, 0, 0, 0, 180};
    for (int out = 5; out <= 10; ++out)
        EXPECT_FLOAT_EQ(rig.sinks[out]->PullFloat(), limits[static_cast<size_t>(out - 5)]) << out;
    EXPECT_EQ(Calls().front(), "AdvancedServo_setServoType 3 4");
    // Settings address the selected motor, also while the board is not open.
    Fake<void (*)(void*, int)>("fake_phidget_detach")(rig.c->GetHandle(), 0);
    Settle(rig.c->GetHandle());
    ASSERT_FALSE(rig.c->IsOpen());
    Calls();
    rig.In(6).f = 90;
    rig.Trigger(6);
    rig.In(4).b = true;
    rig.Trigger(4);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AdvancedServo_setPosition 3 90",
                                                 "AdvancedServo_setEngaged 3 1"}));
    // Unlinked, the servo type is 1.
    Bare bare(574);
    ASSERT_TRUE(bare.OpenAttached(130));
    Calls();
    bare.Trigger(3);
    EXPECT_EQ(Calls().front(), "AdvancedServo_setServoType 0 1");
}

TEST_F(PhidgetsDevices, StepperPositionsKeep32BitsAndItsLimitsAreHeld)
{
    struct Limit
    {
        long long v;
        int min, max;
    };
    for (const Limit& k : {Limit{1LL << 40, 0, INT_MAX}, Limit{-(1LL << 40), INT_MIN, 0},
                           Limit{(1LL << 32) + 5, 5, INT_MAX}, Limit{-5, -5, -5},
                           Limit{INT_MAX, INT_MAX, INT_MAX}, Limit{INT_MIN, INT_MIN, INT_MIN}})
    {
        EXPECT_EQ(CInstPhidgetsStepper::PositionMin(k.v), k.min) << k.v;
        EXPECT_EQ(CInstPhidgetsStepper::PositionMax(k.v), k.max) << k.v;
    }
    KitRig<CInstPhidgetsStepper> rig(575);
    Set("Stepper_getMotorCount", 1);
    Set("Stepper_getPositionMax", 1099511627776.0); // 2^40
    Set("Stepper_getPositionMin", -1099511627776.0);
    Set("Stepper_getCurrentPosition", 4294967296.0 + 12);
    Set("Stepper_getCurrentMax", 2.5);
    ASSERT_TRUE(rig.OpenAttached(122));
    // The attach replayed input 2 (linked): the motor's values are read and announced.
    EXPECT_EQ(rig.sinks[12]->PullInt(), 2147483647);
    EXPECT_EQ(rig.sinks[11]->PullInt(), INT_MIN);
    EXPECT_EQ(rig.sinks[3]->PullInt(), 12);
    EXPECT_FLOAT_EQ(rig.sinks[10]->PullFloat(), 2.5f);
    EXPECT_EQ(rig.sinks[1]->PullInt(), 1);
    // A position report keeps its low 32 bits; input 8 zeroes the position at once.
    Fake<void (*)(void*, int, long long, int)>("fake_phidget_steps")(rig.c->GetHandle(), 0,
                                                                     (1LL << 32) + 7, 0);
    Settle(rig.c->GetHandle());
    EXPECT_EQ(rig.sinks[3]->PullInt(), 7);
    Calls();
    const int before = rig.sinks[3]->triggers;
    rig.Trigger(8);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Stepper_setCurrentPosition 0 0"});
    EXPECT_EQ(rig.sinks[3]->triggers, before + 1);
    EXPECT_EQ(rig.sinks[3]->PullInt(), 0);
    // Digital input 3 on output 16; input 4 of another index changes nothing.
    const std::map<int, int> counts = Counts(rig);
    Index(rig.c->GetHandle(), "input", 3, 1);
    Index(rig.c->GetHandle(), "input", 4, 1);
    EXPECT_EQ(Triggered(rig, counts), (std::map<int, int>{{16, 1}}));
    EXPECT_TRUE(rig.sinks[16]->PullBoolean());
    rig.In(4).i = -3;
    rig.Trigger(4);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Stepper_setTargetPosition 0 -3"});
}

TEST_F(PhidgetsDevices, MotorControlBrakingAndItsEncoder)
{
    KitRig<CInstPhidgetsMotorControl> rig(577);
    ASSERT_TRUE(rig.OpenAttached(88));
    Calls();
    for (auto [braking, sent] :
         std::vector<std::pair<float, std::string>>{{150, "100"}, {-5, "0"}, {42.5f, "42.5"}})
    {
        rig.In(5).f = braking;
        rig.Trigger(5);
        EXPECT_EQ(Calls(), std::vector<std::string>{"MotorControl_setBraking 0 " + sent})
            << braking;
    }
    // Encoder 0 reads its position; encoder 1 posts nothing; back EMF comes for every motor.
    Set("MotorControl_getEncoderPosition", 321);
    std::map<int, int> before = Counts(rig);
    Change(rig.c->GetHandle(), 1, 10, 5);
    EXPECT_TRUE(Triggered(rig, before).empty());
    Change(rig.c->GetHandle(), 0, 10, 5);
    Real(rig.c->GetHandle(), "emf", 1, 0.75);
    Index(rig.c->GetHandle(), "sensor", 1, 400);
    Index(rig.c->GetHandle(), "sensor", 2, 400);
    Real(rig.c->GetHandle(), "velocity", 1, 9); // not the selected motor
    EXPECT_EQ(Triggered(rig, before), (std::map<int, int>{{10, 1}, {11, 1}, {12, 1}}));
    EXPECT_EQ(rig.sinks[11]->PullInt(), 321);
    EXPECT_FLOAT_EQ(rig.sinks[12]->PullFloat(), 0.75f);
    EXPECT_EQ(rig.sinks[10]->PullInt(), 400);
    // Closed, nothing is sent.
    Fake<void (*)(void*, int)>("fake_phidget_detach")(rig.c->GetHandle(), 0);
    Settle(rig.c->GetHandle());
    Calls();
    rig.Trigger(3);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PhidgetsDevices, EncoderReportsSelectTheirEncoderAndLateTimesShowZero)
{
    struct Text
    {
        int encoder, time, change;
        const char* text;
    };
    for (const Text& k : {Text{2, 500, -3, "2,500,-3"}, Text{0, 600001, 4, "0,0,4"},
                          Text{1, 600000, 0, "1,600000,0"}})
        EXPECT_EQ(CInstPhidgetsEncoder::PositionText(k.encoder, k.time, k.change), k.text);

    KitRig<CInstPhidgetsEncoder> rig(578);
    Set("Encoder_getEncoderCount", 4);
    Set("Encoder_getPosition", 77);
    SetResult("Encoder_getIndexPosition", 9); // not known yet
    ASSERT_TRUE(rig.OpenAttached(79));
    EXPECT_EQ(rig.sinks[1]->PullInt(), 4);
    std::map<int, int> before = Counts(rig);
    Change(rig.c->GetHandle(), 2, 500, -3);
    EXPECT_EQ(Triggered(rig, before), (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
    EXPECT_EQ(rig.sinks[2]->PullInt(), 2);
    EXPECT_EQ(rig.sinks[5]->PullInt(), 500);
    EXPECT_EQ(rig.sinks[4]->PullInt(), -3);
    EXPECT_EQ(rig.sinks[3]->PullInt(), 77);
    EXPECT_EQ(rig.sinks[6]->PullInt(), 0);
    Change(rig.c->GetHandle(), 1, 600001, 2);
    EXPECT_EQ(rig.sinks[5]->PullInt(), 0);
    // Input 4 sets the position and reads it back; change and time become 0.
    SetResult("Encoder_getIndexPosition", 0);
    Set("Encoder_getIndexPosition", 15);
    Set("Encoder_getPosition", 1000);
    Calls();
    rig.In(2).i = 1;
    rig.In(4).i = 1000;
    rig.Trigger(4);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"Encoder_setPosition 1 1000", "Encoder_getPosition 1",
                                        "Encoder_getIndexPosition 1"}));
    EXPECT_EQ(rig.sinks[3]->PullInt(), 1000);
    EXPECT_EQ(rig.sinks[4]->PullInt(), 0);
    EXPECT_EQ(rig.sinks[5]->PullInt(), 0);
    EXPECT_EQ(rig.sinks[6]->PullInt(), 15);
    Index(rig.c->GetHandle(), "input", 2, 1);
    EXPECT_TRUE(rig.sinks[9]->PullBoolean());
}

TEST_F(PhidgetsDevices, SpatialMatchesItsModelAndRoundsItsRate)
{
    // Readings (ax, ay, az, mx, my, mz), "new" for a fresh component.
    std::vector<std::string> readings = {"0,0,1,1,0,0",
                                         "new",
                                         "0,0,1,0,1,0",
                                         "new",
                                         "0,0,1,0,-1,0",
                                         "new",
                                         "0,0,1,-1,0,0",
                                         "new",
                                         "0,0,1,1,1,0",
                                         "new",
                                         "0,0,-1,1,0,0",
                                         "new",
                                         "0.5,0,0.8660254,1,0,0",
                                         "new",
                                         "0,0.5,0.8660254,1,0,0",
                                         "new",
                                         "0.3,-0.4,0.7,0.2,0.5,-0.3",
                                         "0.3,-0.4,0.7,0.2,0.5,1e300",
                                         "new"};
    char field[96];
    // The averaging across the wrap point, then a field turning past the window of 20.
    for (double t : {0.2, 0.1, -0.1})
    {
        std::snprintf(field, sizeof field, "0,0,1,%.17g,%.17g,0", -std::sin(t), std::cos(t));
        readings.push_back(field);
    }
    readings.push_back("new");
    for (int k = 0; k < 25; ++k)
    {
        std::snprintf(field, sizeof field, "0.1,0.2,0.9,%.17g,%.17g,0.1", std::cos(k * 0.3),
                      std::sin(k * 0.3));
        readings.push_back(field);
    }
    std::vector<std::string> args = {KESTRUNE_FIXTURES + "/devices/spatial_model.py"};
    args.insert(args.end(), readings.begin(), readings.end());
    const auto model = kestrune::RunChildProcess("/usr/bin/python3", args);
    ASSERT_EQ(model.exitCode, 0) << model.output;
    std::istringstream expected(model.output);

    std::unique_ptr<KitRig<CInstPhidgetsSpatial>> rig;
    int reading = 0;
    for (const std::string& r : readings)
    {
        if (r == "new" || !rig)
        {
            rig = std::make_unique<KitRig<CInstPhidgetsSpatial>>(579);
            ASSERT_TRUE(rig->OpenAttached(51));
            if (r == "new")
                continue;
        }
        SyncSpatialData record{};
        std::sscanf(r.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &record[0], &record[1], &record[2],
                    &record[6], &record[7], &record[8]);
        record[9] = 123; // the timestamp, carried along
        Fake<void (*)(void*, const void*, int)>("fake_phidget_spatial")(rig->c->GetHandle(),
                                                                        record.data(), 0);
        Settle(rig->c->GetHandle());
        float tiltA, tiltB, heading;
        ASSERT_TRUE(expected >> tiltA >> tiltB >> heading) << model.output;
        EXPECT_EQ(rig->sinks[13]->PullFloat(), tiltA) << "reading " << reading << ": " << r;
        EXPECT_EQ(rig->sinks[14]->PullFloat(), tiltB) << "reading " << reading << ": " << r;
        EXPECT_EQ(rig->sinks[15]->PullFloat(), heading) << "reading " << reading << ": " << r;
        ++reading;
    }
    // The numbers the board's makers give, as float32.
    for (auto [r, out, value] : std::vector<std::tuple<std::string, int, float>>{
             {"0,0,1,1,1,0", 15, 45.000038f},
             {"0,0,-1,1,0,0", 15, 270.0f},
             {"0.5,0,0.8660254,1,0,0", 13, 30.000025f},
             {"0,0.5,0.8660254,1,0,0", 14, 30.000025f}})
    {
        KitRig<CInstPhidgetsSpatial> one(579);
        ASSERT_TRUE(one.OpenAttached(127));
        SyncSpatialData record{};
        std::sscanf(r.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &record[0], &record[1], &record[2],
                    &record[6], &record[7], &record[8]);
        Fake<void (*)(void*, const void*, int)>("fake_phidget_spatial")(one.c->GetHandle(),
                                                                        record.data(), 0);
        Settle(one.c->GetHandle());
        EXPECT_FLOAT_EQ(one.sinks[out]->PullFloat(), value) << r;
    }
    ASSERT_NE(rig, nullptr);
    for (auto [v, rate] : std::vector<std::pair<int, int>>{
             {0, 8}, {3, 8}, {8, 8}, {12, 16}, {13, 16}, {-40, 8}, {5000, 5000}, {5003, 5000}})
        EXPECT_EQ(CInstPhidgetsSpatial::DataRate(v), rate) << v;
    Calls();
    rig->In(2).i = 13;
    rig->Trigger(2);
    rig->Trigger(3);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Spatial_setDataRate 16", "Spatial_zeroGyro"}));
}

TEST_F(PhidgetsDevices, SpatialOverloadedCompassAndAxisCounts)
{
    Set("Spatial_getAccelerationAxisCount", 3);
    Set("Spatial_getCompassAxisCount", 3);
    KitRig<CInstPhidgetsSpatial> rig(579);
    ASSERT_TRUE(rig.OpenAttached(51));
    EXPECT_EQ(rig.sinks[1]->PullInt(), 3);
    EXPECT_EQ(rig.sinks[2]->PullInt(), 0);
    const auto send = [&](SyncSpatialData record)
    {
        Fake<void (*)(void*, const void*, int)>("fake_phidget_spatial")(rig.c->GetHandle(),
                                                                        record.data(), 0);
        Settle(rig.c->GetHandle());
    };
    send({0, 0, 1, 0.5, 0, 0, 0.1, 0.2, 0.3, 0});
    std::map<int, int> before = Counts(rig);
    send({0, 0, 2, 0.25, 0, 0, 5, 5, 1e300, 0});
    for (int out = 4; out <= 15; ++out)
        EXPECT_EQ(rig.sinks[out]->triggers, before[out] + 1) << out;
    EXPECT_FLOAT_EQ(rig.sinks[6]->PullFloat(), 2.0f);
    EXPECT_FLOAT_EQ(rig.sinks[7]->PullFloat(), 0.25f);
    EXPECT_FLOAT_EQ(rig.sinks[10]->PullFloat(), 0.1f);
    EXPECT_FLOAT_EQ(rig.sinks[12]->PullFloat(), 0.3f);
    // A report whose first record is missing posts nothing.
    before = Counts(rig);
    Fake<void (*)(void*, const void*, int)>("fake_phidget_spatial")(rig.c->GetHandle(), nullptr, 0);
    Settle(rig.c->GetHandle());
    EXPECT_TRUE(Triggered(rig, before).empty());
}

TEST_F(PhidgetsDevices, InfraredCodesAsTextsAndBack)
{
    const unsigned char bytes[] = {0x01, 0xFE};
    EXPECT_EQ(CInstPhidgetsIR::HexText(bytes, 2), "01fe");

    IrCodeInfo info;
    std::memset(&info, 0, sizeof info);
    info.bitCount = 16;
    info.encoding = 2;
    info.header[0] = 9000;
    info.one[1] = 1690;
    info.carrierFrequency = 38000;
    info.dutyCycle = 33;
    struct Format
    {
        int repeats; // nonzero entries, from 100 up
        const char* mask;
        const char* text;
    };
    for (const Format& k :
         {Format{0, "", "16,2,0,0,0,9000,0,0,1690,0,0,|,0,,38000,33"},
          Format{2, "ab", "16,2,0,0,0,9000,0,0,1690,0,0,100,101,|,0,ab,38000,33"},
          Format{26, "0123456789abcdef",
                 "16,2,0,0,0,9000,0,0,1690,0,0,100,101,102,103,104,105,106,107,108,109,110,111,"
                 "112,113,114,115,116,117,118,119,120,121,122,123,124,125,0,0123456789abcdef,"
                 "38000,33"}})
    {
        IrCodeInfo i = info;
        for (int r = 0; r < k.repeats; ++r)
            i.repeat[r] = 100 + r;
        std::memcpy(i.toggleMask, k.mask, std::strlen(k.mask));
        EXPECT_EQ(CInstPhidgetsIR::FormatCodeInfo(i), k.text);
        IrCodeInfo back;
        std::memset(&back, 0, sizeof back);
        ASSERT_TRUE(CInstPhidgetsIR::ParseCodeInfo(k.text, &back)) << k.text;
        EXPECT_EQ(std::memcmp(&back, &i, sizeof i), 0) << k.text;
    }
    IrCodeInfo scratch;
    for (const char* bad :
         {"1,2,3,4,5,6,7,8,9,10,11,|,0,,1", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", ""})
        EXPECT_FALSE(CInstPhidgetsIR::ParseCodeInfo(bad, &scratch)) << bad;

    KitRig<CInstPhidgetsIR> rig(571);
    ASSERT_TRUE(rig.OpenAttached(77));
    // A learned code, then that text sent back: the same bytes and record.
    info.repeat[0] = 560;
    std::memcpy(info.toggleMask, "tg", 2);
    Fake<void (*)(void*, const unsigned char*, int, const void*, int)>("fake_phidget_ir_learn")(
        rig.c->GetHandle(), bytes, 2, &info, 0);
    Settle(rig.c->GetHandle());
    const CString learned = rig.sinks[2]->PullString();
    EXPECT_EQ(learned, "01fe,16,2,0,0,0,9000,0,0,1690,0,0,560,|,0,tg,38000,33");
    EXPECT_EQ(rig.sinks[1]->PullString(), "01fe");
    EXPECT_EQ(rig.sinks[3]->triggers, 0) << "a learn posts no repeat";
    CString split = learned;
    split.Replace(",9000,", ",\r\n9000,");
    split.Replace(",|,", "\r\n|\r\n");
    for (const CString& text : {learned, split, CString("  ") + learned + " \r\n"})
    {
        Calls();
        rig.In(2).s = text;
        rig.Trigger(3);
        EXPECT_EQ(Calls(), std::vector<std::string>{"IR_Transmit 01fe"}) << text.Str();
        IrCodeInfo sent;
        Fake<void (*)(void*)>("fake_phidget_ir_sent")(&sent);
        EXPECT_EQ(std::memcmp(&sent, &info, sizeof info), 0) << text.Str();
    }
    // An odd code sends its pairs; a bad pair is 0; the bit count decides what the library
    // reads (padded with zeros), and a text without a comma or description sends nothing.
    for (auto [text, call] : std::vector<std::pair<std::string, std::string>>{
             {"abc,8,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", "IR_Transmit ab"},
             {"zz7F,16,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", "IR_Transmit 007f"},
             {"01,32,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", "IR_Transmit 01000000"},
             {"01,99999,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", ""},
             {"01fe", ""},
             {"01fe,1,2,3", ""}})
    {
        Calls();
        rig.In(2).s = text.c_str();
        rig.Trigger(3);
        EXPECT_EQ(Calls(),
                  call.empty() ? std::vector<std::string>{} : std::vector<std::string>{call})
            << text;
    }
    // Repeats 0, 1, 1 count 0, 1, 2; each code triggers output 1.
    const int codes = rig.sinks[1]->triggers;
    std::vector<int> shown;
    for (int repeat : {0, 1, 1})
    {
        Fake<void (*)(void*, const unsigned char*, int, int, int, int)>("fake_phidget_ir_code")(
            rig.c->GetHandle(), bytes, 2, 16, repeat, 0);
        Settle(rig.c->GetHandle());
        shown.push_back(rig.sinks[3]->PullInt());
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rig.sinks[1]->triggers, codes + 3);
}

TEST_F(PhidgetsDevices, TextLcdLayoutAndSettings)
{
    struct Layout
    {
        const char* size;
        std::string text;
        std::vector<std::string> rows;
    };
    const std::string twenty = "abcdefghijklmnopqrst";
    const std::string seventy = twenty + twenty + twenty + "0123456789";
    for (const Layout& k : {Layout{"2x20", "Hello\nWorld", {"Hello", "World"}},
                            Layout{"2x20", "Hello\r\nWorld\nAgain", {"Hello", "World\nAgain"}},
                            Layout{"2x16", twenty, {"abcdefghijklmnop", "qrst"}},
                            Layout{"4x20", "A\n\nB", {"A", "", "B", ""}},
                            Layout{"4x20", seventy, {twenty, twenty, twenty, "0123456789"}},
                            Layout{"4x20", "\nA\nB\nC\nD", {"", "A", "B", "C\nD"}},
                            Layout{"1x8", "a long text\nhere", {"a long text\nhere"}}})
    {
        KitRig<CInstPhidgets8_8_8LCD> rig(567);
        rig.In(9).s = k.size;
        rig.In(3).i = -1; // no character position: the text is laid out
        ASSERT_TRUE(rig.OpenAttached(12345));
        Calls();
        rig.In(2).s = k.text.c_str();
        rig.Trigger(2);
        std::vector<std::string> expected;
        for (size_t r = 0; r < k.rows.size(); ++r)
        {
            std::string row = k.rows[r]; // the stand-in writes line breaks as \n
            for (size_t at = row.find('\n'); at != std::string::npos; at = row.find('\n', at))
                row.replace(at, 1, "\\n");
            expected.push_back("TextLCD_setDisplayString " + std::to_string(r) + " [" + row + "]");
        }
        EXPECT_EQ(Calls(), expected) << k.size << " " << k.text;
    }
    struct Size
    {
        const char* text;
        int number; // 0: refused
    };
    for (const Size& k :
         {Size{"4X40", 12}, Size{" 2x16 ", 5}, Size{"1x8", 2}, Size{"2x24", 9}, Size{"3x20", 0},
          Size{"12x2", 0}, Size{"2x", 0}, Size{"", 0}, Size{"x20", 0}})
    {
        TestEngine t;
        CInstPhidgets8_8_8LCD lcd(567, &t.engine, nullptr, 0, 0);
        EXPECT_EQ(lcd.ParseScreenSize(k.text), k.number != 0) << k.text;
        EXPECT_EQ(lcd.GetScreenSize(), k.number ? k.number : 7) << k.text;
    }

    KitRig<CInstPhidgets8_8_8LCD> rig(567);
    rig.In(8).i = 1;
    rig.In(9).s = "2x20";
    ASSERT_TRUE(rig.OpenAttached(82));
    // The screen and its size come first on attach, then every linked setting in order.
    rig.In(3).i = 25;
    rig.In(2).s = "Hi";
    Calls();
    rig.Trigger(2);
    EXPECT_EQ(Calls(), std::vector<std::string>{"TextLCD_setDisplayCharacter 1 5 H"});
    rig.In(3).i = 40;
    rig.Trigger(2);
    EXPECT_TRUE(Calls().empty()) << "position 40 is past a 2x20 display";
    struct Setting
    {
        int input, value;
        std::vector<std::string> calls;
    };
    for (const Setting& k :
         {Setting{6, 0, {"TextLCD_setContrast 255"}}, Setting{6, 300, {"TextLCD_setContrast 0"}},
          Setting{6, -5, {"TextLCD_setContrast 255"}},
          Setting{7, 300, {"TextLCD_setBrightness 255"}},
          Setting{4, -1, {"TextLCD_setCursorOn 1", "TextLCD_setCursorBlink 0"}},
          Setting{4, 2, {"TextLCD_setCursorOn 1", "TextLCD_setCursorBlink 1"}},
          Setting{4, 0, {"TextLCD_setCursorOn 0", "TextLCD_setCursorBlink 0"}},
          Setting{8, 2, {"TextLCD_setScreen 2"}}})
    {
        rig.In(k.input).i = k.value;
        rig.Trigger(k.input);
        EXPECT_EQ(Calls(), k.calls) << k.input << " " << k.value;
    }
    // An empty text clears rows 0 and 1 only, also on four rows.
    rig.In(9).s = "4x20";
    rig.Trigger(9);
    rig.In(2).s = "";
    Calls();
    rig.Trigger(2);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"TextLCD_setDisplayString 0 []",
                                                 "TextLCD_setDisplayString 1 []"}));
}

TEST_F(PhidgetsDevices, TextLcdAttachSetsTheScreenFirst)
{
    KitRig<CInstPhidgets8_8_8LCD> rig(567);
    rig.In(8).i = 1;
    rig.In(9).s = "4x20";
    rig.In(2).s = "A\nB";
    rig.In(7).i = 9;
    rig.Open();
    Calls();
    Attach(rig.c->GetHandle(), 82);
    Settle(rig.c->GetHandle());
    const std::vector<std::string> calls = Calls();
    const std::vector<std::string> expected = {"getDeviceID",
                                               "TextLCD_setScreen 1",
                                               "TextLCD_setScreenSize 8",
                                               "TextLCD_setDisplayCharacter 0 0 A",
                                               "TextLCD_setCursorOn 0",
                                               "TextLCD_setCursorBlink 0",
                                               "TextLCD_setBacklight 0",
                                               "TextLCD_setContrast 255",
                                               "TextLCD_setBrightness 9",
                                               "TextLCD_setScreen 1",
                                               "TextLCD_setScreenSize 8"};
    EXPECT_EQ(calls, expected);
}

TEST_F(PhidgetsDevices, RfidTagsAndAntenna)
{
    KitRig<CInstPhidgetsRFID> rig(580);
    Set("RFID_getAntennaOn", 1);
    ASSERT_TRUE(rig.OpenAttached(48));
    EXPECT_TRUE(rig.sinks[1]->PullBoolean());
    const unsigned char tag[] = {0x01, 0x0A, 0xFF, 0x80, 0x7F, 0x33};
    Fake<void (*)(void*, const unsigned char*, int, int, int)>("fake_phidget_tag")(
        rig.c->GetHandle(), tag, 6, 0, 0);
    Settle(rig.c->GetHandle());
    EXPECT_EQ(rig.sinks[3]->PullString(), "010aff807f");
    EXPECT_TRUE(rig.sinks[2]->PullBoolean());
    Fake<void (*)(void*, const unsigned char*, int, int, int)>("fake_phidget_tag")(
        rig.c->GetHandle(), tag, 6, 1, 0);
    Settle(rig.c->GetHandle());
    EXPECT_EQ(rig.sinks[3]->PullString(), "");
    EXPECT_FALSE(rig.sinks[2]->PullBoolean());
    Calls();
    rig.In(2).b = false;
    const int before = rig.sinks[1]->triggers;
    rig.Trigger(2);
    EXPECT_EQ(rig.sinks[1]->triggers, before + 1);
    EXPECT_FALSE(rig.sinks[1]->PullBoolean());
    rig.In(5).b = true;
    rig.Trigger(5);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"RFID_setAntennaOn 0", "RFID_setOutputState 1 1"}));
}

TEST_F(PhidgetsDevices, GpsPositionsTriggerWithOneStamp)
{
    KitRig<CInstPhidgetsGPS> rig(1027);
    Set("GPS_getHeading", 271.5);
    Set("GPS_getVelocity", 12.25);
    ASSERT_TRUE(rig.OpenAttached(121));
    Fake<void (*)(void*, int, int)>("fake_phidget_fix")(rig.c->GetHandle(), 1, 0);
    Settle(rig.c->GetHandle());
    EXPECT_TRUE(rig.sinks[1]->PullBoolean());
    std::map<int, int> before = Counts(rig);
    Fake<void (*)(void*, double, double, double, int)>("fake_phidget_place")(rig.c->GetHandle(),
                                                                             52.5, -1.25, 80, 0);
    Settle(rig.c->GetHandle());
    EXPECT_EQ(Triggered(rig, before), (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
    for (int out = 3; out <= 6; ++out)
        EXPECT_EQ(rig.sinks[out]->stamps.back(), rig.sinks[2]->stamps.back()) << out;
    const std::vector<float> values = {52.5f, -1.25f, 80, 12.25f, 271.5f};
    for (int out = 2; out <= 6; ++out)
        EXPECT_FLOAT_EQ(rig.sinks[out]->PullFloat(), values[static_cast<size_t>(out - 2)]) << out;
}

namespace
{
// A record that counts the copies alive.
struct Counted
{
    static inline int alive = 0;
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    ~Counted() { --alive; }
};

struct Receiver : ISyncEventReceiver
{
    void OnSyncEvent(SyncEvent* event) override
    {
        seen += SyncEventRecord<Counted>::Of(event) ? 1 : 0;
    }
    int seen = 0;
};
} // namespace

TEST_F(PhidgetsDevices, ARecordGoesWithItsEventDeliveredOrDiscarded)
{
    // A GPS position still queued when its component goes (the leak checker of the
    // sanitizer builds sees the rest).
    {
        TestEngine t;
        auto* gps = dynamic_cast<CInstPhidgets*>(CreateComponent(t.root, 1027, &t.engine, 0, 0));
        gps->L2R_TriggerId(t.engine.NewStamp(), 0);
        void* device = gps->GetHandle();
        Fake<void (*)(void*, double, double, double, int)>("fake_phidget_place")(device, 1, 2, 3,
                                                                                 0);
        Fake<void (*)(void*)>("fake_phidget_wait")(device);
        EXPECT_EQ(GetSyncEventQueue().GetCount(), 1);
        delete gps;
        GetSyncEventQueue().DispatchAll();
        EXPECT_EQ(GetSyncEventQueue().GetCount(), 0);
    }
    Receiver receiver;
    auto* handle = new SyncInstHandle(&receiver);
    PostSyncEventTo(handle, new SyncEventRecord<Counted>(Counted(), 2));
    PostSyncEventTo(handle, new SyncEventRecord<Counted>(Counted(), 2));
    EXPECT_EQ(Counted::alive, 2);
    GetSyncEventQueue().DispatchAll();
    EXPECT_EQ(receiver.seen, 2);
    EXPECT_EQ(Counted::alive, 0) << "delivered";
    PostSyncEventTo(handle, new SyncEventRecord<Counted>(Counted(), 2));
    handle->ClearInstance(); // the component is gone
    GetSyncEventQueue().DispatchAll();
    EXPECT_EQ(receiver.seen, 2);
    EXPECT_EQ(Counted::alive, 0) << "discarded";
    PostSyncEventTo(handle, new SyncEventRecord<Counted>(Counted(), 2));
    handle->Release();
    ShutdownSyncEventQueue();
    EXPECT_EQ(Counted::alive, 0) << "discarded at shut-down";
    EXPECT_EQ(SyncEventRecord<Counted>::Of(nullptr), nullptr);
}

TEST_F(PhidgetsDevices, LedBrightnessAndSettings)
{
    for (auto [v, setting] : std::vector<std::pair<int, int>>{
             {0, 1}, {1, 2}, {3, 4}, {7, 4}, {-3, 1}, {INT_MAX, 4}, {INT_MIN, 1}})
        EXPECT_EQ(CInstPhidgetsLED::Setting(v), setting) << v;
    KitRig<CInstPhidgetsLED> rig(576);
    Set("LED_getLEDCount", 64);
    Set("LED_getBrightness", 33.9);
    ASSERT_TRUE(rig.OpenAttached(74));
    EXPECT_EQ(rig.sinks[1]->PullInt(), 64);
    rig.Trigger(2);
    EXPECT_EQ(rig.sinks[2]->PullInt(), 33) << "the selected LED's brightness, truncated";
    Calls();
    for (auto [input, v, call] :
         std::vector<std::tuple<int, int, std::string>>{{3, 150, "LED_setBrightness 0 100"},
                                                        {3, -2, "LED_setBrightness 0 0"},
                                                        {4, 0, "LED_setVoltage 1"},
                                                        {4, 7, "LED_setVoltage 4"},
                                                        {5, 2, "LED_setCurrentLimit 3"}})
    {
        rig.In(input).i = v;
        rig.Trigger(input);
        EXPECT_EQ(Calls(), std::vector<std::string>{call}) << input << " " << v;
    }
    rig.In(3).i = 150;
    rig.Trigger(3);
    EXPECT_EQ(rig.sinks[2]->PullInt(), 100);
}

TEST_F(PhidgetsDevices, FrequencyCounterFiltersTimeoutsAndReset)
{
    for (auto [v, filter] :
         std::vector<std::pair<int, int>>{{0, 1}, {-4, 1}, {1, 2}, {2, 3}, {5, 3}})
        EXPECT_EQ(CInstPhidgetsFreqCtr::Filter(v), filter) << v;
    Bare bare(1028);
    ASSERT_TRUE(bare.OpenAttached(53));
    Calls();
    bare.Trigger(4);
    bare.Trigger(8);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FrequencyCounter_setTimeout 0 1000",
                                                 "FrequencyCounter_setTimeout 1 1000"}));

    KitRig<CInstPhidgetsFreqCtr> rig(1028);
    ASSERT_TRUE(rig.OpenAttached(53));
    Set("FrequencyCounter_getTotalCount", 4294967296.0 + 9); // low 32 bits: 9
    Set("FrequencyCounter_getTotalTime", 1500);
    Set("FrequencyCounter_getFrequency", 440);
    std::map<int, int> before = Counts(rig);
    Calls();
    rig.Trigger(9);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FrequencyCounter_reset 1",
                                                 "FrequencyCounter_getTotalCount 1",
                                                 "FrequencyCounter_getTotalTime 1"}));
    GetSyncEventQueue().DispatchAll();
    EXPECT_EQ(Triggered(rig, before), (std::map<int, int>{{4, 1}, {5, 1}, {6, 1}}));
    EXPECT_EQ(rig.sinks[5]->PullInt(), 1500);
    EXPECT_EQ(rig.sinks[6]->PullInt(), 9);
    EXPECT_FLOAT_EQ(rig.sinks[4]->PullFloat(), 440.0f) << "asked at the pull";
    // A count report of channel 0 asks its frequency on the library's thread; channel 2 and a
    // negative one post nothing.
    before = Counts(rig);
    Change(rig.c->GetHandle(), 2, 0, 0);
    Change(rig.c->GetHandle(), -1, 0, 0);
    EXPECT_TRUE(Triggered(rig, before).empty());
    Change(rig.c->GetHandle(), 0, 0, 0);
    EXPECT_EQ(Triggered(rig, before), (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    rig.In(3).i = 5;
    Calls();
    rig.Trigger(3);
    EXPECT_EQ(Calls(), std::vector<std::string>{"FrequencyCounter_setFilter 0 3"});
}

TEST(PhidgetsDevicesWithoutLibrary, NothingIsCalledWhateverTheInput)
{
    RUN_IN_OWN_PROCESS();
    ScopedVendorFolder vendor("/nonexistent");
    kestrune::MessageCapture messages;
    for (int type : {574, 575, 577, 578, 579, 571, 567, 580, 1027, 576, 1028})
    {
        TestEngine t;
        auto* c = dynamic_cast<CInstPhidgets*>(CreateComponent(t.root, type, &t.engine, 0, 0));
        ASSERT_NE(c, nullptr) << type;
        for (int in = 0; in < c->GetInputCount(); ++in)
            c->L2R_TriggerId(t.engine.NewStamp(), in);
        for (int out = 0; out < c->GetOutputCount(); ++out)
        {
            EXPECT_FALSE(c->R2L_GetBoolean(1, out)) << type << " " << out;
            EXPECT_EQ(c->R2L_GetInt(1, out), 0) << type << " " << out;
            EXPECT_EQ(c->R2L_GetFloat(1, out), 0.0f) << type << " " << out;
        }
        EXPECT_EQ(c->GetHandle(), nullptr) << type;
        EXPECT_EQ(c->GetRequiredLibraries(), 2) << type;
        delete c;
    }
}

TEST_F(PhidgetsDevices, EachClassOutlivesAReportDelayedAcrossItsDestruction)
{
    const unsigned char bytes[16] = {1, 2, 3, 4, 5};
    const SyncSpatialData record{0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    struct Case
    {
        int type, deviceId;
        std::function<void(void*)> report; // sent 100 ms later
    };
    const auto real = [](const char* role)
    {
        return [role](void* h) {
            Fake<void (*)(void*, const char*, int, double, int)>("fake_phidget_real")(h, role, 0, 1,
                                                                                      100);
        };
    };
    const auto change = [](void* h)
    { Fake<void (*)(void*, int, int, int, int)>("fake_phidget_change")(h, 0, 1, 1, 100); };
    const Case cases[] = {
        {574, 58, real("velocity")},
        {575, 122,
         [](void* h)
         { Fake<void (*)(void*, int, long long, int)>("fake_phidget_steps")(h, 0, 5, 100); }},
        {577, 62, real("emf")},
        {578, 75, change},
        {579, 51,
         [&](void* h) {
             Fake<void (*)(void*, const void*, int)>("fake_phidget_spatial")(h, record.data(), 100);
         }},
        {571, 77,
         [&](void* h)
         {
             Fake<void (*)(void*, const unsigned char*, int, int, int, int)>(
                 "fake_phidget_ir_code")(h, bytes, 2, 16, 0, 100);
         }},
        {580, 48,
         [&](void* h)
         {
             Fake<void (*)(void*, const unsigned char*, int, int, int)>("fake_phidget_tag")(
                 h, bytes, 5, 0, 100);
         }},
        {1027, 121,
         [](void* h) {
             Fake<void (*)(void*, double, double, double, int)>("fake_phidget_place")(h, 1, 2, 3,
                                                                                      100);
         }},
        {1028, 53, change},
    };
    for (const Case& k : cases)
    {
        TestEngine t;
        auto* c = dynamic_cast<CInstPhidgets*>(CreateComponent(t.root, k.type, &t.engine, 0, 0));
        c->L2R_TriggerId(t.engine.NewStamp(), 0);
        void* handle = c->GetHandle();
        Attach(handle, k.deviceId);
        Settle(handle);
        ASSERT_TRUE(c->IsOpen()) << k.type;
        k.report(handle);
        Calls();
        delete c; // the report comes while the handle is being deleted: its cell is empty
        EXPECT_EQ(Calls(), (std::vector<std::string>{"close", "delete"})) << k.type;
        PumpFor(5);
    }
    EXPECT_EQ(Fake<int (*)()>("fake_phidget_handles")(), 0);
}
