// Connector-type resolution of the generic components, their payloads of every format
// version (bytes written by Python's struct), and the held value.
#include "components/values/CInstAllCompare.h"
#include "components/values/CInstAllMaths.h"
#include "components/values/CInstAllSwitches.h"
#include "engine/CEngineState.h"
#include "resources/StringResources.h"
#include "tests/values/ValuesTestSupport.h"

#include <cstring>
#include <limits>
#include <map>

using namespace valuestest;

namespace
{
// Makes generic components by type id inside a test engine and checks which connector types they
// settle on, what they take from payloads of several format versions, and how held values and
// comparisons behave. TypesOf lists inputs first and outputs after them, so an Add reads as {A, B,
// output}, and the type expectations use that order. Feed puts a source on an input and Drain a
// sink on an output. Values are then pulled through an output, while triggers are pushed into an
// input and counted at the sink, both marked with a stamp. Payload bytes come from a script or
// from PayloadOf.
std::vector<int> TypesOf(CInst* c)
{
    std::vector<int> types;
    for (CInstInput* in : c->m_inputs)
        types.push_back(in->GetType());
    for (CInstOutput* out : c->m_outputs)
        types.push_back(out->GetType());
    return types;
}

// Short names let a row of types read like a table; T stands for a connector whose type is still
// open.
constexpr int T = kConnectorTypeTemplate;
constexpr int F = kConnectorTypeFloat;
constexpr int I = kConnectorTypeInt;
constexpr int S = kConnectorTypeString;
constexpr int B = kConnectorTypeBoolean;
constexpr int FA = kConnectorTypeFloatArray;
constexpr int IA = kConnectorTypeIntArray;
constexpr int SA = kConnectorTypeStringArray;
} // namespace

TEST(GenericTypes, AFloatAtTheFirstInputOfAnUndecidedAddMakesEverythingFloat)
{
    TestEngine t;
    auto* add = Make(t, 1042);
    // Nothing is linked or fixed yet, so the three connectors stay open; the Float found below can
    // therefore only come from the link.
    EXPECT_EQ(TypesOf(add), (std::vector<int>{T, T, T}));
    Feed(t, add, 0, kFloat);
    // (F, F, F), (F, FA, FA) and (F, IA, FA) score alike: the first of them wins.
    EXPECT_EQ(TypesOf(add), (std::vector<int>{F, F, F}));
}

// Each row: the types offered to ChooseTypeCombination, the changed index, the result.
struct ChoiceCase
{
    // In the order of TypesOf: input A, input B, output. T leaves a place open.
    std::vector<int> offered;
    // Index into offered of the connector that has just changed, or -1 for none. It can turn the
    // choice: {F, I, T} gives Float throughout with -1, but Int throughout when index 1 changed.
    int changed;
    std::vector<int> chosen;
};

// ChooseTypeCombination is called without links, so each row tests the scoring alone. An offered
// type is a wish and not a demand: {S, F, T} ends as {F, F, F}, giving up the String.
TEST(GenericTypes, TheFirstRowWithTheBestScoreWins)
{
    const ChoiceCase cases[] = {
        {{T, T, T}, -1, {T, T, T}},    {{F, T, T}, -1, {F, F, F}}, {{T, IA, T}, -1, {F, IA, FA}},
        {{I, FA, T}, -1, {I, FA, FA}}, {{F, I, T}, -1, {F, F, F}}, {{F, I, T}, 1, {I, I, I}},
        {{SA, S, T}, -1, {SA, S, SA}}, {{S, F, T}, -1, {F, F, F}},
    };
    TestEngine t;
    // One component serves all rows, so a choice has to depend on what is offered and not on the
    // types the previous row left behind.
    auto* add = Make<CInstAllBase>(t, 1042);
    for (const ChoiceCase& c : cases)
    {
        add->ChooseTypeCombination(c.offered, c.changed);
        EXPECT_EQ(TypesOf(add), c.chosen);
    }
}

TEST(GenericTypes, TypeChoicesAreTheColumnSortedWithTemplateFirst)
{
    TestEngine t;
    auto* compare = Make(t, 1049);
    EXPECT_EQ(compare->GetInputTypeChoices(0), (std::vector<int>{T, S, F, I, B, FA, IA, SA}));
    // A comparison answers Boolean whatever it compares, so its output column holds one type and
    // no Template.
    EXPECT_EQ(compare->GetOutputTypeChoices(0), (std::vector<int>{B}));
    auto* goal = Make(t, 1071);
    EXPECT_EQ(goal->GetInputTypeChoices(0).front(), S); // no Template row
}

TEST(GenericTypes, AFixedInputIgnoresLinks)
{
    TestEngine t;
    auto* add = Make<CInstAllBase>(t, 1042);
    add->SetInputType(0, I);
    EXPECT_EQ(TypesOf(add), (std::vector<int>{I, I, I}));
    // m_fixedInputs holds input indexes, not types: {0} says that the type of input 0 was set
    // explicitly.
    EXPECT_EQ(add->m_fixedInputs, (std::vector<int>{0}));
    Feed(t, add, 0, kFloat);
    EXPECT_EQ(TypesOf(add)[0], I);
    // Template withdraws the choice: the input follows its link again.
    add->SetInputType(0, T);
    EXPECT_TRUE(add->m_fixedInputs.empty());
    // The Float link made while the input was fixed is still in place, which is why the result is
    // Float and not Template.
    EXPECT_EQ(TypesOf(add), (std::vector<int>{F, F, F}));
}

TEST(GenericTypes, AChosenTypeTriggersTheOutputOnceWithOneNewStamp)
{
    TestEngine t;
    auto* changed = Make<CInstAllChanged>(t, 1058);
    auto* sink = Drain(t, changed, 0, kFloat);
    // Counting starts here, so triggers sent while the sink was being linked do not disturb the
    // result.
    const int before = sink->triggers;
    changed->SetInputType(0, I);
    EXPECT_EQ(sink->triggers, before + 1);
    EXPECT_EQ(sink->stamps.size(), 1u);
}

TEST(GenericTypes, RemovingTheOnlyLinkFallsBackToWhatTheRestImplies)
{
    TestEngine t;
    auto* add = Make<CInstAllBase>(t, 1042);
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    CLink* link = Link(t, source, 0, add, 0);
    EXPECT_EQ(TypesOf(add), (std::vector<int>{F, F, F}));
    // Disconnect leaves the link object alive, so the test deletes it itself. With no link and no
    // fixed input left, nothing implies a type and Add falls back to Template.
    link->Disconnect(true);
    delete link;
    EXPECT_EQ(TypesOf(add), (std::vector<int>{T, T, T}));
}

TEST(GenericTypes, EachRowComputesInItsType)
{
    TestEngine t;
    auto* add = Make(t, 1042);
    auto* a = Feed(t, add, 0, kInt);
    auto* b = Feed(t, add, 1, kInt);
    // 2147483647 + 1 has to wrap to -2147483648: the Int row neither saturates nor fails on
    // overflow.
    a->i = std::numeric_limits<int32_t>::max();
    b->i = 1;
    EXPECT_EQ(add->m_outputs[0]->R2L_GetInt(add->NewStamp()), std::numeric_limits<int32_t>::min());

    TestEngine t2;
    auto* join = Make(t2, 1042);
    auto* sa = Feed(t2, join, 0, kStringArray);
    auto* sb = Feed(t2, join, 1, kStringArray);
    // The lengths differ on purpose. Only index 0 has a partner and becomes "a1"; "b" and "c" pass
    // through unchanged, so the result is as long as the longer array.
    std::vector<CString> left{"a", "b", "c"}, right{"1"};
    // The source keeps a pointer, so the vector has to outlive the pull.
    sa->strings = &left;
    sb->strings = &right;
    const std::vector<CString>* joined = join->m_outputs[0]->R2L_GetStringArray(join->NewStamp());
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(joined->size(), 3u);
    EXPECT_STREQ((*joined)[0], "a1");
    EXPECT_STREQ((*joined)[1], "b");
    EXPECT_STREQ((*joined)[2], "c");

    TestEngine t3;
    auto* mixed = Make(t3, 1042);
    auto* ia = Feed(t3, mixed, 0, kIntArray);
    auto* half = Feed(t3, mixed, 1, kFloat);
    std::vector<int32_t> ints{1, 2};
    ia->ints = &ints;
    half->f = 0.5f;
    // An IntArray with a plain Float resolves to a FloatArray output, so the fraction survives: 1
    // + 0.5 and 2 + 0.5.
    EXPECT_EQ(TypesOf(mixed), (std::vector<int>{IA, F, FA}));
    const std::vector<float>* sums = mixed->m_outputs[0]->R2L_GetFloatArray(mixed->NewStamp());
    ASSERT_NE(sums, nullptr);
    EXPECT_EQ(*sums, (std::vector<float>{1.5f, 2.5f}));
}

// ---- payloads ----

struct PayloadCase
{
    // Key of the fixture, the first field of a line printed by legacy_payloads.py.
    const char* name;
    int typeId;
    // Expected after the load, in the order of TypesOf.
    std::vector<int> types;
    std::vector<int> fixedInputs;
};

TEST(GenericPayloads, OlderLayoutsLoadAsTheirVersionSays)
{
    // The two goal rows show why the version has to travel with the bytes: the same id 1071 loads
    // as Trigger from version 151 and as Float from version 152.
    const PayloadCase cases[] = {
        {"tswitch129_v127",
         129,
         {kConnectorTypeArea, kConnectorTypeTrigger, kConnectorTypeArea},
         {}},
        {"add_v140_float", 1042, {F, F, F}, {0, 1}},
        {"add_v148_surplus", 1042, {I, I, I}, {1}},
        {"changed_v149_string", 1058, {S, S}, {0}},
        {"goal_v151", 1071, {kConnectorTypeTrigger}, {}},
        {"goal_v152", 1071, {F}, {}},
        {"tswitch_v150_float", 1053, {F, kConnectorTypeTrigger, F}, {0}},
        {"select_v148_int", 1057, {I, I, B, I}, {0, 1}},
    };
    std::map<std::string, std::pair<int, std::vector<uint8_t>>> fixtures;
    for (const std::string& line : RunOracle("legacy_payloads.py"))
    {
        // A line holds the fixture's name, its format version in decimal and the payload in hex,
        // separated by blanks.
        const std::vector<std::string> f = Split(line, ' ');
        ASSERT_EQ(f.size(), 3u) << line;
        fixtures[f[0]] = {std::stoi(f[1]), BytesOfHex(f[2])};
    }
    for (const PayloadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // operator[] further down would quietly insert an empty entry for an absent name, so its
        // presence is checked first.
        ASSERT_TRUE(fixtures.count(c.name));
        TestEngine t;
        auto* component = Make<CInstAllBase>(t, c.typeId);
        const auto& [version, bytes] = fixtures[c.name];
        EXPECT_EQ(LoadPayload(component, bytes, static_cast<int16_t>(version)), 0u);
        EXPECT_EQ(TypesOf(component), c.types);
        EXPECT_EQ(component->m_fixedInputs, c.fixedInputs);
    }
}

TEST(GenericPayloads, WhatTheOlderRecordsHeldIsThere)
{
    std::map<std::string, std::pair<int, std::vector<uint8_t>>> fixtures;
    for (const std::string& line : RunOracle("legacy_payloads.py"))
    {
        const std::vector<std::string> f = Split(line, ' ');
        fixtures[f[0]] = {std::stoi(f[1]), BytesOfHex(f[2])};
    }
    TestEngine t;
    auto* area = Make<CInstAllTSwitch>(t, 129);
    LoadPayload(area, fixtures["tswitch129_v127"].second, 127);
    area->EnsureHeldValue();
    const AreaValue* held = area->m_outputs[0]->R2L_GetArea(area->NewStamp());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->width, 0.0f);

    auto* changed = Make<CInstAllChanged>(t, 1058);
    LoadPayload(changed, fixtures["changed_v149_string"].second, 149);
    // No source is linked, so the text can only have come from the record.
    EXPECT_STREQ(changed->m_outputs[0]->R2L_GetString(changed->NewStamp()), "held");

    auto* goal = Make<CInstAllTeachingGoal>(t, 1071);
    LoadPayload(goal, fixtures["goal_v151"].second, 151);
    // No trigger is sent to this goal: both the reached flag and the 75 seconds are read from the
    // payload.
    EXPECT_TRUE(goal->m_reached);
    EXPECT_EQ(goal->m_seconds, 75);

    auto* sample = Make<CInstAllTSwitch>(t, 1053);
    LoadPayload(sample, fixtures["tswitch_v150_float"].second, 150);
    EXPECT_EQ(sample->m_outputs[0]->R2L_GetFloat(sample->NewStamp()), 2.5f);

    auto* select = Make<CInstAllSelect>(t, 1057);
    LoadPayload(select, fixtures["select_v148_int"].second, 148);
    EXPECT_TRUE(select->m_selectorState);
}

TEST(GenericPayloads, OlderIdsLoadUnderTheirCurrentId)
{
    TestEngine t;
    // 128: Add with both inputs fixed as String and no connector-type data of its own.
    auto* add = Make<CInstAllBase>(t, 128);
    EXPECT_EQ(add->GetTypeId(), 1042);
    // The payload is empty, so the two fixed String inputs have to follow from the old id alone.
    EXPECT_EQ(LoadPayload(add, {}, 140), 0u);
    EXPECT_EQ(TypesOf(add), (std::vector<int>{S, S, S}));
    // 359: FloatArray and Float fixed; the output resolves to FloatArray.
    auto* scale = Make<CInstAllBase>(t, 359);
    LoadPayload(scale, {}, 140);
    EXPECT_EQ(TypesOf(scale), (std::vector<int>{FA, F, FA}));
    // 310: a <= comparison with input A fixed as Int, saved as 1050.
    auto* compare = Make<CInstAllBase>(t, 310);
    // No payload is loaded here: the current id and the fixed Int are in place as soon as the
    // component is made.
    EXPECT_EQ(compare->GetTypeId(), 1050);
    EXPECT_EQ(TypesOf(compare)[0], I);
    EXPECT_EQ(compare->m_fixedInputs, (std::vector<int>{0}));
    auto* lswitch = Make<CInstAllBase>(t, 97);
    EXPECT_EQ(lswitch->GetTypeId(), 1054);
    EXPECT_EQ(TypesOf(lswitch)[0], F);
}

// Every generic class: a payload cut anywhere raises the archive's exception.
TEST(GenericPayloads, ATruncatedPayloadRaisesTheArchiveException)
{
    const int ids[] = {1042, 1048, 1058, 1053, 1054, 1057, 1060, 1056, 1071, 1166, 1168, 1199};
    for (int id : ids)
    {
        SCOPED_TRACE(id);
        TestEngine t;
        auto* c = Make<CInstAllBase>(t, id);
        // Template sorts first where it is offered, so back() picks a concrete type whenever the
        // list has one, and the payload is saved with that choice in it.
        c->SetInputType(0, c->GetInputTypeChoices(0).back());
        const std::vector<uint8_t> bytes = PayloadOf(c);
        ASSERT_FALSE(bytes.empty());
        // Tries each proper prefix, from no bytes at all to one byte short of the full payload.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            // A new component for each prefix, so a load that broke off halfway cannot influence
            // the next one.
            auto* fresh = Make<CInstAllBase>(t, id);
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            EXPECT_THROW(LoadPayload(fresh, part, kSchematicFileVersion), CArchiveException);
        }
    }
}

TEST(GenericPayloads, AHugeArrayCountIsRefusedBeforeAnythingIsAllocated)
{
    TestEngine t;
    auto* changed = Make<CInstAllChanged>(t, 1058);
    changed->SetInputType(0, FA);
    std::vector<uint8_t> bytes = PayloadOf(changed);
    // The last four bytes are the held array's count.
    const int32_t huge = 0x7FFFFFFF;
    // The held array is empty, so its count ends the payload. The new count announces 2147483647
    // floats, about 8 GB, with no bytes behind them.
    std::memcpy(bytes.data() + bytes.size() - 4, &huge, 4);
    auto* fresh = Make<CInstAllChanged>(t, 1058);
    // The exception type matters: a std::bad_alloc from trying to reserve that much memory would
    // fail this check.
    EXPECT_THROW(LoadPayload(fresh, bytes, kSchematicFileVersion), CArchiveException);
}

// ---- the held value ----

TEST(HeldValue, ANaNIsAlwaysAChangeAndMinusZeroEqualsZero)
{
    TestEngine t;
    auto* changed = Make<CInstAllChanged>(t, 1058);
    auto* source = Feed(t, changed, 0, kFloat);
    auto* sink = Drain(t, changed, 0, kFloat);
    // Sets the source, sends one trigger and returns how many came out, so 1 means that the value
    // counted as a change. The new stamp keeps a call from being taken for a repeat of the one
    // before.
    const auto fires = [&](float v)
    {
        source->f = v;
        const int before = sink->triggers;
        changed->m_inputs[0]->L2R_TriggerId(changed->NewStamp());
        return sink->triggers - before;
    };
    EXPECT_EQ(fires(0.0f), 0); // sampled when the type was taken
    EXPECT_EQ(fires(1.0f), 1);
    EXPECT_EQ(fires(1.0f), 0);
    EXPECT_EQ(fires(2.0f), 1);
    // NaN is unequal even to itself, so a NaN following a NaN fires again.
    EXPECT_EQ(fires(std::numeric_limits<float>::quiet_NaN()), 1);
    EXPECT_EQ(fires(std::numeric_limits<float>::quiet_NaN()), 1);
    // This fires because the held value is still NaN. The two calls after it compare zeros, which
    // are equal whatever their sign.
    EXPECT_EQ(fires(-0.0f), 1);
    EXPECT_EQ(fires(-0.0f), 0);
    EXPECT_EQ(fires(0.0f), 0);
}

TEST(HeldValue, ANewKindIsAChangeEvenForAnEqualValue)
{
    TestEngine t;
    auto* changed = Make<CInstAllChanged>(t, 1058);
    changed->SetInputType(0, S);
    EXPECT_FALSE(changed->SampleInput(changed->NewStamp()));
    changed->SetInputType(0, F);
    // With the held value gone there is no Float to compare with, so the next sample is a change
    // although the unlinked input has nothing new to offer.
    changed->FreeHeldValue();
    EXPECT_TRUE(changed->SampleInput(changed->NewStamp()));
}

// ---- compare ----

namespace
{
constexpr int kOps[] = {1048, 1049, 1050, 1051, 1052}; // =, <, <=, >, >=

// Builds a new engine and component for each call, so the answer cannot be left over from an
// earlier comparison.
bool CompareFloats(int op, float a, float b)
{
    TestEngine t;
    CInst* c = Make(t, op);
    Feed(t, c, 0, kFloat)->f = a;
    Feed(t, c, 1, kFloat)->f = b;
    return c->m_outputs[0]->R2L_GetBoolean(c->NewStamp());
}
} // namespace

TEST(GenericCompare, NaNComparesFalseUnderEveryOperator)
{
    for (int op : kOps)
        EXPECT_FALSE(CompareFloats(op, 1.0f, std::numeric_limits<float>::quiet_NaN())) << op;
    // These two show that CompareFloats can answer true at all; without them a helper stuck at
    // false would pass.
    EXPECT_TRUE(CompareFloats(1049, 1.0f, 2.0f));
    EXPECT_TRUE(CompareFloats(1052, 2.0f, 2.0f));
}

TEST(GenericCompare, ArraysAndStrings)
{
    TestEngine t;
    auto* less = Make<CInstAllCompare>(t, 1049);
    auto* equal = Make<CInstAllCompare>(t, 1048);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> a{1, nan}, b{2, 3}, three{1, 2, 3};
    // 1 < 2 holds at index 0, and the NaN pair at index 1 does not undo it.
    EXPECT_TRUE(less->CompareFloatArrays(&a, &b));
    EXPECT_FALSE(equal->CompareFloatArrays(&a, &b));
    for (int op : kOps)
    {
        auto* c = Make<CInstAllCompare>(t, op);
        // Arrays of unequal length, or an absent one, compare false under each of the five
        // operators, >= and <= included.
        EXPECT_FALSE(c->CompareFloatArrays(&b, &three)) << op;
        EXPECT_FALSE(c->CompareFloatArrays(&b, nullptr)) << op;
        const std::vector<CString> none;
        // Two empty arrays compare true even under < and >, where two equal numbers would give
        // false.
        EXPECT_TRUE(c->CompareStringArrays(&none, &none)) << op;
    }
    EXPECT_FALSE(less->CompareStrings("a", "B")); // byte order puts upper case first
    EXPECT_TRUE(less->CompareStrings("B", "a"));
    // Through the pulls: strings.
    auto* strings = Make(t, 1049);
    Feed(t, strings, 0, kString)->s = "abc";
    Feed(t, strings, 1, kString)->s = "abd";
    EXPECT_TRUE(strings->m_outputs[0]->R2L_GetBoolean(strings->NewStamp()));
}

TEST(GenericCompare, OneStampPassesOnceFromEitherInput)
{
    TestEngine t;
    CInst* c = Make(t, 1048);
    TestSink* sink = Drain(t, c, 0, kBoolean);
    // One stamp at both inputs stands for a single event arriving by two paths. It has to leave
    // once, and with its stamp unchanged.
    const uint32_t stamp = c->NewStamp();
    c->m_inputs[0]->L2R_TriggerId(stamp);
    c->m_inputs[1]->L2R_TriggerId(stamp);
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_EQ(sink->stamps.front(), stamp);
}

TEST(GenericCompare, TheHelpEndsWithTheSharedLine)
{
    TestEngine t;
    CInst* c = Make(t, 316);
    EXPECT_EQ(c->GetTypeId(), 1051);
    // Texts are compared through their resource ids, so rewording a resource does not break the
    // test.
    EXPECT_STREQ(c->GetName(), LoadResourceString(20096));
    EXPECT_STREQ(c->GetHelp(),
                 LoadResourceString(20091) + CString(" ") + LoadResourceString(20092));
}

TEST(GenericChanged, ATriggerKeepsItsStampWhenTheTriggerLimitIsOne)
{
    TestEngine t;
    auto* changed = Make<CInstAllChanged>(t, 1058);
    TestSource* source = Feed(t, changed, 0, kFloat);
    TestSink* sink = Drain(t, changed, 0, kFloat);
    const int32_t limit = t.engine.GetEngineState()->GetTriggerLimit();
    t.engine.GetEngineState()->SetTriggerLimit(1);
    source->f = 4;
    const uint32_t stamp = changed->NewStamp();
    changed->m_inputs[0]->L2R_TriggerId(stamp);
    ASSERT_EQ(sink->triggers, 1);
    EXPECT_EQ(sink->stamps.back(), stamp);
    // The second half needs a limit other than 1; should the engine have started with 1, then 20
    // is used instead. The original limit is put back at the end.
    t.engine.GetEngineState()->SetTriggerLimit(limit == 1 ? 20 : limit);
    // The value has to change again, from 4 to 5, or there would be no change to pass on.
    source->f = 5;
    changed->m_inputs[0]->L2R_TriggerId(stamp + 1000);
    ASSERT_EQ(sink->triggers, 2);
    EXPECT_NE(sink->stamps.back(), stamp + 1000);
    t.engine.GetEngineState()->SetTriggerLimit(limit);
}
