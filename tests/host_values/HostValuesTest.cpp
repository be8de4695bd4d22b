// The host values and their listener table on one thread: the first values, what each setter
// stores in both copies and when it raises the changed flag, the position advance, the
// per-block patterns a host produces (the same tempo every block, a new time signature), and
// the stamp rule of a notification (one stamp per call, drawn from the first listener with an
// owner; listeners without one skipped until then). Expected float bits come from Python's
// struct module.
#include "HostValuesTestSupport.h"

#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace hostvaluestest;

namespace
{
constexpr uint64_t kAllOnes64 = ~uint64_t{0};
constexpr uint32_t kAllOnes32 = ~uint32_t{0};

class HostValuesTest : public ::testing::Test
{
  protected:
    // No test listener is registered yet: this only clears the flags earlier tests left.
    void SetUp() override { NotifyHostValueListeners(); }
    std::vector<Call> log;
};

TEST_F(HostValuesTest, ProcessStartsWithTheHostDefaultsInBothCopies)
{
    struct Case
    {
        int kind;
        uint64_t doubleBits;
        uint32_t floatBits;
    };
    const Case cases[] = {
        {kHostTempo, 0x405E000000000000, 0x42F00000}, // 120
        {kHostSpare, 0, 0},
        {kHostPpqPosition, 0, 0},
        {kHostBarStart, 0, 0},
        {kHostTimeSigNumerator, 0x4010000000000000, 0x40800000}, // 4
        {kHostTimeSigDenominator, 0x4010000000000000, 0x40800000},
        {kHostOffline, 0, 0},
        {kHostPlaying, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(g_firstValues.doubles[c.kind], c.doubleBits);
        EXPECT_EQ(g_firstValues.floats[c.kind], c.floatBits);
    }
}

TEST_F(HostValuesTest, SetterStoresBothCopiesAndFlagsOnlyARealChange)
{
    struct Case
    {
        const char* name;
        int kind;
        void (*set)(double);
        double value;
        uint64_t doubleBits;
        uint32_t floatBits;
    };
    const Case cases[] = {
        {"tempo", kHostTempo, [](double v) { SetHostTempo(v); }, 133.3, 0x4060A9999999999A,
         0x43054CCD},
        // The float copy rounds: 1e10 + 0.5 becomes 1e10.
        {"position", kHostPpqPosition, [](double v) { SetHostPpqPosition(v); }, 1e10 + 0.5,
         0x4202A05F20040000, 0x501502F9},
        {"bar start", kHostBarStart, [](double v) { SetHostBarStart(v); }, 37.1, 0x40428CCCCCCCCCCD,
         0x42146666},
        {"numerator", kHostTimeSigNumerator,
         [](double v) { SetHostTimeSigNumerator(static_cast<int32_t>(v)); }, 7, 0x401C000000000000,
         0x40E00000},
        {"denominator", kHostTimeSigDenominator,
         [](double v) { SetHostTimeSigDenominator(static_cast<int32_t>(v)); }, 8,
         0x4020000000000000, 0x41000000},
        {"offline", kHostOffline, [](double v) { SetHostOffline(v != 0); }, 1, kAllOnes64,
         kAllOnes32},
        {"playing", kHostPlaying, [](double v) { SetHostPlaying(v != 0); }, 1, kAllOnes64,
         kAllOnes32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.set(0);
        NotifyHostValueListeners();
        log.clear();
        CSynth engine;
        RecordingListener listener("L", &engine, &log, {c.kind});
        RecordingListener spare("spare", &engine, &log,
                                {kHostSpare}); // nothing sets the spare kind
        const float* address = GetHostValueFloatAddress(c.kind);

        c.set(c.value);
        EXPECT_EQ(DoubleBits(GetHostValue(c.kind)), c.doubleBits);
        EXPECT_EQ(FloatBitsAt(c.kind), c.floatBits);
        EXPECT_EQ(GetHostValueFloatAddress(c.kind), address); // the address stream code bound stays
        c.set(c.value); // the same value again (for booleans: the same truth)
        NotifyHostValueListeners();
        EXPECT_EQ(log,
                  (std::vector<Call>{{"L", c.kind, CSynthRooms::Core(engine).m_stampCounter}}));

        log.clear();
        c.set(c.value);
        NotifyHostValueListeners();
        EXPECT_EQ(log, std::vector<Call>{}) << "an unchanged value raised the flag";

        c.set(0);
        EXPECT_EQ(DoubleBits(GetHostValue(c.kind)), 0u);
        EXPECT_EQ(FloatBitsAt(c.kind), 0u);
        NotifyHostValueListeners();
        EXPECT_EQ(log,
                  (std::vector<Call>{{"L", c.kind, CSynthRooms::Core(engine).m_stampCounter}}));
    }
}

TEST_F(HostValuesTest, BooleanTruthDecidesTheFlagWhateverTheBitsHeld)
{
    // A true boolean's double is all ones (a NaN): comparing it as a number would flag every
    // set of true.
    CSynth engine;
    for (bool on : {true, false})
    {
        SCOPED_TRACE(on);
        SetHostPlaying(!on);
        NotifyHostValueListeners();
        log.clear();
        RecordingListener listener("L", &engine, &log, {kHostPlaying});
        for (int block = 0; block < 3; ++block)
        {
            SetHostPlaying(on);
            NotifyHostValueListeners();
        }
        EXPECT_EQ(log.size(), 1u);
        EXPECT_EQ(std::isnan(GetHostValue(kHostPlaying)), on);
    }
}

TEST_F(HostValuesTest, PositionAdvanceAddsToBothCopiesAndFlagsUnlessZero)
{
    struct Case
    {
        double beats;
        double after;
        bool notified;
    };
    CSynth engine;
    for (const Case c : {Case{0.25, 2.25, true}, Case{0.0, 2.0, false}, Case{-0.5, 1.5, true}})
    {
        SCOPED_TRACE(c.beats);
        SetHostPpqPosition(2.0);
        NotifyHostValueListeners();
        log.clear();
        RecordingListener listener("L", &engine, &log, {kHostPpqPosition});
        AdvanceHostPpqPosition(c.beats);
        EXPECT_EQ(GetHostValue(kHostPpqPosition), c.after);
        EXPECT_EQ(*GetHostValueFloatAddress(kHostPpqPosition), static_cast<float>(c.after));
        NotifyHostValueListeners();
        EXPECT_EQ(log.size(), c.notified ? 1u : 0u);
    }
}

TEST_F(HostValuesTest, SameTempoEveryBlockNotifiesOnlyTheFirstChange)
{
    SetHostTempo(100.0);
    NotifyHostValueListeners();
    CSynth engine;
    RecordingListener tempo("tempo", &engine, &log, {kHostTempo});
    for (int block = 0; block < 5; ++block)
    {
        SetHostTempo(120.0);
        NotifyHostValueListeners();
    }
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(GetHostValue(kHostTempo), 120.0);
}

TEST_F(HostValuesTest, TimeSignatureSevenEighthsNotifiesEachHalfOnceWithOneStamp)
{
    SetHostTimeSigNumerator(4);
    SetHostTimeSigDenominator(4);
    NotifyHostValueListeners();
    CSynth engine;
    RecordingListener signature("sig", &engine, &log,
                                {kHostTimeSigNumerator, kHostTimeSigDenominator});
    for (int block = 0; block < 3; ++block)
    {
        // The per-block update sets the denominator first, then the numerator; the
        // notification goes in kind order.
        SetHostTimeSigDenominator(8);
        SetHostTimeSigNumerator(7);
        NotifyHostValueListeners();
    }
    EXPECT_EQ(GetHostValue(kHostTimeSigNumerator), 7.0);
    EXPECT_EQ(GetHostValue(kHostTimeSigDenominator), 8.0);
    const uint32_t stamp = CSynthRooms::Core(engine).m_stampCounter;
    EXPECT_EQ(log, (std::vector<Call>{{"sig", kHostTimeSigNumerator, stamp},
                                      {"sig", kHostTimeSigDenominator, stamp}}));
}

TEST_F(HostValuesTest, StampComesFromTheFirstListenerWithAnOwnerAndServesTheWholeCall)
{
    struct Entry
    {
        const char* name;
        int owner; // index into the engines, -1 for none
        int kind;
    };
    struct Expected
    {
        const char* name;
        int kind;
    };
    struct Case
    {
        const char* title;
        std::vector<Entry> listeners;
        std::vector<int> changed;
        int stampOwner; // whose counter gives the stamp, -1 for none drawn
        std::vector<Expected> calls;
    };
    const Case cases[] = {
        {"ownerless before the first owner is skipped",
         {{"none", -1, kHostTempo}, {"a", 0, kHostTempo}, {"b", 1, kHostTempo}},
         {kHostTempo},
         0,
         {{"a", kHostTempo}, {"b", kHostTempo}}},
        {"one stamp across kinds, ownerless after it are called",
         {{"a", 0, kHostTempo},
          {"none", -1, kHostTimeSigNumerator},
          {"b", 1, kHostTimeSigDenominator}},
         {kHostTempo, kHostTimeSigNumerator, kHostTimeSigDenominator},
         0,
         {{"a", kHostTempo}, {"none", kHostTimeSigNumerator}, {"b", kHostTimeSigDenominator}}},
        {"a later kind's owner gives the stamp",
         {{"none", -1, kHostTempo}, {"b", 1, kHostBarStart}, {"a", 0, kHostPlaying}},
         {kHostTempo, kHostBarStart, kHostPlaying},
         1,
         {{"b", kHostBarStart}, {"a", kHostPlaying}}},
        {"only ownerless listeners: nobody is called",
         {{"none", -1, kHostTempo}},
         {kHostTempo},
         -1,
         {}},
        {"unchanged kinds stay quiet",
         {{"a", 0, kHostTempo}, {"b", 1, kHostPpqPosition}},
         {kHostPpqPosition},
         1,
         {{"b", kHostPpqPosition}}},
    };
    CSynth engines[2];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        log.clear();
        std::vector<std::unique_ptr<RecordingListener>> listeners;
        for (const Entry& e : c.listeners)
            listeners.push_back(std::make_unique<RecordingListener>(
                e.name, e.owner < 0 ? nullptr : &engines[e.owner], &log,
                std::initializer_list<int>{e.kind}));
        const uint32_t before[2] = {CSynthRooms::Core(engines[0]).m_stampCounter,
                                    CSynthRooms::Core(engines[1]).m_stampCounter};
        for (int kind : c.changed)
            ChangeHostValue(kind);
        NotifyHostValueListeners();

        std::vector<Call> expected;
        const uint32_t stamp = c.stampOwner < 0 ? 0 : before[c.stampOwner] + 1;
        for (const Expected& e : c.calls)
            expected.push_back({e.name, e.kind, stamp});
        EXPECT_EQ(log, expected);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(CSynthRooms::Core(engines[k]).m_stampCounter,
                      before[k] + (k == c.stampOwner ? 1u : 0u))
                << k;

        // The flags were cleared, whoever was called.
        log.clear();
        RecordingListener late("late", &engines[0], &log, {kHostTempo, kHostPpqPosition});
        NotifyHostValueListeners();
        EXPECT_EQ(log, std::vector<Call>{});
    }
}

TEST_F(HostValuesTest, EveryNotificationDrawsItsOwnStamp)
{
    CSynth engine;
    CSynthRooms::Core(engine).m_stampCounter = 41;
    RecordingListener a("a", &engine, &log, {kHostTempo}), b("b", &engine, &log, {kHostTempo});
    for (int call = 0; call < 2; ++call)
    {
        ChangeHostValue(kHostTempo);
        NotifyHostValueListeners();
    }
    EXPECT_EQ(log, (std::vector<Call>{{"a", 0, 42}, {"b", 0, 42}, {"a", 0, 43}, {"b", 0, 43}}));
}

TEST_F(HostValuesTest, TableAddsOnceRemovesTheFirstEntryAndKeepsTheOrder)
{
    CSynth engine;
    RecordingListener a("a", &engine, &log, {kHostTempo}), b("b", &engine, &log, {kHostTempo}),
        c("c", &engine, &log, {kHostTempo});
    AddPlaybackInfoListener(kHostTempo, &a); // already there: stays first, once
    auto names = [&] { return NamesCalledOnTempoChange(log); };
    EXPECT_EQ(names(), "abc");
    RemovePlaybackInfoListener(kHostTempo, &b);
    EXPECT_EQ(names(), "ac");
    RemovePlaybackInfoListener(kHostTempo, &b);   // not there
    RemovePlaybackInfoListener(kHostPlaying, &a); // not registered for that kind
    EXPECT_EQ(names(), "ac");
    AddPlaybackInfoListener(kHostTempo, &b);
    EXPECT_EQ(names(), "acb");

    // Kinds out of range and null listeners are refused, and read as nothing.
    for (int kind : {-1, kHostValueKindCount})
    {
        AddPlaybackInfoListener(kind, &a);
        RemovePlaybackInfoListener(kind, &a);
        EXPECT_EQ(GetHostValue(kind), 0.0);
        EXPECT_EQ(GetHostValueFloatAddress(kind), nullptr);
    }
    AddPlaybackInfoListener(kHostTempo, nullptr);
    EXPECT_EQ(names(), "acb");
}
} // namespace
