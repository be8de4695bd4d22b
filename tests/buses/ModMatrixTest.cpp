// The modulation matrix: connector growth, trimming and type adoption; the routing text read
// into its tables; the payload against byte fixtures of Python's struct and the damaged ones
// refused; the compiled sums against GNU as, byte for byte; the compiled network run through
// the block runner against numpy's float32 sums, also after a routing change at run time; the
// relink after a routing change; the initialisation passes and the stream type request; the
// routing lines it draws.
#include "BusesTestSupport.h"
#include "tests/support/TestPaths.h"

#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/buses/CInstModMatrix.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/StreamInitContext.h"
#include "schematic/CLink.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/StreamOracle.h"
#include "tests/support/StreamPrimitiveHarness.h"
#include "tests/support/StreamTestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace busestest;
using modeltest::Place;
using modeltest::TestEngine;
using modeltest::TestSource;
using modeltest::Wire;

namespace
{
constexpr int kStream = kConnectorTypeStream;
constexpr int kMono = kConnectorTypeMono;
constexpr int kTemplate = kConnectorTypeTemplate;

CInstModMatrix* NewMatrix(TestEngine& t)
{
    return Make<CInstModMatrix>(t, CInstModMatrix::kTypeId);
}

// A payload of our own making, for setting a matrix up (the byte fixtures below check the
// layout itself).
std::vector<uint8_t> MatrixPayload(int type, int sources, int destinations, const char* text)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << int32_t(type) << int32_t(sources) << int32_t(destinations) << CString(text);
        ar.Flush();
    }
    return file.Data();
}

void Configure(CInstModMatrix* m, int type, int sources, int destinations, const char* text)
{
    LoadPayload(m, MatrixPayload(type, sources, destinations, text), kSchematicFileVersion);
}

// Links a new source of `type` to input `input`, through the growth a link end asks for,
// and tells the matrix as a link change does.
CLink* LinkSource(TestEngine& t, CInstModMatrix* m, int input, int type)
{
    EXPECT_NE(m->GetLinkInput(static_cast<int16_t>(input)), nullptr) << input;
    auto* source = Place(t.root, new TestSource(t.root, type));
    CLink* link = Wire(t.root, source, 0, m, input);
    m->InputUnlinked(input);
    return link;
}

CLink* LinkDestination(TestEngine& t, CInstModMatrix* m, int output, int type)
{
    EXPECT_NE(m->GetLinkOutput(static_cast<int16_t>(output)), nullptr) << output;
    auto* sink = Place(t.root, new modeltest::TestSink(t.root, type));
    CLink* link = Wire(t.root, m, output, sink, 0);
    m->OutputUnlinked(output);
    return link;
}

void UnlinkSource(CInstModMatrix* m, CLink* link, int input)
{
    link->m_pInput->RemoveLink(link);
    link->RemoveEverywhere();
    m->InputUnlinked(input);
}

std::vector<int> InputTypes(CInstModMatrix* m)
{
    std::vector<int> types;
    for (CInstInput* input : m->m_inputs)
        types.push_back(input->GetType());
    return types;
}
std::vector<int> OutputTypes(CInstModMatrix* m)
{
    std::vector<int> types;
    for (CInstOutput* output : m->m_outputs)
        types.push_back(output->GetType());
    return types;
}
} // namespace

TEST(ModMatrix, ANewMatrixHasTheTextInputASpareInputAndASpareOutput)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    EXPECT_EQ(InputTypes(m), (std::vector<int>{kConnectorTypeString, kTemplate}));
    EXPECT_EQ(OutputTypes(m), (std::vector<int>{kTemplate}));
    EXPECT_EQ(m->GetSourceCount(), 0);
    EXPECT_EQ(m->GetDestinationCount(), 0);
    EXPECT_EQ(m->GetInput(1)->m_offsetY, 5);
    EXPECT_EQ(m->GetOutput(0)->m_offsetY, 3);
}

TEST(ModMatrix, LinksGrowBothSidesAndTheFirstRealTypeIsAdopted)
{
    struct Case
    {
        const char* name;
        int linkedType; // of the source linked to the fresh matrix's spare input
        int matrixType; // what sources and destinations become
    };
    const Case cases[] = {
        {"a Float value becomes Stream", kConnectorTypeFloat, kStream},
        {"an Int value becomes Stream", kConnectorTypeInt, kStream},
        {"Mono stays Mono", kMono, kMono},
        {"Poly stays Poly", kConnectorTypePoly, kConnectorTypePoly},
        {"a boolean stream stays", kConnectorTypeStreamBoolean, kConnectorTypeStreamBoolean},
        {"a double stream becomes Stream", kConnectorTypeStreamDouble, kStream},
        {"a mono double becomes Stream", kConnectorTypeMonoDouble, kStream},
    };
    for (const Case& c : cases)
    {
        TestEngine t;
        CInstModMatrix* m = NewMatrix(t);
        LinkSource(t, m, 1, c.linkedType);
        // One step: a new spare input and a new spare output.
        EXPECT_EQ(InputTypes(m), (std::vector<int>{kConnectorTypeString, c.matrixType, kTemplate}))
            << c.name;
        EXPECT_EQ(OutputTypes(m), (std::vector<int>{c.matrixType, kTemplate})) << c.name;
        EXPECT_EQ(m->GetInputType(), c.matrixType) << c.name;
        EXPECT_EQ(m->GetOutputType(), c.matrixType) << c.name;
        EXPECT_EQ(m->GetInput(2)->m_offsetY, 7) << c.name;
        EXPECT_EQ(m->GetOutput(1)->m_offsetY, 5) << c.name;
    }
}

TEST(ModMatrix, AnOutputLinkedFirstChoosesOnlyTheSourceType)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    LinkDestination(t, m, 0, kMono);
    EXPECT_EQ(m->GetInputType(), kMono);
    EXPECT_EQ(m->GetOutputType(), kTemplate);
    EXPECT_EQ(m->GetInput(1)->GetType(), kMono);
    EXPECT_EQ(m->GetOutput(0)->GetType(), kTemplate);
    // While the destinations have no type, the next source's type decides both.
    LinkSource(t, m, 1, kConnectorTypePoly);
    EXPECT_EQ(m->GetOutputType(), kConnectorTypePoly);
    EXPECT_EQ(m->GetInputType(), kConnectorTypePoly);
    EXPECT_EQ(m->GetOutput(0)->GetType(), kConnectorTypePoly);
}

TEST(ModMatrix, AskingBeyondTheSpareGrowsUntilTheIndexHasASpareAfterIt)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    ASSERT_NE(m->GetLinkInput(4), nullptr);
    EXPECT_EQ(m->GetInputCount(), 6);
    EXPECT_EQ(m->GetOutputCount(), 5);
    ASSERT_NE(m->GetLinkOutput(6), nullptr);
    EXPECT_EQ(m->GetOutputCount(), 8);
    EXPECT_EQ(m->GetInputCount(), 9);
    for (int k = 0; k < m->GetInputCount(); ++k)
    {
        EXPECT_EQ(m->GetInput(k)->m_offsetY, 3 + 2 * k) << k;
        EXPECT_EQ(m->GetInput(k)->m_index, k) << k;
    }
    for (int k = 0; k < m->GetOutputCount(); ++k)
        EXPECT_EQ(m->GetOutput(k)->m_offsetY, 3 + 2 * k) << k;
    // An existing source or destination is answered as it is.
    EXPECT_EQ(m->GetLinkInput(2), m->GetInput(2));
    EXPECT_EQ(m->GetInputCount(), 9);
    // Beyond what a one-byte connector index names, nothing is made.
    EXPECT_EQ(m->GetLinkInput(300), nullptr);
    EXPECT_EQ(m->GetLinkOutput(-1), nullptr);
    EXPECT_EQ(m->GetInputCount(), 9);
    ASSERT_NE(m->GetLinkInput(254), nullptr);
    EXPECT_EQ(m->GetInputCount(), 256);
    EXPECT_EQ(m->GetLinkInput(255), nullptr);
    EXPECT_EQ(m->GetInputCount(), 256);
}

TEST(ModMatrix, UnlinkingTheLastTwoSourcesTrimsOneAndKeepsOneSpare)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    CLink* first = LinkSource(t, m, 1, kMono);
    CLink* second = LinkSource(t, m, 2, kMono);
    ASSERT_EQ(m->GetInputCount(), 4);
    // Every link change trims: the unlinked output the second step added went to the pool.
    EXPECT_EQ(m->GetOutputCount(), 2);
    EXPECT_EQ(m->GetSpareOutputCount(), 1u);
    CInstInput* spare = m->GetInput(3);
    UnlinkSource(m, second, 2);
    EXPECT_EQ(m->GetInputCount(), 3); // text, source 0 (linked), the spare
    EXPECT_EQ(m->GetSpareInputCount(), 1u);
    EXPECT_EQ(m->GetInput(2)->GetType(), kTemplate);
    UnlinkSource(m, first, 1);
    EXPECT_EQ(m->GetInputCount(), 3);
    EXPECT_EQ(m->GetSpareInputCount(), 1u);
    EXPECT_EQ(m->GetInput(1)->GetType(), kMono); // the type stays once chosen
    EXPECT_EQ(m->GetOutputCount(), 2);
    EXPECT_EQ(OutputTypes(m), (std::vector<int>{kMono, kTemplate}));
    // The pooled connector comes back as the same object.
    m->GetLinkInput(2);
    EXPECT_EQ(m->GetInput(3), spare);
    EXPECT_EQ(m->GetSpareInputCount(), 0u);
}

TEST(ModMatrix, TheRoutingTextIsReadInPairsOfSourceAndDestination)
{
    struct Case
    {
        const char* text;
        int sources;
        int destinations;
        std::vector<std::vector<int>> destinationsOfSource;
    };
    const Case cases[] = {
        {"", 2, 2, {{}, {}}},
        {"0,0,0,1", 1, 1, {{0}}}, // destination 1 does not exist
        {"0,0,1,0,1,2", 2, 3, {{0}, {0, 2}}},
        {"0,0,0,0", 1, 1, {{0, 0}}}, // a pair given twice counts twice
        {"1,1,0", 2, 2, {{}, {1}}},  // a trailing single number
        {" 1 , 0 ,x,0,-1,0,0,-2,2,0,+1,1", 2, 2, {{}, {0, 1}}},
        {"99999999999,0,0,99999999999,0,1", 1, 2, {{1}}},
        {"0,0,,1,1,1", 2, 2, {{0}, {1}}}, // an empty piece spoils its pair only
        {"0x1,0,1.5,0,0,1", 2, 2, {{1}, {}}},
    };
    for (const Case& c : cases)
    {
        TestEngine t;
        CInstModMatrix* m = NewMatrix(t);
        Configure(m, kStream, c.sources, c.destinations, c.text);
        EXPECT_EQ(m->GetDestinationsOfSource(), c.destinationsOfSource) << c.text;
        // The other table holds the same pairs, in text order per destination.
        std::vector<std::vector<int>> sourcesOfDestination(static_cast<size_t>(c.destinations));
        std::vector<std::pair<int, int>> pairs;
        for (size_t s = 0; s < c.destinationsOfSource.size(); ++s)
            for (int d : c.destinationsOfSource[s])
                sourcesOfDestination[static_cast<size_t>(d)].push_back(static_cast<int>(s));
        for (auto& list : sourcesOfDestination)
            std::sort(list.begin(), list.end());
        auto got = m->GetSourcesOfDestination();
        for (auto& list : got)
            std::sort(list.begin(), list.end());
        EXPECT_EQ(got, sourcesOfDestination) << c.text;
    }
}

namespace
{
std::vector<uint8_t> Fixture(const utilstest::TempFolder& folder, const std::string& name)
{
    std::ifstream in(folder / (name + ".bin"), std::ios::binary);
    EXPECT_TRUE(in.good()) << "the oracle wrote no " << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Fixtures
{
    Fixtures()
    {
        const auto run = kestrune::RunChildProcess(
            "/usr/bin/python3", {std::string(KESTRUNE_FIXTURES) + "/stream/mod_matrix.py",
                                 "payloads", folder.Path().string()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
    std::vector<uint8_t> operator[](const std::string& name) const { return Fixture(folder, name); }
    utilstest::TempFolder folder;
};
} // namespace

TEST(ModMatrix, ThePayloadWithThreeSourcesAndTwoDestinationsRoundTrips)
{
    const Fixtures fixtures;
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    const std::vector<uint8_t> bytes = fixtures["three_by_two"];
    ASSERT_FALSE(bytes.empty());
    LoadPayload(m, bytes, kSchematicFileVersion);
    EXPECT_EQ(m->GetSourceCount(), 3);
    EXPECT_EQ(m->GetDestinationCount(), 2);
    EXPECT_EQ(InputTypes(m),
              (std::vector<int>{kConnectorTypeString, kStream, kStream, kStream, kTemplate}));
    EXPECT_EQ(OutputTypes(m), (std::vector<int>{kStream, kStream, kTemplate}));
    EXPECT_EQ(m->GetRoutingText(), CString("0,0,1,1,2,0"));
    EXPECT_EQ(m->GetDestinationsOfSource(), (std::vector<std::vector<int>>{{0}, {1}, {0}}));
    EXPECT_EQ(SavePayload(m), bytes);
    // A text of 255 characters and more takes the archive's longer length form.
    for (const char* name : {"mono_long_text", "fresh"})
    {
        TestEngine u;
        CInstModMatrix* other = NewMatrix(u);
        const std::vector<uint8_t> more = fixtures[name];
        LoadPayload(other, more, kSchematicFileVersion);
        EXPECT_EQ(SavePayload(other), more) << name;
    }
}

TEST(ModMatrix, DamagedPayloadsAreRefusedWithoutGrowingTheMatrix)
{
    const Fixtures fixtures;
    std::vector<std::string> names = {"too_many_sources",    "too_many_destinations",
                                      "negative_sources",    "negative_destinations",
                                      "text_beyond_stream",  "text16_beyond_stream",
                                      "text32_beyond_stream"};
    const size_t whole = fixtures["three_by_two"].size();
    for (size_t n = 0; n < whole; ++n)
        names.push_back("cut" + std::to_string(n));
    for (const std::string& name : names)
    {
        TestEngine t;
        CInstModMatrix* m = NewMatrix(t);
        const std::vector<uint8_t> bytes = fixtures[name];
        EXPECT_THROW(
            {
                CMemFile file(bytes);
                CArchive ar(&file, CArchive::load);
                m->LoadBinData(ar, kSchematicFileVersion);
            },
            CArchiveException)
            << name;
        EXPECT_EQ(m->GetInputCount(), 2) << name;
        EXPECT_EQ(m->GetOutputCount(), 1) << name;
        EXPECT_EQ(SavePayload(m), MatrixPayload(kTemplate, 0, 0, "")) << name;
    }
}

namespace
{
// GNU as's bytes of an Intel-syntax text (as --64, then objcopy -O binary).
std::vector<uint8_t> GnuAssemble(const std::string& text)
{
    utilstest::TempFolder folder;
    const std::string s = folder / "m.s";
    const std::string o = folder / "m.o";
    const std::string bin = folder / "m.bin";
    {
        std::ofstream out(s);
        out << ".intel_syntax noprefix\n" << text;
    }
    auto as = kestrune::RunChildProcess("/usr/bin/as", {"--64", "-o", o, s});
    EXPECT_EQ(as.exitCode, 0) << as.output;
    auto copy = kestrune::RunChildProcess("/usr/bin/objcopy",
                                          {"-O", "binary", "--only-section=.text", o, bin});
    EXPECT_EQ(copy.exitCode, 0) << copy.output;
    std::ifstream in(bin, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Slot(int offset)
{
    return "xmmword ptr [rbp+" + std::to_string(offset) + "]";
}
} // namespace

TEST(ModMatrix, TheCompiledSumsAreGnuAsMovapsAndAddps)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    // Destination 0 sums sources 0, 1, 2; destination 1 takes source 1 twice; destination 2
    // has none and copies the zero area's slot; the last pairs are out of range.
    Configure(m, kMono, 3, 3, "0,0,1,0,2,0,1,1,1,1,3,0,0,3");
    std::vector<streamtest::TestStreamComponent*> sources;
    for (int s = 0; s < 3; ++s)
    {
        sources.push_back(Place(t.root, streamtest::NewConstant(t.root)));
        Wire(t.root, sources.back(), 0, m, s + 1);
    }
    int next = KT_FIRST_VARIABLE_OFFSET;
    m->R2L_AllocateOffsets(700, &next, 0);
    std::vector<int> in;
    for (int s = 0; s < 3; ++s)
        in.push_back(m->GetInput(s + 1)->GetStreamOffset());
    std::vector<int> out;
    for (int d = 0; d < 3; ++d)
        out.push_back(m->R2L_GetOffset(d));
    EXPECT_EQ(out[1], out[0] + 16);
    EXPECT_EQ(out[2], out[0] + 32);
    EXPECT_EQ(m->R2L_GetOffset(9), 0);
    EXPECT_NE(in[0], in[1]);

    std::ostringstream sums;
    sums << "movaps xmm0," << Slot(in[0]) << "\naddps xmm0," << Slot(in[1]) << "\naddps xmm0,"
         << Slot(in[2]) << "\nmovaps " << Slot(out[0]) << ",xmm0\n"
         << "movaps xmm0," << Slot(in[1]) << "\naddps xmm0," << Slot(in[1]) << "\nmovaps "
         << Slot(out[1]) << ",xmm0\n";
    const std::string zero =
        "movaps xmm0," + Slot(CInstModMatrix::kZeroSlot) + "\nmovaps " + Slot(out[2]) + ",xmm0\n";
    for (int section = 0; section < 4; ++section)
    {
        const uint32_t stamp = 800 + static_cast<uint32_t>(section);
        // The sources' own code first, under the same stamp, so the buffer holds the
        // matrix's bytes alone.
        std::vector<uint8_t> scratch(4096);
        StreamCodeBuffer other{scratch.data(), 4096};
        int otherPos = 0;
        for (auto* source : sources)
            source->R2L_Compile(stamp, &other, section, nullptr, &otherPos, 0);
        std::vector<uint8_t> bytes(4096);
        StreamCodeBuffer code{bytes.data(), 4096};
        int pos = 0;
        m->R2L_Compile(stamp, &code, section, nullptr, &pos, 0);
        ASSERT_FALSE(code.overflow);
        ASSERT_FALSE(code.refused);
        bytes.resize(static_cast<size_t>(pos));
        // Every section sums; only the default per-sample one fills the unrouted slots.
        EXPECT_EQ(bytes, GnuAssemble(sums.str() + (section == 1 ? zero : ""))) << section;
        // Once per stamp and section.
        int again = 0;
        m->R2L_Compile(stamp, &code, section, nullptr, &again, 0);
        EXPECT_EQ(again, 0) << section;
    }
    // A buffer too small for the sums overflows instead of holding part of them.
    std::vector<uint8_t> small(20);
    StreamCodeBuffer tight{small.data(), 20};
    int pos = 0;
    m->R2L_Compile(900, &tight, 1, nullptr, &pos, 0);
    EXPECT_TRUE(tight.overflow);
    EXPECT_LE(pos, 20);
}

TEST(ModMatrix, WithoutAllocatedSlotsTheCodeIsRefused)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    Configure(m, kMono, 1, 1, "0,0");
    std::vector<uint8_t> bytes(256);
    StreamCodeBuffer code{bytes.data(), 256};
    int pos = 0;
    m->R2L_Compile(1, &code, 1, nullptr, &pos, 0);
    EXPECT_TRUE(code.refused);
    EXPECT_EQ(pos, 0);
}

namespace
{
struct RunCase
{
    int sources;
    int destinations;
    const char* text;
};

void RunThroughTheBlockRunner(const RunCase& c)
{
    constexpr int kSamples = 600;
    std::ostringstream args;
    args << c.sources << ' ' << c.destinations << ' ' << (*c.text ? c.text : "-") << ' '
         << kSamples;
    streamoracle::OracleArrays expected = streamoracle::Generate("mod_matrix.py", args.str());
    primtest::Harness h(kSamples);
    auto* m = static_cast<CInstModMatrix*>(
        CreateComponentById(CInstModMatrix::kTypeId, &h.Engine(), h.Root(), 0, 0));
    ASSERT_NE(m, nullptr);
    LoadPayload(m, MatrixPayload(kStream, c.sources, c.destinations, c.text),
                kSchematicFileVersion);
    h.Place(m);
    for (int s = 0; s < c.sources; ++s)
    {
        const streamoracle::OracleArray& in = expected["in" + std::to_string(s)];
        ASSERT_EQ(in.Samples(), static_cast<size_t>(kSamples)) << s;
        primtest::LaneSignals<float> lanes;
        for (int lane = 0; lane < 4; ++lane)
            for (size_t n = 0; n < in.Samples(); ++n)
                lanes[static_cast<size_t>(lane)].push_back(
                    in.At<float>(n * 4 + static_cast<size_t>(lane)));
        h.Feed(m, s + 1, lanes);
    }
    h.Run(kSamples);
    for (int d = 0; d < c.destinations; ++d)
    {
        const streamoracle::OracleArray& want = expected["out" + std::to_string(d)];
        ASSERT_EQ(h.Recorded(m, d), kSamples) << c.text << " destination " << d;
        int mismatches = 0;
        for (int n = 0; n < kSamples; ++n)
        {
            const std::array<float, 4> got = h.Lanes(m, d, n);
            for (int lane = 0; lane < 4; ++lane)
            {
                const float w = want.At<float>(static_cast<size_t>(n) * 4 + lane);
                if (std::memcmp(&w, &got[static_cast<size_t>(lane)], 4) != 0 && mismatches++ < 3)
                    ADD_FAILURE() << c.text << " destination " << d << " sample " << n << " lane "
                                  << lane << ": " << got[static_cast<size_t>(lane)] << " != " << w;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.text << " destination " << d;
    }
}
} // namespace

TEST(ModMatrix, TheCompiledCodeRunsAndEveryLaneEqualsNumpysSums)
{
    const RunCase cases[] = {
        {3, 4, "0,0,1,0,2,0,1,1,1,1,2,3,5,0,0,9,x,1"}, // three, twice, none, one; bad pairs
        {1, 1, "0,0"},
        {2, 2, ""}, // no routing: every destination reads 0
        {4, 2, "3,1,0,1,2,1,1,1,0,0,0,0,0,0"},
    };
    for (const RunCase& c : cases)
        RunThroughTheBlockRunner(c);
}

TEST(ModMatrix, ANewRoutingTextRelinksTheStreamCodeOnce)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    Configure(m, kMono, 2, 2, "0,0");
    std::vector<std::string> log;
    for (int d = 0; d < 2; ++d)
        Wire(t.root, m, d, Place(t.root, new Probe(t.root, d, &log)), 0);
    for (int s = 0; s < 2; ++s)
        Wire(t.root, Place(t.root, streamtest::NewConstant(t.root)), 0, m, s + 1);
    auto* text = Place(t.root, new TestSource(t.root, modeltest::kString));
    Wire(t.root, text, 0, m, 0);

    // Before the compile has allocated slots a new text changes the tables only.
    text->s = CString("1,0");
    text->Fire();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(m->GetRoutingText(), CString("1,0"));
    EXPECT_EQ(m->GetSourcesOfDestination(), (std::vector<std::vector<int>>{{1}, {}}));

    int next = KT_FIRST_VARIABLE_OFFSET;
    m->R2L_AllocateOffsets(50, &next, 0);
    text->s = CString("1,1,0,1");
    text->Fire();
    ASSERT_EQ(log.size(), 4u);
    const std::string stamp = log[2].substr(std::string("relink 0 ").size());
    EXPECT_EQ(log, (std::vector<std::string>{"offset 0", "offset 1", "relink 0 " + stamp,
                                             "relink 1 " + stamp}));
    EXPECT_EQ(m->GetSourcesOfDestination(), (std::vector<std::vector<int>>{{}, {1, 0}}));
    // The same text again sends nothing.
    log.clear();
    text->Fire();
    EXPECT_TRUE(log.empty());
    // A relink from downstream reaches the destinations that have sources.
    m->L2R_ReLink(60, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"offset 1", "relink 1 60"}));
    log.clear();
    m->L2R_ReLink(60, 0);
    EXPECT_TRUE(log.empty());
}

TEST(ModMatrix, DrawsOneLinePerRoutedPair)
{
    const float zoom = 10;
    auto draw = [&](const char* text)
    {
        TestEngine t;
        CInstModMatrix* m = NewMatrix(t);
        Configure(m, kMono, 2, 2, text);
        auto canvas = std::make_unique<rig::Canvas>(120, 140);
        m->DrawAt(&canvas->g, Gdiplus::PointF(2, 2), zoom);
        return canvas;
    };
    // Source 1 (row y = 7) to destination 0 (row y = 3): from (2, 9) to (8, 5) in grid
    // units; its middle (5, 7) is pixel (50, 70). Mono's colour is bluer than the grey body.
    auto bluish = [](Gdiplus::ARGB c) { return (c & 0xFF) > ((c >> 16) & 0xFF) + 8; };
    auto routed = draw("1,0");
    EXPECT_TRUE(bluish(routed->At(50, 70))) << std::hex << routed->At(50, 70);
    auto empty = draw("");
    EXPECT_EQ(empty->At(50, 70), 0xFF606060u);
    // The body is 6 units wide and 2 x 4 + 3 units high: nothing right of it.
    EXPECT_EQ(empty->At(100, 100), 0xFFFFFFFFu);
    EXPECT_EQ(empty->At(50, 125), 0xFF606060u);
}

namespace
{
// A Mono source that records how the initialisation passes reach it.
class InitProbe : public CInst
{
  public:
    InitProbe(CInstCustom* parent, int id, std::vector<std::string>* log)
        : CInst(0, nullptr, parent, 0, 0), m_id(id), m_log(log)
    {
        AppendOutput(kConnectorTypeMono, 4, 3);
    }
    void R2L_InitData(uint32_t, StreamInitContext* context, int) override
    {
        m_log->push_back("init " + std::to_string(m_id) +
                         (context->m_collecting ? " collecting" : " quiet"));
    }
    void R2L_InitDataForProcess(uint32_t, CSoundProcess* process, int channel, int) override
    {
        m_log->push_back("bind " + std::to_string(m_id) + " lane " + std::to_string(channel) +
                         (process->RegistersEnvelopes() ? " registers" : " silent"));
    }
    int m_id;
    std::vector<std::string>* m_log;
};
} // namespace

TEST(ModMatrix, SourcesThatReachNoDestinationInitialiseWithoutTheirFlags)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    // Source 1 goes to destination 1 only, source 0 nowhere.
    Configure(m, kMono, 2, 2, "1,1");
    std::vector<std::string> log;
    for (int s = 0; s < 2; ++s)
        Wire(t.root, Place(t.root, new InitProbe(t.root, s, &log)), 0, m, s + 1);

    StreamInitContext context;
    context.m_collecting = true;
    m->R2L_InitData(10, &context, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"init 1 collecting", "init 0 quiet"}));
    EXPECT_TRUE(context.m_collecting);
    // Asked for destination 0, nothing is routed there.
    log.clear();
    m->R2L_InitData(11, &context, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"init 0 quiet", "init 1 quiet"}));
    // The pass that wants the routed sources only skips the others.
    log.clear();
    context.m_firstPass = true;
    m->R2L_InitData(12, &context, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"init 1 collecting"}));

    CSoundProcess process(&t.engine, KT_FIRST_VARIABLE_OFFSET + 64);
    log.clear();
    m->R2L_InitDataForProcess(20, &process, 2, 0);
    m->R2L_InitDataForProcess(20, &process, 2, 1); // once per stamp and lane
    m->R2L_InitDataForProcess(20, &process, 3, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"bind 0 lane 2 silent", "bind 1 lane 2 registers",
                                             "bind 0 lane 3 silent", "bind 1 lane 3 registers"}));
    EXPECT_TRUE(process.RegistersEnvelopes());
}

TEST(ModMatrix, ARequestedStreamTypeOfTheSameClassIsTakenByBothSides)
{
    struct Case
    {
        int type;      // the matrix's
        int requested; // the request
        int result;
    };
    const Case cases[] = {
        {kStream, kMono, kMono},
        {kMono, kConnectorTypePoly, kConnectorTypePoly},
        {kConnectorTypeStreamBoolean, kConnectorTypeMonoBoolean, kConnectorTypeMonoBoolean},
        {kMono, kConnectorTypeMonoBoolean, kMono}, // float and boolean do not mix
        {kMono, kConnectorTypeMonoDouble, kMono},  // nor does a double stream come in
    };
    for (const Case& c : cases)
    {
        TestEngine t;
        CInstModMatrix* m = NewMatrix(t);
        Configure(m, c.type, 2, 2, "");
        m->R2L_SetInOutType(m->NewStamp(), c.requested, 0);
        EXPECT_EQ(InputTypes(m),
                  (std::vector<int>{kConnectorTypeString, c.result, c.result, kTemplate}))
            << c.requested;
        EXPECT_EQ(OutputTypes(m), (std::vector<int>{c.result, c.result, kTemplate})) << c.requested;
        EXPECT_EQ(m->GetOutputType(), c.result);
    }
}

TEST(ModMatrix, ARoutingChangeAtRunTimeReachesTheCompiledSums)
{
    primtest::Harness h(400);
    auto* m = static_cast<CInstModMatrix*>(
        CreateComponentById(CInstModMatrix::kTypeId, &h.Engine(), h.Root(), 0, 0));
    ASSERT_NE(m, nullptr);
    LoadPayload(m, MatrixPayload(kStream, 2, 1, "0,0"), kSchematicFileVersion);
    h.Place(m);
    // Feeds as long as the run: a source the first routing leaves out starts playing only
    // when a later compile takes it in.
    h.Feed(m, 1, primtest::Same(std::vector<float>(400, 1.5f)));
    h.Feed(m, 2, primtest::Same(std::vector<float>(400, -4.25f)));
    modeltest::TestSource* text = h.EventSource(m, 0);
    ASSERT_NE(text, nullptr);
    text->s = CString("0,0");
    h.Run(100);
    EXPECT_EQ(h.Lanes(m, 0, 99), (std::array<float, 4>{1.5f, 1.5f, 1.5f, 1.5f}));
    text->s = CString("1,0,0,0,1,0");
    text->Fire();
    h.Recompile();
    h.Run(100);
    const float sum = (-4.25f + 1.5f) + -4.25f;
    EXPECT_EQ(h.Lanes(m, 0, 199), (std::array<float, 4>{sum, sum, sum, sum}));
    text->s = CString("");
    text->Fire();
    h.Recompile();
    h.Run(100);
    EXPECT_EQ(h.Lanes(m, 0, 299), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(ModMatrix, TheRoutingTextsLinkDoesNotChooseTheStreamType)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    auto* text = Place(t.root, new TestSource(t.root, modeltest::kString));
    text->s = CString("0,0");
    Wire(t.root, text, 0, m, 0);
    m->InputUnlinked(0);
    EXPECT_EQ(m->GetInputType(), kTemplate);
    EXPECT_EQ(m->GetOutputType(), kTemplate);
    EXPECT_EQ(m->GetInputCount(), 2);
    EXPECT_EQ(m->GetRoutingText(), CString("0,0"));
}

TEST(ModMatrix, WhileASchematicLoadsTheLoadedTextStaysUntilTheNextDrawing)
{
    TestEngine t;
    CInstModMatrix* m = NewMatrix(t);
    Configure(m, kMono, 2, 2, "1,1");
    // Linked sources and destinations, so that the link change trims nothing.
    for (int k = 0; k < 2; ++k)
    {
        Wire(t.root, Place(t.root, new TestSource(t.root, kMono)), 0, m, k + 1);
        Wire(t.root, m, k, Place(t.root, new modeltest::TestSink(t.root, kMono)), 0);
    }
    auto* text = Place(t.root, new TestSource(t.root, modeltest::kString));
    text->s = CString("0,0"); // what the source answers before its own payload is read
    {
        ModuleLoadScope loading(&t.engine);
        Wire(t.root, text, 0, m, 0);
        m->InputUnlinked(0);
        EXPECT_EQ(m->GetRoutingText(), CString("1,1"));
        EXPECT_EQ(m->GetSourcesOfDestination(), (std::vector<std::vector<int>>{{}, {1}}));
    }
    text->s = CString("1,0");
    rig::Canvas canvas(120, 140);
    m->DrawAt(&canvas.g, Gdiplus::PointF(2, 2), 10);
    EXPECT_EQ(m->GetRoutingText(), CString("1,0"));
    EXPECT_EQ(m->GetSourcesOfDestination(), (std::vector<std::vector<int>>{{1}, {}}));
}
