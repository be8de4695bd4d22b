// The runner on real machine code made by GNU as: the per-sample code is called once per sample
// with the sample counter and the data memory, the output cell reaches the host buffer at the
// block's offset, code that writes ebx, esi and edi leaves the C++ caller's registers intact,
// and inside the code MXCSR and the x87 control word are the Windows defaults while the
// caller's come back afterwards.
#include "StreamsTestSupport.h"
#include "engine/CSynthRooms.h"

#include "platform/exec/ExecutableBuffer.h"

#include <gtest/gtest.h>

using namespace streamstest;

namespace
{
// rbp holds the data memory (the glue entry sets it), ecx the sample counter. The counter's
// bits go to the output cell, a run count is kept in the scratch cell, the control words are
// stored beside it, and ebx, esi and edi are overwritten.
const char kCounterSnippet[] = R"(
        mov     %ecx, 4272(%rbp)
        incl    4288(%rbp)
        stmxcsr 4292(%rbp)
        fnstcw  4296(%rbp)
        mov     $0x11111111, %ebx
        mov     $0x22222222, %esi
        mov     $0x33333333, %edi
)";

using RunnerTest = BinutilsTest;

TEST_F(RunnerTest, CallsTheCodeOncePerSampleWithTheCounterAndCopiesTheCellAtTheOffset)
{
    PluginEngine p(Assemble(kCounterSnippet));
    std::vector<std::vector<float>> out(1, std::vector<float>(96, -7.0f));
    p.Block(out, 64, 0);
    p.Block(out, 16, 70); // a sub-block further on in the host buffer
    for (int j = 0; j < 64; ++j)
        EXPECT_EQ(FloatBits(out[0][j]), j) << j;
    for (int j = 64; j < 70; ++j)
        EXPECT_EQ(out[0][j], -7.0f) << j;
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(FloatBits(out[0][70 + j]), 64 + j) << j;
    EXPECT_EQ(out[0][86], -7.0f);
    EXPECT_EQ(DataCell<int32_t>(p.engine, 4288), 80);
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_sampleCounter, 80);
}

TEST_F(RunnerTest, ABlockWithoutOutputBuffersStillCallsTheCodeOncePerSample)
{
    // No outputs and not playing: the trampoline's loop of calls alone.
    PluginEngine p(Assemble(kCounterSnippet));
    CSynthRooms::Runner(p.engine).m_sampleCounter = 1000;
    p.engine.ProcessBlock(nullptr, nullptr, 40, 0, false, true);
    EXPECT_EQ(DataCell<int32_t>(p.engine, 4288), 40);
    EXPECT_EQ(DataCell<int32_t>(p.engine, 4272), 1039); // the last sample's counter
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_sampleCounter, 1040);
    EXPECT_EQ(DataCell<uint32_t>(p.engine, 4292) & 0xFFC0u, 0x1F80u);
}

TEST_F(RunnerTest, CodeSeesTheWindowsControlWordsAndTheCallerGetsItsOwnBack)
{
    PluginEngine p(Assemble(kCounterSnippet));
    uint32_t savedMxcsr;
    uint16_t savedX87;
    __asm__ volatile("stmxcsr %0" : "=m"(savedMxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(savedX87));
    // Flush-to-zero, denormals-are-zero, round down; x87 in extended precision, round up.
    uint32_t callerMxcsr = 0xBFC0;
    uint16_t callerX87 = 0x0B7F;
    __asm__ volatile("ldmxcsr %0" : : "m"(callerMxcsr));
    __asm__ volatile("fldcw %0" : : "m"(callerX87));

    std::vector<std::vector<float>> out(1, std::vector<float>(8));
    p.Block(out, 8, 0);

    uint32_t afterMxcsr;
    uint16_t afterX87;
    __asm__ volatile("stmxcsr %0" : "=m"(afterMxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(afterX87));
    __asm__ volatile("ldmxcsr %0" : : "m"(savedMxcsr));
    __asm__ volatile("fldcw %0" : : "m"(savedX87));

    EXPECT_EQ(DataCell<uint32_t>(p.engine, 4292) & 0xFFC0u, 0x1F80u); // exception flags aside
    EXPECT_EQ(DataCell<uint16_t>(p.engine, 4296), 0x027F);
    EXPECT_EQ(afterMxcsr & 0xFFC0u, callerMxcsr);
    EXPECT_EQ(afterX87, callerX87);
}

// What the probe calls: one block through the engine.
struct BlockCall
{
    PluginEngine* engine;
    std::vector<std::vector<float>>* out;
};
void RunOneBlock(void* context)
{
    auto* call = static_cast<BlockCall*>(context);
    call->engine->Block(*call->out, 32, 0);
}

TEST_F(RunnerTest, CodeThatWritesEbxEsiEdiLeavesTheCallersRegistersIntact)
{
    // A System V probe(fn, context, out): loads a pattern into every register the caller
    // expects preserved, calls fn(context) and stores what it finds afterwards.
    const std::vector<uint8_t> probeBytes = Assemble(R"(
        push    %rbx
        push    %rbp
        push    %r12
        push    %r13
        push    %r14
        push    %r15
        push    %rdx
        movabs  $0x0101010101010101, %rbx
        movabs  $0x0202020202020202, %rbp
        movabs  $0x0303030303030303, %r12
        movabs  $0x0404040404040404, %r13
        movabs  $0x0505050505050505, %r14
        movabs  $0x0606060606060606, %r15
        mov     %rdi, %rax
        mov     %rsi, %rdi
        call    *%rax
        pop     %rdx
        mov     %rbx, 0(%rdx)
        mov     %rbp, 8(%rdx)
        mov     %r12, 16(%rdx)
        mov     %r13, 24(%rdx)
        mov     %r14, 32(%rdx)
        mov     %r15, 40(%rdx)
        pop     %r15
        pop     %r14
        pop     %r13
        pop     %r12
        pop     %rbp
        pop     %rbx
        ret
)");
    kestrune::ExecutableBuffer probe(probeBytes.size());
    ASSERT_TRUE(probe.Write(0, probeBytes.data(), probeBytes.size()));
    ASSERT_TRUE(probe.MakeExecutable());
    using Probe = void (*)(void (*)(void*), void*, uint64_t*);
    const auto run = reinterpret_cast<Probe>(const_cast<uint8_t*>(probe.Data()));

    PluginEngine p(Assemble(kCounterSnippet));
    std::vector<std::vector<float>> out(1, std::vector<float>(32));
    BlockCall call{&p, &out};
    uint64_t seen[6] = {};
    run(&RunOneBlock, &call, seen);

    EXPECT_EQ(DataCell<int32_t>(p.engine, 4288), 32); // the snippet did run
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(seen[r], 0x0101010101010101ull * static_cast<uint64_t>(r + 1))
            << "register " << r;
}
} // namespace
