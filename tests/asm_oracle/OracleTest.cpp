// Our encodings against GNU as 2.40, byte for byte, for every row of the form table (each
// register form and each address shape of its memory forms) and for the worked examples.
// The GNU side is `as --64` (`--32` for the 32-bit form set of "mov") on .intel_syntax
// noprefix, then objcopy -O binary. Encoding choices are forced with {load}/{store}, {disp32}
// and movabs. Where GNU always picks a shorter encoding (81 /n with eax or a small immediate,
// 69, 68, F7 C0, 87, C1 /4 01, C7 /0 with a register), our bytes are decoded with objdump
// (Intel syntax) and the text compared instead. x87 is compared in Intel syntax only.
#include "code/asm/AsmForms.h"
#include "code/asm/CAsmCompiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Carries one statement through the comparison. A non-empty gnu sends it to CompareBytePath and a
// non-empty decoded to CompareDecodePath. GenerateCases and WorkedExamples fill exactly one of the
// two, so a case is checked once.
struct Case
{
    Case(std::string o, std::string g, std::string d = "", int k = 2, int r = -1)
        : ours(std::move(o)), gnu(std::move(g)), decoded(std::move(d)), kind(k), row(r)
    {
    }
    std::string ours;    // our statement (after "float v;")
    std::string gnu;     // GNU Intel line, for the byte path
    std::string decoded; // expected objdump text, for the decode path
    // 2 is 64-bit code and 1 is 32-bit code. The value goes to AssembleCode as it stands and
    // selects the as and objdump mode. Each comparison run skips the cases of the other kind.
    int kind;
    int row; // form-table row it covers, -1 for worked examples
};

// One address written three ways: for our assembler, for GNU in 64-bit code and for GNU in 32-bit
// code. The three texts of a row must name the same address. For example v[3] is 4256 + 3 * 4 =
// 4268, while v[5byte] counts bytes and gives 4261.
struct MemSample
{
    const char* ours;
    const char* gnu64;
    const char* gnu32; // nullptr: not used in 32-bit code
    // True where as could choose a one-byte displacement or none, so the GNU line needs {disp32}
    // to match our four bytes. Shapes such as [rdi*8+64] have no base register, and x86 gives them
    // a 32-bit displacement anyway.
    bool disp32;
};

// Address shapes: variables (v is bound at 4256), bases, esp, ebp, index-only, RIP-relative.
const MemSample kMem[] = {
    {"v", "[rbp+4256]", "[ebp+4256]", true},
    {"v[3]", "[rbp+4268]", "[ebp+4268]", true},
    {"v[5byte]", "[rbp+4261]", "[ebp+4261]", true},
    {"v[ecx*4+2]", "[rbp+rcx*4+4264]", "[ebp+ecx*4+4264]", true},
    {"v[edx]", "[rbp+rdx+4256]", "[ebp+edx+4256]", true},
    {"[eax]", "[rax]", "[eax]", false},
    {"[esp]", "[rsp]", "[esp]", false},
    {"[ebp]", "[rbp]", "[ebp]", true},
    {"[edx+16]", "[rdx+16]", "[edx+16]", true},
    {"[esp+8]", "[rsp+8]", "[esp+8]", true},
    {"[eax+ebx*2-8]", "[rax+rbx*2-8]", "[eax+ebx*2-8]", true},
    {"[ebp+ecx*8]", "[rbp+rcx*8]", "[ebp+ecx*8]", true},
    {"[eax+ecx]", "[rax+rcx]", "[eax+ecx]", false},
    {"[ecx*8]", "[rcx*8]", "[ecx*8]", false},
    {"[8*edi+64]", "[rdi*8+64]", "[edi*8+64]", false},
    {"[4112]", "[rip+4112]", nullptr, false},
    {"[rsi]", "[rsi]", nullptr, false},
};

bool StartsWith(const std::string& s, const char* p)
{
    return s.rfind(p, 0) == 0;
}

// Translates a table mnemonic into the one as understands. The steps build on each other: the "df"
// prefix is cut first, then the popping "p" is added, then the renames apply, and the movabs rule
// overrides whatever came before.
std::string GnuMnemonic(const AsmFormRow& row)
{
    std::string m = row.mnemonic;
    // dfld becomes fld. The double width that the "d" expressed is not lost, because MemoryPtr
    // looks at the unstripped mnemonic and writes "qword ptr".
    if (StartsWith(m, "df"))
        m = m.substr(1);
    // Without operands these instructions work on st(1) and st(0) and pop, which as spells faddp
    // and so on. Rows of the same mnemonic that have operands keep the plain name.
    if (row.form == AsmForm::NONE &&
        (m == "fadd" || m == "fsub" || m == "fsubr" || m == "fmul" || m == "fdiv" || m == "fdivr"))
        m += "p";
    // SSE has only eight compare predicates and none is "greater than", so greater-than is spelled
    // as not-less-or-equal, and greater-or-equal as not-less-than.
    static const std::pair<const char*, const char*> renames[] = {
        {"comis", "comiss"},     {"comid", "comisd"},      {"ucomis", "ucomiss"},
        {"ucomid", "ucomisd"},   {"cmpgtps", "cmpnleps"},  {"cmpgteps", "cmpnltps"},
        {"cmpgtpd", "cmpnlepd"}, {"cmpgtepd", "cmpnltpd"}, {"movzx", "mov"}};
    // The loop needs no break: no replacement name appears on the left side of the table, so a
    // mnemonic is renamed at most once.
    for (auto& [from, to] : renames)
        if (m == from)
            m = to;
    // A plain mov of a value such as -2 would let as take the sign-extended 32-bit immediate.
    // movabs keeps all eight immediate bytes.
    if (row.form == AsmForm::R64_IMM64)
        m = "movabs";
    return m;
}

// Returns the size keyword GNU needs before a memory operand, with its trailing space, or an empty
// string where the instruction itself fixes the size. The tests run from the most specific to the
// general "dword ptr ", so their order matters.
const char* MemoryPtr(const AsmFormRow& row, int kind)
{
    const std::string m = row.mnemonic;
    const AsmFormInfo& info = GetAsmFormInfo(row.form);
    bool xmm = false;
    for (AsmOperandKind k : info.operands)
        xmm = xmm || k == AsmOperandKind::Xmm || k == AsmOperandKind::XmmOrMem;
    // With an xmm operand the mnemonic already implies the memory size. The two integer
    // conversions are the exception: in 64-bit code their source could be 32 or 64 bits wide, so
    // the size is spelled out.
    if (xmm)
        return (m == "cvtsi2ss" || m == "cvtsi2sd") ? "dword ptr " : "";
    if (m[0] == 'f')
        return "dword ptr ";
    if (StartsWith(m, "df"))
        return "qword ptr ";
    switch (row.form)
    {
    case AsmForm::R64_RM64:
    case AsmForm::RM64_R64:
    case AsmForm::RM64_IMM32:
        return "qword ptr ";
    // Only mov reads these two forms as byte moves. Other mnemonics with cl, such as shifts, use
    // it as a count and leave the switch to get the dword size.
    case AsmForm::CL_RM32:
    case AsmForm::RM32_CL:
        if (m == "mov")
            return "byte ptr ";
        break;
    default:
        break;
    }
    // In 64-bit code these four work on 64-bit stack slots or targets, although their table form
    // is not one of the 64-bit forms above.
    if (kind == 2 && (m == "push" || m == "pop" || m == "call" || m == "jmp"))
        return "qword ptr ";
    return "dword ptr ";
}

// One operand position: our text and GNU's, for a register or an immediate.
struct Operand
{
    std::string ours, gnu;
    bool isMem = false;
};

// Lists the texts to try at one operand position. Position 0 uses register number 1 (ecx, rcx,
// xmm1) and later positions number 6 (esi, rsi, xmm6), so swapped register fields in an encoding
// change the bytes and are noticed. An empty list would leave the whole row without cases.
std::vector<Operand> Alternatives(AsmOperandKind k, int position, int kind, const AsmFormRow& row)
{
    using K = AsmOperandKind;
    const bool first = position == 0;
    const char* r32 = first ? "ecx" : "esi";
    const char* r64 = first ? "rcx" : "rsi";
    std::vector<Operand> alt;
    // A memory operand is only a placeholder here. Its texts stay empty until GenerateCases puts
    // each address of kMem in its place.
    auto mem = [&] { alt.push_back({"", "", true}); };
    switch (k)
    {
    case K::Absent:
        break;
    case K::R32:
        alt.push_back({r32, r32});
        break;
    case K::R64:
        alt.push_back({r64, r64});
        break;
    case K::R3264:
        // Our statement deliberately names the register in the width the mode does not use: ecx
        // stands for rcx in 64-bit code, and rcx for ecx in 32-bit code. Both must give the
        // encoding of the mode's own width.
        alt.push_back(kind == 1 ? Operand{r64, r32} : Operand{r32, r64});
        break;
    case K::Xmm:
        alt.push_back({first ? "xmm1" : "xmm6", first ? "xmm1" : "xmm6"});
        break;
    case K::Cl:
        alt.push_back({"cl", "cl"});
        break;
    case K::St0:
        // In GNU's Intel syntax the stack top is plain st, while our statement spells out the
        // index.
        alt.push_back({"st(0)", "st"});
        break;
    case K::StI:
        alt.push_back({"st(3)", "st(3)"});
        break;
    case K::Mem:
        mem();
        break;
    case K::R32OrMem:
        // In a byte move, register number 6 without a REX prefix is dh and not the low byte of
        // esi, so esi in our text pairs with dh in GNU's.
        if (row.mnemonic == std::string("mov") &&
            (row.form == AsmForm::CL_RM32 || row.form == AsmForm::RM32_CL))
            alt.push_back(
                {r32, first ? "cl" : "dh"}); // byte moves: the byte register of the same number
        else if (kind == 2 &&
                 (row.mnemonic == std::string("jmp"))) // 64-bit jumps through a register
            alt.push_back({r32, r64});
        else
            alt.push_back({r32, r32});
        mem();
        break;
    case K::R64OrMem:
        alt.push_back({r64, r64});
        mem();
        break;
    case K::R3264OrMem:
        alt.push_back(kind == 1 ? Operand{r64, r32} : Operand{r32, r64});
        mem();
        break;
    case K::XmmOrMem:
        alt.push_back({first ? "xmm1" : "xmm6", first ? "xmm1" : "xmm6"});
        mem();
        break;
    case K::Imm8:
        alt.push_back({"0x1B", "0x1B"});
        break;
    case K::Imm3:
        alt.push_back({"5", "5"});
        break;
    case K::Imm32:
        // Neither value fits a signed byte, so as cannot switch to the sign-extended one-byte
        // immediate, and the full four bytes can be compared. The decode path in GenerateCases
        // holds the hexadecimal texts of these same two numbers, so change them together.
        alt.push_back({"100000", "100000"});
        alt.push_back({"-100000", "-100000"});
        break;
    case K::Imm64:
        // The first value needs more than 32 bits. The second would fit in 32 and checks that the
        // sign fills the upper half of the eight-byte immediate.
        alt.push_back({"0x123456789", "0x123456789"});
        alt.push_back({"-2", "-2"});
        break;
    case K::Label:
        break;
    }
    return alt;
}

// Rows whose register form GNU encodes shorter: their register cases go to the decode path.
bool GnuShortensRegisterForm(const AsmFormRow& row)
{
    // For mov of an immediate to a register, as takes the B8+r opcode, five bytes against six for
    // C7 /0. For xchg the two registers may trade places without changing the meaning, so equal
    // bytes cannot be expected either.
    const std::string m = row.mnemonic;
    return (m == "mov" && (row.form == AsmForm::RM32_IMM32 || row.form == AsmForm::RM3264_IMM32)) ||
           (m == "xchg");
}

// Turns each table row into statements. Label rows and relative displacements have fixed texts;
// the others take the product of the alternatives at each operand position, and combinations with
// memory are repeated for each address shape. In 64-bit code a register-or-memory operand with a
// 32-bit immediate gives 2 register cases and 2 * 17 memory cases, 36 in all.
std::vector<Case> GenerateCases()
{
    std::vector<Case> cases;
    const auto rows = GetAsmFormRows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        const AsmFormRow& row = rows[i];
        // A row is tested in one mode only: rows excluded from 64-bit code run as 32-bit code, and
        // the rest as 64-bit code.
        const int kind = row.condition == AsmRowCondition::Not64 ? 1 : 2;
        const AsmFormInfo& info = GetAsmFormInfo(row.form);
        const std::string gm = GnuMnemonic(row);
        if (row.form == AsmForm::LABEL)
        {
            // The backward jump lands on its own start, so its displacement is minus its own
            // length: -5 for a one-byte opcode with four displacement bytes. The % keeps the
            // labels of different cases apart once GnuBytes puts them in one source.
            cases.push_back({std::string("L: ") + row.mnemonic + " L;",
                             "L%: {disp32} " + gm + " L%", "", kind, i});
            // The forward jump passes over the one-byte ret, so its displacement is 1 and the
            // label is still unknown when the jump is read.
            cases.push_back({std::string(row.mnemonic) + " L; ret; L:",
                             "{disp32} " + gm + " L%\nret\nL%:", "", kind, i});
            continue;
        }
        if (row.form == AsmForm::IMM32 && row.mnemonic != std::string("push"))
        {
            // a relative displacement: GNU writes the target, one instruction length further
            const int length = row.opcodeSize + 4;
            // With a one-byte opcode the length is 5 and the GNU text reads ".+21". The
            // displacement counts from the end of the instruction, so it is 21 - 5 = 16, the
            // number in our statement.
            cases.push_back({std::string(row.mnemonic) + " 16;",
                             "{disp32} " + gm + " .+" + std::to_string(length + 16), "", kind, i});
            continue;
        }
        // operand lists: every register/immediate alternative, then each memory sample
        std::vector<std::vector<Operand>> alts;
        for (int p = 0; p < 3 && info.operands[p] != AsmOperandKind::Absent; ++p)
            alts.push_back(Alternatives(info.operands[p], p, kind, row));
        // The product starts from one empty combination. A row without operands therefore keeps
        // exactly that one and still yields a case, the bare mnemonic.
        std::vector<std::vector<Operand>> combos{{}};
        for (auto& a : alts)
        {
            std::vector<std::vector<Operand>> next;
            for (auto& c : combos)
                for (auto& o : a)
                {
                    auto c2 = c;
                    c2.push_back(o);
                    next.push_back(c2);
                }
            combos = next;
        }
        for (auto& combo : combos)
        {
            // x86 forms have at most one explicit memory operand, so one position is enough. -1
            // means registers and immediates only.
            int memPos = -1;
            for (int p = 0; p < static_cast<int>(combo.size()); ++p)
                if (combo[p].isMem)
                    memPos = p;
            // Immediates are told from registers by their first character. This relies on
            // Alternatives writing them with a leading digit or minus sign, which no register name
            // has.
            bool allRegs = true;
            for (auto& o : combo)
                allRegs = allRegs && !o.isMem &&
                          !std::isdigit(static_cast<unsigned char>(o.ours[0])) && o.ours[0] != '-';
            std::vector<const MemSample*> samples;
            // The null entry makes the loop below run once for a combination without memory. It is
            // not dereferenced, because memPos is then -1.
            if (memPos < 0)
                samples.push_back(nullptr);
            else
                for (const MemSample& s : kMem)
                    if (kind == 2 || s.gnu32)
                        samples.push_back(&s);
            for (const MemSample* s : samples)
            {
                // Both texts grow side by side. The gnu text holds only the operands and begins
                // with a space, which separates it from the mnemonic when the case is put
                // together.
                std::string ours = row.mnemonic, gnu;
                for (int p = 0; p < static_cast<int>(combo.size()); ++p)
                {
                    ours += (p ? ", " : " ");
                    gnu += (p ? ", " : " ");
                    if (p == memPos)
                    {
                        ours += s->ours;
                        gnu +=
                            std::string(MemoryPtr(row, kind)) + (kind == 2 ? s->gnu64 : s->gnu32);
                    }
                    else
                    {
                        ours += combo[p].ours;
                        gnu += combo[p].gnu;
                    }
                }
                ours += ";";
                std::string prefix;
                if (s && s->disp32)
                    prefix = "{disp32} ";
                const bool regReg = memPos < 0 && combo.size() >= 2 && allRegs;
                // two registers take the mnemonic's earlier r, r|m form: the store form never sees
                // them
                if (regReg && row.shape == AsmShape::RmReg && i > 0 &&
                    rows[i - 1].mnemonic == std::string(row.mnemonic) &&
                    rows[i - 1].shape == AsmShape::RegRm)
                    continue;
                // Two registers can be encoded in either direction. For add ecx, esi the load form
                // is 03 CE and the store form 01 F1. The hint makes as use the same direction as
                // the row under test.
                if (regReg && row.shape == AsmShape::RegRm)
                    prefix += "{load} ";
                // This is reached only by store rows that do not directly follow a load row of the
                // same mnemonic, since those were skipped above.
                if (regReg && row.shape == AsmShape::RmReg)
                    prefix += "{store} ";
                Case c{ours, prefix + gm + gnu, "", kind, i};
                if (memPos < 0 && GnuShortensRegisterForm(row))
                {
                    // decode path: objdump's text of our bytes
                    std::string ops = gnu.substr(1);
                    ops.erase(std::remove(ops.begin(), ops.end(), ' '), ops.end());
                    if (row.form == AsmForm::RM32_IMM32 || row.form == AsmForm::RM3264_IMM32)
                    {
                        // objdump prints a 32-bit immediate as unsigned hexadecimal: 100000 is
                        // 0x186a0, and -100000 is 2^32 - 100000 = 0xfffe7960.
                        const bool negative = combo[1].ours[0] == '-';
                        ops = combo[0].gnu + (negative ? ",0xfffe7960" : ",0x186a0");
                    }
                    // An empty gnu takes the case off the byte path. Leaving it filled would have
                    // the same statement compared both ways, and the byte comparison would fail.
                    c.gnu.clear();
                    c.decoded = std::string(row.mnemonic) + " " + ops;
                }
                cases.push_back(c);
            }
        }
    }
    return cases;
}

// Worked examples and the forms GNU encodes shorter.
std::vector<Case> WorkedExamples()
{
    // Entries with two texts are compared as bytes; those with an empty second text are decoded.
    // The kind stays at the default 2, 64-bit code. Entries with several statements belong in the
    // byte group, because the decode path expects one instruction per case. In the decoded texts
    // 0x10a0 is 4256, the offset of v.
    std::vector<Case> w = {
        {"add eax, ecx;", "{load} add eax, ecx"},
        {"mov eax, [esp];", "mov eax, [rsp]"},
        {"mov eax, [ebp];", "{disp32} mov eax, [rbp]"},
        {"mov eax, [ecx*4];", "mov eax, [rcx*4]"},
        {"mov eax, v[2];", "{disp32} mov eax, [rbp+4264]"},
        {"mov rax, 5;", "movabs rax, 5"},
        {"mov cl, eax;", "{load} mov cl, al"},
        {"mov eax, cl;", "{store} mov al, cl"},
        {"mov cl, esi;", "{load} mov cl, dh"},
        {"push eax;", "push rax"},
        {"pop ecx;", "pop rcx"},
        {"push v;", "{disp32} push qword ptr [rbp+4256]"},
        {"shl eax, 3;", "shl eax, 3"},
        {"sar edx, cl;", "sar edx, cl"},
        {"L: jmp L;", "L%: {disp32} jmp L%"},
        {"L: je L;", "L%: {disp32} je L%"},
        {"call 0;", "call .+5"},
        {"push rbp;mov rbp,rdx;movaps [rbp+4208],xmm6;movaps [rbp+4224],xmm7;",
         "push rbp\n{load} mov rbp, rdx\n{disp32} movaps [rbp+4208], xmm6\n{disp32} movaps "
         "[rbp+4224], xmm7"},
        {"movaps xmm7,[rbp+4224];movaps xmm6,[rbp+4208];pop rbp;ret;",
         "{disp32} movaps xmm7, [rbp+4224]\n{disp32} movaps xmm6, [rbp+4208]\npop rbp\nret"},
        {"fadd;", "faddp"},
        {"fadd st(2), st(0);", "fadd st(2), st"},
        {"fsub st(3), st(0);", "fsub st(3), st"},
        {"fsubr st(3), st(0);", "fsubr st(3), st"},
        {"fcomi st(0), st(3);", "fcomi st, st(3)"},
        {"fstp st(1);", "fstp st(1)"},
        {"dfld v;", "{disp32} fld qword ptr [rbp+4256]"},
        {"fisttp v;", "{disp32} fisttp dword ptr [rbp+4256]"},
        {"movaps xmm1, xmm2;", "{load} movaps xmm1, xmm2"},
        {"movaps v, xmm1;", "{disp32} movaps [rbp+4256], xmm1"},
        {"movsd v, xmm0;", "{disp32} movsd [rbp+4256], xmm0"},
        {"movd eax, xmm0;", "movd eax, xmm0"},
        {"cmpgtpd xmm2, xmm3;", "cmpnlepd xmm2, xmm3"},
        {"cmpltps xmm0, xmm1;", "cmpltps xmm0, xmm1"},
        {"pslld xmm3, 4;", "pslld xmm3, 4"},
        {"shufps xmm0, xmm0, 0x1B;", "shufps xmm0, xmm0, 0x1B"},
        {"movss xmm1, v[2];", "{disp32} movss xmm1, [rbp+4264]"},
        // the forms GNU encodes shorter: decoded
        {"add eax, 5;", "", "add eax,0x5"},
        {"or ecx, 5;", "", "or ecx,0x5"},
        {"and eax, -1;", "", "and eax,0xffffffff"},
        {"sub eax, 1;", "", "sub eax,0x1"},
        {"xor eax, 7;", "", "xor eax,0x7"},
        {"cmp edx, 0;", "", "cmp edx,0x0"},
        {"add v, 1;", "", "add dword ptr [rbp+0x10a0],0x1"},
        {"imul eax, 10;", "", "imul eax,eax,0xa"},
        {"imul ecx, esi, 5;", "", "imul ecx,esi,0x5"},
        {"push 7;", "", "push 0x7"},
        {"test eax, 5;", "", "test eax,0x5"},
        {"xchg eax, ecx;", "", "xchg ecx,eax"},
        {"shl eax, 1;", "", "shl eax,0x1"},
        {"sal ecx, 1;", "", "shl ecx,0x1"},
        {"shr edx, 1;", "", "shr edx,0x1"},
        {"sar ebx, 1;", "", "sar ebx,0x1"},
        {"mov eax, 5;", "", "mov eax,0x5"},
        {"movzx rax, -1;", "", "mov rax,0xffffffffffffffff"},
    };
    return w;
}

// Assembles one statement and returns its code bytes. On failure it sets error and returns
// nothing; on success error is left untouched, so callers pass in an empty string and test it
// afterwards.
std::vector<uint8_t> OurBytes(const Case& c, std::string& error)
{
    auto code = AssembleCode(CString("float v; " + c.ours), c.kind);
    // Empty output counts as a failure too. Zero bytes would match any position in GNU's output,
    // and the case would pass without testing anything.
    if (code->HasError() || code->GetSectionSize(1) == 0)
    {
        error = "does not assemble";
        return {};
    }
    // The offset has to be set before the bytes are copied, because the GNU lines carry 4256 and
    // the addresses derived from it as plain numbers.
    code->SetVariableOffset("v", 4256);
    const uint8_t* p = code->GetSectionData(1);
    return std::vector<uint8_t>(p, p + code->GetSectionSize(1));
}

// A scratch directory that lives as long as the object. A failed ASSERT returns from the function
// that holds it, so the destructor removes the files on that path as well.
class TempDir
{
  public:
    TempDir()
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char templ[] = "/tmp/asm_oracle_XXXXXX";
        m_path = mkdtemp(templ) ? templ : "";
    }
    ~TempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// A file that cannot be opened gives an empty vector and no error. CompareBytePath relies on this
// and treats an empty result as a failure.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool HaveBinutils()
{
    return std::system("as --version >/dev/null 2>&1 && objdump --version >/dev/null 2>&1") == 0;
}

// Assembles GNU lines with as and returns the .text bytes; "%" in a line is the case number.
std::vector<uint8_t> GnuBytes(const std::vector<std::pair<int, std::string>>& lines, int kind,
                              const TempDir& dir, std::string& log)
{
    // The whole batch goes into one source, so as starts once for thousands of cases. The output
    // has no marks between cases; CompareBytePath finds the borders from the lengths of our own
    // encodings.
    std::ofstream s(dir.Path() + "/t.s");
    s << ".intel_syntax noprefix\n" << (kind == 2 ? ".code64\n" : ".code32\n");
    for (auto& [n, line] : lines)
    {
        std::string l = line;
        // Case 12 turns "L%: {disp32} jmp L%" into "L_12: {disp32} jmp L_12". The inserted text
        // contains no %, so the search comes to an end.
        for (size_t pos; (pos = l.find('%')) != std::string::npos;)
            l.replace(pos, 1, "_" + std::to_string(n));
        s << l << "\n";
    }
    // as reads the file in another process, so the text must be flushed to disk before the command
    // runs.
    s.close();
    const std::string d = dir.Path();
    const std::string cmd =
        "cd '" + d + "' && as " + (kind == 2 ? "--64" : "--32") +
        " -o t.o t.s 2> as.log && objcopy -O binary --only-section=.text t.o t.bin";
    // The commands are chained with &&, so a failure in one of them arrives here. The caller then
    // gets empty bytes and the messages of as in log.
    if (std::system(cmd.c_str()) != 0)
    {
        std::ifstream f(d + "/as.log");
        log.assign(std::istreambuf_iterator<char>(f), {});
        return {};
    }
    return ReadFile(d + "/t.bin");
}

// Prints up to n bytes starting at from and stops at the end of b, so callers may ask for more
// bytes than remain when they report a mismatch.
std::string HexOf(const std::vector<uint8_t>& b, size_t from, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = from; i < from + n && i < b.size(); ++i)
    {
        std::snprintf(buf, sizeof buf, "%02X ", b[i]);
        s += buf;
    }
    return s;
}

// Gathers our bytes for the cases of this kind, has GNU assemble all their lines in one run, then
// walks through GNU's output by the length of each of our encodings.
void CompareBytePath(const std::vector<Case>& cases, int kind)
{
    TempDir dir;
    std::vector<std::pair<int, std::string>> lines;
    std::vector<std::vector<uint8_t>> ours;
    // Maps a position in ours back to its index in cases, because skipped cases leave gaps.
    std::vector<int> which;
    for (int n = 0; n < static_cast<int>(cases.size()); ++n)
    {
        const Case& c = cases[n];
        if (c.kind != kind || c.gnu.empty())
            continue;
        std::string error;
        auto b = OurBytes(c, error);
        ASSERT_TRUE(error.empty()) << c.ours << ": " << error;
        ours.push_back(b);
        which.push_back(n);
        lines.push_back({n, c.gnu});
    }
    std::string log;
    auto gnu = GnuBytes(lines, kind, dir, log);
    ASSERT_FALSE(gnu.empty()) << "as failed:\n" << log;
    size_t at = 0;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        const Case& c = cases[which[i]];
        const auto& o = ours[i];
        // The length test comes first, because std::equal with a single iterator for the second
        // range would read past the end of GNU's bytes.
        const bool same = at + o.size() <= gnu.size() &&
                          std::equal(o.begin(), o.end(), gnu.begin() + static_cast<long>(at));
        // The first mismatch ends the run: if the lengths differ, the start of each later case in
        // GNU's output is unknown. The report shows four extra GNU bytes so that a longer GNU
        // encoding can be seen.
        ASSERT_TRUE(same) << c.ours << "  (GNU: " << c.gnu << ")\n  ours " << HexOf(o, 0, o.size())
                          << "\n  GNU  " << HexOf(gnu, at, o.size() + 4);
        at += o.size();
    }
    // Bytes left over here mean that GNU's output is longer than all our encodings together, which
    // the comparisons in the loop cannot notice.
    EXPECT_EQ(at, gnu.size());
}

// Brings objdump's text and the expected text to one spelling. "add    DWORD PTR [rbp+0x10a0],0x1"
// becomes "add [rbp+0x10a0],0x1". Lower-casing has to come before the size words are removed,
// since they are searched in lower case.
std::string Normalise(std::string t)
{
    if (auto hash = t.find('#'); hash != std::string::npos)
        t.erase(hash);
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    for (const char* ptr : {"dword ptr ", "qword ptr ", "byte ptr "})
        for (size_t pos; (pos = t.find(ptr)) != std::string::npos;)
            t.erase(pos, std::strlen(ptr));
    std::istringstream in(t);
    std::string mnemonic, rest, word;
    in >> mnemonic;
    while (in >> word)
        rest += word;
    // Both "xchg ecx,esi" and "xchg esi,ecx" end up as "xchg ecx,esi", so the order in which
    // objdump prints the registers does not matter.
    if (mnemonic == "xchg")
    { // commutative: compare the operands sorted
        auto comma = rest.find(',');
        if (comma != std::string::npos)
        {
            std::string a = rest.substr(0, comma), b = rest.substr(comma + 1);
            rest = std::min(a, b) + "," + std::max(a, b);
        }
    }
    return rest.empty() ? mnemonic : mnemonic + " " + rest;
}

// Joins our encodings into one block, disassembles it once and pairs the decoded lines with the
// cases by order and offset. It checks both the text and that each statement takes exactly one
// instruction.
void CompareDecodePath(const std::vector<Case>& cases, int kind)
{
    TempDir dir;
    std::vector<uint8_t> all;
    std::vector<std::pair<size_t, int>> starts; // offset, case
    for (int n = 0; n < static_cast<int>(cases.size()); ++n)
    {
        const Case& c = cases[n];
        if (c.kind != kind || c.decoded.empty())
            continue;
        std::string error;
        auto b = OurBytes(c, error);
        ASSERT_TRUE(error.empty()) << c.ours << ": " << error;
        starts.push_back({all.size(), n});
        all.insert(all.end(), b.begin(), b.end());
    }
    // A kind may have no decode cases at all, and then there is nothing to disassemble.
    if (starts.empty())
        return;
    {
        // The inner block closes the file before objdump opens it.
        std::ofstream f(dir.Path() + "/ours.bin", std::ios::binary);
        f.write(reinterpret_cast<const char*>(all.data()), static_cast<long>(all.size()));
    }
    // The bytes are a raw block without an object header, so the machine has to be named. An x86
    // instruction has at most 15 bytes, so a width of 16 keeps each one on a single output line.
    const std::string cmd =
        "objdump -D -b binary -m " + std::string(kind == 2 ? "i386:x86-64" : "i386") +
        " -M intel --insn-width=16 '" + dir.Path() + "/ours.bin' > '" + dir.Path() + "/d.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir.Path() + "/d.txt");
    std::vector<std::pair<size_t, std::string>> decoded;
    for (std::string line; std::getline(in, line);)
    {
        // "   12:\t0f 84 10 00 00 00 \tje     0x28"
        auto colon = line.find(":\t");
        if (colon == std::string::npos)
            continue;
        // The second tab separates the byte column from the instruction text. Lines without it
        // carry no instruction and are skipped.
        auto tab = line.find('\t', colon + 2);
        if (tab == std::string::npos)
            continue;
        // The offset column is hexadecimal: "12" is byte 18. It is compared with the offsets
        // recorded in starts.
        decoded.push_back(
            {std::stoul(line.substr(0, colon), nullptr, 16), Normalise(line.substr(tab + 1))});
    }
    size_t d = 0;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const Case& c = cases[starts[i].second];
        // A statement ends where the next one starts, or at the end of the block for the last one.
        const size_t end = i + 1 < starts.size() ? starts[i + 1].first : all.size();
        // This one has to be an ASSERT, since the lines below index decoded[d]. The checks after
        // it are EXPECTs, so one wrong case does not hide the others.
        ASSERT_LT(d, decoded.size());
        EXPECT_EQ(decoded[d].first, starts[i].first) << c.ours;
        EXPECT_EQ(decoded[d].second, Normalise(c.decoded)) << c.ours;
        EXPECT_EQ(decoded[d].second.find("(bad)"), std::string::npos) << c.ours;
        ++d;
        // one instruction per statement: the next decoded line starts at the next statement
        if (d < decoded.size())
        {
            // If a statement decoded into two instructions, the next line would start before end.
            // After the last case a surplus line fails as well, because no line can start at the
            // size of the block.
            EXPECT_EQ(decoded[d].first, end)
                << c.ours << ": our bytes decode as more than one instruction";
        }
    }
}

// A skip in SetUp keeps the test body from running, so machines without the GNU tools report these
// tests as skipped and not as failed.
class Oracle : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HaveBinutils())
            GTEST_SKIP() << "GNU as/objdump not installed";
    }
};

// Guards the generator itself: a new row for which GenerateCases produces nothing would otherwise
// go untested without a sign. Only the row numbers are checked here, not the bytes.
TEST_F(Oracle, EveryRowOfTheFormTableHasCases)
{
    auto cases = GenerateCases();
    std::set<int> covered;
    for (const Case& c : cases)
        covered.insert(c.row);
    for (int i = 0; i < static_cast<int>(GetAsmFormRows().size()); ++i)
        EXPECT_TRUE(covered.count(i))
            << "row " << i << " (" << GetAsmFormRows()[i].mnemonic << ", "
            << GetAsmFormInfo(GetAsmFormRows()[i].form).name << ") has no case";
}

TEST_F(Oracle, FormTableBytesMatchGnuAs64)
{
    CompareBytePath(GenerateCases(), 2);
}
TEST_F(Oracle, FormTableBytesMatchGnuAs32)
{
    CompareBytePath(GenerateCases(), 1);
}
// Both kinds are run. A kind without decode cases returns early and passes.
TEST_F(Oracle, ShorterGnuFormsDecodeAsExpected)
{
    CompareDecodePath(GenerateCases(), 2);
    CompareDecodePath(GenerateCases(), 1);
}
TEST_F(Oracle, WorkedExamplesMatchGnuAs)
{
    auto w = WorkedExamples();
    // The list mixes both groups, and each comparison picks out its own by the empty text. All
    // entries are 64-bit, so no run for kind 1 is needed.
    CompareBytePath(w, 2);
    CompareDecodePath(w, 2);
}
} // namespace

namespace
{
// A large random program: `variables` float arrays of four, `labels` labels with forward and
// backward jumps to them (each `labelPercent` of the lines), `lines` statements of the shapes
// generated code uses, in both syntaxes. Variable k lies at 4256 + 16 k (GNU's text names the
// addresses).
struct LargeProgram
{
    std::string ours, gnu;
    int variables;
};

// Writes the same random statements twice, once per syntax. Every random choice is made once and
// used for both texts, so the two programs agree line by line and the seed reproduces them.
LargeProgram MakeLargeProgram(unsigned seed, int variables, int labels, int lines, int labelPercent)
{
    std::mt19937 random(seed);
    // The remainder is used in place of a standard distribution, whose results differ between
    // libraries, while the mt19937 sequence is fixed by the standard. n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    LargeProgram p{"", ".intel_syntax noprefix\n.code64\n", variables};
    for (int k = 0; k < variables; ++k)
        p.ours += "float v" + std::to_string(k) + "[4];\n";
    // %x %y: xmm registers, %m: a variable element (ours v[i], GNU its address), %g: a
    // general register, %c: a compare predicate
    static const std::pair<const char*, const char*> kShapes[] = {
        {"movaps %x, %m;", "{disp32} movaps %x, %m"},
        {"addps %x, %m;", "{disp32} addps %x, %m"},
        {"mulps %x, %m;", "{disp32} mulps %x, %m"},
        {"subps %x, %m;", "{disp32} subps %x, %m"},
        {"maxps %x, %m;", "{disp32} maxps %x, %m"},
        {"andps %x, %m;", "{disp32} andps %x, %m"},
        {"cmpps %x, %m, %c;", "{disp32} cmpps %x, %m, %c"},
        {"movaps %m, %x;", "{disp32} movaps %m, %x"},
        {"movss %x, %m;", "{disp32} movss %x, %m"},
        {"addps %x, %y;", "addps %x, %y"},
        {"mulps %x, %y;", "mulps %x, %y"},
        {"cvttps2dq %x, %y;", "cvttps2dq %x, %y"},
        {"cvtdq2ps %x, %y;", "cvtdq2ps %x, %y"},
        {"fld %m;", "{disp32} fld dword ptr %m"},
        {"fmul %m;", "{disp32} fmul dword ptr %m"},
        {"fstp %m;", "{disp32} fstp dword ptr %m"},
        {"mov %g, %m;", "{disp32} mov %g, %m"},
        {"mov %m, %g;", "{disp32} mov %m, %g"},
    };
    static const char* const kGeneral[] = {"eax", "ebx", "ecx", "edx", "esi", "edi"};
    std::vector<int> defined; // labels defined so far
    int nextLabel = 0;
    for (int line = 0; line < lines; ++line)
    {
        // One draw decides the kind of line. With labelPercent 12, 0 to 11 defines a label, 12 to
        // 23 writes a jump and the rest a statement. Once all labels are used, the first range
        // writes jumps too.
        const int what = pick(100);
        if (what < labelPercent && nextLabel < labels)
        {
            const std::string l = "L" + std::to_string(nextLabel);
            p.ours += l + ":\n";
            p.gnu += l + ":\n";
            defined.push_back(nextLabel++);
            continue;
        }
        if (what < 2 * labelPercent)
        {
            // back to a defined label, or forward to one still to come
            const bool back = !defined.empty() && (pick(2) == 0 || nextLabel >= labels);
            // Only possible when labels is 0. Going on would call pick(0) and divide by zero.
            if (!back && nextLabel >= labels)
                continue;
            // A forward jump reaches at most eight labels ahead. With nextLabel 5 of 10 labels,
            // pick(5) gives targets 5 to 9, so the target stays below labels and is defined at the
            // latest after the loop.
            const int target =
                back ? defined[static_cast<size_t>(pick(static_cast<int>(defined.size())))]
                     : nextLabel + pick(std::min(8, labels - nextLabel));
            const char* jump = pick(2) ? "jne" : "je";
            p.ours += std::string(jump) + " L" + std::to_string(target) + ";\n";
            p.gnu += "{disp32} " + std::string(jump) + " L" + std::to_string(target) + "\n";
            continue;
        }
        std::string o = kShapes[pick(static_cast<int>(std::size(kShapes)))].first;
        std::string g;
        // Finds the GNU text that belongs to the chosen shape. Our texts in the table all differ,
        // so exactly one entry matches.
        for (const auto& shape : kShapes)
            if (o == shape.first)
                g = shape.second;
        const int var = pick(variables), element = pick(4);
        const std::string x = "xmm" + std::to_string(pick(8)), y = "xmm" + std::to_string(pick(8));
        const std::string gp = kGeneral[pick(6)], c = std::to_string(pick(8));
        // Fills the placeholders of either syntax from the variables chosen above and makes no new
        // draws, which would let the two texts drift apart.
        auto fill = [&](std::string t, bool gnu)
        {
            auto put = [&](const char* key, const std::string& value)
            {
                // Each key is two characters long, and no value contains a %, so the replacement
                // ends.
                for (size_t at; (at = t.find(key)) != std::string::npos;)
                    t.replace(at, 2, value);
            };
            put("%x", x);
            put("%y", y);
            put("%g", gp);
            put("%c", c);
            // Variable 2, element 3 is v2[3] in our text and 4256 + 16 * 2 + 4 * 3 = 4300 in
            // GNU's. The step of 16 is the size of four floats and must match the offsets set in
            // the test.
            put("%m", gnu ? "[rbp+" + std::to_string(4256 + 16 * var + 4 * element) + "]"
                          : "v" + std::to_string(var) + "[" + std::to_string(element) + "]");
            return t;
        };
        p.ours += fill(o, false) + "\n";
        p.gnu += fill(g, true) + "\n";
    }
    // every label is defined, so that each forward jump lands
    for (; nextLabel < labels; ++nextLabel)
    {
        p.ours += "L" + std::to_string(nextLabel) + ":\n";
        p.gnu += "L" + std::to_string(nextLabel) + ":\n";
    }
    return p;
}

// Large programs of many variables, labels and lines assemble to GNU's bytes: the assembler's
// tables at sizes the form-table cases never reach, and label-dense text (some two labels and
// two jumps per 15 instructions, as templates with branches make).
TEST_F(Oracle, LargeRandomProgramsMatchGnuAs)
{
    struct Size
    {
        unsigned seed;
        int variables, labels, lines, labelPercent;
    };
    // The first size stresses variables, with addresses up to 4256 + 16 * 19999 + 12 = 324252. The
    // second leaves most of its 10000 labels to the end, since 3 percent of 40000 lines defines
    // about 1200. The third has long jumps to very few labels, and the fourth is dense in labels.
    for (const Size& size : {Size{1, 20000, 3000, 60000, 3}, Size{2, 50, 10000, 40000, 3},
                             Size{3, 3, 2, 100000, 3}, Size{4, 40, 10000, 80000, 12}})
    {
        SCOPED_TRACE("seed " + std::to_string(size.seed));
        const LargeProgram p =
            MakeLargeProgram(size.seed, size.variables, size.labels, size.lines, size.labelPercent);
        auto code = AssembleCode(CString(p.ours.c_str()), 2);
        ASSERT_FALSE(code->HasError());
        // The names and the step of 16 must repeat what MakeLargeProgram wrote, and the offsets
        // must be set before the bytes are copied below.
        for (int k = 0; k < p.variables; ++k)
            code->SetVariableOffset("v" + std::to_string(k), 4256 + 16 * k);
        const uint8_t* ours = code->GetSectionData(1);
        const std::vector<uint8_t> oursBytes(ours, ours + code->GetSectionSize(1));
        TempDir dir;
        {
            // The stream is a temporary, so the file is closed at the end of this statement,
            // before as reads it.
            std::ofstream(dir.Path() + "/t.s") << p.gnu;
        }
        const std::string cmd = "cd '" + dir.Path() +
                                "' && as --64 -o t.o t.s 2> as.log && objcopy -O binary "
                                "--only-section=.text t.o t.bin";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::vector<uint8_t> gnu = ReadFile(dir.Path() + "/t.bin");
        // Equal sizes are required before std::mismatch, which takes its bound from our bytes
        // alone and would otherwise run past the end of GNU's.
        ASSERT_EQ(oursBytes.size(), gnu.size());
        const auto differ = std::mismatch(oursBytes.begin(), oursBytes.end(), gnu.begin());
        ASSERT_TRUE(differ.first == oursBytes.end())
            << "first difference at byte " << (differ.first - oursBytes.begin()) << "\n  ours "
            << HexOf(oursBytes, static_cast<size_t>(differ.first - oursBytes.begin()), 12)
            << "\n  GNU  " << HexOf(gnu, static_cast<size_t>(differ.first - oursBytes.begin()), 12);
    }
}
} // namespace

namespace
{
// Uses plain TEST and not the Oracle fixture, so the case counts are checked even where the GNU
// tools are not installed.
TEST(OracleCases, BothPathsHaveCases)
{
    int bytes = 0, decoded = 0;
    // The conditional selects the counter itself, not a copy, so the increment reaches the right
    // one. An empty gnu marks a decode case.
    for (const Case& c : GenerateCases())
        (c.gnu.empty() ? decoded : bytes)++;
    std::printf("form-table cases: %d byte-compared, %d decode-compared\n", bytes, decoded);
    // Lower bounds only, so the table can grow freely, while a generator that suddenly drops most
    // of its cases fails here.
    EXPECT_GT(bytes, 2000);
    EXPECT_GE(decoded, 6);
}
} // namespace
