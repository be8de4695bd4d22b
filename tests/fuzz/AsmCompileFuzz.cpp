// libFuzzer target for the assembler: any text, assembled as 64-bit and as 32-bit code, must
// give a code object (the error flag set with its message on the debugger output, or sections
// that copy out whole), never a crash, hang or out-of-bounds access. Code that assembles is
// also listed, cloned and written as a record and read back, which walks every variable,
// reference and section it built. The assembler keeps one state for every call: after each
// input a reference text must still assemble to the bytes it gave the first time.
// Build and run: scripts/fuzz (clang only; see the script).
#include "code/asm/CAsmCompiler.h"
#include "engine/CInst.h"
#include "platform/debuglog/DebugOutput.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{
// Declarations, stages, labels, a forward jump, tables and named offsets.
const char* const kReference = "streamin a; streamout o; float v = 0.5; int i[4]; stage 0; ret;"
                               " stage 2; l: movaps xmm0, a; addps xmm0, v; jne later;"
                               " mov rax, sine; mov eax, i[2]; later: movaps o, xmm0;"
                               " mov eax, KT_CHANNEL_MASK_OFFSET; jmp l; stage 3; ret;";

std::vector<uint8_t> Record(const CompiledCode& code)
{
    CMemFile file;
    CArchive out(&file, CArchive::store);
    code.SaveBin(out);
    return file.Data();
}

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
    static const std::vector<uint8_t> reference = Record(*AssembleCode(kReference, 2));
    const CString text(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int kind : {2, 1})
    {
        kestrune::DebugOutputCapture output;
        std::unique_ptr<CompiledCode> code = AssembleCode(text, kind);
        if (code->HasError() && output.Texts().empty())
            std::abort(); // an error nobody is told of
        Walk(*code);
    }
    if (Record(*AssembleCode(kReference, 2)) != reference)
        std::abort();
    return 0;
}
