// The plugin compile: offsets from the first free data-memory offset, the per-sample code in
// the section order 2, 1, 3 and the initialisation code from section 0, each framed by the
// glue; the buffers grow to the last max code size for the compile and shrink to the code's
// length; code that does not fit gives "Memory error" and leaves a buffer whose first byte
// (a return) is all that runs.
#include "StreamsTestSupport.h"
#include "engine/CSynthRooms.h"

#include "code/asm/CodeCache.h"
#include "engine/CSoundProcess.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/msgbox/MessageSink.h"

#include <gtest/gtest.h>

using namespace streamstest;

namespace
{
int GlueLength(int kind)
{
    return GetGlueCode(kind)->GetSectionSize(1);
}

class CompileTest : public ::testing::Test
{
  protected:
    void TearDown() override { SetLastMaxCodeSize(500000); }
};

TEST_F(CompileTest, SectionsComeInTheOrder213ThenInitSection0)
{
    PluginEngine p;
    FakeEndPoint endPoint(&p.engine);
    std::vector<std::string> calls;
    p.output.calls = &calls;
    endPoint.calls = &calls;
    p.output.initLanes.clear();
    p.engine.CompilePluginStreams(false);
    const std::vector<std::string> expected = {"out:2", "ep:2", "out:1", "ep:1",
                                               "out:3", "ep:3", "out:0", "ep:0"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(p.output.allocatedFrom, KT_FIRST_VARIABLE_OFFSET);
    // The output's reservation, then the end point's 16 bytes: the data size.
    EXPECT_EQ(p.engine.GetMainSoundProcess()->GetDataSize(),
              KT_FIRST_VARIABLE_OFFSET + kReserved + 16);
    EXPECT_EQ(DataCell<int32_t>(p.engine, KT_CHANNEL_MASK_OFFSET + 12), -1);
    EXPECT_EQ(endPoint.inits, 4); // lanes 0 to 3
    EXPECT_EQ(p.output.initLanes, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(CompileTest, BuffersGrowToTheLastMaxCodeSizeThenShrinkToTheCodeLength)
{
    SetLastMaxCodeSize(4096);
    const std::vector<uint8_t> perSample(37, 0x90), init(5, 0x90);
    PluginEngine p(perSample, init);
    // Every compile call saw a buffer of the last max code size.
    ASSERT_FALSE(p.output.capacities.empty());
    for (int capacity : p.output.capacities)
        EXPECT_EQ(capacity, 4096);
    const int glue = GlueLength(0) + GlueLength(1);
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_streamCodeSize, glue + 37);
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_initCodeSize, glue + 5);
    EXPECT_TRUE(CSynthRooms::Runner(p.engine).m_pStreamCode->IsExecutable());
    // Entry glue, the code, exit glue ending in a return.
    const std::vector<uint8_t> bytes = StreamCodeBytes(p.engine);
    EXPECT_EQ(bytes[static_cast<size_t>(GlueLength(0))], 0x90);
    EXPECT_EQ(bytes.back(), 0xC3);
}

TEST_F(CompileTest, CodeThatDoesNotFitGivesMemoryErrorAndOnlyTheReturnRuns)
{
    const std::vector<uint8_t> perSample(40, 0x90);
    const int fits = GlueLength(0) + 40 + GlueLength(1);
    // Too small for the entry glue, for the code, for the exit glue by one byte; then exactly
    // enough.
    for (int capacity : {1, GlueLength(0) + 10, fits - 1, fits})
    {
        SCOPED_TRACE(capacity);
        kestrune::MessageCapture messages;
        SetLastMaxCodeSize(capacity);
        PluginEngine p(perSample);
        const bool fitted = capacity == fits;
        EXPECT_EQ(messages.Texts().empty(), fitted);
        if (!fitted)
        {
            EXPECT_EQ(messages.Texts().at(0), CString("Memory error"));
            EXPECT_EQ(CSynthRooms::Runner(p.engine).m_streamCodeSize, capacity); // not shrunk
            EXPECT_EQ(CSynthRooms::Runner(p.engine).m_pStreamCode->Data()[0], 0xC3);
        }
        // Running it is harmless: the block goes through and the engine has no crash.
        std::vector<std::vector<float>> out(1, std::vector<float>(16));
        p.Block(out, 16, 0);
        EXPECT_FALSE(CSynthRooms::Runner(p.engine).m_streamCodeCrashed);
        EXPECT_EQ(CSynthRooms::Runner(p.engine).m_sampleCounter, 16);
    }
}

TEST_F(CompileTest, EngineStartsWithSixteenByteBuffersThatReturnAtOnce)
{
    kestrune::ExecutableBuffer* buffer = nullptr;
    int32_t size = 0;
    ASSERT_TRUE(GrowCodeBuffer(&buffer, &size, 16));
    EXPECT_EQ(size, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(buffer->Data()[i], 0) << "a new buffer is zeros";
    delete buffer;
    // The engine's own: 16 bytes, the first a return (in the editor's run mode nothing compiles).
    SetRunMode(kRunModeEditor);
    {
        CSynth engine;
        EXPECT_EQ(CSynthRooms::Runner(engine).m_streamCodeSize, 16);
        EXPECT_EQ(CSynthRooms::Runner(engine).m_initCodeSize, 16);
        EXPECT_EQ(CSynthRooms::Runner(engine).m_pStreamCode->Data()[0], 0xC3);
        EXPECT_TRUE(engine.HasStreamCode());
        EXPECT_EQ(engine.GetMainSoundProcess()->GetDataSize(), 120000);
    }
    SetRunMode(kRunModePlugin);
}

TEST_F(CompileTest, GrowCodeBufferKeepsTheCommonBytes)
{
    struct Case
    {
        int from, to;
    };
    for (const Case c : {Case{16, 64}, Case{64, 16}, Case{32, 32}})
    {
        SCOPED_TRACE(c.from);
        kestrune::ExecutableBuffer* buffer = nullptr;
        int32_t size = 0;
        ASSERT_TRUE(GrowCodeBuffer(&buffer, &size, c.from));
        std::vector<uint8_t> pattern(static_cast<size_t>(c.from));
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<uint8_t>(i + 1);
        ASSERT_TRUE(buffer->Write(0, pattern.data(), pattern.size()));
        ASSERT_TRUE(buffer->MakeExecutable());
        ASSERT_TRUE(GrowCodeBuffer(&buffer, &size, c.to));
        EXPECT_EQ(size, c.to);
        EXPECT_EQ(buffer->Capacity(), static_cast<size_t>(c.to));
        for (int i = 0; i < c.to; ++i)
            EXPECT_EQ(buffer->Data()[i], i < c.from ? i + 1 : 0) << i;
        delete buffer;
    }
}

TEST_F(CompileTest, RelinkWithTheSameStampCompilesOnce)
{
    PluginEngine p;
    const size_t before = p.output.ownCalls.size();
    p.engine.RelinkPluginStreams(77);
    p.engine.RelinkPluginStreams(77);
    EXPECT_EQ(p.output.ownCalls.size(), before + 4); // sections 2, 1, 3 and 0 once
    p.engine.RelinkPluginStreams(78);
    EXPECT_EQ(p.output.ownCalls.size(), before + 8);
}

TEST_F(CompileTest, NoRebuildFlagSkipsRebuildsAndTheStampAdvancesAfterACompile)
{
    PluginEngine p;
    const size_t before = p.output.ownCalls.size();
    CSynthRooms::Runner(p.engine).m_noRebuild = true;
    p.engine.RebuildStreams(false);
    EXPECT_EQ(p.output.ownCalls.size(), before);
    CSynthRooms::Runner(p.engine).m_noRebuild = false;
    const uint32_t stamp = CSynthRooms::Core(p.engine).m_stampCounter;
    p.engine.RebuildStreams(false);
    EXPECT_EQ(p.output.ownCalls.size(), before + 4);
    EXPECT_EQ(CSynthRooms::Core(p.engine).m_stampCounter, stamp + 1);
    p.engine.NotifyPreCompile(); // the plugin rebuilds after the pre-compile listeners
    EXPECT_EQ(p.output.ownCalls.size(), before + 8);
}

TEST_F(CompileTest, OutputCellsPointIntoTheDataMemoryOrAreNull)
{
    PluginEngine p;
    FakeOutput none, outside;
    none.dataOffset = -1;
    outside.dataOffset = 1 << 30;
    p.engine.AddVstOutput(&none);
    p.engine.AddVstOutput(&outside);
    p.engine.CompilePluginStreams(false);
    uint8_t* data = p.engine.GetMainSoundProcess()->GetDataMemory();
    ASSERT_EQ(CSynthRooms::Runner(p.engine).m_outputCells.size(), 3u);
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_outputCells[0],
              reinterpret_cast<float*>(data + kOutputCell));
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_outputCells[1], nullptr);
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_outputCells[2], nullptr);
    // Outputs without a cell give silence.
    std::vector<std::vector<float>> out(3, std::vector<float>(4, 5.0f));
    p.Block(out, 4, 0);
    EXPECT_EQ(out[1], std::vector<float>(4, 0.0f));
    EXPECT_EQ(out[2], std::vector<float>(4, 0.0f));
    p.engine.RemoveVstOutput(&none);
    p.engine.RemoveVstOutput(&outside);
}
} // namespace
