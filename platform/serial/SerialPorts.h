// Serial ports by number, their settings and their wire-level controls.
//
// Port numbers: COMn is the path the "Device Paths" setting gives for "COMn" (entries
// "NAME=path" separated by ";", e.g. "COM7=/dev/pts/3;DMX1=/dev/ttyUSB2"); otherwise the
// fixed numbering of the system's serial devices, which keeps a device's number when others
// come and go:
//   /dev/ttyS<k>    COM<k+1>     (k 0..99; only ports the kernel found hardware for)
//   /dev/ttyUSB<k>  COM<k+101>
//   /dev/ttyACM<k>  COM<k+201>
//   /dev/rfcomm<k>  COM<k+301>
// Paths come only from the setting and this scan, never from schematic text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct termios;

namespace kestrune
{
// The path the "Device Paths" setting gives for a name ("COM7"); empty when none.
std::string DevicePathSetting(const std::string& name);
// The path of COMn, or empty when there is none.
std::string SerialPortPath(int number);
// The numbers of the ports: the setting's COM entries in their order, then the devices of the
// numbering in ascending number (each number once).
std::vector<int> ListSerialPortNumbers();
// The serial devices whose driver is the named kernel driver ("ftdi_sio"), as paths in
// ascending device number.
std::vector<std::string> ListSerialDevicesOfDriver(const std::string& driver,
                                                   const std::string& prefix);

// Opens a port for reading and writing, never as the controlling terminal, without waiting
// for carrier, and exclusively (no second opener but root); -1 when it does not open or is no
// terminal (its settings cannot be read).
int OpenSerialPort(const std::string& path);
// Gives up the exclusive hold and closes; false when the close failed.
bool CloseSerialPort(int fd);

// The line settings in the Windows encodings: stop bits 0 one, 1 one and a half (sent as two,
// the nearest the line has), 2 two; parity 0 none, 1 odd, 2 even, 3 mark, 4 space; data bits 5
// to 8. The port is made raw (no echo, no line editing, no translation of bytes), ignores
// modem lines and reads what arrives. Rates without a standard constant go through the
// arbitrary-rate interface. False, with nothing changed, when a value is out of range or the
// port refuses.
bool ConfigureSerialPort(int fd, int baud, int stopBits, int parity, int dataBits);
// The settings above written into a port's settings (the rate left at 38400 when it has no
// constant); false when a value is out of range.
bool MakeSerialTermios(struct termios& tio, int baud, int stopBits, int parity, int dataBits);
// Sets an arbitrary rate (ioctl TCSETS2 with BOTHER); false when refused.
bool SetSerialRate(int fd, int baud);
// The output rate the port reports through the arbitrary-rate interface; -1 when unreadable.
int ReadSerialRate(int fd);
} // namespace kestrune
