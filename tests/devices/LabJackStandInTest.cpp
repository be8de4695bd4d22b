// Our stand-in of the LabJack UD calls (platform/labjack/LabJackUd.h) against a model of a U3
// on a fake USB bus: the model checks the bytes and both checksums of every command it gets
// and answers with responses laid out as the U3's low-level reference lays them out, sealed
// by checksums of its own (written here from the reference's definition, not the stand-in's).
// Its flash holds the nominal calibration constants of the reference's table. Values in the
// expectations are those constants applied by the reference's formulas.
#include "components/devices/CInstLabJack.h"
#include "components/devices/LabJackLink.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/labjack/LabJackUd.h"
#include "platform/labjack/U3Bus.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/StringResources.h"
#include "tests/devices/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace devicetest;
namespace ud = kestrune::labjackud;
using Bytes = std::vector<uint8_t>;

namespace
{
// The reference's checksums: bytes 1-5 summed and folded twice (quotient plus remainder of a
// division by 256); bytes 6 on summed into 16 bits.
uint8_t Sum8(const Bytes& p)
{
    unsigned sum = p[1] + p[2] + p[3] + p[4] + p[5];
    sum = sum / 256 + sum % 256;
    sum = sum / 256 + sum % 256;
    return static_cast<uint8_t>(sum);
}

uint16_t Sum16(const Bytes& p)
{
    unsigned sum = 0;
    for (size_t k = 6; k < p.size(); ++k)
        sum += p[k];
    return static_cast<uint16_t>(sum);
}

bool Sound(const Bytes& p)
{
    return p.size() >= 6 && p.size() % 2 == 0 && p[1] == 0xF8 && p[2] == (p.size() - 6) / 2 &&
           p[0] == Sum8(p) && (p[4] | p[5] << 8) == Sum16(p);
}

Bytes Sealed(Bytes p)
{
    if (p.size() % 2)
        p.push_back(0);
    p[1] = 0xF8;
    p[2] = static_cast<uint8_t>((p.size() - 6) / 2);
    p[4] = static_cast<uint8_t>(Sum16(p));
    p[5] = static_cast<uint8_t>(Sum16(p) >> 8);
    p[0] = Sum8(p);
    return p;
}

// The nominal constants of the calibration table, block by block.
const std::array<std::array<double, 4>, 5> kNominal = {{
    {3.7231e-5, 0.0, 7.4463e-5, -2.44},   // LV single-ended slope, offset; differential
    {51.717, 0.0, 51.717, 0.0},           // DAC0 slope, offset; DAC1
    {0.013021, 2.44, 3.66, 3.3},          // temperature slope, Vref, Vref/1.5, Vreg
    {3.14e-4, 3.14e-4, 3.14e-4, 3.14e-4}, // HV AIN0-3 slopes
    {-10.3, -10.3, -10.3, -10.3},         // HV AIN0-3 offsets
}};

// What a response is to suffer, once.
enum class Fault
{
    kNone,
    kChecksum8,    // byte 0 wrong
    kChecksum16,   // bytes 4-5 wrong (byte 0 right for them)
    kShort,        // cut after 7 bytes
    kLongerClaim,  // the word count claims 8 bytes more than come (byte 0 right for it)
    kCutTransfer,  // a whole sealed response in the buffer, but the transfer counts 2 short
    kWrongEcho,    // a Feedback answer to another packet
    kWrongCommand, // byte 3 names another command
    kDeviceError,  // errorcode 26 in byte 6, the short error form
    kSilence,      // no response at all
};

// A U3 as its low-level reference describes it.
struct FakeU3
{
    uint32_t serial = 320012345;
    uint8_t localId = 1;
    uint8_t hardwareMajor = 1, hardwareMinor = 30;
    uint8_t versionInfo = 2;                     // 2 U3-LV, 18 U3-HV
    std::map<std::pair<int, int>, uint16_t> ain; // (positive, negative channel) -> bits
    uint32_t states = 0, directions = 0;         // bit n: line n high, an output
    std::array<uint32_t, 2> timers{}, counters{};
    std::array<int, 2> counterResets{};
    Fault fault = Fault::kNone;
    int faultAfter = 0;           // sound responses before the fault
    std::vector<std::string> log; // each command and IOType as understood
    int feedbackPackets = 0;
    bool claimed = false;
    Bytes response;
    size_t cut = 0; // bytes of the response the transfer does not count

    void Log(const char* format, int a = 0, int b = 0, int c = 0)
    {
        char text[96];
        std::snprintf(text, sizeof text, format, a, b, c);
        log.push_back(text);
    }

    bool Write(const Bytes& p)
    {
        response.clear();
        if (!Sound(p) || p.size() > 64)
        {
            ADD_FAILURE() << "an unsound command packet of " << p.size() << " bytes";
            return true; // it went out; nothing comes back
        }
        Bytes r;
        switch (p[3])
        {
        case 0x08: // ConfigU3, read only
            EXPECT_EQ(p.size(), 26u);
            for (size_t k = 6; k < p.size(); ++k)
                EXPECT_EQ(p[k], 0) << "ConfigU3 writes nothing here, byte " << k;
            r.assign(38, 0);
            r[13] = hardwareMinor, r[14] = hardwareMajor;
            for (int k = 0; k < 4; ++k)
                r[15 + k] = static_cast<uint8_t>(serial >> (8 * k));
            r[19] = 3; // product id
            r[21] = localId;
            r[37] = versionInfo;
            Log("ConfigU3");
            break;
        case 0x2D: // ReadCal
        {
            EXPECT_EQ(p.size(), 8u);
            EXPECT_EQ(p[6], 0);
            EXPECT_LE(p[7], 4);
            r.assign(40, 0);
            for (size_t k = 0; k < 4 && p[7] <= 4; ++k)
            {
                // Fixed point: the fraction's 32 bits, then the signed whole part's.
                const auto q =
                    static_cast<uint64_t>(std::llround(kNominal[p[7]][k] * 4294967296.0));
                for (int b = 0; b < 8; ++b)
                    r[8 + 8 * k + b] = static_cast<uint8_t>(q >> (8 * b));
            }
            Log("ReadCal %d", p[7]);
            break;
        }
        case 0x0B: // ConfigIO
            EXPECT_EQ(p.size(), 12u);
            r.assign(p.begin(), p.end());
            r[6] = 0, r[7] = 0;
            Log("ConfigIO %02x %02x %04x", p[6], p[8], p[10] | p[11] << 8);
            break;
        case 0x0A: // ConfigTimerClock
            EXPECT_EQ(p.size(), 10u);
            r.assign(p.begin(), p.end());
            r[6] = 0, r[7] = 0;
            Log("ConfigTimerClock %02x %d", p[8], p[9]);
            break;
        case 0x00:
            r = Feedback(p);
            break;
        default:
            ADD_FAILURE() << "command " << int{p[3]};
            return true;
        }
        r[3] = p[3];
        response = Sealed(r);
        Spoil(p);
        return true;
    }

    Bytes Feedback(const Bytes& p)
    {
        ++feedbackPackets;
        Bytes data;
        size_t at = 7;
        const auto arg = [&](size_t k) -> int
        {
            if (at + k < p.size())
                return p[at + k];
            ADD_FAILURE() << "an IOType cut short";
            return 0;
        };
        while (at < p.size())
        {
            const int type = p[at];
            size_t size = 0;
            if (type == 0 && at + 1 == p.size())
                break; // the pad to an even length
            switch (type)
            {
            case 1: // AIN
            {
                const int pos = arg(1) & 31, neg = arg(2);
                EXPECT_EQ(arg(1) & 0xE0, 0) << "no quick sample or long settling";
                EXPECT_TRUE(pos <= 15 || pos == 30 || pos == 31) << pos;
                EXPECT_TRUE(neg <= 15 || neg == 30 || neg == 31) << neg;
                const uint16_t bits = ain.count({pos, neg}) ? ain.at({pos, neg}) : 0;
                data.push_back(static_cast<uint8_t>(bits));
                data.push_back(static_cast<uint8_t>(bits >> 8));
                Log("AIN %d %d", pos, neg);
                size = 3;
                break;
            }
            case 10: // BitStateRead
                EXPECT_LT(arg(1), 20);
                data.push_back(states >> arg(1) & 1);
                Log("BitStateRead %d", arg(1));
                size = 2;
                break;
            case 11: // BitStateWrite
            case 13: // BitDirWrite
            {
                const int line = arg(1) & 31, bit = arg(1) >> 7;
                EXPECT_LT(line, 20);
                EXPECT_EQ(arg(1) & 0x60, 0);
                uint32_t& word = type == 11 ? states : directions;
                word = (word & ~(1u << line)) | static_cast<uint32_t>(bit) << line;
                Log(type == 11 ? "BitStateWrite %d %d" : "BitDirWrite %d %d", line, bit);
                size = 2;
                break;
            }
            case 29: // PortDirWrite: write masks FIO, EIO, CIO, then directions
            {
                const uint32_t mask = arg(1) | arg(2) << 8 | arg(3) << 16;
                const uint32_t dirs = arg(4) | arg(5) << 8 | arg(6) << 16;
                directions = (directions & ~mask) | (dirs & mask);
                Log("PortDirWrite %05x %05x", static_cast<int>(mask), static_cast<int>(dirs));
                size = 7;
                break;
            }
            case 34: // DAC0 (8-bit)
            case 35:
                Log("DAC8 %d %d", type - 34, arg(1));
                size = 2;
                break;
            case 38: // DAC0 (16-bit)
            case 39:
                Log("DAC16 %d %d", type - 38, arg(1) | arg(2) << 8);
                size = 3;
                break;
            case 42: // Timer0: UpdateReset, value
            case 44:
            {
                const int timer = (type - 42) / 2;
                for (int b = 0; b < 4; ++b)
                    data.push_back(static_cast<uint8_t>(timers[timer] >> (8 * b)));
                Log("Timer %d %d %d", timer, arg(1), arg(2) | arg(3) << 8);
                size = 4;
                break;
            }
            case 43: // Timer0Config: mode, value
            case 45:
                Log("TimerConfig %d %d %d", (type - 43) / 2, arg(1), arg(2) | arg(3) << 8);
                size = 4;
                break;
            case 54: // Counter0: reset
            case 55:
            {
                const int counter = type - 54;
                for (int b = 0; b < 4; ++b)
                    data.push_back(static_cast<uint8_t>(counters[counter] >> (8 * b)));
                if (arg(1) & 1)
                    counters[counter] = 0, ++counterResets[counter];
                Log("Counter %d %d", counter, arg(1));
                size = 2;
                break;
            }
            default:
                ADD_FAILURE() << "IOType " << type;
                return Bytes(10, 0);
            }
            at += size;
        }
        Bytes r(9, 0);
        r[8] = p[6]; // echo
        r.insert(r.end(), data.begin(), data.end());
        EXPECT_LE(r.size(), 64u);
        return r;
    }

    void Spoil(const Bytes& p)
    {
        if (fault != Fault::kNone && faultAfter > 0)
        {
            --faultAfter;
            return;
        }
        const Fault f = fault;
        fault = Fault::kNone;
        switch (f)
        {
        case Fault::kNone:
            break;
        case Fault::kChecksum8:
            response[0] ^= 0x01;
            break;
        case Fault::kChecksum16:
        case Fault::kLongerClaim:
        case Fault::kWrongCommand:
        {
            // One byte of the header changed, byte 0 made right for it.
            const size_t at = f == Fault::kChecksum16 ? 4 : f == Fault::kLongerClaim ? 2 : 3;
            response[at] += at == 2 ? 4 : 1;
            response[0] = Sum8(response);
            break;
        }
        case Fault::kShort:
            response.resize(7);
            break;
        case Fault::kCutTransfer:
            cut = 2;
            break;
        case Fault::kWrongEcho:
            response[8] ^= 0xFF;
            response = Sealed(Bytes(response.begin(), response.end()));
            break;
        case Fault::kDeviceError:
            response = Sealed({0, 0xF8, 0, p[3], 0, 0, 26, 1, p.size() > 6 ? p[6] : uint8_t{0}});
            break;
        case Fault::kSilence:
            response.clear();
            break;
        }
    }

    int Read(uint8_t* packet, size_t capacity)
    {
        EXPECT_GE(capacity, 64u);
        if (response.empty() || response.size() > capacity)
            return -1;
        std::copy(response.begin(), response.end(), packet);
        const int n = static_cast<int>(response.size() - cut);
        response.clear();
        cut = 0;
        return n;
    }
};

class FakePipes final : public kestrune::IU3Pipes
{
  public:
    explicit FakePipes(FakeU3* device) : m_device(device) { device->claimed = true; }
    ~FakePipes() override { m_device->claimed = false; }
    bool Write(const uint8_t* packet, size_t count) override
    {
        return m_device->Write(Bytes(packet, packet + count));
    }
    int Read(uint8_t* packet, size_t capacity) override { return m_device->Read(packet, capacity); }

  private:
    FakeU3* m_device;
};

struct FakeBus final : kestrune::IU3Bus
{
    std::vector<FakeU3*> devices; // on the bus, in order
    std::vector<std::string> Enumerate() override
    {
        std::vector<std::string> paths;
        for (FakeU3* d : devices)
            paths.push_back(PathOf(d));
        return paths;
    }
    std::unique_ptr<kestrune::IU3Pipes> Open(const std::string& path) override
    {
        for (FakeU3* d : devices)
            if (PathOf(d) == path && !d->claimed)
                return std::make_unique<FakePipes>(d);
        return nullptr;
    }
    static std::string PathOf(const FakeU3* d) { return "001-" + std::to_string(d->serial); }
};

struct TempFolder
{
    TempFolder()
    {
        char name[] = "/tmp/kestrune-labjack-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

class LabJackStandIn : public DeviceTest
{
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (LabJackProbe().Check(false, false))
            GTEST_SKIP() << "the vendor's UD library is loaded in this process: the stand-in "
                            "is not used";
        ud::ForgetDevices();
        kestrune::SetU3Bus(&bus);
        bus.devices = {&u3};
    }
    void TearDown() override
    {
        ud::ForgetDevices();
        kestrune::SetU3Bus(nullptr);
        DeviceTest::TearDown();
    }
    long Open(const char* address = "1", long firstFound = 1)
    {
        long handle = 0;
        EXPECT_EQ(ud::OpenLabJack(3, 1, address, firstFound, &handle), ud::kNoError);
        return handle;
    }
    std::vector<std::string> Log()
    {
        std::vector<std::string> log;
        log.swap(u3.log);
        return log;
    }
    TempFolder empty;
    ScopedVendorFolder vendor{empty.path};
    FakeU3 u3;
    FakeBus bus;
};
} // namespace

TEST(LabJackStandInPackets, ChecksumsMatchPublishedPackets)
{
    // Packets published with the U3's documentation and support answers: a temperature read
    // and its answer, a ConfigIO answer, and a PortDirWrite whose 8-bit sum carries.
    const std::vector<Bytes> published = {
        {0x39, 0xF8, 0x02, 0x00, 0x3E, 0x00, 0x00, 0x01, 0x1E, 0x1F},
        {0xB8, 0xF8, 0x03, 0x00, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x60, 0x5C, 0x00},
        {0x56, 0xF8, 0x03, 0x0B, 0x4F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x0F, 0x00},
        {0x91, 0xF8, 0x04, 0x00, 0x8F, 0x05, 0x00, 0x1D, 0xFF, 0xFF, 0xFF, 0xAA, 0xCC, 0xFF},
    };
    for (const Bytes& packet : published)
    {
        EXPECT_TRUE(Sound(packet)); // the model's checksums
        Bytes copy = packet;
        copy[0] = copy[4] = copy[5] = copy[2] = 0;
        ud::Seal(copy.data(), copy.size()); // the stand-in's
        EXPECT_EQ(copy, packet);
    }
    // And agree with the model's on packets of every length, whose sums carry once or twice.
    uint32_t seed = 12345;
    for (int n = 0; n < 2000; ++n)
    {
        Bytes packet(6 + 2 * (n % 30), 0);
        for (uint8_t& b : packet)
            b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
        packet[1] = 0xF8;
        const Bytes model = Sealed(packet);
        ud::Seal(packet.data(), packet.size());
        ASSERT_EQ(packet, model) << n;
    }
}

TEST_F(LabJackStandIn, OpensByFirstFoundSerialOrLocalIdAndReadsTheCalibration)
{
    FakeU3 second;
    second.serial = 320099999;
    second.localId = 7;
    bus.devices.push_back(&second);
    const long first = Open();
    ASSERT_NE(first, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"ConfigU3", "ReadCal 0", "ReadCal 1", "ReadCal 2"}));
    // Open again: the same handle, nothing sent (the device stays open).
    EXPECT_EQ(Open(), first);
    EXPECT_EQ(Open("320012345", 0), first);
    EXPECT_TRUE(Log().empty());
    const long byLocalId = Open("7", 0);
    EXPECT_NE(byLocalId, first);
    EXPECT_EQ(Open("320099999", 0), byLocalId);
    long handle = -5;
    for (const char* address : {"999", "abc", "", "32001234512", "-1"})
        EXPECT_EQ(ud::OpenLabJack(3, 1, address, 0, &handle), ud::kErrorDeviceNotFound) << address;
    EXPECT_EQ(ud::OpenLabJack(9, 1, "1", 1, &handle), ud::kErrorInvalidArgument); // not a U3
    EXPECT_EQ(handle, -5);
    // A device that left the bus: its handle is let go.
    bus.devices = {&second};
    EXPECT_EQ(Open(), byLocalId);
    EXPECT_EQ(ud::ePut(first, 2017, 0, 0, 0), ud::kErrorInvalidHandle);
    EXPECT_FALSE(u3.claimed);
}

TEST_F(LabJackStandIn, AFailedIdentityOrCalibrationOpensNothing)
{
    // The answer to ConfigU3 spoilt: no U3 there; to the first ReadCal: an error.
    for (const auto& [after, error] :
         {std::pair{0, ud::kErrorDeviceNotFound}, std::pair{1, ud::kErrorCommunication}})
    {
        u3.fault = Fault::kChecksum16;
        u3.faultAfter = after;
        long handle = 0;
        EXPECT_EQ(ud::OpenLabJack(3, 1, "1", 1, &handle), error) << after;
        EXPECT_EQ(handle, 0);
        EXPECT_FALSE(u3.claimed); // let go again
    }
    EXPECT_NE(Open(), 0); // a sound device opens after all
}

TEST_F(LabJackStandIn, TheLinkReadsCalibratedVoltsDigitalStatesAndTheTemperature)
{
    struct Case
    {
        uint8_t versionInfo;
        const char* text;
        int line;
        int negative;     // what the link asks for
        int sentNegative; // what reaches the device
        uint16_t bits;
        double volts;
    };
    const double kSpecialHv = (40000 * 7.4463e-5 - 2.44 + 2.44) * 3.14e-4 / 3.7231e-5 - 10.3;
    for (const Case& k : {
             Case{2, "LV single-ended", 5, 31, 31, 36640, 36640 * 3.7231e-5},
             Case{2, "LV differential", 3, 2, 2, 40000, 40000 * 7.4463e-5 - 2.44},
             Case{2, "LV special range", 6, 32, 30, 40000, 40000 * 7.4463e-5 - 2.44 + 2.44},
             Case{2, "LV against Vref", 7, 30, 30, 20000, 20000 * 7.4463e-5 - 2.44},
             Case{18, "HV AIN0 single-ended", 0, 31, 31, 32768, 32768 * 3.14e-4 - 10.3},
             Case{18, "HV AIN1 special range", 1, 32, 30, 40000, kSpecialHv},
             Case{18, "HV line 5 (low voltage)", 5, 31, 31, 36640, 36640 * 3.7231e-5},
         })
    {
        SCOPED_TRACE(k.text);
        ud::ForgetDevices();
        u3 = FakeU3{};
        u3.versionInfo = k.versionInfo;
        const bool hv = k.versionInfo == 18;
        LabJackLink link(hv);
        ASSERT_TRUE(link.Open(""));
        const std::vector<std::string> opened = Log();
        // The pin configuration reset: no timers, pin offset 4, FIO0-3 analog on the HV only;
        // then all 20 lines inputs.
        ASSERT_GE(opened.size(), 2u);
        char reset[64];
        std::snprintf(reset, sizeof reset, "ConfigIO 0d 40 %04x", hv ? 0x0F : 0);
        EXPECT_EQ(opened[opened.size() - 2], reset);
        EXPECT_EQ(opened.back(), "PortDirWrite fffff 00000");
        std::array<int, 16> negative;
        negative.fill(31);
        negative[static_cast<size_t>(k.line)] = k.negative;
        const uint32_t analog = (hv ? 15u : 0u) | 1u << k.line;
        link.SetChannelConfig(analog, 0xFFFFF, negative);
        std::snprintf(reset, sizeof reset, "ConfigIO 0c 00 %04x", analog);
        EXPECT_EQ(Log(), std::vector<std::string>{reset});
        u3.ain[{k.line, k.sentNegative}] = k.bits;
        u3.ain[{30, 31}] = 0x5C60; // 307.92 K
        u3.states = 1u << 8 | 1u << 17;
        link.Poll();
        float volts = 0;
        ASSERT_TRUE(link.ReadAnalog(k.line, &volts));
        EXPECT_NEAR(volts, k.volts, 1e-4);
        EXPECT_NEAR(link.GetTemperature(), 0x5C60 * 0.013021 - 273, 1e-4);
        bool state = false;
        for (int line : {8, 9, 17})
        {
            ASSERT_TRUE(link.ReadDigital(line, &state)) << line;
            EXPECT_EQ(state, line != 9) << line;
        }
        const std::vector<std::string> poll = Log();
        char ain[32];
        std::snprintf(ain, sizeof ain, "AIN %d %d", k.line, k.sentNegative);
        EXPECT_NE(std::find(poll.begin(), poll.end(), ain), poll.end());
        EXPECT_EQ(poll.back(), "AIN 30 31");
        // Directions are known from the reset: reads only, in one packet.
        EXPECT_EQ(std::count_if(poll.begin(), poll.end(),
                                [](const std::string& s)
                                { return s.rfind("BitDirWrite", 0) == 0; }),
                  0);
        EXPECT_EQ(u3.feedbackPackets, 2); // the reset's and the poll's
    }
}

TEST_F(LabJackStandIn, ALineWrittenAndThenReadIsMadeAnInputFirst)
{
    LabJackLink link(false);
    ASSERT_TRUE(link.Open(""));
    std::array<int, 16> negative;
    negative.fill(31);
    link.SetChannelConfig(0, 0xFFFFF & ~(1u << 7), negative);
    Log();
    link.WriteDigital(7, true);
    link.WriteDigital(8, true); // an input: nothing
    EXPECT_EQ(Log(), (std::vector<std::string>{"BitDirWrite 7 1", "BitStateWrite 7 1"}));
    EXPECT_EQ(u3.directions, 1u << 7);
    link.SetChannelConfig(0, 0xFFFFF, negative);
    Log();
    link.Poll();
    const std::vector<std::string> poll = Log();
    const auto dir = std::find(poll.begin(), poll.end(), "BitDirWrite 7 0");
    ASSERT_NE(dir, poll.end());
    EXPECT_EQ(*(dir + 1), "BitStateRead 7");
    EXPECT_EQ(u3.directions, 0u);
    bool state = false;
    EXPECT_TRUE(link.ReadDigital(7, &state));
    EXPECT_TRUE(state); // the fake keeps the level it was driven to
    link.Poll();
    const std::vector<std::string> again = Log();
    EXPECT_EQ(std::find(again.begin(), again.end(), "BitDirWrite 7 0"), again.end());
}

TEST_F(LabJackStandIn, RequestsThatDoNotFitOnePacketAreSplit)
{
    const long handle = Open();
    Log();
    // Directions unknown after an open without reset: each read makes its line an input,
    // four bytes a line, more than one packet holds.
    for (int line = 0; line < 20; ++line)
        ASSERT_EQ(ud::AddRequest(handle, 30, line, 0, 0, 0), ud::kNoError);
    ASSERT_EQ(ud::AddRequest(handle, 10, 30, 0, 0, 0), ud::kNoError);
    u3.states = 0xA5A5A;
    u3.ain[{30, 31}] = 23000;
    EXPECT_EQ(ud::GoOne(handle), ud::kNoError);
    EXPECT_EQ(u3.feedbackPackets, 2);
    for (int line = 0; line < 20; ++line)
    {
        double value = -1;
        EXPECT_EQ(ud::GetResult(handle, 30, line, &value), ud::kNoError);
        EXPECT_EQ(value, (0xA5A5A >> line) & 1) << line;
    }
    double kelvin = 0;
    EXPECT_EQ(ud::GetResult(handle, 10, 30, &kelvin), ud::kNoError);
    EXPECT_NEAR(kelvin, 23000 * 0.013021, 1e-5);
    EXPECT_EQ(ud::GetResult(handle, 15, 3, &kelvin), ud::kErrorNoResult); // not asked for
}

TEST_F(LabJackStandIn, BadResponsesAreErrorsAndNeverRead)
{
    const long handle = Open();
    struct Case
    {
        Fault fault;
        long error;
    };
    for (const Case& k : {Case{Fault::kChecksum8, ud::kErrorCommunication},
                          Case{Fault::kChecksum16, ud::kErrorCommunication},
                          Case{Fault::kShort, ud::kErrorCommunication},
                          Case{Fault::kLongerClaim, ud::kErrorCommunication},
                          Case{Fault::kCutTransfer, ud::kErrorCommunication},
                          Case{Fault::kWrongEcho, ud::kErrorCommunication},
                          Case{Fault::kWrongCommand, ud::kErrorCommunication},
                          Case{Fault::kDeviceError, ud::kErrorDevice},
                          Case{Fault::kSilence, ud::kErrorCommunication}})
    {
        SCOPED_TRACE(static_cast<int>(k.fault));
        u3.ain[{4, 31}] = 10000;
        ASSERT_EQ(ud::AddRequest(handle, 15, 4, 0, 31, 0), ud::kNoError);
        u3.fault = k.fault;
        EXPECT_EQ(ud::GoOne(handle), k.error);
        double value = 123;
        EXPECT_EQ(ud::GetResult(handle, 15, 4, &value), k.error);
        EXPECT_EQ(value, 123); // untouched
        // The other calls report it too.
        u3.fault = k.fault;
        EXPECT_EQ(ud::eDAC(handle, 0, 1.0, 0, 0, 0), k.error);
        // And the next exchange is sound again.
        ASSERT_EQ(ud::AddRequest(handle, 15, 4, 0, 31, 0), ud::kNoError);
        EXPECT_EQ(ud::GoOne(handle), ud::kNoError);
        EXPECT_EQ(ud::GetResult(handle, 15, 4, &value), ud::kNoError);
        EXPECT_NEAR(value, 10000 * 3.7231e-5, 1e-5);
    }
}

TEST_F(LabJackStandIn, RequestsTheDeviceCannotDoAreRefusedWithoutASend)
{
    u3.versionInfo = 18;
    const long handle = Open();
    Log();
    // AIN0-3 of the U3-HV do no differential readings; a line above 15 is no analog input;
    // 40 is no negative channel; 99 no IOType.
    const std::vector<std::array<long, 3>> refused = {{15, 2, 5},  {15, 5, 1}, {15, 16, 31},
                                                      {15, 4, 40}, {99, 0, 0}, {30, 20, 0}};
    for (const auto& [type, channel, negative] : refused)
    {
        ASSERT_EQ(ud::AddRequest(handle, type, channel, 0, negative, 0), ud::kNoError);
        EXPECT_EQ(ud::GoOne(handle), ud::kErrorInvalidArgument) << type << " " << channel;
        double value = 5;
        EXPECT_EQ(ud::GetResult(handle, type, channel, &value), ud::kErrorInvalidArgument);
        EXPECT_EQ(value, 5);
    }
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(ud::eDAC(handle, 2, 1, 0, 0, 0), ud::kErrorInvalidArgument);
    EXPECT_EQ(ud::eDAC(handle, 0, std::nan(""), 0, 0, 0), ud::kErrorInvalidArgument);
    EXPECT_EQ(ud::eDO(handle, 20, 1), ud::kErrorInvalidArgument);
    EXPECT_EQ(ud::ePut(handle, 2015, 0, 70000, 16), ud::kErrorInvalidArgument);
    EXPECT_EQ(ud::ePut(handle, 1234, 0, 0, 0), ud::kErrorInvalidArgument);
    EXPECT_EQ(ud::GoOne(handle + 1000), ud::kErrorInvalidHandle);
    EXPECT_TRUE(Log().empty());
}

TEST_F(LabJackStandIn, DacsGetTheirCalibratedBits)
{
    struct Case
    {
        uint8_t hardwareMinor;
        int channel;
        float volts;
        const char* sent;
    };
    for (const Case& k : {
             // From hardware 1.30: 16 bits, (volts x slope + offset) x 256, truncated.
             Case{30, 0, 2.5f, "DAC16 0 33098"}, // 2.5 x 51.717 x 256 = 33098.88
             Case{30, 1, 1.0f, "DAC16 1 13239"}, // 51.717 x 256 = 13239.55
             Case{30, 0, 7.5f, "DAC16 0 65535"}, // limited to 5 V: 66197.76, past the top
             Case{30, 1, -1.0f, "DAC16 1 0"},    // limited to 0 V
             Case{21, 0, 2.5f, "DAC8 0 129"},    // hardware 1.21: 8 bits, 129.29
         })
    {
        ud::ForgetDevices();
        u3 = FakeU3{};
        u3.hardwareMinor = k.hardwareMinor;
        LabJackLink link(false);
        ASSERT_TRUE(link.Open(""));
        Log();
        link.WriteDac(k.channel, k.volts);
        EXPECT_EQ(Log(), std::vector<std::string>{k.sent}) << k.volts;
    }
}

TEST_F(LabJackStandIn, TimersAndCountersAreConfiguredReadAndReset)
{
    LabJackLink link(true);
    ASSERT_TRUE(link.Open(""));
    Log();
    // Two timers (PWM16 at 32768, firmware counter) and counter 1 from pin 4, on the 48 MHz
    // clock divided by 10.
    link.ConfigureTimers(2, 1, 4, 26, 10, {0, 5}, {32768, 0}, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "ConfigIO 0c 00 000f",    // lines 4-6 taken from the analog mask
                         "ConfigTimerClock 86 10", // configure, base 6
                         "ConfigIO 01 4a 0000",    // offset 4, counter 1, two timers
                         "TimerConfig 0 0 32768", "TimerConfig 1 5 0"}));
    u3.timers = {600, 7};
    u3.counters = {0, 3000000000u};
    link.Poll();
    int value = 0;
    ASSERT_TRUE(link.ReadTimerCounter(0, &value));
    EXPECT_EQ(value, 600);
    ASSERT_TRUE(link.ReadTimerCounter(1, &value));
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(link.ReadTimerCounter(3, &value));
    EXPECT_EQ(value, -1294967296); // 3000000000 - 2^32: the count's own 32 bits
    std::vector<std::string> poll = Log();
    EXPECT_EQ(std::vector<std::string>(poll.end() - 3, poll.end()),
              (std::vector<std::string>{"Timer 0 0 32768", "Timer 1 0 0", "Counter 1 0"}));
    // Two requests for counter 1 before a poll reset it once; a timer's update sends its
    // configured value again.
    link.RequestReset(true, false, false, true);
    link.RequestReset(false, false, false, true);
    link.Poll();
    EXPECT_EQ(u3.counterResets[1], 1);
    poll = Log();
    EXPECT_EQ(std::vector<std::string>(poll.end() - 3, poll.end()),
              (std::vector<std::string>{"Timer 0 1 32768", "Timer 1 0 0", "Counter 1 1"}));
    link.Poll();
    EXPECT_EQ(u3.counterResets[1], 1);
}

class LabJackWithoutDevice : public DeviceTest
{
};

TEST_F(LabJackWithoutDevice, TheProbeFailsWithItsMessageAndNothingIsDriven)
{
    TempFolder empty;
    ScopedVendorFolder vendor(empty.path);
    kestrune::SetU3Bus(nullptr); // the system's USB bus
    if (LabJackProbe().Check(false, false))
        GTEST_SKIP() << "the vendor's UD library is installed here";
    if (ud::DevicePresent())
        GTEST_SKIP() << "a LabJack U3 is attached to this machine";
    kestrune::MessageCapture messages;
    LabJackProbe().ResetShown();
    EXPECT_FALSE(CheckLabJackLibraries(true, true));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], LoadResourceString(19208));
    long handle = 0;
    EXPECT_EQ(ud::OpenLabJack(3, 1, "1", 1, &handle), ud::kErrorDeviceNotFound);
    EXPECT_EQ(handle, 0);
    // The link fails to open and then does nothing; the component stays unconnected and does
    // not ask again (the message is shown once).
    LabJackLink link(false);
    EXPECT_FALSE(link.Open(""));
    link.Poll();
    link.WriteDac(0, 1);
    float volts = 0;
    EXPECT_FALSE(link.ReadAnalog(5, &volts));
    {
        Rig<CInstLabJack> rig(1013);
        rig.Trigger(0);
        EXPECT_FALSE(rig.c->IsConnected());
        rig.c->OnTick();
    }
    EXPECT_EQ(messages.Texts().size(), 1u);
}
