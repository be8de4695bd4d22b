// libFuzzer target for the document container as a schematic file opens it from disk (path
// mode): any bytes give the unpacked stream or an empty one and a message; never a crash, a
// hang, an out-of-bounds access or an allocation beyond the unpack limit, which is lowered
// here so that a zip bomb costs the run little.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/msgbox/MessageSink.h"
#include "plugin/SchematicDocument.h"
#include "tests/fuzz/FuzzFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static kestrune::MessageCapture* messages = []
    {
        SchematicDocument::SetMaxUnpackedBytes(16u << 20);
        return new kestrune::MessageCapture;
    }();
    messages->Clear();
    const FuzzFile file(data, size);
    SchematicDocument doc(CString(file.Path()), true);
    uint8_t buffer[4096];
    volatile uint32_t sum = 0;
    while (uint32_t n = doc.GetArchive().Read(buffer, sizeof buffer))
        for (uint32_t i = 0; i < n; ++i)
            sum = sum + buffer[i];
    doc.Close();
    return 0;
}
