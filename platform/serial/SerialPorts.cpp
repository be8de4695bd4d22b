// Serial ports by number and their settings (see SerialPorts.h).
#include "platform/serial/SerialPorts.h"

#include "platform/app/CAppSettings.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

namespace kestrune
{
namespace
{
// Maps COM-style port numbers to Linux tty devices, lists the ports and devices present, and opens
// and configures them. A path set by the user under a port's name takes precedence; otherwise the
// number falls into the range of one device family, and what is left over is the device's number.
// Callers resolve a path first, open it to get a descriptor they then own, configure that
// descriptor, and give it back through CloseSerialPort.
struct Family
{
    const char* prefix; // device name without its number
    int first;          // the COM number of device 0
};
constexpr Family kFamilies[] = {{"ttyS", 1}, {"ttyUSB", 101}, {"ttyACM", 201}, {"rfcomm", 301}};
// Each family owns 100 consecutive numbers, equal to the spacing of the first numbers above, so
// the ranges never overlap: 1 to 100 is ttyS, 101 to 200 is ttyUSB, and so on.
constexpr int kFamilySpan = 100;

// The "Device Paths" entries in their order.
std::vector<std::pair<std::string, std::string>> DevicePathEntries()
{
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string text = GetAppSettings()->m_devicePaths.Str();
    size_t at = 0;
    // With <= an empty text or a trailing semicolon gives one last empty entry, which the checks
    // below drop. Since end is at most the text's size, the step past it ends the loop.
    while (at <= text.size())
    {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view entry(text.data() + at, end - at);
        // Splits at the first equals sign, so a path may contain further ones. Entries with an
        // empty name or an empty path are skipped.
        const size_t equals = entry.find('=');
        if (equals != std::string_view::npos && equals > 0 && equals + 1 < entry.size())
            entries.emplace_back(std::string(entry.substr(0, equals)),
                                 std::string(entry.substr(equals + 1)));
        at = end + 1;
    }
    return entries;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, because std::equal reads as many characters from b as a
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          // tolower is undefined for negative values other than EOF, which a plain
                          // char above 127 can be.
                          return std::tolower(static_cast<unsigned char>(x)) ==
                                 std::tolower(static_cast<unsigned char>(y));
                      });
}

// The number after a prefix (in any letter case) of a device name; -1 when the name is not prefix +
// digits.
int DeviceNumber(const std::string& name, std::string_view prefix)
{
    if (name.size() <= prefix.size() ||
        !EqualNoCase(std::string_view(name).substr(0, prefix.size()), prefix))
        return -1;
    int number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i)
    {
        // The limit is tested before each multiplication, so the number stays at or below 1000009
        // and cannot overflow an int.
        if (name[i] < '0' || name[i] > '9' || number > 100000)
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// A ttyS port is listed only when the kernel found a UART there (its type is not 0).
bool HasHardware(const std::string& name)
{
    if (name.compare(0, 4, "ttyS") != 0)
        return true;
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    // A type file that is missing or unreadable counts as no hardware.
    return (type >> value) && value != 0;
}

std::string DriverOf(const std::string& name)
{
    // The driver's name is the last part of the link's target. A device without such a link gives
    // an empty name.
    std::error_code error;
    const auto link =
        std::filesystem::read_symlink("/sys/class/tty/" + name + "/device/driver", error);
    return error ? std::string() : link.filename().string();
}

// The devices of one family that exist, by number.
std::map<int, std::string> DevicesOf(std::string_view prefix)
{
    // Keyed by number so that ttyUSB2 comes before ttyUSB10, which sorting by name would reverse.
    std::map<int, std::string> devices;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error))
    {
        const std::string name = entry.path().filename().string();
        const int number = DeviceNumber(name, prefix);
        if (number >= 0)
            devices.emplace(number, name);
    }
    return devices;
}
} // namespace

std::string DevicePathSetting(const std::string& name)
{
    // The first matching entry wins when a name appears twice.
    for (const auto& [key, path] : DevicePathEntries())
        if (EqualNoCase(key, name))
            return path;
    return std::string();
}

std::string SerialPortPath(int number)
{
    if (number <= 0)
        return std::string();
    // The configured path is returned without checking that the device exists; a bad one shows up
    // when it is opened.
    std::string path = DevicePathSetting("COM" + std::to_string(number));
    if (!path.empty())
        return path;
    for (const Family& family : kFamilies)
    {
        // Port 103 gives 102 for ttyS, which is out of its span, then 2 for ttyUSB, so the name
        // tried is ttyUSB2.
        const int k = number - family.first;
        if (k < 0 || k >= kFamilySpan)
            continue;
        const std::string name = family.prefix + std::to_string(k);
        if (access(("/dev/" + name).c_str(), F_OK) == 0 && HasHardware(name))
            return "/dev/" + name;
    }
    return std::string();
}

std::vector<int> ListSerialPortNumbers()
{
    // Configured ports come first, in the order of their entries, then the devices found, family
    // by family. A number already in the list is not added again.
    std::vector<int> numbers;
    for (const auto& [key, path] : DevicePathEntries())
    {
        const int number = DeviceNumber(key, "COM");
        if (number > 0 && std::find(numbers.begin(), numbers.end(), number) == numbers.end())
            numbers.push_back(number);
    }
    for (const Family& family : kFamilies)
        for (const auto& [k, name] : DevicesOf(family.prefix))
        {
            const int number = family.first + k;
            // Without the span check ttyUSB100 would become 201, the number that belongs to
            // ttyACM0.
            if (k < kFamilySpan && HasHardware(name) &&
                std::find(numbers.begin(), numbers.end(), number) == numbers.end())
                numbers.push_back(number);
        }
    return numbers;
}

std::vector<std::string> ListSerialDevicesOfDriver(const std::string& driver,
                                                   const std::string& prefix)
{
    std::vector<std::string> paths;
    for (const auto& [k, name] : DevicesOf(prefix))
        if (DriverOf(name) == driver)
            paths.push_back("/dev/" + name);
    return paths;
}

int OpenSerialPort(const std::string& path)
{
    if (path.empty())
        return -1;
    // O_NONBLOCK keeps the open from waiting for a carrier signal and stays in force for later
    // reads and writes. O_NOCTTY keeps the port from becoming the process's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio;
    // Reading the settings fails on anything that is not a terminal. TIOCEXCL then makes further
    // opens of the port fail for ordinary users until CloseSerialPort lifts it.
    if (tcgetattr(fd, &tio) != 0 || ioctl(fd, TIOCEXCL) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

bool CloseSerialPort(int fd)
{
    // A pseudo-terminal's slave keeps its flags while the master is open: without this, a
    // port once held could not be opened again by anyone but root.
    ioctl(fd, TIOCNXCL);
    return close(fd) == 0;
}

// Changes the settings in place, so the caller passes ones read from the port. Parity is 0 none, 1
// odd, 2 even, 3 mark, 4 space. Arguments out of range give false and leave the settings
// untouched.
bool MakeSerialTermios(termios& tio, int baud, int stopBits, int parity, int dataBits)
{
    static const std::map<int, speed_t> kRates = {
        {50, B50},         {75, B75},         {110, B110},        {134, B134},
        {150, B150},       {200, B200},       {300, B300},        {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},      {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},    {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800},  {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    static const tcflag_t kParity[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                       PARENB | CMSPAR};
    if (baud <= 0 || stopBits < 0 || stopBits > 2 || parity < 0 || parity > 4 || dataBits < 5 ||
        dataBits > 8)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | kSizes[dataBits - 5] | kParity[parity];
    // Both 1 and 2 set CSTOPB; only 0 means a single stop bit.
    if (stopBits != 0)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both values at zero a read returns at once with whatever has arrived, even nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const auto rate = kRates.find(baud);
    // A rate without a constant is set afterwards through the arbitrary-rate call.
    const speed_t speed = rate != kRates.end() ? rate->second : B38400;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return true;
}

bool ConfigureSerialPort(int fd, int baud, int stopBits, int parity, int dataBits)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0 || !MakeSerialTermios(tio, baud, stopBits, parity, dataBits) ||
        tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    // B38400 doubles as the placeholder for a rate without a constant, so the requested baud tells
    // the two apart: 9600 and 38400 are finished here, while 250000 still needs SetSerialRate,
    // whose result becomes the answer.
    return cfgetospeed(&tio) != B38400 || baud == 38400 || SetSerialRate(fd, baud);
}
} // namespace kestrune
