// The two symbols libkestrune.so exports, and its load and unload hooks. This file goes into
// the shared library only (not into kestrune_core): a test program has its own main.
#include "plugin/PluginEntry.h"
#include "plugin/TemplateMark.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

// The export refuses a template without this text (plugin/TemplateMark.h).
[[gnu::used]] static const char kTemplateMark[] = KESTRUNE_TEMPLATE_MARK("plugin library");

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    // No exception may unwind into the host.
    try
    {
        return PluginEntry(host);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Hosts look for "main" as well. It is the same function; g++ insists that a C++ function
// called main returns int, so the name is given as an assembler label.
extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) AEffect*
VSTPluginMainAlias(audioMasterCallback host) __asm__("main");

namespace
{
// Stores this library's file path, which the start-up reads its appended archive from.
__attribute__((constructor)) void OnLibraryLoad()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&VSTPluginMain), &info) || !info.dli_fname)
        return;
    char resolved[PATH_MAX];
    GetPluginStartState().pluginFilePath =
        CString(realpath(info.dli_fname, resolved) ? resolved : info.dli_fname);
}

__attribute__((destructor)) void OnLibraryUnload()
{
    ShutdownPluginRuntime();
}
} // namespace
