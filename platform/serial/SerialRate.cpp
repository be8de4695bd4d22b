// The arbitrary-rate interface of serial ports (struct termios2). Its kernel header clashes
// with the C library's <termios.h>, so it lives in a file of its own.
#include "platform/serial/SerialPorts.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kestrune
{
bool SetSerialRate(int fd, int baud)
{
    struct termios2 tio;
    if (baud <= 0 || ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    // Input at the output rate (no separate input rate).
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

int ReadSerialRate(int fd)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return static_cast<int>(tio.c_ospeed);
}
} // namespace kestrune
