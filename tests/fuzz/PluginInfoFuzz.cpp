// libFuzzer target for an exported plugin or application file as `kestrune info` reads it: the
// input is the whole file. The archive of embedded files is read from its end, the first
// schematic entry's header is read as a plugin's and as an application's, and the module
// behind the header is loaded into an engine of its own, as the command's last check does.
// Code a file carries is never run: the DLL entries stay bytes and no library maps, as in the
// command. Any bytes must list, load or be refused with a message: never crash, hang, leak,
// read out of bounds or allocate beyond what the input can justify.
// Build and run: scripts/fuzz (clang only; see the script).
#include "engine/WindowsTimer.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginExport.h"
#include "plugin/SchematicDocument.h"
#include "schematic/PluginHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Setup
{
    Setup()
    {
        SetWindowsTimerLoop(&loop);
        SetMemoryDllCodeRuns(false);
        SchematicDocument::SetMaxUnpackedBytes(size_t(16) << 20);
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    kestrune::MessageCapture messages;
};

// The header read as `read` reads it; false when the stream ends early.
template <class Read> bool Header(CFile* stream, Read read)
{
    try
    {
        ReadSchematicStream(stream, read);
        return true;
    }
    catch (const CArchiveException&)
    {
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static Setup setup;
    setup.messages.Clear();
    CMemFile input(data, size);
    EmbeddedFileArchiveReader reader(input);
    for (const auto& [name, dll] : reader.TakeDllMap())
        if (IsMemoryDllMapped(dll.get()))
            std::abort(); // reading an archive maps nothing
    auto files = reader.TakeMemoryFiles();
    if (files.empty())
        return 0;
    CMemFile* stream = files.front().get();
    bool plugin = false, application = false;
    Header(stream, [&](CArchive& ar) { plugin = IsPluginHeader(ReadPluginHeaderFields(ar)); });
    if (!plugin)
        Header(stream, [&](CArchive& ar)
               { application = IsApplicationHeader(ReadApplicationHeaderFields(ar)); });
    if (!plugin && !application)
        return 0;
    CString error;
    (void)CanLoadExportedModule(stream, !plugin, CString("fuzz"), &error);
    return 0;
}
