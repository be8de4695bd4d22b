// Vendor libraries of the device components (measurement drivers, camera and bridge APIs):
// outside shared objects that are never linked, only opened when a component first needs
// them, and the probes that tell a component whether they are there.
//
// Where a library is looked for: by the names its probe lists, first in the folder of the
// "Vendor Library Folder" setting (an absolute path; anything else is ignored), then through
// the dynamic loader's own search (its cache and system folders, LD_LIBRARY_PATH). Never under
// a name or path that comes from a schematic, and never in the current folder: a name without
// a slash is not looked up there.
//
// A library that opened stays open for the life of the process; one that did not is tried
// again at the next call, so a library installed while the program runs is found without a
// restart. A library counts as present only when every function its probe lists resolves.
//
// A probe answers whether all of its libraries are present. When one is missing and asked to
// show, it shows its message (a string resource) once per process (with onlyOnce) and answers
// false; the caller then does nothing with the device.
#pragma once

#include "platform/mfc/CString.h"

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune
{
// One library: the file names it may have (tried in order, the first that opens is used) and
// the functions that must resolve in it.
class VendorLibrary
{
  public:
    VendorLibrary(std::initializer_list<const char*> names,
                  std::initializer_list<const char*> symbols);
    ~VendorLibrary() = default; // an opened library stays open for the process
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;

    // Opens it unless open; true when open with every listed function. Any thread.
    bool Load();
    // A function of the opened library; null when it is not open or lacks the name.
    void* Symbol(const char* name);
    template <class F> F Function(const char* name) { return reinterpret_cast<F>(Symbol(name)); }
    // The file the library was opened from; empty while it is not open.
    std::string LoadedPath();

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::vector<std::string> m_symbols;
    void* m_handle = nullptr;
    std::string m_path;
};

// A probe: libraries that must all be present, in the order they are tried, and the string
// resource shown when one is missing. A probe may also have a start step, run once all are
// present, whose failure counts as a missing library.
class LibraryProbe
{
  public:
    LibraryProbe(std::initializer_list<VendorLibrary*> libraries, int messageId,
                 bool (*start)() = nullptr);
    // Tries the libraries in order; the first missing one ends the tries.
    bool Check(bool showMessage, bool onlyOnce);
    bool MessageShown() const { return m_shown; }
    // Tests: the process starts again as far as the message is concerned.
    void ResetShown() { m_shown = false; }

  private:
    bool Missing(bool showMessage, bool onlyOnce);
    std::vector<VendorLibrary*> m_libraries;
    int m_messageId;
    bool (*m_start)();
    bool m_shown = false; // probes run on the UI thread
};

// The folder of the "Vendor Library Folder" setting, as it is used: empty when unset or not an
// absolute path.
std::string VendorLibraryFolder();
} // namespace kestrune

// The libraries and probes of the device components. The FTDI probe has no library: the
// kernel's ftdi_sio serial driver does the vendor driver's work, so it always answers true.
// The LabJack check answers true also without the two LabJack libraries when a U3 is attached
// (our stand-in of their calls drives it: platform/labjack/LabJackUd.h).
kestrune::VendorLibrary& LabJackUdLibrary();  // "liblabjackud.so": the UD calls
kestrune::VendorLibrary& LabJackUsbLibrary(); // "liblabjackusb.so": its USB driver
// "libtheowl.so": int owl_init(void), int owl_available(void), int owl_query(char*, int).
kestrune::VendorLibrary& OwlLibrary();
kestrune::VendorLibrary& XimeaLibrary(); // "libm3api.so.2", else "libm3api.so"
// "libphidget21.so.0", else "libphidget21.so": the device maker's phidget21 calls (the
// components' table of them is components/devices/Phidget21.h).
kestrune::VendorLibrary& PhidgetsLibrary();

bool CheckFtdiLibrary(bool showMessage, bool onlyOnce);
bool CheckLabJackLibraries(bool showMessage, bool onlyOnce);
bool CheckOwlLibraries(bool showMessage, bool onlyOnce);
bool CheckXimeaLibrary(bool showMessage, bool onlyOnce);
bool CheckPhidgetsLibrary(bool showMessage, bool onlyOnce);
// The probes above, for tests that reset their "shown" flags.
kestrune::LibraryProbe& LabJackProbe();
kestrune::LibraryProbe& OwlProbe();
kestrune::LibraryProbe& XimeaProbe();
kestrune::LibraryProbe& PhidgetsProbe();
