// Triggers and pulls through small test components: direction and stamps, the conversion
// table of outputs, the combining of inputs with several links, fan-out and the value slot.
#include "engine/CSynthRooms.h"
#include "tests/support/ModelTestComponents.h"

#include "engine/CSoundProcess.h"
#include "engine/EngineSettings.h"
#include "platform/msgbox/MessageSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace modeltest;

namespace
{
// Both settings are shared by the whole program, so a test that changes one must put it back or
// later tests would see different strings and stamps. Doing it in a destructor covers an early
// return from a failed ASSERT as well.
struct SettingsReset
{
    ~SettingsReset()
    {
        engine_settings::SetTriggerLimit(1000);
        engine_settings::SetDisplayExactFloats(false);
    }
};
} // namespace

// The trigger runs from the source through the adder to the sink, while a value is fetched the
// other way, by the sink asking the adder and the adder asking both sources.
TEST(Flow, TriggersGoLeftToRightAndPullsRightToLeft)
{
    TestEngine t;
    auto* a = Place(t.root, new TestSource(t.root, kFloat));
    auto* b = Place(t.root, new TestSource(t.root, kFloat));
    auto* adder = Place(t.root, new TestAdder(t.root));
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, a, 0, adder, 0);
    Wire(t.root, b, 0, adder, 1);
    Wire(t.root, adder, 0, sink, 0);
    a->f = 1.5f;
    b->f = 2.25f;

    a->Fire();
    EXPECT_EQ(adder->triggers, 1);
    EXPECT_EQ(sink->triggers, 1);
    // "Trigger Limit" 1000: each hop passes a fresh stamp on.
    ASSERT_EQ(adder->received.size(), 1u);
    EXPECT_NE(sink->stamps[0], adder->received[0]);

    // The adder gives 1.5 + 2.25 = 3.75. The pull counts of exactly 1 also show that the trigger
    // sent before this pull fetched no value from either source.
    EXPECT_FLOAT_EQ(sink->PullFloat(), 3.75f);
    EXPECT_EQ(a->pulls, 1);
    EXPECT_EQ(b->pulls, 1);
}

TEST(Flow, UnlinkedInputsAndMissingEndsAnswerEmptyValues)
{
    TestEngine t;
    auto* sink = Place(t.root, new TestSink(t.root));
    EXPECT_EQ(sink->PullFloat(), 0.0f);
    EXPECT_EQ(sink->PullInt(), 0);
    EXPECT_FALSE(sink->PullBoolean());
    EXPECT_TRUE(sink->PullString().IsEmpty());
    // An unlinked array input answers a null pointer, not an empty vector, so callers must test
    // the pointer before using it.
    EXPECT_EQ(sink->m_inputs[0]->R2L_GetFloatArray(1), nullptr);

    // This link has neither an output nor an input set, so pulls and triggers both have to cope
    // with a missing end.
    CLink dangling(t.root);
    EXPECT_EQ(dangling.R2L_GetFloat(1), 0.0f);
    EXPECT_TRUE(dangling.R2L_GetString(1).IsEmpty());
    EXPECT_EQ(dangling.R2L_GetIntArray(1), nullptr);
    dangling.L2R_TriggerId(1); // nothing to reach
    // The depth has to return to its starting value even when the trigger goes nowhere.
    EXPECT_EQ(dangling.m_triggerDepth, 0);
}

TEST(Flow, ABaseComponentAnswersEveryPullEmptyAndShowsTheGetDataMessage)
{
    TestEngine t;
    auto* plain = Place(t.root, new CInst(0, nullptr, t.root, 0, 0));
    // The base class makes no connectors itself here, so it is given a Float output for the sink
    // to pull through.
    plain->AppendOutput(kFloat, 0, 0);
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, plain, 0, sink, 0);
    EXPECT_EQ(sink->PullFloat(), 0.0f);
    EXPECT_EQ(plain->GetRect(1.0f), Gdiplus::RectF(-999, -999, -999, -999));
    // The capture has to exist before GetData is called, because the message appears during that
    // call.
    kestrune::MessageCapture capture;
    EXPECT_EQ(plain->GetData(), nullptr);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0], "Error: GetData");
}

// ---- the conversion table ----

struct FloatCase
{
    // The small bias is added away from zero before truncation, so a value just short of a whole
    // number still reaches it: 2.999995 + 0.00001 = 3.000005 gives 3, and the negative twin gives
    // -3.
    float value;
    int asInt;      // Python: int(f + 0.00001 if f >= 0 else f - 0.00001)
    const char* g;  // Python: '%g' % f
    const char* g8; // Python: '%.8g' % f
};

class FloatOutput : public testing::TestWithParam<FloatCase>
{
};

TEST_P(FloatOutput, ConvertsAsThePythonOracleDoes)
{
    // Declared before the display setting is switched on below, so each table row starts with
    // short strings whatever the row before it did.
    SettingsReset reset;
    const FloatCase c = GetParam();
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, src, 0, sink, 0);
    src->f = c.value;
    EXPECT_EQ(sink->PullInt(), c.asInt);
    // The boolean compares with exact zero and uses no bias: 1e-5 reads as the int 0 but as true.
    EXPECT_EQ(sink->PullBoolean(), c.value != 0.0f);
    EXPECT_EQ(sink->PullString(), c.g);
    // The setting acts on the next pull through the same link; nothing has to be rewired or
    // triggered.
    engine_settings::SetDisplayExactFloats(true);
    EXPECT_EQ(sink->PullString(), c.g8);
}

INSTANTIATE_TEST_SUITE_P(Table, FloatOutput,
                         testing::Values(FloatCase{2.999995f, 3, "2.99999", "2.999995"},
                                         FloatCase{2.99999f, 2, "2.99999", "2.99999"},
                                         FloatCase{-0.5f, 0, "-0.5", "-0.5"},
                                         FloatCase{0.99998f, 0, "0.99998", "0.99997997"},
                                         FloatCase{1.0f / 3.0f, 0, "0.333333", "0.33333334"},
                                         FloatCase{-2.999995f, -3, "-2.99999", "-2.999995"},
                                         FloatCase{123456.7f, 123456, "123457", "123456.7"},
                                         FloatCase{1e-5f, 0, "1e-05", "9.9999997e-06"},
                                         FloatCase{7.0f, 7, "7", "7"},
                                         FloatCase{0.0f, 0, "0", "0"}));

// Values that no 32-bit int can hold, and NaN, all give INT32_MIN, whatever their sign.
TEST(Conversion, FloatsBeyondTheIntRangeAndNaNGiveTheIndefiniteInteger)
{
    EXPECT_EQ(TruncateToInt32(1e10), INT32_MIN);
    EXPECT_EQ(TruncateToInt32(-1e10), INT32_MIN);
    EXPECT_EQ(TruncateToInt32(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
    // The range applies to the truncated value: 2147483647.5 is above INT32_MAX, but dropping its
    // fraction leaves a number that fits.
    EXPECT_EQ(TruncateToInt32(2147483647.5), 2147483647);
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, src, 0, sink, 0);
    src->f = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(sink->PullBoolean()); // NaN is not 0.0
}

struct StringCase
{
    const char* text;
    float asFloat;
    int asInt;
    bool asBoolean;
};

class StringOutput : public testing::TestWithParam<StringCase>
{
};

// A word for true gives 1 as a float and as an int. Other text goes to the number parsers for
// those two pulls, but its boolean stays false, even for "1".
TEST_P(StringOutput, AppliesTheWordTestThenTheNumberParsers)
{
    const StringCase c = GetParam();
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, kString));
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, src, 0, sink, 0);
    src->s = c.text;
    EXPECT_FLOAT_EQ(sink->PullFloat(), c.asFloat);
    EXPECT_EQ(sink->PullInt(), c.asInt);
    EXPECT_EQ(sink->PullBoolean(), c.asBoolean);
    EXPECT_EQ(sink->PullString(), c.text);
}

// The number parsers skip leading blanks and stop at the first character that does not fit, so "
// -42abc" gives -42. An int too large for 32 bits is clamped to INT32_MAX here, unlike a Float
// output, which gives INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Table, StringOutput,
    testing::Values(StringCase{"yes", 1, 1, true}, StringCase{"TRUE", 1, 1, true},
                    StringCase{"t", 1, 1, true}, StringCase{"Y", 1, 1, true},
                    StringCase{"On", 1, 1, true}, StringCase{"2.5", 2.5f, 2, false},
                    StringCase{"1", 1, 1, false}, StringCase{"", 0, 0, false},
                    StringCase{"  -42abc", -42, -42, false}, StringCase{"off", 0, 0, false},
                    StringCase{"99999999999", 1e11f, INT32_MAX, false}));

// One sink is reused for every output type. Each block must unwire its source before the next is
// wired, since an input with several links combines their answers.
TEST(Conversion, OtherTypesFollowTheTable)
{
    TestEngine t;
    auto* sink = Place(t.root, new TestSink(t.root));
    auto wire = [&](int type)
    {
        auto* src = Place(t.root, new TestSource(t.root, type));
        Wire(t.root, src, 0, sink, 0);
        return src;
    };
    auto unwire = [&]
    {
        // Disconnecting takes the link out of the input's list, so the loop takes index 0 until
        // the count is zero. The link object survives that and has to be deleted separately.
        while (sink->m_inputs[0]->GetLinkCount())
        {
            CLink* link = sink->m_inputs[0]->GetLink(0);
            link->Disconnect(false);
            delete link;
        }
    };

    TestSource* s = wire(kInt);
    s->i = -7;
    EXPECT_EQ(sink->PullFloat(), -7.0f);
    EXPECT_EQ(sink->PullString(), "-7");
    EXPECT_TRUE(sink->PullBoolean());
    unwire();

    // The owner is given non-empty values on purpose: a Trigger output answers empty without
    // asking it, which the pull count of 0 confirms.
    s = wire(kTrigger);
    s->f = 5;
    s->i = 5;
    s->b = true;
    s->s = "x";
    EXPECT_EQ(sink->PullFloat(), 0.0f);
    EXPECT_EQ(sink->PullInt(), 0);
    EXPECT_FALSE(sink->PullBoolean());
    EXPECT_TRUE(sink->PullString().IsEmpty());
    EXPECT_EQ(s->pulls, 0);
    unwire();

    s = wire(kBoolean);
    s->b = true;
    EXPECT_EQ(sink->PullFloat(), 1.0f);
    EXPECT_EQ(sink->PullInt(), 1);
    EXPECT_EQ(sink->PullString(), "True");
    s->b = false;
    EXPECT_EQ(sink->PullString(), "False");
    unwire();

    std::vector<float> floats{0.5f, 1.0f / 3.0f};
    s = wire(kFloatArray);
    s->floats = &floats;
    // A float array read as a number gives its element count, here 2, and not the sum or the first
    // element. As a string, each element is followed by a line break, the last one included.
    EXPECT_EQ(sink->PullFloat(), 2.0f);
    EXPECT_EQ(sink->PullInt(), 2);
    EXPECT_TRUE(sink->PullBoolean());
    EXPECT_EQ(sink->PullString(), "0.5\r\n0.333333\r\n");
    // A null array reads as an empty one: count 0, false and no text.
    s->floats = nullptr;
    EXPECT_EQ(sink->PullFloat(), 0.0f);
    EXPECT_FALSE(sink->PullBoolean());
    EXPECT_TRUE(sink->PullString().IsEmpty());
    unwire();

    // An IntArray counts for floats but asks the owner for ints and booleans.
    std::vector<int32_t> ints{4, 5};
    // The owner's int is set to 9 while the array has 2 elements, so the two pulls below show
    // which of them was used.
    s = wire(kIntArray);
    s->ints = &ints;
    s->i = 9;
    s->b = false;
    EXPECT_EQ(sink->PullFloat(), 2.0f);
    EXPECT_EQ(sink->PullInt(), 9);
    EXPECT_FALSE(sink->PullBoolean());
    EXPECT_EQ(sink->PullString(), "4\r\n5\r\n");
    unwire();

    std::vector<CString> strings{"a", "bc"};
    s = wire(kStringArray);
    s->strings = &strings;
    EXPECT_EQ(sink->PullInt(), 2);
    EXPECT_TRUE(sink->PullBoolean());
    EXPECT_EQ(sink->PullString(), "a\r\nbc\r\n");
    unwire();

    s = wire(51); // Value: the owner's answers
    s->f = 1.25f;
    s->i = 3;
    s->s = "v";
    EXPECT_EQ(sink->PullFloat(), 1.25f);
    EXPECT_EQ(sink->PullInt(), 3);
    EXPECT_EQ(sink->PullString(), "v");
}

// ---- combining inputs ----

TEST(Combine, SumsConcatenatesAndOrsInLinkOrder)
{
    TestEngine t;
    auto* sink = Place(t.root, new TestSink(t.root));
    TestSource* src[3];
    for (auto*& s : src)
    {
        s = Place(t.root, new TestSource(t.root, kFloat));
        Wire(t.root, s, 0, sink, 0);
    }
    src[0]->s = "ab";
    src[1]->s = "cd";
    src[2]->s = "";
    // Strings of a Float output read as its float: use the owner's string through type 1.
    for (TestSource* s : src)
        s->m_outputs[0]->SetType(kString);
    // The order of the links decides the order of the text, and the empty third string adds
    // nothing.
    EXPECT_EQ(sink->PullString(), "abcd");

    for (TestSource* s : src)
        s->m_outputs[0]->SetType(kInt);
    src[0]->i = INT32_MAX;
    src[1]->i = 1;
    src[2]->i = 0;
    // INT32_MAX + 1 + 0 wraps to INT32_MIN; the sum is neither clamped nor widened.
    EXPECT_EQ(sink->PullInt(), INT32_MIN); // 32-bit wrap-around

    for (TestSource* s : src)
    {
        s->m_outputs[0]->SetType(kBoolean);
        // The string and int pulls above were counted too, so the counters are cleared before the
        // boolean pull is measured.
        s->pulls = 0;
    }
    src[0]->b = false;
    src[1]->b = true;
    src[2]->b = false;
    EXPECT_TRUE(sink->PullBoolean());
    EXPECT_EQ(src[0]->pulls, 1);
    EXPECT_EQ(src[1]->pulls, 1);
    EXPECT_EQ(src[2]->pulls, 0); // not asked after the first true
}

// The result is as long as the longest array; shorter ones add to the leading elements only, and a
// source answering null is skipped.
TEST(Combine, ArraysAddElementWiseIntoAReusedVector)
{
    TestEngine t;
    auto* sink = Place(t.root, new TestSink(t.root, kFloatArray));
    std::vector<float> a{1, 2, 3}, b{10};
    std::vector<CString> sa{"a", "b"}, sb{"c", "d", "e"};
    std::vector<int32_t> ia{INT32_MAX, 1}, ib{1};
    TestSource* s1 = Place(t.root, new TestSource(t.root, kFloatArray));
    TestSource* s2 = Place(t.root, new TestSource(t.root, kFloatArray));
    TestSource* s3 = Place(t.root, new TestSource(t.root, kFloatArray)); // answers null
    for (TestSource* s : {s1, s2, s3})
        Wire(t.root, s, 0, sink, 0);
    s1->floats = &a;
    s2->floats = &b;
    s1->strings = &sa;
    s2->strings = &sb;
    s1->ints = &ia;
    s2->ints = &ib;

    std::vector<float>* sum = sink->m_inputs[0]->R2L_GetFloatArray(1);
    ASSERT_NE(sum, nullptr);
    // The first element is 1 + 10 = 11; the second array ends there, so 2 and 3 pass through
    // unchanged.
    EXPECT_EQ(*sum, (std::vector<float>{11, 2, 3}));
    std::vector<float>* again = sink->m_inputs[0]->R2L_GetFloatArray(2);
    // The input owns the sum vector and refills it on each pull, so a pointer kept from an earlier
    // pull sees the new contents. It is rebuilt and not added to: otherwise the first element
    // would now be 22.
    EXPECT_EQ(again, sum);
    EXPECT_EQ(*again, (std::vector<float>{11, 2, 3}));

    std::vector<int32_t>* ints = sink->m_inputs[0]->R2L_GetIntArray(3);
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(*ints, (std::vector<int32_t>{INT32_MIN, 1}));
    std::vector<CString>* strings = sink->m_inputs[0]->R2L_GetStringArray(4);
    ASSERT_NE(strings, nullptr);
    // Strings are joined element by element in link order: "a" + "c", "b" + "d", then "e" alone.
    EXPECT_EQ(*strings, (std::vector<CString>{"ac", "bd", "e"}));
}

// Answers its array only after checking, from another thread, that the engine's third mutex
// is held while the sum is built.
class MutexProbeSource : public TestSource
{
  public:
    MutexProbeSource(CInstCustom* parent, CSynth* engine)
        : TestSource(parent, kFloatArray), m_engine(engine)
    {
    }
    // The input calls this while it collects its arrays, so the probe sees the lock state at the
    // moment of summing.
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int index) override
    {
        // The try has to come from another thread, because a thread that already holds a mutex
        // cannot learn that by trying to lock it. Joining before the answer makes the flag safe to
        // read afterwards.
        std::thread probe(
            [this]
            {
                // Success means nobody held the mutex, so it is released at once and the flag
                // stays as it was.
                if (CSynthRooms::Core(*m_engine).m_thirdMutex.try_lock())
                    CSynthRooms::Core(*m_engine).m_thirdMutex.unlock();
                else
                    heldElsewhere = true;
            });
        probe.join();
        return TestSource::R2L_GetFloatArray(stamp, index);
    }
    bool heldElsewhere = false;

  private:
    // Not owned; the engine must outlive this component's pulls.
    CSynth* m_engine;
};

TEST(Combine, FloatArraysAreSummedUnderTheThirdMutex)
{
    TestEngine t;
    auto* sink = Place(t.root, new TestSink(t.root, kFloatArray));
    std::vector<float> a{1}, b{2};
    auto* p1 = Place(t.root, new MutexProbeSource(t.root, &t.engine));
    auto* p2 = Place(t.root, new MutexProbeSource(t.root, &t.engine));
    p1->floats = &a;
    p2->floats = &b;
    Wire(t.root, p1, 0, sink, 0);
    Wire(t.root, p2, 0, sink, 0);
    std::vector<float>* sum = sink->m_inputs[0]->R2L_GetFloatArray(1);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(*sum, std::vector<float>{3});
    EXPECT_TRUE(p1->heldElsewhere);
    EXPECT_TRUE(p2->heldElsewhere);
    // A single link hands its array over without the sum buffer.
    CLink* second = sink->m_inputs[0]->GetLink(1);
    second->Disconnect(false);
    delete second;
    // The flag is never cleared by the probe itself, so it is reset here to make the next check
    // speak for the single-link pull alone.
    p1->heldElsewhere = false;
    // The returned pointer is the source's own vector, not a copy, so writing through it would
    // change the source's data.
    EXPECT_EQ(sink->m_inputs[0]->R2L_GetFloatArray(2), &a);
    EXPECT_FALSE(p1->heldElsewhere);
}

// ---- fan-out and the value slot ----

TEST(Flow, FanOutDepthIsRaisedWhileSendingOverSeveralLinksAndRestored)
{
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, kTrigger));
    TestSink* sinks[3];
    for (auto*& s : sinks)
    {
        s = Place(t.root, new TestSink(t.root, kTrigger));
        Wire(t.root, src, 0, s, 0);
    }
    src->Fire();
    for (TestSink* s : sinks)
    {
        EXPECT_EQ(s->triggers, 1);
        // Each sink notes during its trigger whether the engine was sending over several links, so
        // the last of the three must see the raised depth as well as the first.
        EXPECT_TRUE(s->multiLinkSend);
    }
    EXPECT_EQ(CSynthRooms::Core(t.engine).m_fanOutDepth, 0);

    // Two of the three links are removed so that the same output now sends over a single one,
    // which must not count as fan-out.
    for (TestSink* s : {sinks[1], sinks[2]})
    {
        CLink* link = s->m_inputs[0]->GetLink(0);
        link->Disconnect(false);
        delete link;
    }
    src->Fire();
    EXPECT_FALSE(sinks[0]->multiLinkSend);
}

TEST(ValueSlot, OnlyEventValueTypesHoldASlotWrittenFourTimes)
{
    TestEngine t;
    for (int type : {1, 2, 3, 9, 15, 23, 39, 51})
    {
        auto* src = Place(t.root, new TestSource(t.root, type));
        // An arbitrary start that is already a multiple of 16. An output with a slot moves it on
        // by four 4-byte floats, from 64 to 80; the others leave it alone.
        int next = 64;
        src->m_outputs[0]->R2L_AllocateOffsets(1, &next);
        const bool expected = type == 2 || type == 3 || type == 15 || type == 51;
        EXPECT_EQ(src->m_outputs[0]->m_pValueSlot != nullptr, expected) << type;
        EXPECT_EQ(next, expected ? 80 : 64) << type;
    }

    auto* src = Place(t.root, new TestSource(t.root, kFloat));
    CInstOutput* out = src->m_outputs[0];
    int next = 32;
    out->R2L_AllocateOffsets(7, &next);
    // The repeated stamp must not reserve a second slot: the next free offset stays 32 + 16 = 48,
    // and the output keeps 32.
    out->R2L_AllocateOffsets(7, &next); // once per stamp
    EXPECT_EQ(next, 48);
    EXPECT_EQ(out->R2L_GetOffset(), 32);

    alignas(16) uint8_t memory[64] = {};
    CSoundProcess process;
    process.SetDataMemory(memory);
    src->f = 0.75f;
    // This writes the source's current value into all four lanes at bytes 32 to 47 and enters the
    // output in the process's list, so the later trigger knows where to write.
    out->R2L_InitDataForProcess(8, &process, 0);
    float lanes[4];
    std::memcpy(lanes, memory + 32, sizeof lanes);
    for (float v : lanes)
        EXPECT_EQ(v, 0.75f);
    EXPECT_EQ(process.GetValueOutputs().size(), 1u);

    src->f = -2.0f;
    src->Fire(); // triggering refreshes the slot
    std::memcpy(lanes, memory + 32, sizeof lanes);
    for (float v : lanes)
        EXPECT_EQ(v, -2.0f);
}

namespace
{
// A value output listed in `process` whose slot belongs to it.
CInstOutput* HoldingOutput(TestEngine& t, CSoundProcess* process, uint32_t stamp)
{
    // The reserve must come before the initialisation, which writes the value at the offset
    // reserved. Each call makes a new source, so every holder uses the same offset 32 in its
    // process.
    auto* src = Place(t.root, new TestSource(t.root, kFloat));
    CInstOutput* out = src->m_outputs[0];
    int next = 32;
    out->R2L_AllocateOffsets(stamp, &next);
    out->R2L_InitDataForProcess(stamp, process, 0);
    return out;
}

// Counts deletions through a pointer, because the count has to be read after the object is gone;
// the counter must therefore outlive it.
class CountedProcess : public CSoundProcess
{
  public:
    CountedProcess(CSynth* engine, int* deletions)
        : CSoundProcess(engine, 64), m_deletions(deletions)
    {
    }
    ~CountedProcess() override { ++*m_deletions; }

  private:
    int* m_deletions;
};
} // namespace

TEST(SoundProcess, DetachTellsTheHoldersButNotThoseOfTheExceptedProcess)
{
    TestEngine t;
    // Both processes live on the stack, so this test may only use Detach, which leaves the object
    // alive.
    CSoundProcess voice(&t.engine, 64);
    CSoundProcess other(&t.engine, 64);
    t.engine.AddVoiceSoundProcess(&voice);
    CInstOutput* told = HoldingOutput(t, &voice, 1);
    CInstOutput* moved = HoldingOutput(t, &voice, 2);
    // Initialising for another process changes the one the output holds but does not remove it
    // from the first one's list, so that list can name outputs that have moved on.
    moved->R2L_InitDataForProcess(3, &other, 0); // moved on, still listed in `voice`
    ASSERT_EQ(voice.GetValueOutputs().size(), 2u);

    voice.Detach(&other);
    EXPECT_TRUE(CSynthRooms::Listeners(t.engine).m_voiceSoundProcesses.empty());
    EXPECT_FALSE(told->HoldsSoundProcess(&voice));
    EXPECT_TRUE(moved->HoldsSoundProcess(&other));
    // The holder of the excepted process was not told, so it stays listed.
    EXPECT_EQ(voice.GetValueOutputs(), std::vector<CInstOutput*>{moved});
    EXPECT_NE(voice.GetDataMemory(), nullptr); // the object stays

    // With no process excepted, the remaining entry is told and dropped too. Detaching a second
    // time is allowed and finishes what the first call left.
    voice.Detach(nullptr);
    EXPECT_TRUE(voice.GetValueOutputs().empty());
    EXPECT_TRUE(moved->HoldsSoundProcess(&other)); // told, but it holds another process
}

TEST(SoundProcess, DetachAndDeleteDetachesThenDeletesTheObject)
{
    TestEngine t;
    int deletions = 0;
    // Created with new because DetachAndDelete destroys the object itself; the test must not
    // delete it again.
    auto* process = new CountedProcess(&t.engine, &deletions);
    t.engine.AddVoiceSoundProcess(process);
    CInstOutput* out = HoldingOutput(t, process, 1);

    process->DetachAndDelete(nullptr);
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(CSynthRooms::Listeners(t.engine).m_voiceSoundProcesses.empty());
    // The output has let go of the process, so a later trigger has no freed memory to write into.
    // The pointer serves here only as a value to compare.
    EXPECT_FALSE(out->HoldsSoundProcess(process));
}
