// Stream to Ruby and Ruby to stream on compiled networks: the Frames a stream hands over at
// block ends or on request (oldest sample first, wrapping at the ring's start), and the Frames
// and Arrays Ruby delivers, written one largest block ahead of the read position and played
// into the mono output.
#include "components/ruby/CInstRubyEdit.h"
#include "components/ruby/CInstStreamRubyToMono.h"
#include "components/ruby/CInstStreamToRuby.h"
#include "engine/TimedEventScheduler.h"
#include "platform/app/CAppSettings.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyFrame.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/ruby_streams/DeliverValue.h"
#include "tests/support/SchedulerWithoutClock.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<float> Ramp(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    return v;
}

// The samples of a Frame (or any value answering to_array), read on the interpreter thread.
std::vector<float> FrameSamples(RubyValue frame)
{
    std::vector<float> out;
    EXPECT_TRUE(RubyTest::OnRuby(
        [&]
        {
            float buffer[CInstStreamToRuby::kRingSize];
            int32_t n = 0;
            EXPECT_EQ(ReadRubySamples(frame, buffer, CInstStreamToRuby::kRingSize, &n),
                      RubySamplesKind::Frame);
            out.assign(buffer, buffer + n);
        }));
    return out;
}

RubyValue Eval(const char* source)
{
    RubyValue v = 0;
    EXPECT_TRUE(RubyTest::OnRuby(
        [&]
        {
            int state = 0;
            v = EvalRubySource(source, &state);
            EXPECT_EQ(state, 0) << source;
        }));
    return v;
}

// The text of a snippet's value, converted on the interpreter thread.
std::string EvalText(const char* source)
{
    std::string text;
    EXPECT_TRUE(RubyTest::OnRuby(
        [&]
        {
            int state = 0;
            text = RubyToCString(EvalRubySource(source, &state)).GetString();
        }));
    return text;
}

std::vector<float> Range(float first, int count)
{
    std::vector<float> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + static_cast<float>(i));
    return v;
}
} // namespace

TEST(StreamToRuby, EachBlockEndHandsOverThatBlockAndAtMostTheRing)
{
    RubyTest::StartHost();
    primtest::Harness h(12000);
    auto* c = dynamic_cast<CInstStreamToRuby*>(h.Add(1034));
    ASSERT_NE(c, nullptr);
    h.Feed(c, 0, primtest::Same(Ramp(12000)));
    // Only the test's blocks deliver: the hand-overs it counts stay pending.
    TimedEventScheduler* scheduler = testsupport::UseSchedulerWithoutClock(h.Engine());
    ASSERT_NE(c->GetFrameValue(), 0u);
    const RubyValue frame = c->GetFrameValue();
    h.Run(512, 512);
    EXPECT_EQ(scheduler->PendingEvents(), 1u);
    EXPECT_EQ(FrameSamples(frame), Range(1, 512));
    h.Run(512, 512);
    EXPECT_EQ(FrameSamples(frame), Range(513, 512));
    // A block longer than the ring hands over its last 4096 samples.
    h.Run(5000, 5000);
    EXPECT_EQ(FrameSamples(frame), Range(1024 + 5000 - 4095, 4096));
    // Scripts see the same Frame, its samples as Floats.
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            RubyMethodCallRecord call;
            call.receiver = frame;
            call.method = RubyIntern("size");
            int state = 0;
            EXPECT_EQ(RubyToInt(ProtectedMethodCall(&call, &state)), 4096);
        }));
}

TEST(StreamToRuby, AnIntegerAsksForTheLastSamplesWrappingAtTheRingsStart)
{
    RubyTest::StartHost();
    primtest::Harness h(4200);
    auto* c = dynamic_cast<CInstStreamToRuby*>(h.Add(1036));
    ASSERT_NE(c, nullptr);
    h.Feed(c, 0, primtest::Same(Ramp(4200)));
    TimedEventScheduler* scheduler = testsupport::UseSchedulerWithoutClock(h.Engine());
    h.Run(4106, 256);
    EXPECT_EQ(c->GetWritePosition(), 10);      // 4106 samples went round the ring once
    EXPECT_EQ(scheduler->PendingEvents(), 0u); // type 1036 sends nothing at block ends
    // 100 samples end just before index 10: they start 90 samples before the ring's end.
    Deliver(c, 1, RubyFixnumOf(100));
    EXPECT_EQ(scheduler->PendingEvents(), 1u);
    EXPECT_EQ(FrameSamples(c->GetFrameValue()), Range(4007, 100));
    // More than the ring gives the ring; 0, negative and non-Integer values give nothing.
    Deliver(c, 1, RubyFixnumOf(1 << 20));
    EXPECT_EQ(scheduler->PendingEvents(), 2u);
    EXPECT_EQ(FrameSamples(c->GetFrameValue()), Range(11, 4096));
    Deliver(c, 1, RubyFixnumOf(0));
    Deliver(c, 1, RubyFixnumOf(-5));
    Deliver(c, 1, Eval("2.5"));
    Deliver(c, 1, kRubyNil);
    Deliver(c, 0, RubyFixnumOf(10)); // only input 1 asks
    EXPECT_EQ(scheduler->PendingEvents(), 2u);
    EXPECT_EQ(FrameSamples(c->GetFrameValue()).size(), 4096u);
}

TEST(StreamToRuby, NothingIsHandedOverBeforeTheFrameExists)
{
    RubyTest::StartHost();
    const bool on = GetAppSettings()->m_rubyInterpreterOn;
    GetAppSettings()->m_rubyInterpreterOn = false; // the Frame cannot be made
    primtest::Harness h(2048);
    auto* c = dynamic_cast<CInstStreamToRuby*>(h.Add(1034));
    GetAppSettings()->m_rubyInterpreterOn = on;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFrameValue(), 0u);
    h.Feed(c, 0, primtest::Same(Ramp(2048)));
    h.Run(1024, 512);
    c->SendFrame(100);
    EXPECT_EQ(h.Engine().GetScheduler()->PendingEvents(), 0u);
}

TEST(RubyToMono, ArraysAndFramesAreWrittenOneLargestBlockAheadAndPlayed)
{
    RubyTest::StartHost();
    primtest::Harness h(1024);
    auto* c = dynamic_cast<CInstStreamRubyToMono*>(h.Add(1033));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetLargestBlock(), 256);
    // Floats, Integers, the number a String begins with, true; anything else 0.
    Deliver(c, 0, Eval("$a = [0.5, 1, '2.5x', true, nil, 'x']"));
    const float* ring = c->GetRing();
    EXPECT_EQ(std::vector<float>(ring + 250, ring + 256),
              (std::vector<float>{0.5f, 1.0f, 2.5f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(c->GetWritePosition(), 256);
    // nil, false and other values are ignored; so are other inputs and other event types.
    Deliver(c, 0, kRubyNil);
    Deliver(c, 0, Eval("$s = 'text'"));
    Deliver(c, 1, Eval("$b = [9]"));
    EXPECT_EQ(ring[255], 0.0f);
    // A Frame of one block plays from the first sample on.
    Deliver(c, 0, Eval("$f = Frame.new((1..256).map { |i| i * 0.5 })"));
    h.Run(512, 256);
    for (int k : {0, 1, 100, 255})
        EXPECT_EQ(h.Lanes(c, 0, k), (std::array<float, 4>{0.5f * (k + 1), 0.5f * (k + 1),
                                                          0.5f * (k + 1), 0.5f * (k + 1)}))
            << k;
    EXPECT_EQ(c->GetReadPosition(), 512);
    EXPECT_EQ(h.Lanes(c, 0, 300)[0], 0.0f);
    EXPECT_EQ(c->R2L_GetInt(0, 1), 512);
}

TEST(RubyToMono, AFramesStartIsATrueModuloOfTheRing)
{
    RubyTest::StartHost();
    primtest::Harness h(256);
    auto* c = dynamic_cast<CInstStreamRubyToMono*>(h.Add(1033));
    ASSERT_NE(c, nullptr);
    const RubyValue frame = Eval("$f = Frame.new((1..300).to_a)");
    const float* ring = c->GetRing();
    // Largest block 256, read position 10: from index 8158 on, wrapping after 34 samples.
    c->SetReadPosition(10);
    Deliver(c, 0, frame);
    EXPECT_EQ(ring[8158], 1.0f);
    EXPECT_EQ(ring[8191], 34.0f);
    EXPECT_EQ(ring[0], 35.0f);
    EXPECT_EQ(ring[265], 300.0f);
    EXPECT_EQ(ring[8192], 0.0f); // the ring's second half is never written
    c->SetReadPosition(100);
    Deliver(c, 0, frame);
    EXPECT_EQ(ring[56], 1.0f);
    EXPECT_EQ(ring[355], 300.0f);
    // Blocks longer than the ring: the start still falls inside it.
    c->OnBlockStart(20000);
    EXPECT_EQ(c->GetLargestBlock(), 20000);
    c->SetReadPosition(0);
    Deliver(c, 0, Eval("$g = Frame.new([7, 8])"));
    EXPECT_EQ(ring[(20000 - 2) % 8192], 7.0f);
    EXPECT_EQ(ring[(20000 - 1) % 8192], 8.0f);
    Deliver(c, 0, Eval("$h = [5] * 9000")); // at most the capacity
    EXPECT_EQ(c->GetWritePosition(), (20000 - 8192 + 8192) % 8192);
}

TEST(RubyToMono, TheInputlessFormAsksForEveryBlock)
{
    RubyTest::StartHost();
    primtest::Harness h(1024);
    auto* c = dynamic_cast<CInstStreamRubyToMono*>(h.Add(1035));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetInputCount(), 0);
    TimedEventScheduler* scheduler = h.Engine().GetScheduler();
    std::vector<long> asked;
    for (int frames : {100, 50, 300})
    {
        c->OnBlockStart(frames);
        CTimedEventBase* e = scheduler->PopDueEvent(scheduler->GetTime() + 1.0);
        ASSERT_NE(e, nullptr);
        long n = 0;
        EXPECT_TRUE(RubyFixnumValue(dynamic_cast<CTimedEventValue*>(e)->m_value, &n));
        asked.push_back(n);
        PostOrDeleteEvent(e, true);
    }
    EXPECT_EQ(asked, (std::vector<long>{100, 50, 300}));
    EXPECT_EQ(c->GetLargestBlock(), 300);
}

TEST(StreamToRuby, TheFrameReachesAScriptAtTheSchedulersNextRun)
{
    RubyTest::StartHost();
    primtest::Harness h(2048);
    auto* c = dynamic_cast<CInstStreamToRuby*>(h.Add(1034));
    ASSERT_NE(c, nullptr);
    auto* ruby = h.Place(new CInstRubyEdit(1110, &h.Engine(), h.Root(), 0, 0));
    ruby->SetInputType(0, kConnectorTypeValue);
    h.Connect(c, 0, ruby, 0);
    ruby->SetCode("def event(c, v, t)\n $seen << [v.class, v.size, v[0], v[v.size - 1]]\nend");
    Eval("$seen = []");
    ASSERT_TRUE(ruby->PostRunCode(true, true));
    h.Feed(c, 0, primtest::Same(Ramp(2048)));
    h.Run(3 * 256, 256);
    EXPECT_EQ(EvalText("$seen.inspect"), "[[Frame, 256, 1.0, 256.0], [Frame, 256, 257.0, 512.0]]");
    EXPECT_STREQ(ruby->GetErrorText().GetString(), "");
}
