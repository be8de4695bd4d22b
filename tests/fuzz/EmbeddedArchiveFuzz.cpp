// libFuzzer target for the readers of an exported plugin's outside bytes: the archive of
// embedded files (read from the end of the input) and the document container in memory mode
// (the input itself, plain and scrambled, and every schematic entry the archive gives). Any
// bytes must give entries or none, a stream or an empty one, and messages: never a crash, a
// hang, an out-of-bounds access or an allocation beyond what the input can justify. The
// unpack limit is lowered, so a zip bomb costs the run little.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/dll/MemoryDllMapping.h"
#include "platform/msgbox/MessageSink.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/SchematicDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
class QuietSink : public kestrune::IMessageSink
{
  public:
    void ShowMessage(const CString&, const CString&) override {}
};

void ReadDocument(CFile* file, bool scrambled)
{
    SchematicDocument doc(file, true, scrambled);
    uint8_t buffer[4096];
    volatile uint32_t sum = 0;
    while (uint32_t n = doc.GetArchive().Read(buffer, sizeof buffer))
        sum = sum + buffer[n - 1];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static QuietSink quiet;
    static bool once = []
    {
        kestrune::SetMessageSink(&quiet);
        // DLL entries are never mapped or run.
        SetMemoryDllCodeRuns(false);
        SchematicDocument::SetMaxUnpackedBytes(size_t(16) << 20);
        return true;
    }();
    (void)once;

    CMemFile input(data, size);
    EmbeddedFileArchiveReader reader(input);
    uint64_t total = 0;
    for (const EmbeddedFileEntry& entry : reader.GetEntries())
        total += uint64_t(entry.size);
    for (const auto& file : reader.TakeMemoryFiles())
    {
        if (file->GetLength() == 0 || file->GetLength() > size)
            std::abort(); // a schematic entry holds bytes of the input, never more
        if (SchematicDocument::IsZipStream(file.get()))
            ReadDocument(file.get(), false);
    }
    if (total > size)
        std::abort(); // the entries together never claim more than the file
    reader.TakeDllMap();

    input.Seek(0, CFile::begin);
    ReadDocument(&input, false);
    input.Seek(0, CFile::begin);
    ReadDocument(&input, true);
    return 0;
}
