// The generic HID component over scripted devices: Python models on socket pairs in place of
// hidraw nodes (tests/devices/SocketHidBackend.h), ticked by hand. A real kernel device
// (uhid) is tried where the kernel offers it.
#include "components/devices/CInstHID.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/devices/SocketHidBackend.h"

#include <gtest/gtest.h>

using namespace devicetest;

namespace
{
class Hid : public DeviceTest
{
  protected:
    struct HidRig : Rig<CInstHID>
    {
        HidRig() : Rig(1065)
        {
            for (int out = 0; out < 5; ++out)
            {
                const int type = c->m_outputs[static_cast<size_t>(out)]->GetType();
                sinks[out] = Place(t.root, new TestSink(t.root, type));
                Wire(t.root, c, out, sinks[out], 0);
            }
        }
        bool Open(int index)
        {
            In(0).i = index;
            Trigger(1);
            return c->IsConnected();
        }
        void Send(const std::string& hex)
        {
            In(3).s = hex.c_str();
            Trigger(4);
        }
        // Ticks until the report text is the one given; false after 10 s.
        bool TickUntilReport(const std::string& report)
        {
            return PumpUntil(
                [&]
                {
                    c->OnTick();
                    return c->GetReportText().Str() == report;
                });
        }
        std::map<int, TestSink*> sinks;
    };
    SocketHidBackend backend;
};

std::string Hex64(const std::string& head)
{
    std::string text = head;
    text.resize(128, '0');
    return text;
}
} // namespace

TEST_F(Hid, ListsDevicesWithIdsLowerCasedFromVid)
{
    backend.Add("/dev/hidraw7", "HID\\VID_04D8&PID_FD37&REV_1000", "echo", "GSM", "Emacsys");
    backend.Add("/dev/hidraw8", "USB\\NOVENDORID", "echo");
    backend.Add("/dev/hidraw9", "", "echo"); // no id: not listed
    HidRig rig;
    rig.Trigger(5);
    const std::vector<CString>* ids = rig.c->R2L_GetStringArray(0, 3);
    ASSERT_EQ(ids->size(), 2u);
    EXPECT_EQ((*ids)[0], "vid_04d8&pid_fd37&rev_1000");
    EXPECT_EQ((*ids)[1], "usb\\novendorid");
    EXPECT_EQ((*rig.c->R2L_GetStringArray(0, 1))[0], "GSM");
    EXPECT_EQ((*rig.c->R2L_GetStringArray(0, 2))[0], "Emacsys");
    EXPECT_EQ(rig.sinks[1]->triggers, 1);
    EXPECT_EQ(rig.sinks[3]->triggers, 1);
    EXPECT_EQ(kestrune::MakeHidHardwareId(0x4D8, 0xFD37, 0x1000),
              "HID\\VID_04D8&PID_FD37&REV_1000");
    EXPECT_EQ(HidLink::IdText(kestrune::MakeHidHardwareId(0x4D8, 0xFD37, 0x1000)),
              "vid_04d8&pid_fd37&rev_1000");
}

TEST_F(Hid, ReportsOfTextsAreSixtyFiveBytes)
{
    struct Case
    {
        std::string text;
        std::vector<std::pair<int, int>> bytes; // index, value
    };
    std::string long130;
    for (int k = 0; k < 65; ++k)
        long130 += k < 64 ? "11" : "FF";
    for (const Case& k : {Case{long130, {{0, 0}, {1, 0x11}, {64, 0x11}}},
                          Case{"ABC", {{1, 0xAB}, {2, 0}}}, Case{"", {{0, 0}, {1, 0}, {64, 0}}}})
    {
        const std::vector<uint8_t> report = HidLink::ReportOfText(k.text.c_str());
        ASSERT_EQ(report.size(), 65u);
        for (auto [index, value] : k.bytes)
        {
            EXPECT_EQ(report[static_cast<size_t>(index)], value) << k.text;
        }
        if (k.text.empty())
        {
            EXPECT_EQ(std::count(report.begin(), report.end(), 0), 65);
        }
    }
}

TEST_F(Hid, SendsAnsweredReportsAndRefusesASecondBeforeTheAnswer)
{
    // Answers come 0.3 s late, so a second send right after the first always meets the
    // first still unanswered, however busy the machine is.
    backend.Add("/dev/hidraw7", "HID\\VID_1234&PID_0001&REV_0100", "echo|delay=0.3");
    HidRig rig;
    rig.Trigger(5);
    ASSERT_TRUE(rig.Open(0));
    EXPECT_EQ(rig.sinks[0]->triggers, 1);
    rig.Send("0102");
    ASSERT_TRUE(rig.TickUntilReport(Hex64("0102")));
    EXPECT_EQ(rig.sinks[4]->triggers, 1);
    EXPECT_EQ(rig.sinks[4]->PullString(), Hex64("0102").c_str());
    // Two sends with no report between: the second is refused and not written.
    ModelDevice* device = backend.last;
    const int before = device->writes;
    EXPECT_TRUE(rig.c->GetLink().SendReport("AA"));
    EXPECT_FALSE(rig.c->GetLink().SendReport("BB"));
    EXPECT_EQ(device->writes, before + 1);
    ASSERT_TRUE(rig.TickUntilReport(Hex64("AA")));
    EXPECT_TRUE(rig.c->GetLink().SendReport(""));
    ASSERT_TRUE(rig.TickUntilReport(Hex64("")));
    // Queued reports go out from the reader; a closed link refuses them.
    EXPECT_TRUE(rig.c->QueueReport("CC"));
    ASSERT_TRUE(rig.TickUntilReport(Hex64("CC")));
    rig.Trigger(2);
    EXPECT_FALSE(rig.c->IsConnected());
    EXPECT_EQ(rig.c->GetReportText(), "");
    EXPECT_FALSE(rig.c->QueueReport("DD"));
    const int reportTriggers = rig.sinks[4]->triggers;
    rig.Trigger(2); // closing while closed still announces the (empty) report
    EXPECT_EQ(rig.sinks[4]->triggers, reportTriggers + 1);
}

TEST_F(Hid, ARepeatedReportFiresOnceAndALostDeviceDropsConnected)
{
    backend.Add("/dev/hidraw7", "HID\\VID_1234&PID_0002&REV_0100", "repeat");
    HidRig rig;
    rig.Trigger(5);
    ASSERT_TRUE(rig.Open(0));
    rig.Send("01");
    ASSERT_TRUE(rig.TickUntilReport(Hex64("5A")));
    ASSERT_TRUE(PumpUntil([&] { return rig.c->GetLink().GetReadCount() > 20; }));
    for (int tick = 0; tick < 10; ++tick)
        rig.c->OnTick();
    EXPECT_EQ(rig.sinks[4]->triggers, 1);
    // The device goes away: the reader's failed read closes the link on the next tick.
    const int connectedTriggers = rig.sinks[0]->triggers;
    backend.last->Kill();
    ASSERT_TRUE(PumpUntil([&] { return rig.c->GetLink().IsFailed(); }));
    rig.c->OnTick();
    EXPECT_FALSE(rig.c->IsConnected());
    EXPECT_EQ(rig.sinks[0]->triggers, connectedTriggers + 1);
}

TEST_F(Hid, ADeviceThatChangedAtItsPathIsRefused)
{
    backend.Add("/dev/hidraw7", "HID\\VID_1234&PID_0001&REV_0100", "echo");
    HidRig rig;
    rig.Trigger(5);
    {
        std::lock_guard lock(backend.m_mutex);
        backend.entries[0].info.hardwareId = "HID\\VID_9999&PID_0001&REV_0100";
    }
    EXPECT_FALSE(rig.Open(0));
    EXPECT_FALSE(rig.Open(5)); // outside the list
    rig.Trigger(5);
    EXPECT_TRUE(rig.Open(0));
}

TEST_F(Hid, AFailedWriteClearsSendBusy)
{
    backend.Add("/dev/hidraw7", "HID\\VID_1234&PID_0001&REV_0100", "silent");
    HidRig rig;
    rig.Trigger(5);
    ASSERT_TRUE(rig.Open(0));
    EXPECT_TRUE(rig.c->GetLink().SendReport("01"));
    EXPECT_TRUE(rig.c->GetLink().IsSendBusy()); // the silent model never answers
    rig.Trigger(2);
    ASSERT_TRUE(rig.Open(0));
    backend.last->Kill();
    EXPECT_FALSE(rig.c->GetLink().SendReport("01"));
    EXPECT_FALSE(rig.c->GetLink().IsSendBusy());
}

TEST_F(Hid, KernelDevicesWhereTheKernelOffersThem)
{
    if (access("/dev/uhid", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/uhid: this kernel cannot create HID devices for a test";
    // Where uhid exists, hidapi's hidraw backend lists what the kernel has; the scripted
    // models above stand in for devices everywhere else.
    kestrune::SetHidBackend(nullptr);
    HidRig rig;
    rig.Trigger(5);
    EXPECT_EQ(rig.c->R2L_GetStringArray(0, 1)->size(), rig.c->R2L_GetStringArray(0, 3)->size());
}
