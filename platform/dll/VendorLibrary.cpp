// Vendor libraries and their probes (see VendorLibrary.h).
#include "platform/dll/VendorLibrary.h"

#include "platform/app/CAppSettings.h"
#include "platform/labjack/LabJackUd.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/StringResources.h"

#include <dlfcn.h>

namespace kestrune
{
namespace
{
// Opens one file name: from the folder when one is set, else through the loader's search.
void* OpenByName(const std::string& folder, const std::string& name, std::string* path)
{
    if (!folder.empty())
    {
        const std::string full = folder + "/" + name;
        if (void* handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL))
        {
            *path = full;
            return handle;
        }
    }
    if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        *path = name;
        return handle;
    }
    return nullptr;
}
} // namespace

std::string VendorLibraryFolder()
{
    std::string folder = GetAppSettings()->m_vendorLibraryFolder.Str();
    if (folder.empty() || folder[0] != '/')
        return std::string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

VendorLibrary::VendorLibrary(std::initializer_list<const char*> names,
                             std::initializer_list<const char*> symbols)
    : m_names(names.begin(), names.end()), m_symbols(symbols.begin(), symbols.end())
{
}

bool VendorLibrary::Load()
{
    std::lock_guard lock(m_mutex);
    if (m_handle)
        return true;
    const std::string folder = VendorLibraryFolder();
    for (const std::string& name : m_names)
    {
        // A name that names a path is not a library name (the names are ours, this is a guard).
        if (name.find('/') != std::string::npos)
            continue;
        std::string path;
        void* handle = OpenByName(folder, name, &path);
        if (!handle)
            continue;
        bool complete = true;
        for (const std::string& symbol : m_symbols)
            complete = complete && dlsym(handle, symbol.c_str()) != nullptr;
        if (!complete)
        {
            // Incomplete: as good as absent; let it go so that a whole one can be found later.
            dlclose(handle);
            continue;
        }
        m_handle = handle;
        m_path = path;
        return true;
    }
    return false;
}

void* VendorLibrary::Symbol(const char* name)
{
    std::lock_guard lock(m_mutex);
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

std::string VendorLibrary::LoadedPath()
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

LibraryProbe::LibraryProbe(std::initializer_list<VendorLibrary*> libraries, int messageId,
                           bool (*start)())
    : m_libraries(libraries.begin(), libraries.end()), m_messageId(messageId), m_start(start)
{
}

bool LibraryProbe::Check(bool showMessage, bool onlyOnce)
{
    for (VendorLibrary* library : m_libraries)
        if (!library->Load())
            return Missing(showMessage, onlyOnce);
    if (m_start && !m_start())
        return Missing(showMessage, onlyOnce);
    return true;
}

bool LibraryProbe::Missing(bool showMessage, bool onlyOnce)
{
    if (showMessage && !(onlyOnce && m_shown))
    {
        m_shown = true;
        ShowMessage(LoadResourceString(m_messageId));
    }
    return false;
}
} // namespace kestrune

using kestrune::LibraryProbe;
using kestrune::VendorLibrary;

VendorLibrary& LabJackUdLibrary()
{
    static VendorLibrary library({"liblabjackud.so"},
                                 {"OpenLabJack", "ePut", "AddRequest", "GoOne", "GetResult",
                                  "eTCConfig", "eTCValues", "eDAC", "eDO"});
    return library;
}

VendorLibrary& LabJackUsbLibrary()
{
    static VendorLibrary library({"liblabjackusb.so"}, {"LJUSB_GetDevCount"});
    return library;
}

VendorLibrary& OwlLibrary()
{
    static VendorLibrary library({"libtheowl.so"}, {"owl_init", "owl_available", "owl_query"});
    return library;
}

VendorLibrary& XimeaLibrary()
{
    static VendorLibrary library({"libm3api.so.2", "libm3api.so"},
                                 {"xiOpenDevice", "xiCloseDevice", "xiSetParam", "xiGetImage"});
    return library;
}

VendorLibrary& PhidgetsLibrary()
{
    static VendorLibrary library({"libphidget21.so.0", "libphidget21.so"}, {
#define PHIDGET21_CALL(field, name, args) #name,
#include "platform/dll/Phidget21Calls.def"
#undef PHIDGET21_CALL
                                                                           });
    return library;
}

LibraryProbe& LabJackProbe()
{
    static LibraryProbe probe({&LabJackUdLibrary(), &LabJackUsbLibrary()}, 19208);
    return probe;
}

LibraryProbe& OwlProbe()
{
    static LibraryProbe probe({&OwlLibrary()}, 19211);
    return probe;
}

LibraryProbe& XimeaProbe()
{
    static LibraryProbe probe({&XimeaLibrary()}, 19216);
    return probe;
}

LibraryProbe& PhidgetsProbe()
{
    static LibraryProbe probe({&PhidgetsLibrary()}, 19212);
    return probe;
}

bool CheckPhidgetsLibrary(bool showMessage, bool onlyOnce)
{
    return PhidgetsProbe().Check(showMessage, onlyOnce);
}

bool CheckFtdiLibrary(bool, bool)
{
    return true;
}

bool CheckLabJackLibraries(bool showMessage, bool onlyOnce)
{
    // The vendor's driver first; without it an attached U3 is driven by our own stand-in of
    // its calls, and only when neither is there does the probe fail (with its message).
    return LabJackProbe().Check(false, onlyOnce) || kestrune::labjackud::DevicePresent() ||
           LabJackProbe().Check(showMessage, onlyOnce);
}

bool CheckOwlLibraries(bool showMessage, bool onlyOnce)
{
    return OwlProbe().Check(showMessage, onlyOnce);
}

bool CheckXimeaLibrary(bool showMessage, bool onlyOnce)
{
    return XimeaProbe().Check(showMessage, onlyOnce);
}
