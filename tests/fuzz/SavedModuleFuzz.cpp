// libFuzzer target for the toolbox's saved-module reader: the input is a whole saved-module
// file (tests/fixtures/toolbox/make_module_files.py writes the seeds), read by CModule::Load
// from a memory file, once for the header alone and once whole; an entry that loads is
// brought up to date (which loads the module of a header-only read). Any bytes must
// load or make Load answer false, never crash, leak, hang or read out of bounds.
// Build and run: scripts/fuzz (clang only; see the script).
#include "editor/CModule.h"
#include "tests/fuzz/FuzzFile.h"
#include "tests/fuzz/ModuleFuzzSetup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static ModuleFuzzSetup setup;
    setup.messages.Clear();
    FuzzFile file(data, size);
    const CString path(file.Path());
    for (bool headerOnly : {true, false})
    {
        CModule entry(CString(), CString(), nullptr);
        int16_t version = 0;
        if (!entry.Load(path, headerOnly, version))
            continue;
        entry.UpdateInfo(false);
        entry.HasConnectorType(2);
    }
    return 0;
}
