// libFuzzer target for stored compiled code (CompiledCode::LoadBin, the record a code
// component keeps its assembled program in): a schematic stream's format version and one record
// (tests/fuzz/FuzzInput.h). Any bytes must load or end in a CArchiveException (the unknown
// variable type's among them), never crash or read out of bounds. A record that loads
// is listed, cloned, given variable offsets and written again; what is written must read back
// at the current version and write the same bytes again, so nothing a load keeps is lost.
// Build and run: scripts/fuzz (clang only; see the script).
#include "code/asm/CompiledCode.h"
#include "engine/CInst.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
std::vector<uint8_t> Save(const CompiledCode& code)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    code.SaveBin(ar);
    return file.Data();
}

void Load(CompiledCode& code, std::vector<uint8_t> bytes, int version)
{
    CMemFile file(std::move(bytes));
    CArchive ar(&file, CArchive::load);
    code.LoadBin(ar, version);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    VersionedRecord input = SplitVersionedRecord(data, size);
    CompiledCode code;
    try
    {
        Load(code, std::move(input.bytes), input.version);
    }
    catch (const CArchiveException&)
    {
        return 0;
    }
    (void)code.Dump();
    std::vector<uint8_t> saved;
    try
    {
        saved = Save(code);
    }
    catch (const CArchiveException&)
    {
        return 0; // more than a record holds: refused rather than written wrong
    }
    CompiledCode back;
    Load(back, saved, kSchematicFileVersion);
    if (Save(back) != saved)
        std::abort();
    // Bound as the engine binds code, and with offsets and addresses at the edges of the
    // fields, which must be refused or patched inside the sections.
    for (int32_t offset : {KT_FIRST_VARIABLE_OFFSET, std::numeric_limits<int32_t>::max(),
                           std::numeric_limits<int32_t>::min()})
    {
        std::unique_ptr<CompiledCode> copy = code.Clone();
        for (const auto& var : code.Variables())
            copy->SetVariableOffset(var->GetName().View(), offset);
        for (const CompiledCodeExternalRef& r : code.ExternalRefs())
            copy->ResolveExternal(r.name.View(), 0x8877665544332211u);
        std::vector<uint8_t> buffer;
        for (int s = 0; s < CompiledCode::kSectionCount; ++s)
        {
            buffer.resize(static_cast<size_t>(copy->GetSectionSize(s)));
            if (copy->CopySection(s, buffer) != copy->GetSectionSize(s))
                std::abort();
        }
    }
    return 0;
}
