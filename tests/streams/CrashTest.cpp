// A fault inside the stream code: the block goes on with silence from the faulting sample,
// later blocks are silent, the process goes on, and the crash report is the product's first
// line followed by the listing from max(k - 100, 0) up to the faulting offset k and, after
// ">>>  ", the listing from k (at most 60 lines). objdump tells where the instructions begin.
#include "StreamsTestSupport.h"
#include "engine/CSynthRooms.h"

#include "platform/audio/AudioDevices.h"
#include "platform/mfc/CString.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SanitizerSkips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace streamstest;

namespace
{
// Sets the output to 1.0, then 30 aligned loads, then a load from a misaligned address (a
// general-protection fault), then more loads.
std::string FaultingSnippet(int loadsBefore)
{
    std::string text = "movl $0x3f800000, 4272(%rbp)\n";
    for (int i = 0; i < loadsBefore; ++i)
        text += "movaps 4256(%rbp), %xmm0\n";
    text += "movaps 4264(%rbp), %xmm1\n"; // 4264 is not a multiple of 16
    for (int i = 0; i < 3; ++i)
        text += "movaps 4256(%rbp), %xmm0\n";
    return text;
}

int CountLines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class CrashTest : public BinutilsTest
{
  protected:
    void SetUp() override
    {
        SKIP_UNDER_TSAN();
        BinutilsTest::SetUp();
    }
};

TEST_F(CrashTest, FaultGivesTheReportWithTheListingWindowAndLaterBlocksAreSilent)
{
    for (int loadsBefore : {30, 2})
    {
        SCOPED_TRACE(loadsBefore);
        PluginEngine p(Assemble(FaultingSnippet(loadsBefore)));
        const std::vector<uint8_t> code = StreamCodeBytes(p.engine);
        const std::vector<int> starts =
            InstructionOffsets(code.data(), static_cast<int>(code.size()));

        std::vector<std::vector<float>> out(1, std::vector<float>(32, 5.0f));
        p.Block(out, 32, 0);
        EXPECT_TRUE(CSynthRooms::Runner(p.engine).m_streamCodeCrashed);
        EXPECT_EQ(out[0], std::vector<float>(32, 0.0f)); // the first sample faulted

        const StreamCodeCrashInfo crash = GetStreamCodeCrashInfo();
        EXPECT_EQ(crash.codeStart, CSynthRooms::Runner(p.engine).m_pStreamCode->Data());
        const int k = static_cast<int>(static_cast<const uint8_t*>(crash.faultAddress) -
                                       CSynthRooms::Runner(p.engine).m_pStreamCode->Data());
        // The faulting instruction is the misaligned load: 0f 28 8d a8 10 00 00.
        ASSERT_GE(k, 0);
        ASSERT_LE(static_cast<size_t>(k) + 7, code.size());
        EXPECT_EQ(std::vector<uint8_t>(code.begin() + k, code.begin() + k + 7),
                  (std::vector<uint8_t>{0x0F, 0x28, 0x8D, 0xA8, 0x10, 0x00, 0x00}));

        // Later blocks are silent; the cell still holds 1.0.
        EXPECT_EQ(DataCell<float>(p.engine, kOutputCell), 1.0f);
        std::vector<std::vector<float>> next(1, std::vector<float>(16, 5.0f));
        p.Block(next, 16, 0);
        EXPECT_EQ(next[0], std::vector<float>(16, 0.0f));
        EXPECT_EQ(CSynthRooms::Runner(p.engine).m_sampleCounter, 48); // time goes on

        p.engine.ReportStreamCodeCrash();
        const std::string report(CSynthRooms::Runner(p.engine).m_crashReport.GetString());
        const std::string head = "Stream assmembler code caused a crash\r\n";
        ASSERT_EQ(report.compare(0, head.size(), head), 0) << report;
        const size_t split = report.find(">>>  ");
        ASSERT_NE(split, std::string::npos) << report;
        const std::string before = report.substr(head.size(), split - head.size());
        const std::string after = report.substr(split + 5);
        const int from = std::max(k - 100, 0);
        const auto inWindow =
            std::count_if(starts.begin(), starts.end(), [&](int s) { return s >= from && s < k; });
        const auto fromFault =
            std::count_if(starts.begin(), starts.end(), [&](int s) { return s >= k; });
        EXPECT_EQ(CountLines(before), inWindow) << report;
        EXPECT_EQ(CountLines(after), std::min<long>(fromFault, 60)) << report;
        EXPECT_NE(after.substr(0, after.find('\n')).find("4264"), std::string::npos) << report;

        // Once per engine.
        const CString first = CSynthRooms::Runner(p.engine).m_crashReport;
        p.engine.ReportStreamCodeCrash();
        EXPECT_EQ(CSynthRooms::Runner(p.engine).m_crashReport, first);
    }
}

TEST_F(CrashTest, FaultInTheInitialisationCodeStopsTheEngineCode)
{
    PluginEngine p(Assemble("movl $0x3f800000, 4272(%rbp)"), Assemble("movaps 4264(%rbp), %xmm1"));
    EXPECT_TRUE(CSynthRooms::Runner(p.engine).m_streamCodeCrashed);
    EXPECT_EQ(GetStreamCodeCrashInfo().codeStart,
              CSynthRooms::Runner(p.engine).m_pInitCode->Data());
    std::vector<std::vector<float>> out(1, std::vector<float>(8, 5.0f));
    p.Block(out, 8, 0);
    EXPECT_EQ(out[0], std::vector<float>(8, 0.0f));
    p.engine.ReportStreamCodeCrash();
    EXPECT_NE(std::string(CSynthRooms::Runner(p.engine).m_crashReport.GetString()).find(">>>  "),
              std::string::npos);
}

TEST_F(CrashTest, RecordOfABufferThatWasReplacedGivesOnlyTheFirstLine)
{
    PluginEngine p(Assemble(FaultingSnippet(4)));
    std::vector<std::vector<float>> out(1, std::vector<float>(4));
    p.Block(out, 4, 0);
    ASSERT_TRUE(CSynthRooms::Runner(p.engine).m_streamCodeCrashed);
    p.engine.CompilePluginStreams(false); // the faulted buffer is freed
    p.engine.ReportStreamCodeCrash();
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_crashReport,
              CString("Stream assmembler code caused a crash\r\n"));
}

TEST_F(CrashTest, NoReportWithoutACrash)
{
    PluginEngine p;
    p.engine.ReportStreamCodeCrash();
    EXPECT_TRUE(CSynthRooms::Runner(p.engine).m_crashReport.IsEmpty());
}
} // namespace

namespace
{
// An ASIO output selector as a component: output 0 shows the device state.
class SelectorComponent : public CInst, public IAsioOutputSelector
{
  public:
    explicit SelectorComponent(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(modeltest::kTrigger, 4, 3);
    }
    CSoundProcess* GetSoundProcess() override { return nullptr; }
    int32_t GetSampleCounter() override { return 0; }
    int GetSelectedIndex() override { return -1; }
    void ClearDevice() override {}
    void SelectDevice(int) override {}
    bool IsDeviceRunning() override { return false; }
    void StepSample(int, int) override {}
    void FinishBlock(int, int, int) override {}
    void CopyOut(void**, int, int) override {}
};
} // namespace

TEST_F(CrashTest, TheReportFiresTheOutputSelectors)
{
    PluginEngine p(Assemble(FaultingSnippet(2)));
    CInstCustom* root = p.engine.GetRootModule();
    auto* selector = modeltest::Place(root, new SelectorComponent(root));
    auto* sink = modeltest::Place(root, new modeltest::TestSink(root, modeltest::kTrigger));
    modeltest::Wire(root, selector, 0, sink, 0);
    CSynthRooms::Devices(p.engine).m_pAsioOutSelector = selector;
    std::vector<std::vector<float>> out(1, std::vector<float>(4));
    p.Block(out, 4, 0);
    ASSERT_TRUE(CSynthRooms::Runner(p.engine).m_streamCodeCrashed);
    p.engine.ReportStreamCodeCrash();
    p.engine.ReportStreamCodeCrash(); // once per engine
    EXPECT_EQ(sink->triggers, 1);
    CSynthRooms::Devices(p.engine).m_pAsioOutSelector = nullptr;
}
