// libFuzzer target for the module loader: the input is a schematic stream's format version
// and one component record (tests/fuzz/FuzzInput.h), normally a module record (type id
// 1). It is read as the schematic load reads a module, through CInstCustom::LoadBin and the
// contents, components and links below it, into a module of a fresh engine, whose wireless
// senders then take the receivers their saved paths name; a load that does not throw is saved
// again, which walks everything it built. Any bytes must load or end in a
// CArchiveException, never crash, leak or read out of bounds.
// The catalogue's components are all there, with the typed test components that the module
// fixtures and the wireless fixtures use (tests/support/TypedTestComponents.h). Findings that
// were mended are replayed by tests/schematic/FuzzFindingsTest.cpp from
// tests/fixtures/fuzz/module_load/.
// Build and run: scripts/fuzz (clang only; see the script).
#include "tests/fuzz/ModuleFuzzSetup.h"
#include "tests/support/ModuleLoadInput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static ModuleFuzzSetup setup;
    setup.messages.Clear();
    modeltest::LoadModuleInput(data, size);
    return 0;
}
