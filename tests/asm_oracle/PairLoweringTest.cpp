// The 256-bit lowering of voice code for two processes at once (code/asm/StreamCodePairs.h)
// against GNU as: each row's SSE instruction, assembled by as, is lowered, and the bytes must
// be those as makes of the row's VEX.256 instruction (three-byte VEX, slots at twice their
// offset). Forms without a lane-for-lane 256-bit form are refused whole.
#include "code/asm/StreamCodePairs.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using utilstest::ReadFile;
using utilstest::TempFolder;
using utilstest::WriteFile;

struct Row
{
    const char* sse;
    const char* avx; // empty: the form is refused
};

const Row kRows[] = {
    {"movaps xmm1, xmmword ptr [rbp+0x1100]", "vmovaps ymm1, ymmword ptr [rbp+0x2200]"},
    {"movaps xmmword ptr [rbp+0x1110], xmm9", "vmovaps ymmword ptr [rbp+0x2220], ymm9"},
    {"movups xmm12, xmmword ptr [rdx+0x10a0]", "vmovups ymm12, ymmword ptr [rdx+0x2140]"},
    {"movups xmmword ptr [rdx+0x10a0], xmm15", "vmovups ymmword ptr [rdx+0x2140], ymm15"},
    {"movaps xmm3, xmm14", "vmovaps ymm3, ymm14"},
    {"addps xmm2, xmmword ptr [rbp+0x1200]", "vaddps ymm2, ymm2, ymmword ptr [rbp+0x2400]"},
    {"mulps xmm10, xmm4", "vmulps ymm10, ymm10, ymm4"},
    {"subpd xmm1, xmm2", "vsubpd ymm1, ymm1, ymm2"},
    {"divps xmm0, xmm8", "vdivps ymm0, ymm0, ymm8"},
    {"minps xmm5, xmm6", "vminps ymm5, ymm5, ymm6"},
    {"maxpd xmm5, xmm6", "vmaxpd ymm5, ymm5, ymm6"},
    {"andnps xmm13, xmm15", "vandnps ymm13, ymm13, ymm15"},
    {"xorps xmm7, xmm7", "vxorps ymm7, ymm7, ymm7"},
    {"cmpps xmm6, xmm8, 6", "vcmpps ymm6, ymm6, ymm8, 6"},
    {"shufps xmm1, xmm1, 57", "vshufps ymm1, ymm1, ymm1, 57"},
    {"unpcklps xmm0, xmm2", "vunpcklps ymm0, ymm0, ymm2"},
    {"sqrtps xmm3, xmm4", "vsqrtps ymm3, ymm4"},
    {"cvttps2dq xmm4, xmm3", "vcvttps2dq ymm4, ymm3"},
    {"cvtdq2ps xmm4, xmm3", "vcvtdq2ps ymm4, ymm3"},
    {"cvtps2dq xmm9, xmm1", "vcvtps2dq ymm9, ymm1"},
    {"paddd xmm5, xmmword ptr [rbp+0x11f0]", "vpaddd ymm5, ymm5, ymmword ptr [rbp+0x23e0]"},
    {"pand xmm12, xmm5", "vpand ymm12, ymm12, ymm5"},
    {"pcmpeqd xmm1, xmm2", "vpcmpeqd ymm1, ymm1, ymm2"},
    {"pslld xmm7, 11", "vpslld ymm7, ymm7, 11"},
    {"psrad xmm11, 3", "vpsrad ymm11, ymm11, 3"},
    {"pshufd xmm2, xmm3, 27", "vpshufd ymm2, ymm3, 27"},
    // The 64-bit moves between halves, as unpacks.
    {"movlhps xmm0, xmm2", "vunpcklpd ymm0, ymm0, ymm2"},
    {"movhlps xmm1, xmm9", "vunpckhpd ymm1, ymm9, ymm1"},
    // The glue stays as it is, the sample position read at twice its offset.
    {"push rbp", "push rbp"},
    {"{load} mov rbp, rdx", "{load} mov rbp, rdx"},
    {"mov eax, dword ptr [rbp+0x1030]", "mov eax, dword ptr [rbp+0x2060]"},
    // No lane-for-lane 256-bit form: scalar, width-changing, approximate, table reads, jumps.
    {"movss xmm0, dword ptr [rbp+0x1100]", ""},
    {"addss xmm0, xmm1", ""},
    {"cvtps2pd xmm0, xmm1", ""},
    {"rcpps xmm0, xmm1", ""},
    {"movss xmm0, dword ptr [rdx+rax*4]", ""},
    {"movaps xmm0, xmmword ptr [rbp+0x1108]", ""},
    {"mov rdx, 0x1234567812345678", ""},
    {"jmp .+16", ""},
};

std::vector<uint8_t> Assemble(const TempFolder& dir, const std::string& line)
{
    WriteFile(dir / "t.s", ".intel_syntax noprefix\n.code64\n" + line + "\n");
    const std::string cmd = "cd '" + dir.Path().string() +
                            "' && as --64 -o t.o t.s 2> as.log && objcopy -O binary "
                            "--only-section=.text t.o t.bin";
    if (std::system(cmd.c_str()) != 0)
        return {};
    const std::string bytes = ReadFile(dir / "t.bin");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(PairLowering, EachFormIsGnuAsOwnVex256FormOrRefused)
{
    if (std::system("as --version >/dev/null 2>&1 && objcopy --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU as and objcopy are not installed";
    TempFolder dir;
    for (const Row& row : kRows)
    {
        // {disp32} and {vex3}: the forms the assembler and the lowering always use.
        const std::string prefix =
            std::string(row.sse).find("ptr [") != std::string::npos ? "{disp32} " : "";
        const std::vector<uint8_t> sse = Assemble(dir, prefix + row.sse);
        ASSERT_FALSE(sse.empty()) << row.sse;
        StreamCodePairs pairs;
        const bool lowered = LowerStreamCodeToPairs(sse, -1, -1, &pairs);
        if (row.avx[0] == 0)
        {
            EXPECT_FALSE(lowered) << row.sse;
            continue;
        }
        ASSERT_TRUE(lowered) << row.sse;
        const bool vex = row.avx[0] == 'v';
        const std::vector<uint8_t> avx =
            Assemble(dir, std::string(vex ? "{vex3} " : "") + prefix + row.avx);
        ASSERT_FALSE(avx.empty()) << row.avx;
        EXPECT_EQ(pairs.code, avx) << row.sse << " -> " << row.avx;
    }
}

// The routines after the code keep their places in the lowered code, and the slots it
// reaches, and those it stores to, are listed at their single-memory offsets.
TEST(PairLowering, RoutinesAndSlotsAreFound)
{
    // movaps xmm1,[rbp+0x1100]; ret; movups xmm9,[rdx+0x1120]; ret; movups [rdx+0x1120],xmm9; ret
    const std::vector<uint8_t> code = {0x0F, 0x28, 0x8D, 0x00, 0x11, 0x00, 0x00, 0xC3, 0x44,
                                       0x0F, 0x10, 0x8A, 0x20, 0x11, 0x00, 0x00, 0xC3, 0x44,
                                       0x0F, 0x11, 0x8A, 0x20, 0x11, 0x00, 0x00, 0xC3};
    StreamCodePairs pairs;
    ASSERT_TRUE(LowerStreamCodeToPairs(code, 8, 17, &pairs));
    EXPECT_EQ(pairs.slots, (std::vector<int32_t>{0x1100, 0x1120}));
    EXPECT_EQ(pairs.written, (std::vector<int32_t>{0x1120}));
    // Each lowered instruction is nine bytes (C4, two VEX bytes, opcode, ModRM, disp32).
    EXPECT_EQ(pairs.enter, 10);
    EXPECT_EQ(pairs.leave, 20);
    EXPECT_EQ(pairs.code.size(), 30u);
    EXPECT_EQ(pairs.code[9], 0xC3);
    // Without the glue's frame around it the per-sample code does not become a loop.
    EXPECT_TRUE(pairs.loop.empty());
    EXPECT_TRUE(pairs.narrowLoop.empty());
}

// The loops' own instructions, as text for GNU as: before the head, the first sample's row of
// sums (the record in r12, done in r13d, the record's sums at 16, done at 48, frames at 40, the
// mask's and the poly slot's offsets in r14 and r15); after the code the masked poly lanes
// added, the next row, the count.
const char kRow[] = "mov rax, r13\nshl rax, 4\nadd rax, qword ptr [r12+16]\n";
const char kPairSum[] =
    "vmovaps ymm0, ymmword ptr [rbp+r14]\nvandps ymm0, ymm0, ymmword ptr [rbp+r15]\n"
    "vextractf128 xmm7, ymm0, 1\nvaddps xmm0, xmm0, xmmword ptr [rax]\n"
    "vaddps xmm0, xmm7, xmm0\n";
const char kTail[] = "add rax, 16\ninc r13d\nmov dword ptr [r12+48], r13d\n"
                     "cmp r13d, dword ptr [r12+40]\n"
                     "{disp32} jl top\nret\n";

// A voice's per-sample code in the glue's frame: one state register (xmm15, kept by the
// routines) advanced by a constant one (xmm10), times another constant (xmm9) through a temporary
// into the poly slot; then its enter and leave routines.
const char kVoice[] = "push rbp\n{load} mov rbp, rdx\nxchg ax, ax\nnop\npush rcx\n"
                      "mov eax, dword ptr [rbp+0x1030]\n{load} sub ecx, eax\n"
                      "addps xmm15, xmm10\nmovaps xmm0, xmm15\nmulps xmm0, xmm9\n"
                      "movaps xmmword ptr [rbp+0x10a0], xmm0\npop rcx\nxchg ax, ax\npop rbp\nret\n";
const char kEnter[] = "movups xmm15, xmmword ptr [rdx+0x1140]\n"
                      "movups xmm10, xmmword ptr [rdx+0x10b0]\n"
                      "movups xmm9, xmmword ptr [rdx+0x11a0]\nret\n";
const char kLeave[] = "movups xmmword ptr [rdx+0x1140], xmm15\nret\n";

// The per-sample code as a loop over a run's samples: the code without its frame, no-ops and
// counter glue, in either form, then the sum and the count, as GNU as assembles the same text.
TEST(PairLowering, ThePerSampleCodeBecomesOneLoopOverTheRun)
{
    if (std::system("as --version >/dev/null 2>&1 && objcopy --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU as and objcopy are not installed";
    TempFolder dir;
    const std::vector<uint8_t> code = Assemble(dir, kVoice);
    ASSERT_FALSE(code.empty());
    StreamCodePairs pairs;
    ASSERT_TRUE(LowerStreamCodeToPairs(code, -1, -1, &pairs));
    const std::vector<uint8_t> narrow =
        Assemble(dir, std::string(kRow) +
                          "top: addps xmm15, xmm10\nmovaps xmm0, xmm15\nmulps xmm0, xmm9\n"
                          "movaps xmmword ptr [rbp+0x10a0], xmm0\n"
                          "movaps xmm0, xmmword ptr [rbp+r14]\nandps xmm0, xmmword ptr [rbp+r15]\n"
                          "addps xmm0, xmmword ptr [rax]\nmovaps xmmword ptr [rax], xmm0\n" +
                          kTail);
    // The second process's half after the first's, each added as the routine adds it.
    const std::vector<uint8_t> wide =
        Assemble(dir, std::string(kRow) +
                          "top: {vex3} vaddps ymm15, ymm15, ymm10\n{vex3} vmovaps ymm0, ymm15\n"
                          "{vex3} vmulps ymm0, ymm0, ymm9\n"
                          "{vex3} vmovaps ymmword ptr [rbp+0x2140], ymm0\n" +
                          kPairSum + "vmovaps xmmword ptr [rax], xmm0\n" + kTail);
    ASSERT_FALSE(narrow.empty());
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(pairs.narrowLoop, narrow);
    EXPECT_EQ(pairs.loop, wide);
}

// Two pairs in one loop, the second pair's image 0x4000 bytes on: both copies read the
// constants from their images, the second keeps its state (xmm15's) in the first register the
// code leaves free (xmm1), a register copy that the next operation overwrites as its first
// source becomes that source (three-operand form), the four processes are summed in order, and
// the routines move both copies' state only. Given the poly slot (0x10a0, whose value xmm0 keeps
// to the end), each pair's lanes are masked from the register after its copy instead of being
// read back from the slot.
TEST(PairLowering, TwoPairsShareOneLoopWithTheSecondsStateInFreeRegisters)
{
    if (std::system("as --version >/dev/null 2>&1 && objcopy --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU as and objcopy are not installed";
    TempFolder dir;
    const std::vector<uint8_t> voice = Assemble(dir, kVoice);
    const std::vector<uint8_t> enter = Assemble(dir, kEnter);
    const std::vector<uint8_t> leave = Assemble(dir, kLeave);
    ASSERT_FALSE(voice.empty() || enter.empty() || leave.empty());
    std::vector<uint8_t> code = voice;
    code.insert(code.end(), enter.begin(), enter.end());
    code.insert(code.end(), leave.begin(), leave.end());
    StreamCodePairs pairs;
    ASSERT_TRUE(LowerStreamCodeToPairs(code, static_cast<int32_t>(voice.size()),
                                       static_cast<int32_t>(voice.size() + enter.size()), &pairs,
                                       0x4000));
    const std::string copies = "top: {vex3} vaddps ymm15, ymm15, ymmword ptr [rbp+0x2160]\n"
                               "{vex3} vmulps ymm0, ymm15, ymmword ptr [rbp+0x2340]\n"
                               "{vex3} vmovaps ymmword ptr [rbp+0x2140], ymm0\n"
                               "{vex3} vaddps ymm1, ymm1, ymmword ptr [rbp+0x6160]\n"
                               "{vex3} vmulps ymm0, ymm1, ymmword ptr [rbp+0x6340]\n"
                               "{vex3} vmovaps ymmword ptr [rbp+0x6140], ymm0\n";
    const std::string secondSum =
        "vmovaps ymm7, ymmword ptr [rbp+r14+0x4000]\n"
        "vandps ymm7, ymm7, ymmword ptr [rbp+r15+0x4000]\nvaddps xmm0, xmm7, xmm0\n"
        "vextractf128 xmm7, ymm7, 1\nvaddps xmm0, xmm7, xmm0\nvmovaps xmmword ptr [rax], xmm0\n";
    const std::string routines = "{vex3} vmovups ymm15, ymmword ptr [rdx+0x2280]\n"
                                 "{vex3} vmovups ymm1, ymmword ptr [rdx+0x6280]\nret\n"
                                 "{vex3} vmovups ymmword ptr [rdx+0x2280], ymm15\n"
                                 "{vex3} vmovups ymmword ptr [rdx+0x6280], ymm1\nret\n";
    const std::vector<uint8_t> loop = Assemble(dir, kRow + copies + kPairSum + secondSum + kTail);
    const std::vector<uint8_t> quad =
        Assemble(dir, kRow + copies + kPairSum + secondSum + kTail + routines);
    ASSERT_FALSE(loop.empty() || quad.empty());
    EXPECT_EQ(pairs.quad, quad);
    EXPECT_EQ(pairs.quadEnter, static_cast<int32_t>(loop.size()));
    EXPECT_EQ(pairs.quadLeave, static_cast<int32_t>(loop.size()) + 19);
    StreamCodePairs kept;
    ASSERT_TRUE(LowerStreamCodeToPairs(code, static_cast<int32_t>(voice.size()),
                                       static_cast<int32_t>(voice.size() + enter.size()), &kept,
                                       0x4000, 0x10a0));
    std::string keptCopies = copies;
    keptCopies.insert(keptCopies.find("{vex3} vaddps ymm1, "),
                      "{disp32} vandps ymm7, ymm0, ymmword ptr [rbp+r14]\n");
    const std::string keptSum =
        "vaddps xmm0, xmm7, xmmword ptr [rax]\nvextractf128 xmm7, ymm7, 1\n"
        "vaddps xmm0, xmm7, xmm0\nvandps ymm7, ymm0, ymmword ptr [rbp+r14+0x4000]\n"
        "vaddps xmm0, xmm7, xmm0\nvextractf128 xmm7, ymm7, 1\nvaddps xmm0, xmm7, xmm0\n"
        "vmovaps xmmword ptr [rax], xmm0\n";
    const std::vector<uint8_t> keptQuad =
        Assemble(dir, kRow + keptCopies + keptSum + kTail + routines);
    ASSERT_FALSE(keptQuad.empty());
    EXPECT_EQ(kept.quad, keptQuad);
    // A constant that is written where the code stores it cannot be read from memory: no quad.
    std::string stored = kVoice;
    stored.replace(stored.find("movaps xmmword ptr [rbp+0x10a0], xmm0"), 37,
                   "movaps xmmword ptr [rbp+0x10a0], xmm9");
    std::vector<uint8_t> other = Assemble(dir, stored);
    ASSERT_FALSE(other.empty());
    const auto voiceSize = static_cast<int32_t>(other.size());
    other.insert(other.end(), enter.begin(), enter.end());
    other.insert(other.end(), leave.begin(), leave.end());
    StreamCodePairs refused;
    ASSERT_TRUE(LowerStreamCodeToPairs(
        other, voiceSize, voiceSize + static_cast<int32_t>(enter.size()), &refused, 0x4000));
    EXPECT_FALSE(refused.loop.empty());
    EXPECT_TRUE(refused.quad.empty());
}

// A frame that is not the glue's (rbp pushed or set again inside) leaves the code as it is.
TEST(PairLowering, ACodeThatSetsItsFrameAgainIsNoLoop)
{
    // push rbp; mov rbp,rdx; push rbp; pop rbp; pop rbp; ret
    const std::vector<uint8_t> code = {0x55, 0x48, 0x8B, 0xEA, 0x55, 0x5D, 0x5D, 0xC3};
    StreamCodePairs pairs;
    ASSERT_TRUE(LowerStreamCodeToPairs(code, -1, -1, &pairs));
    EXPECT_TRUE(pairs.loop.empty());
    EXPECT_TRUE(pairs.narrowLoop.empty());
}
} // namespace
