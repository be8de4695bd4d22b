// The Ruby side under load: after many events of every value type (String, Float, Int and
// Boolean triggers, Value events carrying Arrays, Frames and Midi objects, values sent for now
// and for later) and a full collection, the interpreter's live slots, the held values, the
// events still queued and the wrapper objects are back at the level a short run leaves.
// KESTRUNE_RUBY_SOAK=1 runs 10^5 rounds instead of 3000.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/TimedEventScheduler.h"
#include "ruby/RubyConvert.h"
#include "schematic/CInstCustom.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

using namespace modeltest;

namespace
{
struct CountingEngine : CSynth
{
    bool HasStreamCode() const override { return true; }
    void RunStreamCode(int, float**, int, bool, bool) override {}
};

class ValueSink : public CInst
{
  public:
    explicit ValueSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeValue, 0, 3);
    }
    void T_Event(CTimedEventBase*, int16_t) override { ++events; }
    long events = 0;
};

std::string EvalText(const char* source)
{
    std::string out;
    RubyTest::OnRuby(
        [&]
        {
            int state = 0;
            out = RubyToCString(EvalRubySource(source, &state)).GetString();
            if (state != 0)
                out = "<error " + std::string(TakeRubyErrorText(nullptr).GetString()) + ">";
        });
    return out;
}

struct Levels
{
    long liveSlots = 0;
    long held = 0;
    long wrappers = 0;
    size_t queued = 0;
};

struct Load
{
    Load()
    {
        RubyTest::StartHost();
        CSynthRooms::Devices(engine).m_sampleRate = 44100.0;
        root = engine.GetRootModule();
        ruby = Place(root, new CInstRubyEdit(1110, &engine, root, 0, 0));
        const int types[] = {kConnectorTypeString, kConnectorTypeFloat, kConnectorTypeInt,
                             kConnectorTypeBoolean, kConnectorTypeValue};
        ruby->SetInputType(0, types[0]);
        for (int i = 1; i < 5; ++i)
            ruby->AppendInput(types[i], 0, static_cast<int16_t>(2 * i + 1));
        ruby->SetOutputType(0, kConnectorTypeString);
        ruby->AppendOutput(kConnectorTypeValue, 20, 3);
        for (int i = 0; i < 4; ++i)
        {
            sources[i] = Place(root, new TestSource(root, types[i]));
            Wire(root, sources[i], 0, ruby, i);
        }
        strings = Place(root, new TestSink(root, kConnectorTypeString));
        values = Place(root, new ValueSink(root));
        Wire(root, ruby, 0, strings, 0);
        Wire(root, ruby, 1, values, 0);
        // A second script sends Value events (Arrays holding a Frame and a Midi message).
        producer = Place(root, new CInstRubyEdit(1110, &engine, root, 0, 0));
        producer->SetInputType(0, kConnectorTypeString);
        producer->SetOutputType(0, kConnectorTypeValue);
        producerSource = Place(root, new TestSource(root, kConnectorTypeString));
        Wire(root, producerSource, 0, producer, 0);
        Wire(root, producer, 0, ruby, 4);
        producer->SetCode("def event(c, v, t)\n output 0, [v, Frame.new(2), Midi.new(0x90, 60)]\n"
                          "end");
        ruby->SetCode("def event(c, v, t)\n"
                      " case c.index\n"
                      " when 0 then output 0, v + 'x'\n"
                      " when 1 then output 1, v * 2\n"
                      " when 2 then output 0, v.to_s, time + 0.0001\n"
                      " when 3 then output 1, [v, Frame.new(3)]\n"
                      " else @last = v\n"
                      " end\n"
                      "end");
        EXPECT_TRUE(producer->PostRunCode(true, true));
        EXPECT_TRUE(ruby->PostRunCode(true, true));
    }

    void Rounds(long count)
    {
        TimedEventScheduler* scheduler = engine.GetScheduler();
        for (long r = 0; r < count; ++r)
        {
            sources[0]->s = "s";
            sources[1]->f = static_cast<float>(r);
            sources[2]->i = static_cast<int>(r);
            sources[3]->b = (r & 1) != 0;
            for (TestSource* s : sources)
                s->Fire();
            producerSource->Fire();
            scheduler->RunBlock(8, nullptr, 0, false, true);
            scheduler->DeliverDueTriggers();
            if (r % 5000 == 0)
                EvalText("GC.verify_compaction_references");
        }
        // Everything sent for later arrives.
        scheduler->RunBlock(64, nullptr, 0, false, true);
        scheduler->DeliverDueTriggers();
        ++round;
    }

    Levels Measure()
    {
        EvalText("GC.start(full_mark: true, immediate_sweep: true)");
        Levels l;
        std::istringstream(EvalText("GC.stat(:heap_live_slots)")) >> l.liveSlots;
        std::istringstream(EvalText("$intern_fouts.size")) >> l.held;
        std::istringstream(EvalText("[Frame, Midi, RubyEdit].sum { |c| ObjectSpace.each_object(c)"
                                    ".count }")) >>
            l.wrappers;
        TimedEventScheduler* scheduler = engine.GetScheduler();
        l.queued = scheduler->PendingEvents() + scheduler->PendingTriggers();
        return l;
    }

    EngineLock lock;
    CountingEngine engine;
    CInstCustom* root;
    CInstRubyEdit* ruby;
    CInstRubyEdit* producer;
    TestSource* sources[4];
    TestSource* producerSource;
    TestSink* strings;
    ValueSink* values;
    int round = 0;
};
} // namespace

TEST(RubyGcLoad, ManyEventsOfEveryTypeLeaveNothingBehind)
{
    const char* soak = std::getenv("KESTRUNE_RUBY_SOAK");
    // Under the address sanitizer every Ruby thread the calls start keeps shadow memory and
    // mappings of its own until the process ends: fewer rounds there.
#if defined(__SANITIZE_ADDRESS__)
    const long base = 300, ordinary = 1000;
#else
    const long base = 1000, ordinary = 3000;
#endif
    const long many = soak && *soak == '1' ? 100000 : ordinary;
    Load load;
    load.Rounds(base);
    const Levels few = load.Measure();
    EXPECT_EQ(load.values->events, 2 * base); // two Value sends per round
    load.Rounds(many);
    const Levels after = load.Measure();
    EXPECT_EQ(load.values->events, 2 * (base + many));
    EXPECT_STREQ(load.ruby->GetErrorText().GetString(), "");
    EXPECT_STREQ(load.producer->GetErrorText().GetString(), "");
    EXPECT_FALSE(load.ruby->IsInterpreterOff());
    EXPECT_EQ(after.held, few.held);
    EXPECT_EQ(after.queued, few.queued);
    EXPECT_EQ(after.wrappers, few.wrappers);
    // Live slots: the level of the short run, give or take what the interpreter keeps in its
    // own caches.
    EXPECT_LE(after.liveSlots, few.liveSlots + few.liveSlots / 20 + 2000)
        << few.liveSlots << " -> " << after.liveSlots;
    // The last values are the last round's.
    EXPECT_EQ(EvalText("$intern_this.instance_eval { @last.map(&:class).inspect }"),
              "[String, Frame, Midi]");
}
