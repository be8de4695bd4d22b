// The LabJack U3 components against the UD driver stand-in (tests/fixtures/devices/
// fake_labjack.c: a simulated U3 that logs every call), found through the "Vendor Library
// Folder" setting.
#include "components/devices/CInstLabJack.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/gdiplus/Graphics.h"
#include "tests/devices/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

using namespace devicetest;

namespace
{
const std::string kFakes = KESTRUNE_DEVICE_FAKES;

template <class F> F FakeCall(const char* name)
{
    return FakeFunction<F>("liblabjackud.so", name);
}

// The driver calls logged since the last look (lines of the stand-in's log), without the
// per-poll requests unless asked for.
std::vector<std::string> Calls(bool polls = false)
{
    std::vector<std::string> out;
    std::istringstream log(FakeCall<const char* (*)()>("fake_labjack_log")());
    for (std::string line; std::getline(log, line);)
        if (polls || (line.rfind("AddRequest", 0) != 0 && line != "GoOne"))
            out.push_back(line);
    FakeCall<void (*)()>("fake_labjack_clear")();
    return out;
}

class LabJack : public DeviceTest
{
  protected:
    ScopedVendorFolder vendor{kFakes};
    struct Hv : Rig<CInstLabJack>
    {
        Hv() : Rig(1013) {}
        bool Connect(const char* address = "")
        {
            In(1).s = address;
            Trigger(0);
            return c->IsConnected();
        }
    };
};
} // namespace

TEST_F(LabJack, OpensTheFirstU3AndResetsItsPins)
{
    Hv rig;
    ASSERT_TRUE(rig.Connect());
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "OpenLabJack 3 1 \"1\" 1");
    EXPECT_EQ(calls[1], "ePut 2017 0 0 0");
    // Connecting re-sends the DACs (inputs 9 and 10, 0 V here).
    EXPECT_NE(std::find(calls.begin(), calls.end(), "eDAC 0 0 0 0"), calls.end());
    EXPECT_EQ(rig.c->GetRequiredLibraries(), 16);
    Hv other;
    EXPECT_FALSE(other.Connect("999"));
    EXPECT_EQ(Calls()[0], "OpenLabJack 3 1 \"999\" 0");
    EXPECT_TRUE(other.Connect("320012345"));
}

TEST_F(LabJack, ChannelTextsConfigureLinesAndTheirConnectors)
{
    Hv rig;
    ASSERT_TRUE(rig.Connect());
    Calls();
    rig.In(2).s = "AI5-SE,DO7,DI8";
    rig.Trigger(3);
    EXPECT_EQ(Calls(), std::vector<std::string>{"ePut 2015 0 47 16"}); // lines 0-3 and 5
    EXPECT_EQ(rig.c->GetLink().NegativeChannels()[5], 31);
    EXPECT_EQ(rig.c->m_inputs[11 + 5 - 4]->GetType(), 49); // analog: the input side unused
    EXPECT_EQ(rig.c->m_outputs[2 + 5]->GetType(), 2);
    EXPECT_EQ(rig.c->m_inputs[11 + 7 - 4]->GetType(), 15); // digital output
    EXPECT_EQ(rig.c->m_outputs[2 + 7]->GetType(), 50);
    EXPECT_EQ(rig.c->m_outputs[2 + 8]->GetType(), 15); // digital input
    // Unchanged masks send nothing, whatever the negative channel says.
    rig.In(2).s = "AI5-2";
    rig.Trigger(3);
    EXPECT_TRUE(Calls().empty());
    // Line 7 writes through; an input line does not.
    rig.In(11 + 7 - 4).b = true;
    rig.Trigger(11 + 7 - 4);
    rig.Trigger(11 + 8 - 4);
    EXPECT_EQ(Calls(), std::vector<std::string>{"eDO 7 1 0 0"});
    // The DACs are limited to 0 to 5 V.
    rig.In(9).f = 7.5f;
    rig.Trigger(9);
    rig.In(10).f = -1;
    rig.Trigger(10);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"eDAC 0 5 0 0", "eDAC 1 0 0 0"}));
}

TEST_F(LabJack, TimerTextsSelectClockModesAndPins)
{
    struct Case
    {
        std::string text;
        int counters;
        std::string call;
    };
    for (const Case& k :
         {Case{"2,48/10,PWM16,32768,FIRMCOUNTER,0", 1, "eTCConfig 1,1 0,1 4 26 10 0,5 32768,0"},
          Case{"2,4,PWM8,100", 0, "eTCConfig 1,0 0,0 4 20 0 1,0 100,0"},
          Case{"1,48/0,FIRMCOUNTERDEBOUNCE,0", 2, "eTCConfig 1,0 0,1 4 26 0 6,0 0,0"},
          Case{"", 2, "eTCConfig 0,0 1,1 4 20 0 0,0 0,0"},
          Case{"1,12,QUADX,7", 0, "eTCConfig 1,0 0,0 4 21 0 8,0 7,0"}})
    {
        Hv rig;
        ASSERT_TRUE(rig.Connect());
        Calls();
        rig.In(4).i = 2; // limited to 4
        rig.In(5).s = k.text.c_str();
        rig.In(6).i = k.counters;
        rig.Trigger(7);
        const std::vector<std::string> calls = Calls();
        ASSERT_EQ(calls.size(), 2u) << k.text;
        EXPECT_EQ(calls[1], k.call) << k.text;
    }
    // The example: timers on lines 4 and 5 (Int outputs), counter 1 on line 6.
    Hv rig;
    ASSERT_TRUE(rig.Connect());
    rig.In(4).i = 4;
    rig.In(5).s = "2,48/10,PWM16,32768,FIRMCOUNTER,0";
    rig.In(6).i = 1;
    rig.Trigger(7);
    for (int line : {4, 5, 6})
        EXPECT_EQ(rig.c->m_outputs[static_cast<size_t>(2 + line)]->GetType(), 3) << line;
    EXPECT_EQ(rig.c->m_outputs[2 + 7]->GetType(), 15);
    FakeCall<void (*)(int, double, double)>("fake_labjack_set_timer")(1, 600, 42);
    rig.c->OnTick();
    EXPECT_EQ(rig.c->R2L_GetInt(0, 2 + 6), 42); // counter 1 (the divisor leaves only it)
    EXPECT_EQ(rig.c->R2L_GetInt(0, 2 + 5), 600);
    rig.In(8).i = 4;
    rig.Trigger(8);
    rig.Trigger(8);
    rig.c->OnTick();
    EXPECT_EQ(FakeCall<int (*)(int)>("fake_labjack_resets")(3), 1);
}

TEST_F(LabJack, PollsReadAnalogDigitalAndTemperature)
{
    Hv rig;
    TestSink* temperature = Place(rig.t.root, new TestSink(rig.t.root, kFloat));
    Wire(rig.t.root, rig.c, 1, temperature, 0);
    ASSERT_TRUE(rig.Connect());
    FakeCall<void (*)(double)>("fake_labjack_set_kelvin")(0);
    FakeCall<void (*)(int, double)>("fake_labjack_set_ain")(2, 1.25);
    FakeCall<void (*)(int, int)>("fake_labjack_set_din")(9, 1);
    Calls();
    rig.c->OnTick();
    EXPECT_EQ(rig.c->R2L_GetFloat(0, 1), -273.0f);
    EXPECT_EQ(temperature->triggers, 1);
    EXPECT_EQ(rig.c->R2L_GetFloat(0, 2 + 2), 1.25f);
    EXPECT_TRUE(rig.c->R2L_GetBoolean(0, 2 + 9));
    const std::vector<std::string> polls = Calls(true);
    // One batched request: lines 0-3 analog (single-ended), 4-19 digital, then the sensor.
    ASSERT_EQ(polls.size(), 22u);
    EXPECT_EQ(polls[0], "AddRequest 15 0 0 31");
    EXPECT_EQ(polls[4], "AddRequest 30 4 0 0");
    EXPECT_EQ(polls[20], "AddRequest 10 30 0 0");
    EXPECT_EQ(polls[21], "GoOne");
    rig.c->OnTick();
    EXPECT_EQ(temperature->triggers, 1); // unchanged: not triggered again
    rig.c->UnregisterFromSynth();
    EXPECT_FALSE(rig.c->IsConnected());
    Calls();
    rig.c->OnTick();
    EXPECT_TRUE(Calls(true).empty());
}

TEST_F(LabJack, TheSymbolVeilsUnusedSidesTagsTimerPinsAndNumbersTheLines)
{
    Hv rig;
    ASSERT_TRUE(rig.Connect());
    rig.In(2).s = "AI5-SE,DO7,DI8";
    rig.Trigger(3);
    rig.In(4).i = 4;
    rig.In(5).s = "2,48/10,PWM16,32768,FIRMCOUNTER,0";
    rig.In(6).i = 1;
    rig.Trigger(7);
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    rig.c->DrawAt(g.get(), Gdiplus::PointF(0, 0), 1);
    const float w = rig.c->GetSymbol()->GetBox().Width;
    const float top = static_cast<float>(rig.c->m_inputs[11]->m_offsetY) - 1;
    // Veils (one per configurable line 4 to 19) by the row they lie on: on the left (x = 0)
    // or on the right (x = w - 7).
    std::map<int, std::string> veils;
    std::vector<std::string> texts, tags;
    bool overlay = false; // from the first veil on: what the symbol's own shapes do not draw
    for (const std::string& call : rec.calls)
    {
        float x = -1, y = 0;
        overlay = overlay || call.rfind("FillRectangle Solid(A0606060)", 0) == 0;
        if (!overlay)
            continue;
        if (call.rfind("FillRectangle Solid(A0606060) M", 0) == 0 &&
            std::sscanf(call.c_str() + call.find(" M") + 2, "%f,%f", &x, &y) == 2)
            veils[static_cast<int>(std::lround((y - top) / 2)) + 4] +=
                x == 0                           ? "left"
                : std::fabs(x - (w - 7)) < 1e-4f ? "right"
                                                 : "elsewhere";
        else if (call.rfind("DrawString \"", 0) == 0 && call.find(" 1.1px ") != std::string::npos &&
                 call.find(" align=1/1") != std::string::npos)
            texts.push_back(call.substr(12, call.find('"', 12) - 12));
        else if (call.rfind("FillPath Solid(FF808080) M", 0) == 0 &&
                 std::sscanf(call.c_str() + call.find(" M") + 2, "%f,%f", &x, &y) == 2 &&
                 std::fabs(x - (w - 6.5f + 1.6f)) < 1e-4f)
            tags.push_back(call); // starts on the top edge, the half circle's width in
    }
    ASSERT_EQ(veils.size(), 16u);
    // Lines 4 to 6 are pins (inputs unused), line 7 writes (outputs unused), the others read.
    for (int line = 4; line < 20; ++line)
        EXPECT_EQ(veils[line], line == 7 ? "right" : "left") << line;
    EXPECT_EQ(tags.size(), 3u);
    const std::vector<std::string> expectedTexts = {
        "TIM0", "TIM1", "CTR1", "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7", "8",
        "9",    "10",   "11",   "12", "13", "14", "15", "16", "17", "18", "19"};
    EXPECT_EQ(texts, expectedTexts);
    // Lines 0 to 3 of the HV are numbered on the four rows above line 4.
    bool zeroAboveFour = false;
    for (const std::string& call : rec.calls)
        if (call.rfind("DrawString \"0\"", 0) == 0)
        {
            float x = 0, y = 0;
            zeroAboveFour =
                std::sscanf(call.c_str() + call.find(" at ") + 4, "%f,%f", &x, &y) == 2 &&
                std::fabs(y - (top - 8)) < 1e-4f;
        }
    EXPECT_TRUE(zeroAboveFour);
}
