// The code component in the stream-type passes and on link changes: its generic code
// connectors (streamin, streamdoublein, streamboolin and their outputs) take the mono, poly or
// Mono4 form a consumer asks for through a generic code output and pass it upstream; inputs the
// code declares mono or poly make their feeders take that type; when a link of a generic output
// goes, everything returns to the generic form; a linked connector whose declaration went moves
// to the spares when its link goes; a non-stream input's variable re-reads its input when the
// input's links change or it is triggered. The expected types are written out per case.
#include "code/asm/CVar.h"
#include "code/asm/CompiledCode.h"
#include "components/code/CInstStreamCode.h"
#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int kGenericAdd = 15; // the float stream add: inputs and output declared Stream

using Types = std::vector<int>;

Types InputTypes(const CInst* c)
{
    Types t;
    for (const CInstInput* input : c->m_inputs)
        t.push_back(input->GetType());
    return t;
}

Types OutputTypes(const CInst* c)
{
    Types t;
    for (const CInstOutput* output : c->m_outputs)
        t.push_back(output->GetType());
    return t;
}

// A component from the factory in the root module, without captures on its outputs.
CInst* Make(primtest::Harness& h, int typeId)
{
    CInst* c = CreateComponent(h.Root(), typeId, &h.Engine(), 0, 0);
    EXPECT_NE(c, nullptr) << typeId;
    return modeltest::Place(h.Root(), c);
}

// A code component with the text; in the root module, or watched by the harness's captures.
CInstStreamCode* MakeCode(primtest::Harness& h, const char* text, bool watched = false)
{
    auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    code->SetText(text);
    return watched ? h.Place(code) : modeltest::Place(h.Root(), code);
}

// Links the two connectors as an edit does: both ends hear of the new link.
CLink* Link(primtest::Harness& h, CInst* from, int output, CInst* to, int input)
{
    CLink* link = modeltest::Wire(h.Root(), from, output, to, input);
    link->Disconnect(false);
    link->Reconnect();
    return link;
}

void Unlink(CLink* link)
{
    link->Disconnect(true);
    delete link;
}

constexpr const char kGenericText[] = "streamin a; streamdoublein d; streamboolin g; monoin m; "
                                      "streamout y; streamdoubleout z; y = a + m; z = d;";
const Types kGenericInputs{39, 45, 44, 6};
const Types kGenericOutputs{1, 39, 45};

struct ConsumerCase
{
    int consumer; // the consumer's input type
    int output;   // the code output it is linked to
    Types inputs; // the code's inputs then
    Types outputs;
    int feeder; // the type of the add feeding input a
};

class CodeConsumerTypes : public testing::TestWithParam<ConsumerCase>
{
};

TEST_P(CodeConsumerTypes, AConsumerSetsTheGenericCodeConnectorsAndTheirFeedersUntilItsLinkGoes)
{
    const ConsumerCase c = GetParam();
    primtest::Harness h(16);
    CInst* feeder = Make(h, kGenericAdd);
    CInstStreamCode* code = MakeCode(h, kGenericText);
    ASSERT_EQ(InputTypes(code), kGenericInputs);
    ASSERT_EQ(OutputTypes(code), kGenericOutputs);
    modeltest::Wire(h.Root(), feeder, 0, code, 0);
    auto* consumer = modeltest::Place(h.Root(), new modeltest::TestSink(h.Root(), c.consumer));
    CLink* link = modeltest::Wire(h.Root(), code, c.output, consumer, 0);

    consumer->ReLinkStreamInputs();
    EXPECT_EQ(InputTypes(code), c.inputs);
    EXPECT_EQ(OutputTypes(code), c.outputs);
    EXPECT_EQ(OutputTypes(feeder), Types{c.feeder}) << "input a passed its form upstream";
    EXPECT_EQ(InputTypes(feeder), (Types{c.feeder, c.feeder}));

    Unlink(link);
    EXPECT_EQ(InputTypes(code), kGenericInputs);
    EXPECT_EQ(OutputTypes(code), kGenericOutputs);
    EXPECT_EQ(OutputTypes(feeder), Types{39});
    EXPECT_EQ(consumer->m_inputs[0]->GetType(), c.consumer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodeConsumerTypes,
    testing::Values(ConsumerCase{6, 1, {6, 47, 31, 6}, {1, 6, 47}, 6},          // Mono
                    ConsumerCase{5, 1, {5, 46, 25, 6}, {1, 5, 46}, 5},          // Poly
                    ConsumerCase{28, 1, {28, 48, 31, 6}, {1, 28, 48}, 28},      // Mono4
                    ConsumerCase{47, 2, {6, 47, 31, 6}, {1, 6, 47}, 6},         // MonoDouble
                    ConsumerCase{46, 2, {5, 46, 25, 6}, {1, 5, 46}, 5},         // PolyDouble
                    ConsumerCase{39, 1, kGenericInputs, kGenericOutputs, 39})); // Stream

TEST(CodeStreamTypes, TwoConsumersKeepTheFormUntilTheLastLinkGoes)
{
    primtest::Harness h(16);
    CInstStreamCode* code = MakeCode(h, kGenericText);
    auto* first = modeltest::Place(h.Root(), new modeltest::TestSink(h.Root(), 6));
    auto* second = modeltest::Place(h.Root(), new modeltest::TestSink(h.Root(), 6));
    CLink* toFirst = Link(h, code, 1, first, 0);
    CLink* toSecond = Link(h, code, 1, second, 0);
    EXPECT_EQ(OutputTypes(code), (Types{1, 6, 47})) << "a new link asks the consumers again";
    Unlink(toFirst);
    EXPECT_EQ(OutputTypes(code), (Types{1, 6, 47})) << "the other consumer asked again";
    Unlink(toSecond);
    EXPECT_EQ(OutputTypes(code), kGenericOutputs);
}

TEST(CodeStreamTypes, ARequestThroughAnOutputDeclaredMonoChangesNothing)
{
    primtest::Harness h(16);
    CInstStreamCode* code = MakeCode(h, "streamin a; monoout w; streamout y; w = a; y = a;");
    auto* consumer = modeltest::Place(h.Root(), new modeltest::TestSink(h.Root(), 5));
    modeltest::Wire(h.Root(), code, 1, consumer, 0);
    consumer->ReLinkStreamInputs();
    EXPECT_EQ(InputTypes(code), Types{39});
    EXPECT_EQ(OutputTypes(code), (Types{1, 6, 39}));
}

TEST(CodeStreamTypes, AnInputDeclaredMonoOrPolyMakesItsFeederThatType)
{
    primtest::Harness h(16);
    CInstStreamCode* code = MakeCode(h, "monoin m; polyin p; streamin a; streamout y; y = m;");
    CInst* toMono = Make(h, kGenericAdd);
    CInst* toPoly = Make(h, kGenericAdd);
    CInst* toGeneric = Make(h, kGenericAdd);
    modeltest::Wire(h.Root(), toMono, 0, code, 0);
    modeltest::Wire(h.Root(), toPoly, 0, code, 1);
    modeltest::Wire(h.Root(), toGeneric, 0, code, 2);
    code->ReLinkStreamInputs(); // as after loading
    EXPECT_EQ(OutputTypes(toMono), Types{6});
    EXPECT_EQ(OutputTypes(toPoly), Types{5});
    EXPECT_EQ(OutputTypes(toGeneric), Types{39}) << "no consumer asks for a form";

    // A feeder linked later hears it at once.
    CInst* later = Make(h, kGenericAdd);
    Link(h, later, 0, code, 0);
    EXPECT_EQ(OutputTypes(later), Types{6});
    EXPECT_EQ(InputTypes(later), (Types{6, 6}));
}

TEST(CodeStreamTypes, ALinkedConnectorWhoseDeclarationWentMovesToTheSparesWhenItsLinkGoes)
{
    primtest::Harness h(16);
    CInstStreamCode* code = MakeCode(h, "streamin a, b; streamout y, z; y = a; z = b;");
    CInst* feeder = Make(h, kGenericAdd);
    auto* consumer = modeltest::Place(h.Root(), new modeltest::TestSink(h.Root(), 39));
    CLink* in = Link(h, feeder, 0, code, 1);
    CLink* out = Link(h, code, 2, consumer, 0);
    code->SetText("streamin a; streamout y; y = a;");
    ASSERT_EQ(code->GetInputCount(), 2) << "the linked input b stays";
    ASSERT_EQ(code->GetOutputCount(), 3) << "the linked output z stays";
    CInstInput* b = code->m_inputs[1];
    CInstOutput* z = code->m_outputs[2];

    Unlink(in);
    EXPECT_EQ(code->GetInputCount(), 1);
    ASSERT_EQ(code->GetSpareInputs().size(), 1u);
    EXPECT_EQ(code->GetSpareInputs()[0], b);
    Unlink(out);
    EXPECT_EQ(code->GetOutputCount(), 2);
    ASSERT_EQ(code->GetSpareOutputs().size(), 1u);
    EXPECT_EQ(code->GetSpareOutputs()[0], z);
}

TEST(CodeStreamTypes, AFloatArrayInputReReadsOnLinkChangesAndTriggers)
{
    primtest::Harness h(16);
    CInstStreamCode* code = MakeCode(h, "floatarrayin t[4]; streamout y; y = t[1];", true);
    ASSERT_EQ(code->GetInputCount(), 1);
    ASSERT_EQ(code->m_inputs[0]->GetType(), kConnectorTypeFloatArray);
    h.Run(1);
    EXPECT_EQ(h.Lanes(code, 1, 0)[0], 0.0f) << "an unlinked array reads zeros";

    std::vector<float> values{1, 2, 3, 4};
    auto* source =
        modeltest::Place(h.Root(), new modeltest::TestSource(h.Root(), kConnectorTypeFloatArray));
    source->floats = &values;
    CLink* link = Link(h, source, 0, code, 0);
    h.Run(1);
    EXPECT_EQ(h.Lanes(code, 1, 1)[0], 2.0f) << "the new link was read";

    values[1] = 7;
    source->Fire();
    h.Run(1);
    EXPECT_EQ(h.Lanes(code, 1, 2)[0], 7.0f) << "a trigger re-reads";

    Unlink(link);
    h.Run(1);
    EXPECT_EQ(h.Lanes(code, 1, 3)[0], 0.0f) << "without its link the array reads zeros";
}
} // namespace
