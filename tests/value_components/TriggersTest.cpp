// Counters, the trigger components and the trigger utilities: modes and bounds, legacy
// payloads written by Python struct, the bounded sleep, the button's hit area, the divider,
// and the trigger thread's pool delivering into a counter (run under TSan too).
#include "components/values/CInstCounter.h"
#include "components/values/CInstTriggerThread.h"
#include "components/values/CInstTriggers.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/support/MakeComponent.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

using namespace modeltest;

namespace
{
// Drives counters, trigger components and the trigger thread by calling L2R_TriggerId directly,
// then checks sinks, stamps and the components' own fields. Bounds, modes and durations come from
// linked sources, and a component takes up a changed source when the matching input is triggered.
// Saved data comes from Payload and goes through LoadBinData, with ReLinkStreamInputs as the step
// after it. The thread tests hold EngineLock while they fire and release it before WaitUntilIdle.
template <class T> T* Make(TestEngine& t, int typeId)
{
    return MakeComponent<T>(t, typeId, 2, 2);
}

// Returns the bytes the Python script printed under this name. The script prints pairs of a name
// and a hex string.
std::vector<uint8_t> Payload(const std::string& name)
{
    // The static runs the script once per process, at the first call, and later calls search the
    // kept text.
    static const std::string text = []
    {
        kestrune::ChildProcessResult r = kestrune::RunChildProcess(
            "/usr/bin/python3", {std::string(KESTRUNE_FIXTURES) + "/values/counters.py"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }();
    std::istringstream in(text);
    for (std::string n, hex; in >> n >> hex;)
    {
        if (n != name)
            continue;
        std::vector<uint8_t> bytes;
        // Two digits make one byte, so "0a29" gives 0x0a and 0x29. A payload without bytes is
        // written as "-", since reading by words could not see an empty field.
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }
    // Marks the test as failed without stopping it, so the caller carries on with an empty
    // payload.
    ADD_FAILURE() << "no payload " << name;
    return {};
}

// Takes the link from the module's list and from both of its ends before deleting it, so none of
// them keeps a pointer to freed memory. It does not tell the component, so tests call
// InputUnlinked afterwards where a reaction is expected.
void Unwire(CInstCustom* module, CLink* link)
{
    module->m_pContents->RemoveLink(link);
    link->SetInput(nullptr);
    link->SetOutput(nullptr);
    delete link;
}

// Records which output fired, in order.
class OrderSink : public CInst
{
  public:
    // The log is borrowed and can be shared by several sinks. The tag tells their entries apart,
    // and the order of entries is the order of firing.
    OrderSink(CInstCustom* parent, std::vector<int>* log, int tag)
        : CInst(0, nullptr, parent, 0, 0), m_log(log), m_tag(tag)
    {
        AppendInput(kTrigger, 0, 3);
    }
    void L2R_TriggerId(uint32_t, int) override { m_log->push_back(m_tag); }

  private:
    std::vector<int>* m_log;
    int m_tag;
};

TEST(Counter, CountsResetsAndWraps)
{
    TestEngine t;
    auto* c = Make<CInstCounter>(t, 326);
    auto* sink = Place(t.root, new TestSink(t.root, kInt));
    Wire(t.root, c, 0, sink, 0);
    for (int k = 1; k <= 3; ++k)
    {
        // The stamp stays 100 on purpose: the counter counts each trigger and does not drop a
        // repeated stamp.
        c->L2R_TriggerId(100, 0);
        EXPECT_EQ(sink->PullInt(), k);
    }
    c->L2R_TriggerId(100, 1);
    EXPECT_EQ(c->m_count, 0);
    // Three counts and the reset make four, so a reset passes a trigger on as well.
    EXPECT_EQ(sink->triggers, 4);
    // Set directly to reach the upper end in one step, where the next count goes to 0 and not to a
    // negative number.
    c->m_count = INT_MAX;
    c->L2R_TriggerId(101, 0);
    EXPECT_EQ(c->m_count, 0);
    EXPECT_FALSE(c->TriggersOnInput(0));
}

// An up-down counter with its maximum, minimum and mode on inputs 2, 3 and 4, and its three
// outputs logging into one list by output number.
struct UpDownRig
{
    TestEngine t;
    CInstCounterUpDown* c = nullptr;
    TestSource* max = nullptr;
    TestSource* min = nullptr;
    TestSource* mode = nullptr;
    std::vector<int> log;
    UpDownRig(int minimum, int maximum, int modeValue)
    {
        c = Make<CInstCounterUpDown>(t, 257);
        max = Place(t.root, new TestSource(t.root, kInt));
        min = Place(t.root, new TestSource(t.root, kInt));
        mode = Place(t.root, new TestSource(t.root, kInt));
        Wire(t.root, max, 0, c, 2);
        Wire(t.root, min, 0, c, 3);
        Wire(t.root, mode, 0, c, 4);
        for (int o = 0; o < 3; ++o)
            Wire(t.root, c, o, Place(t.root, new OrderSink(t.root, &log, o)), 0);
        max->i = maximum;
        min->i = minimum;
        mode->i = modeValue;
        // The sources got their values after wiring, so each input must be triggered to be read.
        // The log is cleared afterwards so that triggers from this setup do not show up in a test.
        c->L2R_TriggerId(1, 3);
        c->L2R_TriggerId(1, 2);
        c->L2R_TriggerId(1, 4);
        log.clear();
    }
    // Steps the counter n times through input 0 and returns the count after each step, including
    // steps that a bound holds back.
    std::vector<int> Steps(int n)
    {
        std::vector<int> counts;
        for (int k = 0; k < n; ++k)
        {
            c->L2R_TriggerId(7, 0);
            counts.push_back(c->m_count);
        }
        return counts;
    }
};

TEST(CounterUpDown, ModesAndBounds)
{
    {
        UpDownRig r(0, 3, 0);
        // Mode 0 counts up and stays at the maximum. The third step reaches 3 and logs 1, 0; the
        // fourth changes nothing and logs nothing.
        EXPECT_EQ(r.Steps(4), (std::vector<int>{1, 2, 3, 3}));
        EXPECT_EQ(r.log, (std::vector<int>{0, 0, 1, 0})); // output 1 before output 0
    }
    {
        UpDownRig r(0, 2, 2);
        // Mode 2 turns round at each bound. Reaching 2 logs 1, 0 and reaching 0 logs 2, 0, while
        // the steps between log a single 0.
        EXPECT_EQ(r.Steps(6), (std::vector<int>{1, 2, 1, 0, 1, 2}));
        EXPECT_EQ(r.log, (std::vector<int>{0, 1, 0, 0, 2, 0, 0, 1, 0}));
    }
    {
        UpDownRig r(3, 100, 1);
        // Mode 1 counts down. From 5 the steps give 4, then the minimum 3 with output 2 ahead of
        // output 0, then silence.
        r.c->m_count = 5;
        EXPECT_EQ(r.Steps(3), (std::vector<int>{4, 3, 3}));
        EXPECT_EQ(r.log, (std::vector<int>{0, 2, 0}));
    }
    {
        // The minimum wins a step, the maximum wins a re-read of the bounds.
        UpDownRig r(5, 2, 0);
        EXPECT_EQ(r.c->m_count, 2);
        EXPECT_EQ(r.Steps(1), (std::vector<int>{5}));
        r.c->L2R_TriggerId(9, 2);
        EXPECT_EQ(r.c->m_count, 2);
    }
}

TEST(CounterUpDown, ResetsAndUnlinkedBounds)
{
    UpDownRig r(0, 10, 0);
    r.Steps(3);
    r.log.clear();
    r.c->L2R_TriggerId(8, 1); // reset value is the minimum
    EXPECT_EQ(r.c->m_count, 0);
    // Going from 3 back to 0 reaches the minimum, so output 2 fires before output 0. The second
    // reset finds the count already there and fires nothing.
    EXPECT_EQ(r.log, (std::vector<int>{2, 0}));
    r.log.clear();
    r.c->L2R_TriggerId(8, 1);
    EXPECT_TRUE(r.log.empty());
    r.Steps(2);
    Unwire(r.t.root, r.max->m_outputs[0]->GetLink(0));
    EXPECT_EQ(r.c->m_inputs[2]->GetLinkCount(), 0);
    // Unwire has only removed the link, so the component still has to be told. It then replaces
    // the maximum of 10 with its unlinked default and keeps the count of 2.
    r.c->InputUnlinked(2);
    EXPECT_EQ(r.c->m_maximum, CInstCounterUpDown::kUnlinkedMaximum);
    EXPECT_EQ(r.c->m_count, 2);
}

TEST(Counters, LegacyPayloadsLoad)
{
    TestEngine t;
    auto load = [&](CInst* c, const char* name, int16_t version)
    {
        CMemFile file(Payload(name));
        CArchive ar(&file, CArchive::load);
        c->LoadBinData(ar, version);
        // Nothing left over shows that the reader took exactly the layout of that version.
        EXPECT_EQ(ar.BytesRemaining(), 0u) << name;
    };
    auto* c74 = Make<CInstCounter>(t, 326);
    load(c74, "counter-v74", 74);
    EXPECT_EQ(c74->m_count, 0);
    auto* c75 = Make<CInstCounter>(t, 326);
    load(c75, "counter-v75", 75);
    EXPECT_EQ(c75->m_count, 41);

    auto* u101 = Make<CInstCounterUpDown>(t, 257);
    auto* max = Place(t.root, new TestSource(t.root, kInt));
    auto* reset = Place(t.root, new TestSource(t.root, kInt));
    // Linked before loading because the bounds and the reset value are pulled from these inputs
    // afterwards, as m_pullAfterLoad shows.
    Wire(t.root, max, 0, u101, 2);
    Wire(t.root, reset, 0, u101, 5);
    max->i = 20;
    reset->i = 30;
    load(u101, "updown-v101", 101);
    EXPECT_EQ(u101->m_count, 7);
    EXPECT_FALSE(u101->m_upwards);
    EXPECT_TRUE(u101->m_pullAfterLoad);
    // Pulls the linked values: the maximum becomes 20, and the reset value of 30 is cut down to
    // it. The loaded count of 7 lies within 0 to 20 and stays.
    u101->ReLinkStreamInputs();
    EXPECT_EQ(u101->m_maximum, 20);
    EXPECT_EQ(u101->m_minimum, 0);
    EXPECT_EQ(u101->m_resetValue, 20); // limited to the bounds
    EXPECT_EQ(u101->m_count, 7);

    auto* u102 = Make<CInstCounterUpDown>(t, 257);
    load(u102, "updown-v102", 102);
    EXPECT_EQ(u102->m_count, 2);
    EXPECT_TRUE(u102->m_upwards);
    // Nothing is linked to this counter, so its bounds, mode and reset value come from the payload
    // itself.
    EXPECT_EQ(u102->m_maximum, 9);
    EXPECT_EQ(u102->m_minimum, -3);
    EXPECT_EQ(u102->m_mode, 2);
    EXPECT_EQ(u102->m_resetValue, 4);
    const std::vector<uint8_t> head = {0x01, 0x01, 2, 0, 2, 0, 0};
    std::vector<uint8_t> expected = head;
    const std::vector<uint8_t> body = Payload("updown-v102");
    expected.insert(expected.end(), body.begin(), body.end());
    // The saved body must equal the loaded payload byte for byte, so a change to the reader or the
    // writer alone shows up here.
    EXPECT_EQ(SaveRecord(u102), expected);
}

TEST(TriggerComponents, ButtonFloatToTriggerAndSleep)
{
    TestEngine t;
    auto* button = Make<CInstButtonTrigger>(t, 17);
    auto* sink = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, button, 0, sink, 0);
    EXPECT_NE(button->HitTest(Gdiplus::PointF(2, 3)), nullptr);
    // This point differs from the hit above in x alone, which tests the left edge of the button's
    // area.
    EXPECT_EQ(button->HitTest(Gdiplus::PointF(0.5f, 3)), nullptr);
    CMouseEventInfo down(kMouseLeftDown, 2, 3, 8);
    button->OnSchematicMouse(down);
    EXPECT_EQ(sink->triggers, 1);

    auto* f2t = Make<CInstFloatToTrigger>(t, 37);
    auto* sink2 = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, f2t, 0, sink2, 0);
    f2t->L2R_TriggerId(55, 0);
    // The same stamp again must pass a second time, as this component does not filter by stamp.
    f2t->L2R_TriggerId(55, 0);
    EXPECT_EQ(sink2->stamps, (std::vector<uint32_t>{55, 55}));

    // Static, so that the lambda below can reach it without a capture. Recording the durations in
    // place of waiting keeps the INT_MAX case from holding up the test.
    static std::vector<int32_t> slept;
    CInstSleep::SetSleeper([](int32_t ms) { slept.push_back(ms); });
    auto* sleep = Make<CInstSleep>(t, 261);
    auto* sink3 = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, sleep, 0, sink3, 0);
    sleep->L2R_TriggerId(66, 0); // nothing linked to the duration: 0
    auto* duration = Place(t.root, new TestSource(t.root, kInt));
    Wire(t.root, duration, 0, sleep, 1);
    // The negative duration becomes 0, 30 is kept, and INT_MAX is cut to kMaxSleepMilliseconds.
    // Each of them still passes its trigger on.
    for (int ms : {-5, 30, INT_MAX})
    {
        duration->i = ms;
        sleep->L2R_TriggerId(67, 0);
    }
    sleep->L2R_TriggerId(68, 1); // ignored
    // The sleeper is set for the class and not for one component, so it is taken out again before
    // the test ends.
    CInstSleep::SetSleeper(nullptr);
    EXPECT_EQ(slept, (std::vector<int32_t>{0, 0, 30, CInstSleep::kMaxSleepMilliseconds}));
    EXPECT_EQ(sink3->stamps, (std::vector<uint32_t>{66, 67, 67, 67}));
}

TEST(TriggerUtilities, DividerPassesEveryNth)
{
    TestEngine t;
    auto* div = Make<CInstTriggerDiv>(t, 231);
    auto* n = Place(t.root, new TestSource(t.root, kInt));
    auto* sink = Place(t.root, new TestSink(t.root, kTrigger));
    CLink* link = Wire(t.root, n, 0, div, 1);
    Wire(t.root, div, 0, sink, 0);
    n->i = 3;
    // Makes the divider read the 3. Of stamps 10 to 13 the third, 12, passes, and 13 begins the
    // next group.
    div->L2R_TriggerId(1, 1);
    for (uint32_t s = 10; s < 14; ++s)
        div->L2R_TriggerId(s, 0);
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{12}));
    n->i = 4;
    div->L2R_TriggerId(2, 1);
    // With the divisor now 4, this trigger does not complete a group, so the sink stays at one.
    div->L2R_TriggerId(20, 0);
    EXPECT_EQ(sink->triggers, 1);
    Unwire(t.root, link);
    // Without a link every trigger passes: the one from before plus stamps 21 and 22 make three.
    div->InputUnlinked(1);
    div->L2R_TriggerId(21, 0);
    div->L2R_TriggerId(22, 0);
    EXPECT_EQ(sink->triggers, 3);
}

TEST(TriggerUtilities, ThreadFiresFromThePoolIntoACounter)
{
    TestEngine t;
    auto* thread = Make<CInstTriggerThread>(t, 262);
    auto* counter = Make<CInstCounter>(t, 326);
    Wire(t.root, thread, 0, counter, 0);
    constexpr int kFires = 200;
    for (int k = 0; k < kFires; ++k)
    {
        // Taken anew for each fire, so deliveries from the pool can run between them. It must not
        // be held across WaitUntilIdle, where a delivery that needs it could never finish.
        EngineLock lock;
        thread->L2R_TriggerId(static_cast<uint32_t>(k), 0);
    }
    CInstTriggerThread::WaitUntilIdle();
    EngineLock lock;
    // The exact number shows that no fire was lost or merged. The lock is taken again because the
    // pool's deliveries write this count.
    EXPECT_EQ(counter->m_count, kFires);
}

// Fires still waiting when the component goes are dropped, not delivered into freed memory.
TEST(TriggerUtilities, ThreadDropsPendingFiresOfADeletedComponent)
{
    TestEngine t;
    auto* counter = Make<CInstCounter>(t, 326);
    for (int round = 0; round < 20; ++round)
    {
        CInst* made = CreateComponentById(262, &t.engine, t.root, 0, 0);
        auto* thread = dynamic_cast<CInstTriggerThread*>(made);
        ASSERT_NE(thread, nullptr);
        {
            // Held from the first fire to the delete, so that fires are still waiting when the
            // component goes. It leaves the module's contents before it is deleted, so the module
            // keeps no pointer to it.
            EngineLock lock;
            Place(t.root, thread);
            CLink* link = Wire(t.root, thread, 0, counter, 0);
            for (int k = 0; k < 50; ++k)
                thread->L2R_TriggerId(1, 0);
            Unwire(t.root, link);
            t.root->m_pContents->RemoveComponent(thread);
            delete thread;
        }
    }
    CInstTriggerThread::WaitUntilIdle();
    EngineLock lock;
    // How many fires get through depends on timing, so there is just an upper limit: 20 rounds of
    // 50, or 1000.
    EXPECT_LE(counter->m_count, 20 * 50);
}
// Links to input k through the component's own choice of input, as the editor and the loader do.
CLink* LinkToIndex(CInstCustom* module, CInst* from, CInst* to, int k)
{
    // The input is asked for by index because the component may have to choose or provide it.
    // Going straight to m_inputs would bypass that.
    CInstInput* in = to->GetLinkInput(static_cast<int16_t>(k));
    EXPECT_NE(in, nullptr);
    auto* link = new CLink(module);
    link->SetOutput(from->m_outputs[0]);
    link->SetInput(in);
    module->m_pContents->AddLink(link);
    return link;
}

TEST(TriggerToIndex, GrowsAndShrinksWithItsLinks)
{
    TestEngine t;
    auto* c = Make<CInstTriggerToIndex>(t, 1085);
    auto* src = Place(t.root, new TestSource(t.root, kTrigger));
    EXPECT_EQ(c->GetInputCount(), 1);
    CLink* l0 = LinkToIndex(t.root, src, c, 0);
    // One free input is kept after the linked ones, so one link gives two inputs and two links
    // give three.
    EXPECT_EQ(c->GetInputCount(), 2);
    CLink* l1 = LinkToIndex(t.root, src, c, 1);
    EXPECT_EQ(c->GetInputCount(), 3);
    EXPECT_EQ(c->m_inputs[2]->m_offsetY, 7);
    Unwire(t.root, l1);
    c->InputUnlinked(1);
    EXPECT_EQ(c->GetInputCount(), 2);
    // The input that was dropped is kept in m_putAside and not deleted at once.
    EXPECT_EQ(c->m_putAside.size(), 1u);
    Unwire(t.root, l0);
    c->InputUnlinked(0);
    EXPECT_EQ(c->GetInputCount(), 1);

    auto* sink = Place(t.root, new TestSink(t.root, kInt));
    Wire(t.root, c, 0, sink, 0);
    for (int k = 0; k < 4; ++k)
        LinkToIndex(t.root, src, c, k);
    EXPECT_EQ(c->GetInputCount(), 5);
    c->L2R_TriggerId(77, 2);
    EXPECT_EQ(sink->stamps.back(), 77u);
    // The output gives the index of the input that was triggered last.
    EXPECT_EQ(sink->PullInt(), 2);
    // The record ends with the input count as a little-endian int without the free input: five
    // inputs are saved as 4.
    const std::vector<uint8_t> record = SaveRecord(c);
    EXPECT_EQ(std::vector<uint8_t>(record.end() - 4, record.end()),
              (std::vector<uint8_t>{4, 0, 0, 0}));
    // A clone comes back with the same inputs.
    CInst* copy = c->Clone(t.root); // placed in the module, which owns it
    EXPECT_EQ(copy->GetInputCount(), 5);
    // Valid indexes end below kMaxInputs, so asking for that one returns null and adds no input.
    EXPECT_EQ(c->GetLinkInput(CInstTriggerToIndex::kMaxInputs), nullptr);
}

TEST(TriggerToIndex, PayloadsOfEveryVersionAndCorruptCounts)
{
    TestEngine t;
    const struct
    {
        const char* name;
        int16_t version;
    } cases[] = {{"index-v148", 148}, {"index-v130", 130}, {"index-v100", 100}};
    for (const auto& k : cases)
    {
        auto* c = Make<CInstTriggerToIndex>(t, 1085);
        CMemFile file(Payload(k.name));
        CArchive ar(&file, CArchive::load);
        c->LoadBinData(ar, k.version);
        EXPECT_EQ(ar.BytesRemaining(), 0u) << k.name;
        EXPECT_EQ(c->GetInputCount(), 5) << k.name;
    }
    // A negative count, the limit itself and anything above it are refused. The input count of 1
    // afterwards shows that the check comes before inputs are added.
    for (int32_t n : {-1, CInstTriggerToIndex::kMaxInputs, 4096, INT32_MAX})
    {
        auto* c = Make<CInstTriggerToIndex>(t, 1085);
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &n, 4);
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(c->LoadBinData(ar, 150), CArchiveException) << n;
        EXPECT_EQ(c->GetInputCount(), 1);
    }
    auto* c = Make<CInstTriggerToIndex>(t, 1085);
    // Two bytes cannot hold the four-byte count, so the archive runs out and the load ends in the
    // same exception type as a bad count.
    CMemFile file(std::vector<uint8_t>{1, 0});
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(c->LoadBinData(ar, 150), CArchiveException);
}
} // namespace
