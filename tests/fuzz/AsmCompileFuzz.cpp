// libFuzzer target for the assembler: any text, assembled as 64-bit and as 32-bit code, must
// give a code object (the error flag set, or sections that copy out whole), never a crash, hang
// or out-of-bounds access. Code that assembles is also listed, cloned and written as a record
// and read back, which walks every variable, reference and section it built.
// Build and run: scripts/fuzz (clang only; see the script).
#include "code/asm/CAsmCompiler.h"
#include "engine/CInst.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{
void Walk(const CompiledCode& code)
{
    if (code.HasError())
        return;
    std::vector<uint8_t> buffer;
    for (int s = 0; s < CompiledCode::kSectionCount; ++s)
    {
        buffer.resize(static_cast<size_t>(code.GetSectionSize(s)));
        if (code.CopySection(s, buffer) != code.GetSectionSize(s))
            std::abort();
    }
    (void)code.Dump();
    std::unique_ptr<CompiledCode> copy = code.Clone();
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        try
        {
            code.SaveBin(out);
        }
        catch (const CArchiveException&)
        {
            return; // more connectors or variables than a record holds: refused, not written
        }
    }
    CMemFile in(file.Data());
    CArchive ar(&in, CArchive::load);
    copy->LoadBin(ar, kSchematicFileVersion); // what the assembler made must read back
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const CString text(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int kind : {2, 1})
        Walk(*AssembleCode(text, kind));
    return 0;
}
