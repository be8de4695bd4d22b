// The code component: connectors from the code's declarations, spare connectors, "Compile as
// you type", the payload of every layout (against Python struct fixtures), stored code only for
// exports, and unlinked inputs that do not share the zero area.
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "components/code/CInstStreamCode.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/StreamPrimitiveHarness.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>

namespace
{
// Builds CInstStreamCode components inside a harness engine, gives them text or a binary payload,
// and checks their connectors, listing, compiled code and the samples they produce. Output 0
// carries the listing as a string, so declared outputs start at index 1. Payload tests take their
// bytes from a Python script or from RecordWithCode, load them with an explicit version, and
// compare either the component's state or the bytes it saves again. Tests that change a
// process-wide switch set it back before they end.
std::vector<uint8_t> Fixture(const std::string& name)
{
    utilstest::TempFolder folder;
    auto run = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {std::string(KESTRUNE_FIXTURES) + "/dsp/code_payloads.py", folder.Path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The checks here do not stop the caller: a missing file is reported and then comes back as an
    // empty vector.
    std::ifstream in(folder.Path() / (name + ".bin"), std::ios::binary);
    EXPECT_TRUE(in.good()) << "the oracle wrote no " << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Returns the payload the component writes now. SaveBinData gets no version, so the result can
// only be compared with a fixture of the current layout.
std::vector<uint8_t> Save(CInst* c)
{
    CMemFile file;
    {
        // The archive is flushed and gone before the file's bytes are read, so nothing stays
        // behind in its buffer.
        CArchive ar(&file, CArchive::store);
        c->SaveBinData(ar);
        ar.Flush();
    }
    return file.Data();
}

void Load(CInst* c, const std::vector<uint8_t>& bytes, int16_t version)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadBinData(ar, version);
    // A layout read with the wrong fields for its version can still yield plausible values;
    // left-over bytes give it away.
    EXPECT_EQ(ar.BytesRemaining(), 0u) << "version " << version;
}

TEST(CodeComponent, ConnectorsFollowTheDeclarations)
{
    primtest::Harness h(16);
    auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    code->SetText("streamin a, b; streamout y; y = a + b;");
    h.Place(code);
    ASSERT_EQ(code->GetInputCount(), 2);
    // One streamout gives two outputs, because the listing comes first.
    ASSERT_EQ(code->GetOutputCount(), 2);
    EXPECT_EQ(code->m_inputs[0]->m_label, "a");
    EXPECT_EQ(code->m_inputs[1]->m_label, "b");
    EXPECT_EQ(code->m_outputs[1]->m_label, "y");
    EXPECT_EQ(code->m_outputs[0]->GetType(), kConnectorTypeString);
    EXPECT_EQ(code->R2L_GetString(1, 0), code->GetCodeText());
    EXPECT_TRUE(code->IsOutputStream(1));
    EXPECT_FALSE(code->IsOutputStream(0));
}

TEST(CodeComponent, SpareConnectorsComeBackAndLinkedOnesStay)
{
    primtest::Harness h(16);
    auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    code->SetText("streamin a, b; streamout y, z; y = a; z = b;");
    h.Place(code);
    // Both pointers are kept so that the later checks can tell a reused connector from a new one
    // with the same label.
    CInstOutput* z = code->m_outputs[2];
    CInstInput* b = code->m_inputs[1];
    // z is linked to a capture (Place watches it); b is not linked.
    code->SetText("streamin a; streamout y; y = a;");
    EXPECT_EQ(code->GetOutputCount(), 3) << "a linked output stays";
    EXPECT_EQ(code->GetInputCount(), 1);
    ASSERT_EQ(code->GetSpareInputs().size(), 1u);
    // Input c takes over the spare that was b, and output w takes over the linked z, so the link
    // to the capture survives the change of name.
    code->SetText("streamin a, c; streamout y, w; y = a; w = c;");
    EXPECT_EQ(code->m_inputs[1], b) << "the spare comes back as the same object";
    EXPECT_EQ(code->m_inputs[1]->m_label, "c");
    EXPECT_EQ(code->m_outputs[2], z);
    EXPECT_EQ(code->m_outputs[2]->m_label, "w");
}

TEST(CodeComponent, CompileAsYouTypeOffKeepsTheRunningCode)
{
    primtest::Harness h(16);
    auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    code->SetText("streamout y; y = 1;");
    h.Place(code);
    const CompiledCode* before = code->GetCode();
    // The setting is static and so shared by every code component. It is switched on again before
    // the checks, and these do not leave the test early.
    CInstStreamCode::SetCompileAsYouType(false);
    code->OnEditorTextChanged("streamout y; y = 2;");
    CInstStreamCode::SetCompileAsYouType(true);
    // The same pointer means that no rebuild took place, not merely that an equal one did.
    EXPECT_EQ(code->GetCode(), before);
    // _F_2 is the name the translator gives the float constant 2, so finding it proves that the
    // new text was translated.
    EXPECT_NE(code->GetCodeText().Find("_F_2"), -1) << "the listing follows the text";
    h.Run(2);
    // The old text sets y to 1 and the new one to 2, so a 1 here shows which code is running.
    EXPECT_EQ(h.Lanes(code, 1, 1)[0], 1.0f);
}

TEST(CodeComponent, ATypedChangeTriggersTheListingOutput)
{
    // DSP text triggers once translated and again once rebuilt; assembler text once.
    for (const auto& [type, text, triggers] : {std::tuple{154, "streamout y; y = 2;", 2},
                                               std::tuple{22, "streamout y; movaps y, y;", 1}})
    {
        primtest::Harness h(16);
        auto* code = new CInstStreamCode(type, &h.Engine(), h.Root(), 0, 0);
        h.Place(code);
        auto* sink =
            modeltest::Place(h.Root(), new modeltest::TestSink(h.Root(), modeltest::kString));
        h.Connect(code, 0, sink, 0);
        // The sink is linked before the edit, so its count covers just the triggers that this
        // change causes.
        code->OnEditorTextChanged(text);
        EXPECT_EQ(sink->triggers, triggers) << "type " << type;
    }
}

TEST(CodeComponent, AnUnlinkedInputHasItsOwnZeroedSlot)
{
    // Writing an unlinked input changed what every unlinked input read (offset 0).
    primtest::Harness h(16);
    auto* writer = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    writer->SetText("streamin a; streamout y; a = a + 1; y = a;");
    auto* reader = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    reader->SetText("streamin b; streamout z; z = b;");
    h.Place(writer);
    h.Place(reader);
    h.Run(4);
    for (int s = 0; s < 4; ++s)
    {
        // The slot keeps its value from sample to sample, so a = a + 1 gives 1, 2, 3, 4 over the
        // four samples. A slot shared with the reader would show the same growth there.
        EXPECT_EQ(h.Lanes(writer, 1, s)[2], static_cast<float>(s + 1));
        EXPECT_EQ(h.Lanes(reader, 1, s)[2], 0.0f) << "sample " << s;
    }
}

TEST(CodeComponent, PayloadRoundTripsAgainstStructFixtures)
{
    primtest::Harness h(16);
    auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    h.Place(code);
    // This fixture has the layout that SaveBinData writes, which is why the bytes can be compared
    // after the round trip.
    const std::vector<uint8_t> bytes = Fixture("code_v156");
    Load(code, bytes, 156);
    EXPECT_EQ(code->GetInputCount(), 2);
    EXPECT_EQ(code->GetOutputCount(), 2) << "outputs are saved minus one";
    EXPECT_EQ(code->GetText(), "streamin a, b;\r\nstreamout y;\r\ny = a + b;");
    EXPECT_EQ(code->GetLineFlags().size(), 2u);
    // Byte equality also covers fields that have no check of their own above.
    EXPECT_EQ(Save(code), bytes);
}

// One payload of an earlier layout and what the component should hold once it is loaded.
struct OldLayout
{
    const char* fixture;
    int16_t version;
    // Whether loading puts the compatibility line in front of the text.
    bool compatibilityLine;
    // Whether the loaded text contains a stage(2) block. It is checked only when true, so false
    // makes no claim about the text.
    bool stageConverted;
    size_t lineFlags;
};

TEST(CodeComponent, OldLayoutsLoad)
{
    // The table brackets the changes between versions: the compatibility line is expected at 112
    // and below but not at 139, and line flags are expected from 144 upwards but not at 139.
    const OldLayout layouts[] = {
        {"code_v153", 153, false, false, 1}, {"code_v152", 152, false, false, 1},
        {"code_v144", 144, false, false, 1}, {"code_v139", 139, false, false, 0},
        {"code_v112", 112, true, true, 0},   {"code_v100", 100, true, true, 0},
        {"code_v85", 85, true, true, 0},
    };
    for (const OldLayout& l : layouts)
    {
        primtest::Harness h(16);
        auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
        h.Place(code);
        Load(code, Fixture(l.fixture), l.version);
        const std::string text = code->GetText().Str();
        // rfind with position 0 can match only at the start of the text, so this is a prefix test.
        EXPECT_EQ(text.rfind("# COMPATIBILITY_3_0_8 // remove this line and check for errors\r\n",
                             0) == 0,
                  l.compatibilityLine)
            << l.fixture;
        if (l.stageConverted)
            EXPECT_NE(text.find("stage(2) { y = a; }"), std::string::npos) << text;
        EXPECT_EQ(code->GetLineFlags().size(), l.lineFlags) << l.fixture;
        EXPECT_EQ(code->GetWidth(), 20.0f);
    }
}

// A payload of the current layout with `text` and one compiled-code record.
std::vector<uint8_t> RecordWithCode(const CString& text, const CompiledCode& code)
{
    CMemFile record;
    {
        CArchive ar(&record, CArchive::store);
        // The casts fix the width of each field in the stream, and the order must be the one
        // LoadBinData reads for version 156. The byte 1 stands for two outputs, since outputs are
        // saved minus one.
        ar << 20.0f << 18.0f << uint8_t(0) << uint8_t(1) << text << int32_t(0) << uint8_t(1);
        code.SaveBin(ar);
        ar.Flush();
    }
    return record.Data();
}

TEST(CodeComponent, StoredCodeRunsOnlyForAnExport)
{
    primtest::Harness h(16);
    auto* source = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    source->SetText("streamout y; y = 7;");
    // SetText and the delete below replace or end the component's own code, so a clone is needed
    // to outlive them.
    const std::unique_ptr<CompiledCode> seven = source->GetCode()->Clone();
    source->SetText("streamout y; y = 3;");
    const std::unique_ptr<CompiledCode> three = source->GetCode()->Clone();
    delete source;

    // A record that disagrees with its text: the text is what runs.
    auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    // Text and record disagree on purpose: a sample of 3 means the text was compiled, a sample of
    // 7 that the record ran.
    Load(code, RecordWithCode("streamout y; y = 3;", *seven), 156);
    EXPECT_FALSE(code->HasCodeFromFile()) << "a record beside a text is dropped";
    code->ReLinkStreamInputs();
    h.Place(code);
    h.Run(1);
    EXPECT_EQ(h.Lanes(code, 1, 0)[0], 3.0f);

    // An export: empty text, the stored code runs, the listing is empty.
    primtest::Harness e(16);
    // A second harness keeps the export apart from the component above, which stays placed in the
    // first one.
    auto* exported = new CInstStreamCode(154, &e.Engine(), e.Root(), 0, 0);
    // With an empty text there is nothing to compile, so the record is the only source of both the
    // code and its outputs.
    Load(exported, RecordWithCode(CString(), *seven), 156);
    EXPECT_TRUE(exported->HasCodeFromFile());
    EXPECT_EQ(exported->GetOutputCount(), 2);
    exported->ReLinkStreamInputs();
    e.Place(exported);
    e.Run(1);
    EXPECT_EQ(e.Lanes(exported, 1, 0)[0], 7.0f);
    EXPECT_EQ(exported->R2L_GetString(1, 0), "");
    (void)three;
}
} // namespace

// Broken programs as the export and the load report them: the line (from 1, counted over
// "\n" and "\r\n" alike, blank and comment lines included; the place is past blanks and
// comments) and the words of the translator or of the assembler for what stops first.
TEST(CodeComponent, EachBrokenProgramIsReportedAtItsLine)
{
    struct Case
    {
        int type; // 154 DSP code, 22 assembler
        const char* text;
        // An empty string means that the program has no error to report.
        const char* report;
    };
    const Case cases[] = {
        {154, "streamin in;\nstreamout out;\nout = in * ;\n",
         "line 3: DSP Code Error near: out = in * ;"},
        {154, "streamin in\nstreamout out;\nout = in;\n",
         "line 1: DSP Code Error near: streamin in"},
        {154, "streamin in;\r\nstreamout out;\r\n\r\n// gain\r\nout = in *+* 2;\r\n",
         "line 5: DSP Code Error near: out = in *+* 2;"},
        {154, "streamin in;\nstreamout out;\nfloat x;\nx[2] = 1;\nout = x;\n",
         "line 4: DSP Code Error near: x[2] = 1;"},
        {154, "streamin in;\nstreamout out;\nout = y;\n", "line 3: DSP Code Error near: out = y;"},
        // the parse gives up at the start of the statement the error is in
        {154, "streamin in;\nstreamout out;\nloop(4)\n{\n  out = out +\n;\n}\n",
         "line 3: DSP Code Error near: loop(4)"},
        {154, "streamin in;\nstreamout out;\n/* two\nlines */ out = in +;\n",
         "line 4: DSP Code Error near: out = in +;"},
        {154, "streamin in;\nstreamout out;\nout = in;\nout = max(in);\n",
         "line 4: DSP Code Error near: out = max(in);"},
        {22, "streamin in;\nstreamout out;\nmovaps xmm0,in;\nmulps xmm0,xmm0,xmm0;\n",
         "line 4: ASM Code Error near: mulps xmm0,xmm0,xmm0;"},
        {22, "streamin in;\nstreamout out;\n\njmp nowhere;\n",
         "line 4: ASM Code Error: no label nowhere in this section, near: jmp nowhere;"},
        {154, "streamin in;\nstreamout out;\nout = in*0.5;\n", ""},
        {22, "streamin in;\nstreamout out;\nmovaps xmm0,in;\nmovaps out,xmm0;\n", ""},
    };
    for (const Case& c : cases)
    {
        // The cases share the check below, so the trace names the program that failed.
        SCOPED_TRACE(c.text);
        primtest::Harness h(16);
        auto* code = new CInstStreamCode(static_cast<int16_t>(c.type), &h.Engine(), h.Root(), 0, 0);
        code->SetText(c.text);
        h.Place(code);
        EXPECT_EQ(code->DescribeTextError(), c.report);
    }
}

// A stream output straight into the plugin's output: the host reads the slot after every
// sample, so the code's store to it stays (its variable is the output's slot, not the code's
// own); the same samples with the stream code optimiser on and off.
TEST(CodeComponent, AStreamOutputIntoThePluginOutputReachesTheHost)
{
    // r starts at 0 and grows by 0.25 before it is stored, so the first sample is 0.25 and the
    // eighth 2. These values are exact in binary, which allows comparison without a tolerance.
    const std::vector<float> expected = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    for (bool optimise : {true, false})
    {
        // The switch is set before the component exists, so whatever is compiled for it is built
        // under this setting.
        SetStreamCodeOptimiserEnabled(optimise);
        modeltest::TestEngine t;
        auto* code = new CInstStreamCode(154, &t.engine, t.root, 0, 0);
        code->SetText("streamout y; float r; r = r + 0.25; y = r;\n");
        modeltest::Place(t.root, code);
        auto* output = modeltest::Place(t.root, new streamtest::TestStreamOutput(t.root));
        // The output is registered and wired before CompilePluginStreams, so the compiled streams
        // include the path to the host.
        t.engine.AddVstOutput(output);
        modeltest::Wire(t.root, code, 1, output, 0);
        t.engine.CompilePluginStreams(false);
        // The buffer starts at -1, a value the code never produces, so a sample that was not
        // written shows up.
        std::vector<float> out(expected.size(), -1.0f);
        float* outs[] = {out.data()};
        t.engine.ProcessBlock(nullptr, outs, static_cast<int>(out.size()), 0, false, true);
        // The engine is told to forget the output before both go at the end of this round.
        t.engine.RemoveVstOutput(output);
        EXPECT_EQ(out, expected) << (optimise ? "optimised" : "as assembled");
    }
    // The loop ends with the optimiser off, and the switch outlives the test, so it is put back
    // for those that follow.
    SetStreamCodeOptimiserEnabled(true);
}
