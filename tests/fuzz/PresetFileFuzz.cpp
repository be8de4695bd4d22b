// libFuzzer target for VST program (fxp) and bank (fxb) files as the preset load component
// reads them, into the schematic of the preset-chunk target (tests/fuzz/PresetChunkRig.h):
// the first byte's bit 0 set reads a program file, else a bank file; the rest is the file,
// whose plugin ID must be "Fuzz". A refused file leaves every program and every name as it
// was; never a crash, leak or out-of-bounds read.
// Build and run: scripts/fuzz (clang only; see the script).
#include "components/presets/CInstPresetStorageComponents.h"
#include "platform/app/RunMode.h"
#include "tests/fuzz/FuzzFile.h"
#include "tests/fuzz/PresetChunkRig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool runMode = (SetRunMode(kRunModePlugin), true);
    (void)runMode;
    if (size < 1)
        return 0;
    using namespace modeltest;
    const FuzzFile file(data + 1, size - 1);
    PresetChunkRig rig;
    CInstCustom* root = rig.t.root;
    CInst* load = CreateComponent(root, CInstPresetLoad::kTypeId, &rig.t.engine, 1, 10);
    Place(root, load);
    for (CInst* item :
         {static_cast<CInst*>(rig.f), static_cast<CInst*>(rig.s), static_cast<CInst*>(rig.a)})
        Wire(root, load, 0, item, 0);
    auto* path = Place(root, new TestSource(root, kString));
    path->s = CString(file.Path());
    Wire(root, path, 0, load, 0);
    auto* programFile = Place(root, new TestSource(root, kBoolean));
    programFile->b = (data[0] & 1) != 0;
    Wire(root, programFile, 0, load, 2);
    auto* id = Place(root, new TestSource(root, kString));
    id->s = "Fuzz";
    Wire(root, id, 0, load, 3);
    auto* go = Place(root, new TestSource(root, kTrigger));
    Wire(root, go, 0, load, 6);
    auto* refused = Place(root, new TestSink(root, kTrigger));
    Wire(root, load, 3, refused, 0);
    const std::string before = rig.State();
    go->Fire();
    if (refused->triggers > 0 && rig.State() != before)
        std::abort();
    return 0;
}
