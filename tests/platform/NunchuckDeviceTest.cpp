// The Nunchuck's input device as hid-wiimote offers it: input_event records through a pipe
// (here always), the same records from a kernel input device made with uinput (where the
// machine has /dev/uinput), and the search for the device under a Wiimote's HID device in a
// sysfs-shaped folder. Raw values are the driver's (stick -120 to 120, accelerometer 10 bits
// centred, 1 g a fifth of the range: 204.8); the expected ones are the kit's units: stick -1
// to 1, g, and pitch atan2(y, z), roll atan2(x, z) in degrees.
#include "platform/input/NunchuckDevice.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <linux/input.h>
#include <linux/uinput.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using kestrune::NunchuckDevice;
using kestrune::WiimoteNunchuck;
namespace Change = kestrune::WiimoteChange;

namespace
{
struct Ev
{
    int type, code, value;
};

std::vector<unsigned char> Records(const std::vector<Ev>& events)
{
    std::vector<unsigned char> bytes;
    for (const Ev& e : events)
    {
        input_event record{};
        record.type = static_cast<__u16>(e.type);
        record.code = static_cast<__u16>(e.code);
        record.value = e.value;
        const auto* p = reinterpret_cast<const unsigned char*>(&record);
        bytes.insert(bytes.end(), p, p + sizeof record);
    }
    return bytes;
}

void ExpectState(const WiimoteNunchuck& want, const WiimoteNunchuck& got)
{
    EXPECT_EQ(want.c, got.c);
    EXPECT_EQ(want.z, got.z);
    EXPECT_NEAR(want.joystickX, got.joystickX, 1e-6);
    EXPECT_NEAR(want.joystickY, got.joystickY, 1e-6);
    EXPECT_NEAR(want.accelX, got.accelX, 1e-6);
    EXPECT_NEAR(want.accelY, got.accelY, 1e-6);
    EXPECT_NEAR(want.accelZ, got.accelZ, 1e-6);
    EXPECT_NEAR(want.pitch, got.pitch, 1e-3);
    EXPECT_NEAR(want.roll, got.roll, 1e-3);
}

// The reader on the read end of a pipe; the test writes records to the other end.
class NunchuckPipe : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
        device.Adopt(ends[0]);
        writer = ends[1];
    }
    void TearDown() override { CloseWriter(); }
    void SendBytes(const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Send(const std::vector<Ev>& events) { SendBytes(Records(events)); }
    void CloseWriter()
    {
        if (writer >= 0)
            ::close(writer);
        writer = -1;
    }

    NunchuckDevice device;
    WiimoteNunchuck state;
    int writer = -1;
};

const Ev kReport{EV_SYN, SYN_REPORT, 0};

TEST_F(NunchuckPipe, ReportsBecomeTheKitsUnits)
{
    struct Case
    {
        const char* what;
        std::vector<Ev> events;
        WiimoteNunchuck want;
        uint32_t changes;
    };
    // Each report goes on from the one before it.
    const std::vector<Case> cases = {
        {"stick full right and full down",
         {{EV_ABS, ABS_HAT0X, 120}, {EV_ABS, ABS_HAT0Y, -120}},
         {false, false, 1.0f, -1.0f, 0, 0, 0, 0, 0},
         Change::kNunchuckJoystick},
        {"stick halfway left and up, C pressed",
         {{EV_ABS, ABS_HAT0X, -60}, {EV_ABS, ABS_HAT0Y, 60}, {EV_KEY, BTN_C, 1}},
         {true, false, -0.5f, 0.5f, 0, 0, 0, 0, 0},
         Change::kNunchuckJoystick | Change::kNunchuckButtons},
        {"rolled 45 degrees to the left: 1.25 g on -X and on Z",
         {{EV_ABS, ABS_RX, -256}, {EV_ABS, ABS_RZ, 256}},
         {true, false, -0.5f, 0.5f, -1.25f, 0, 1.25f, 0, -45.0f},
         Change::kNunchuckAcceleration | Change::kNunchuckOrientation},
        {"pitched up on end: Y alone, Z pressed, C let go",
         {{EV_ABS, ABS_RX, 0},
          {EV_ABS, ABS_RY, 256},
          {EV_ABS, ABS_RZ, 0},
          {EV_KEY, BTN_Z, 1},
          {EV_KEY, BTN_C, 0}},
         {false, true, -0.5f, 0.5f, 0, 1.25f, 0, 90.0f, 0},
         Change::kNunchuckAcceleration | Change::kNunchuckOrientation | Change::kNunchuckButtons},
        {"the driver's accelerometer limits: 500 / 204.8 g",
         {{EV_ABS, ABS_RX, 500}, {EV_ABS, ABS_RY, -500}, {EV_ABS, ABS_RZ, 500}},
         {false, true, -0.5f, 0.5f, 2.44140625f, -2.44140625f, 2.44140625f, -45.0f, 45.0f},
         Change::kNunchuckAcceleration | Change::kNunchuckOrientation},
        {"what is not the Nunchuck's changes nothing",
         {{EV_ABS, ABS_X, 77}, {EV_KEY, BTN_A, 1}, {EV_MSC, MSC_SCAN, 5}},
         {false, true, -0.5f, 0.5f, 2.44140625f, -2.44140625f, 2.44140625f, -45.0f, 45.0f},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Ev> events = c.events;
        events.push_back(kReport);
        Send(events);
        EXPECT_EQ(c.changes, device.Read(state));
        ExpectState(c.want, state);
    }
    EXPECT_EQ(0u, device.Read(state)); // nothing waits
    EXPECT_TRUE(device.IsOpen());
}

TEST_F(NunchuckPipe, OnlyWholeReportsAreTaken)
{
    // A report cut short (no SYN_REPORT yet), then a record cut in the middle.
    Send({{EV_ABS, ABS_HAT0X, 120}});
    EXPECT_EQ(0u, device.Read(state));
    EXPECT_EQ(0.0f, state.joystickX);
    const std::vector<unsigned char> rest = Records({{EV_ABS, ABS_HAT0Y, 60}, kReport});
    SendBytes(std::vector<unsigned char>(rest.begin(), rest.begin() + 10));
    EXPECT_EQ(0u, device.Read(state));
    SendBytes(std::vector<unsigned char>(rest.begin() + 10, rest.end()));
    EXPECT_EQ(Change::kNunchuckJoystick, device.Read(state));
    EXPECT_NEAR(1.0f, state.joystickX, 1e-6);
    EXPECT_NEAR(0.5f, state.joystickY, 1e-6);
}

TEST_F(NunchuckPipe, EventsOfADroppedReportAreSkipped)
{
    Send({{EV_ABS, ABS_HAT0X, 60}, kReport});
    device.Read(state);
    // The kernel lost events: what follows up to the next report is not to be trusted (and a
    // pipe cannot be asked for the present values), so the stick stays where it was.
    Send({{EV_SYN, SYN_DROPPED, 0}, {EV_ABS, ABS_HAT0X, -120}, kReport});
    EXPECT_EQ(0u, device.Read(state));
    EXPECT_NEAR(0.5f, state.joystickX, 1e-6);
    Send({{EV_ABS, ABS_HAT0X, -120}, kReport});
    EXPECT_EQ(Change::kNunchuckJoystick, device.Read(state));
    EXPECT_NEAR(-1.0f, state.joystickX, 1e-6);
}

TEST_F(NunchuckPipe, TheDeviceGoingClosesItAndKeepsTheValues)
{
    Send({{EV_KEY, BTN_Z, 1}, {EV_ABS, ABS_HAT0Y, -120}, kReport});
    CloseWriter();
    EXPECT_EQ(Change::kNunchuckButtons | Change::kNunchuckJoystick, device.Read(state));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(state.z);
    EXPECT_NEAR(-1.0f, state.joystickY, 1e-6);
    EXPECT_EQ(0u, device.Read(state));
}

// sysfs as hid-wiimote leaves it: each Wiimote's HID device holds input devices (the core's
// and, with a Nunchuck plugged, the Nunchuck's), each with its event node; the input class
// folder links to the event nodes.
TEST(NunchuckSearch, FindsTheNunchuckOfTheGivenWiimote)
{
    namespace fs = std::filesystem;
    utilstest::TempFolder sys;
    ASSERT_FALSE(sys.Path().empty());
    const fs::path devices = sys.Path() / "devices";
    const fs::path classInput = sys.Path() / "class" / "input";
    fs::create_directories(classInput);
    const auto addInput = [&](const std::string& hid, const std::string& input,
                              const std::string& event, const std::string& name)
    {
        const fs::path inputDir = devices / hid / "input" / input;
        fs::create_directories(inputDir / event);
        utilstest::WriteFile((inputDir / "name").string(), name + "\n");
        fs::create_directory_symlink("../..", inputDir / "device");
        fs::create_directory_symlink("..", inputDir / event / "device");
        fs::create_directory_symlink(inputDir / event, classInput / event);
        fs::create_directory_symlink(inputDir, classInput / input); // not an event node
    };
    addInput("0005:057E:0306.0001", "input3", "event4", "Nintendo Wii Remote");
    addInput("0005:057E:0306.0001", "input5", "event6", "Nintendo Wii Remote Nunchuk");
    addInput("0005:057E:0306.0002", "input7", "event8", "Nintendo Wii Remote");
    addInput("0005:057E:0306.0002", "input9", "event10", "Nintendo Wii Remote Nunchuk");
    addInput("0005:057E:0306.0003", "input11", "event12", "Nintendo Wii Remote");

    const std::string classFolder = classInput.string();
    EXPECT_EQ("event6", kestrune::FindNunchuckEventNode((devices / "0005:057E:0306.0001").string(),
                                                        classFolder));
    EXPECT_EQ("event10", kestrune::FindNunchuckEventNode((devices / "0005:057E:0306.0002").string(),
                                                         classFolder));
    EXPECT_EQ("", kestrune::FindNunchuckEventNode((devices / "0005:057E:0306.0003").string(),
                                                  classFolder));
    EXPECT_EQ("", kestrune::FindNunchuckEventNode((devices / "gone").string(), classFolder));
    EXPECT_EQ("", kestrune::FindNunchuckEventNode((devices / "0005:057E:0306.0001").string(),
                                                  (sys.Path() / "none").string()));
}

// A kernel input device with the Nunchuck's name and the driver's axes and buttons.
class UinputNunchuck
{
  public:
    UinputNunchuck()
    {
        m_fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
        {
            m_error = std::string("/dev/uinput: ") + std::strerror(errno);
            return;
        }
        bool ok =
            ::ioctl(m_fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(m_fd, UI_SET_EVBIT, EV_ABS) == 0 &&
            ::ioctl(m_fd, UI_SET_KEYBIT, BTN_C) == 0 && ::ioctl(m_fd, UI_SET_KEYBIT, BTN_Z) == 0;
        const struct
        {
            int code, limit;
        } axes[] = {
            {ABS_HAT0X, 120}, {ABS_HAT0Y, 120}, {ABS_RX, 500}, {ABS_RY, 500}, {ABS_RZ, 500}};
        for (const auto& axis : axes)
        {
            uinput_abs_setup setup{};
            setup.code = static_cast<__u16>(axis.code);
            setup.absinfo.minimum = -axis.limit;
            setup.absinfo.maximum = axis.limit;
            ok = ok && ::ioctl(m_fd, UI_SET_ABSBIT, axis.code) == 0 &&
                 ::ioctl(m_fd, UI_ABS_SETUP, &setup) == 0;
        }
        uinput_setup setup{};
        setup.id.bustype = BUS_BLUETOOTH;
        std::strncpy(setup.name, kestrune::kNunchuckDeviceName, sizeof setup.name - 1);
        ok = ok && ::ioctl(m_fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(m_fd, UI_DEV_CREATE) == 0;
        char sysName[64] = {};
        ok = ok && ::ioctl(m_fd, UI_GET_SYSNAME(sizeof sysName), sysName) >= 0;
        if (!ok)
        {
            m_error = std::string("uinput refused the device: ") + std::strerror(errno);
            return;
        }
        std::error_code ec;
        const std::filesystem::path input = std::filesystem::path("/sys/class/input") / sysName;
        for (std::filesystem::directory_iterator it(input, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().filename().string().rfind("event", 0) == 0)
                m_node = "/dev/input/" + it->path().filename().string();
        if (m_node.empty())
            m_error = "no event node for " + input.string();
    }
    ~UinputNunchuck() { Destroy(); }
    void Destroy()
    {
        if (m_fd < 0)
            return;
        ::ioctl(m_fd, UI_DEV_DESTROY);
        ::close(m_fd);
        m_fd = -1;
    }
    const std::string& Error() const { return m_error; }
    const std::string& Node() const { return m_node; }
    void Emit(const std::vector<Ev>& events)
    {
        const std::vector<unsigned char> bytes = Records(events);
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

  private:
    int m_fd = -1;
    std::string m_error;
    std::string m_node;
};

TEST(NunchuckUinput, TheKernelsEventsBecomeTheKitsUnits)
{
    UinputNunchuck kernel;
    if (!kernel.Error().empty())
        GTEST_SKIP() << "needs a uinput device to stand for the Nunchuck: " << kernel.Error();
    // Values set before opening are asked for at open.
    kernel.Emit({{EV_ABS, ABS_HAT0X, -120}, {EV_KEY, BTN_C, 1}, {EV_ABS, ABS_RZ, 256}, kReport});
    NunchuckDevice device;
    if (!device.Open(kernel.Node()))
    {
        if (errno == EACCES || errno == EPERM)
            GTEST_SKIP() << "may not read " << kernel.Node();
        FAIL() << kernel.Node() << ": " << std::strerror(errno);
    }
    WiimoteNunchuck state;
    device.Read(state);
    ExpectState({true, false, -1.0f, 0, 0, 0, 1.25f, 0, 0}, state);

    kernel.Emit({{EV_ABS, ABS_HAT0Y, 60},
                 {EV_ABS, ABS_RX, -256},
                 {EV_KEY, BTN_Z, 1},
                 {EV_KEY, BTN_C, 0},
                 kReport});
    EXPECT_EQ(Change::kNunchuckButtons | Change::kNunchuckJoystick | Change::kNunchuckAcceleration |
                  Change::kNunchuckOrientation,
              device.Read(state));
    ExpectState({false, true, -1.0f, 0.5f, -1.25f, 0, 1.25f, 0, -45.0f}, state);

    kernel.Destroy();
    device.Read(state);
    EXPECT_FALSE(device.IsOpen());
}
} // namespace
