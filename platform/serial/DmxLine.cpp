// The DMX-512 line over an ftdi_sio tty (see DmxLine.h).
#include "platform/serial/DmxLine.h"

#include "platform/serial/SerialPorts.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune
{
namespace
{
// Drives a DMX output through a tty: Open fills one descriptor, the later steps work on it, and
// Close gives it up. Opening, line settings and closing go through the SerialPorts helpers, while
// break, RTS, flush and flow control go straight to the terminal calls. DmxDevicePath turns an
// index into a path, and MakeTtyDmxLine hands its caller sole ownership of a line that is not open
// yet.
class TtyDmxLine final : public IDmxLine
{
  public:
    ~TtyDmxLine() override { Close(); }
    bool Open(int deviceIndex) override
    {
        m_fd = OpenSerialPort(DmxDevicePath(deviceIndex));
        return m_fd >= 0;
    }
    // The tty has no device reset of its own: what is waiting to go is dropped.
    bool Reset() override { return tcflush(m_fd, TCIOFLUSH) == 0; }
    bool SetRate(int baud) override { return SetSerialRate(m_fd, baud); }
    // Also sets the rate to 250000, whatever SetRate was given before.
    bool SetCharacteristics(int dataBits, int stopBits, int parity) override
    {
        // Data bits 8, stop bits in the serial encoding (2 two), parity 0 none.
        return ConfigureSerialPort(m_fd, 250000, stopBits == 2 ? 2 : 0, parity, dataBits);
    }
    bool SetFlowControl(int mode, int, int) override
    {
        termios tio;
        if (mode != 0 || tcgetattr(m_fd, &tio) != 0)
            return false;
        tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        return tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }
    bool ClearRts() override
    {
        // A pseudo-terminal has no modem lines (ENOTTY): the caller goes on either way.
        int bits = TIOCM_RTS;
        return ioctl(m_fd, TIOCMBIC, &bits) == 0;
    }
    bool Purge(int mask) override
    {
        const int queue = (mask & 3) == 3 ? TCIOFLUSH : (mask & 1) ? TCIFLUSH : TCOFLUSH;
        return tcflush(m_fd, queue) == 0;
    }
    bool BreakOn() override { return ioctl(m_fd, TIOCSBRK) == 0; }
    bool BreakOff() override { return ioctl(m_fd, TIOCCBRK) == 0; }
    bool Write(const uint8_t* data, size_t count) override
    {
        // Counts the bytes the tty has accepted, so a partial write resumes at the right place.
        // Acceptance is not transmission: bytes may still wait in the tty's buffer when this
        // returns true.
        size_t done = 0;
        while (done < count)
        {
            const ssize_t n = write(m_fd, data + done, count - done);
            if (n > 0)
            {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            // The descriptor is non-blocking, so a full buffer shows up as EAGAIN. The one-second
            // limit starts afresh on each wait, so a slow line that keeps accepting bytes does not
            // time out.
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
        }
        return true;
    }
    void Close() override
    {
        if (m_fd >= 0)
            CloseSerialPort(m_fd);
        // Makes a second Close harmless, such as the destructor's after an explicit one.
        m_fd = -1;
    }

  private:
    int m_fd = -1;
};
} // namespace

std::string DmxDevicePath(int deviceIndex)
{
    if (deviceIndex < 0)
        return std::string();
    std::string path = DevicePathSetting("DMX" + std::to_string(deviceIndex));
    if (!path.empty())
        return path;
    // Only devices of this driver are counted: if ttyUSB0 has another driver and ttyUSB1 and
    // ttyUSB3 have this one, index 1 gives /dev/ttyUSB3.
    const auto devices = ListSerialDevicesOfDriver("ftdi_sio", "ttyUSB");
    return static_cast<size_t>(deviceIndex) < devices.size()
               ? devices[static_cast<size_t>(deviceIndex)]
               : std::string();
}

std::unique_ptr<IDmxLine> MakeTtyDmxLine()
{
    return std::make_unique<TtyDmxLine>();
}
} // namespace kestrune
