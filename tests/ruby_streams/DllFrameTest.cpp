// Frame rows of the external-DLL component: a Frame event at a Value row's input is copied into
// the row's block, the function changes the samples in place (tests/fixtures/dll/extcall.c's
// ext_frames: each sample times -2), and a call on a timed value sends the row's own Frame, now
// holding the results, out of the row's output. The script's Frame itself is not changed.
#include "components/host/CInstExternalDll.h"
#include "components/ruby/CInstRubyEdit.h"
#include "engine/ComponentFactory.h"
#include "engine/TimedEventScheduler.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyFrame.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/ruby_streams/DeliverValue.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace modeltest;

namespace
{
RubyValue Eval(const char* source)
{
    RubyValue v = 0;
    EXPECT_TRUE(RubyTest::OnRuby(
        [&]
        {
            int state = 0;
            v = EvalRubySource(source, &state);
        }));
    return v;
}

std::vector<float> Samples(RubyValue frame)
{
    std::vector<float> out;
    EXPECT_TRUE(RubyTest::OnRuby([&] { EXPECT_TRUE(ReadRubyFrame(frame, &out)); }));
    return out;
}
} // namespace

TEST(ExternalDllFrames, TheFunctionChangesTheRowsFrameInPlaceAndItIsSentOn)
{
    RubyTest::StartHost();
    for (const char* library : {"extcall.so", "exports.dll"})
    {
        SCOPED_TRACE(library);
        EngineLock lock;
        TestEngine t;
        auto* dll = static_cast<CInstExternalDll*>(
            CreateComponent(t.root, CInstExternalDll::kTypeId, &t.engine, 10, 10));
        Place(t.root, dll);
        dll->AddArgumentRow(kConnectorTypeValue, "frame");
        auto* path = Place(t.root, new TestSource(t.root, kConnectorTypeString));
        auto* function = Place(t.root, new TestSource(t.root, kConnectorTypeString));
        Wire(t.root, path, 0, dll, 0);
        Wire(t.root, function, 0, dll, 1);
        path->s = (std::string(KESTRUNE_DLL_FIXTURES) + "/" + library).c_str();
        function->s = "ext_frames";
        path->Fire();
        function->Fire();
        TimedEventScheduler* scheduler = t.engine.GetScheduler();
        scheduler->DiscardAll();

        // A call before any Frame arrived sends nothing.
        Deliver(dll, CInstExternalDll::kFixedRows - 1, kRubyNil);
        EXPECT_EQ(scheduler->PendingEvents(), 0u);

        const RubyValue theirs = Eval("$theirs = Frame.new([1, -0.5, 3])");
        Deliver(dll, CInstExternalDll::kFixedRows, theirs);
        Deliver(dll, CInstExternalDll::kFixedRows, kRubyNil);         // ignored
        Deliver(dll, CInstExternalDll::kFixedRows, Eval("$a = [1]")); // not a Frame: ignored
        Deliver(dll, CInstExternalDll::kFixedRows - 1, kRubyNil);     // the timed call
        ASSERT_EQ(scheduler->PendingEvents(), 1u);
        CTimedEventBase* sent = scheduler->PopDueEvent(scheduler->GetTime() + 1.0);
        ASSERT_NE(sent, nullptr);
        auto* value = dynamic_cast<CTimedEventValue*>(sent);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->m_pTargetOutput, dll->m_outputs[CInstExternalDll::kFixedRows]);
        EXPECT_NE(value->m_value, theirs);
        EXPECT_EQ(Samples(value->m_value), (std::vector<float>{-2.0f, 1.0f, -6.0f}));
        EXPECT_EQ(Samples(theirs), (std::vector<float>{1.0f, -0.5f, 3.0f}));
        const RubyValue ours = value->m_value;
        PostOrDeleteEvent(sent, true);

        // A Frame of another size gets a block of its size; the row keeps its own Frame.
        Deliver(dll, CInstExternalDll::kFixedRows, Eval("$b = Frame.new([0.25] * 5)"));
        Deliver(dll, CInstExternalDll::kFixedRows - 1, kRubyNil);
        sent = scheduler->PopDueEvent(scheduler->GetTime() + 1.0);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(dynamic_cast<CTimedEventValue*>(sent)->m_value, ours);
        EXPECT_EQ(Samples(ours), std::vector<float>(5, -0.5f));
        PostOrDeleteEvent(sent, true);

        // Changing the row's type lets its Frame go.
        dll->SetInputType(CInstExternalDll::kFixedRows, kConnectorTypeFloat);
        Deliver(dll, CInstExternalDll::kFixedRows - 1, kRubyNil);
        EXPECT_EQ(scheduler->PendingEvents(), 0u);
        EXPECT_EQ(Eval("GC.start; 1"), RubyValue(3));
    }
}
