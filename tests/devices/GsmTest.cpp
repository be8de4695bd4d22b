// The GSM/IO unit: its link and its two components against the unit's Python model
// (tests/fixtures/devices/hid_models.py, model "gsm") on a socket pair.
#include "components/devices/CInstEmacsys.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/devices/SocketHidBackend.h"

#include <gtest/gtest.h>

using namespace devicetest;

namespace
{
const char* const kUnitId = "HID\\VID_04D8&PID_FD37&REV_1000";

class Gsm : public DeviceTest
{
  protected:
    // The written reports whose command starts with `prefix`, from their command on, up to
    // their first 0 byte.
    static std::vector<std::string> Commands(ModelDevice* device, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& report : device->Written())
        {
            std::string command = report.substr(1);
            if (command.compare(0, prefix.size(), prefix) != 0)
                continue;
            if (prefix != "KM")
                command = command.substr(0, command.find('\0'));
            else // "KM", offset, ",", count n, ",", then n bytes (a 0 byte among them)
            {
                const size_t first = command.find(',');
                const size_t second = command.find(',', first + 1);
                const size_t n = std::stoul(command.substr(first + 1, second - first - 1));
                command.resize(second + 1 + n);
            }
            out.push_back(command);
        }
        return out;
    }
    SocketHidBackend backend;
};

std::string Letters(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    return text;
}
} // namespace

TEST_F(Gsm, MessagesGoInChunksOfFiftyAndNumbersFitTheReport)
{
    backend.Add("/dev/hidraw3", kUnitId, "gsm");
    EmacsysLink link;
    ASSERT_TRUE(link.Open());
    ModelDevice* device = backend.last;
    struct Case
    {
        size_t length;
        std::vector<std::pair<int, int>> chunks; // offset, count
    };
    for (const Case& k :
         {Case{120, {{0, 50}, {50, 50}, {100, 21}}}, Case{30, {{0, 31}}},
          Case{100, {{0, 50}, {50, 50}}}, Case{170, {{0, 50}, {50, 50}, {100, 50}, {150, 11}}}})
    {
        const size_t before = Commands(device, "KM").size();
        link.StartMessage(Letters(k.length), "+4912345");
        ASSERT_TRUE(PumpUntil([&] { return link.SendPhase() == 5; }));
        while (link.HasOutgoingText())
        {
            ASSERT_TRUE(link.SendNextChunk());
            ASSERT_TRUE(PumpUntil([&] { return link.SendPhase() == 5; }));
        }
        const std::vector<std::string> all = Commands(device, "KM");
        const std::vector<std::string> chunks(all.begin() + static_cast<long>(before), all.end());
        ASSERT_EQ(chunks.size(), k.chunks.size()) << k.length;
        for (size_t c = 0; c < chunks.size(); ++c)
        {
            const auto [offset, count] = k.chunks[c];
            const std::string head =
                "KM" + std::to_string(offset) + "," + std::to_string(count) + ",";
            EXPECT_EQ(chunks[c].substr(0, head.size()), head) << k.length << " chunk " << c;
            EXPECT_EQ(chunks[c].size(), head.size() + static_cast<size_t>(count)) << k.length;
            const bool last = count < 50;
            EXPECT_EQ(chunks[c].back() == '\0', last) << k.length << " chunk " << c;
        }
    }
    EXPECT_EQ(Commands(device, "KT").back(), "KT+4912345");
    // 61 characters fit ("KT", the number, a 0 byte); 62 are refused.
    EXPECT_TRUE(link.SendNumber(std::string(61, '1')));
    EXPECT_EQ(Commands(device, "KT").back(), "KT" + std::string(61, '1'));
    EXPECT_FALSE(link.SendNumber(std::string(62, '1')));
    EXPECT_EQ(link.SendPhase(), -1);
    EXPECT_FALSE(link.SendNumber(""));
}

TEST_F(Gsm, AReceivedMessageIsReadInPartsOfForty)
{
    struct Case
    {
        size_t length;
        std::vector<std::string> parts;
    };
    for (const Case& k : {Case{100, {"KN0,40,", "KN40,40,", "KN80,40,"}}, Case{20, {"KN0,40,"}},
                          Case{200, {"KN0,40,", "KN40,40,", "KN80,40,", "KN120,40,"}}})
    {
        SocketHidBackend local;
        local.Add("/dev/hidraw3", kUnitId, "gsm|message=" + Letters(k.length) + "|sender=+49170");
        EmacsysLink link;
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(link.RequestStatus());
        ASSERT_TRUE(PumpUntil([&] { return !link.IsStatusRequested(); }));
        EXPECT_TRUE(link.IsRegistered());
        EXPECT_TRUE(link.IsMessageWaiting());
        ASSERT_TRUE(link.TryRequest(EmacsysLink::kReceive));
        ASSERT_TRUE(link.StartRead());
        while (link.ReceivePhase() != 3)
        {
            ASSERT_TRUE(
                PumpUntil([&] { return link.ReceivePhase() == 2 || link.ReceivePhase() == 3; }));
            if (link.ReceivePhase() == 2)
                link.RequestPart();
        }
        EXPECT_EQ(Commands(local.last, "KN"), k.parts);
        EXPECT_EQ(link.MessageText(), Letters(std::min<size_t>(k.length, 160)));
        link.RequestSender();
        ASSERT_TRUE(PumpUntil([&] { return link.ReceivePhase() == 1111; }));
        EXPECT_EQ(link.Sender(), "+49170");
    }
}

TEST_F(Gsm, TheEleventhRefusedAttemptClearsAnUnansweredRequest)
{
    backend.Add("/dev/hidraw3", kUnitId, "gsm|noio=1");
    EmacsysLink link;
    ASSERT_TRUE(link.Open());
    link.SendIO(0x0102);
    EXPECT_TRUE(link.IsIoRequested());
    for (int attempt = 1; attempt <= 10; ++attempt)
    {
        EXPECT_FALSE(link.TryRequest(EmacsysLink::kIo)) << attempt;
        EXPECT_TRUE(link.IsIoRequested()) << attempt;
        EXPECT_FALSE(link.TryRequest(EmacsysLink::kStatus)); // another kind: not counted
    }
    EXPECT_FALSE(link.TryRequest(EmacsysLink::kIo));
    EXPECT_FALSE(link.IsIoRequested());
    EXPECT_TRUE(link.TryRequest(EmacsysLink::kIo));
    // Kinds 3 to 5 wait for the modem's registration.
    EXPECT_FALSE(link.TryRequest(EmacsysLink::kSignal));
}

TEST_F(Gsm, TheUnitExchangesItsInputsAndOutputs)
{
    backend.Add("/dev/hidraw3", kUnitId, "gsm");
    Rig<CInstEmacsys> unit(604);
    unit.In(1).b = true;  // output 1
    unit.In(10).b = true; // output 10
    unit.Trigger(0);
    ASSERT_TRUE(unit.c->GetLink().IsOpen());
    EXPECT_EQ(unit.c->R2L_GetInt(0, 25), 1);
    EXPECT_EQ(unit.c->GetOutputMask(), 0x0201);
    // The model reports its inputs as the outputs it was given, analog j as 1000 j.
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            unit.c->OnTick();
            return unit.c->R2L_GetBoolean(0, 10) && unit.c->R2L_GetInt(0, 24) == 8000;
        }));
    EXPECT_TRUE(unit.c->R2L_GetBoolean(0, 0));
    EXPECT_TRUE(unit.c->R2L_GetBoolean(0, 1));
    EXPECT_FALSE(unit.c->R2L_GetBoolean(0, 2));
    EXPECT_EQ(unit.c->R2L_GetInt(0, 17), 1000);
}

TEST_F(Gsm, AMessageIsSentAndOneReceivedThroughTheComponent)
{
    backend.Add("/dev/hidraw3", kUnitId, "gsm|message=" + Letters(100) + "|sender=+49170");
    Rig<CInstEmacsys> unit(604);
    unit.Trigger(0);
    ASSERT_TRUE(unit.c->GetLink().IsOpen());
    Rig<CInstEmacsysGSM> gsm(1005);
    gsm.In(0).i = 1;
    gsm.In(1).s = Letters(120).c_str();
    gsm.In(2).s = "+4912345";
    gsm.Trigger(0);
    gsm.Trigger(3);
    EXPECT_EQ(gsm.c->R2L_GetInt(0, 3), 1);
    std::vector<int> states;
    // A tick as a schematic wires it: the unit's number (output 25) reaches the GSM
    // component's input 0 before the unit's own IO exchange takes the link; the other way
    // round the exchange's request is always the one outstanding.
    const auto step = [&]
    {
        gsm.Trigger(0);
        unit.c->OnTick();
        if (states.empty() || states.back() != gsm.c->GetGsmState())
            states.push_back(gsm.c->GetGsmState());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            step();
            return gsm.c->R2L_GetInt(0, 3) == 0 && gsm.c->R2L_GetStringArray(0, 4)->size() == 1 &&
                   gsm.c->GetUnit()->SendPhase() == 0;
        }));
    EXPECT_EQ(gsm.c->R2L_GetInt(0, 0), 2); // open and registered
    EXPECT_EQ(states.front(), 0);
    EXPECT_EQ(states[1], 1);
    EXPECT_EQ(states.back(), 0); // the unit's status once it stopped reporting 1
    ModelDevice* device = backend.last;
    EXPECT_EQ(Commands(device, "KT"), std::vector<std::string>{"KT+4912345"});
    EXPECT_EQ(Commands(device, "KM").size(), 3u);
    EXPECT_EQ(Commands(device, "KS").size(), 1u);
    EXPECT_EQ((*gsm.c->R2L_GetStringArray(0, 4))[0], Letters(100).c_str());
    EXPECT_EQ((*gsm.c->R2L_GetStringArray(0, 5))[0], "+49170");
    EXPECT_EQ(Commands(device, "KC1").size(), 1u);
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            step();
            return gsm.c->R2L_GetInt(0, 1) == 23;
        }));
    gsm.Trigger(5);
    EXPECT_TRUE(gsm.c->R2L_GetStringArray(0, 4)->empty());
}

TEST_F(Gsm, UnitsArePickedAgainAfterOneUnregisters)
{
    backend.Add("/dev/hidraw3", kUnitId, "gsm");
    Rig<CInstEmacsys> first(604);
    Rig<CInstEmacsys> second(604);
    first.Trigger(0);
    second.Trigger(0);
    EXPECT_EQ(first.c->R2L_GetInt(0, 25), 1);
    EXPECT_EQ(second.c->R2L_GetInt(0, 25), 2);
    Rig<CInstEmacsysGSM> gsm(1005);
    gsm.In(0).i = 2;
    gsm.Trigger(0);
    EXPECT_EQ(gsm.c->GetUnit(), &second.c->GetLink());
    gsm.In(0).i = 3; // no such unit
    gsm.Trigger(0);
    EXPECT_EQ(gsm.c->GetUnit(), nullptr);
    EXPECT_EQ(gsm.c->R2L_GetInt(0, 0), 0);
    first.c->UnregisterFromSynth();
    gsm.In(0).i = 1;
    gsm.Trigger(0);
    EXPECT_EQ(gsm.c->GetUnit(), &second.c->GetLink());
    EXPECT_EQ(second.c->R2L_GetInt(0, 25), 2); // keeps the number it had
}
