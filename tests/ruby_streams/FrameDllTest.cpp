// The frame-library component: a Frame of 512 samples into a library function that doubles
// them (tests/fixtures/dll/framedouble.c) comes out of output 0 as the component's own Frame
// of 512 doubled samples, parameters reach the function (none after input 3 is unlinked), an
// empty function name passes Frames unchanged, the own Frame follows a new size, and the
// payload keeps the names and parameters (a negative or oversized count is a load error).
#include "components/host/CInstFrameDll.h"
#include "engine/ComponentFactory.h"
#include "engine/TimedEventScheduler.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyFrame.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/ruby_streams/DeliverValue.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

using namespace modeltest;

namespace
{
RubyValue EvalFrame(const std::string& source)
{
    RubyValue v = 0;
    EXPECT_TRUE(RubyTest::OnRuby(
        [&]
        {
            int state = 0;
            v = EvalRubySource(source.c_str(), &state);
        }));
    return v;
}

std::vector<float> FrameSamples(RubyValue frame)
{
    std::vector<float> out;
    EXPECT_TRUE(RubyTest::OnRuby([&] { EXPECT_TRUE(ReadRubyFrame(frame, &out)); }));
    return out;
}

// The Frame that the component sent, taken off the scheduler.
RubyValue TakeSent(CSynth& engine, CInst* from)
{
    TimedEventScheduler* scheduler = engine.GetScheduler();
    CTimedEventBase* sent = scheduler->PopDueEvent(scheduler->GetTime() + 1.0);
    auto* value = dynamic_cast<CTimedEventValue*>(sent);
    EXPECT_NE(value, nullptr);
    if (!value)
        return 0;
    EXPECT_EQ(value->m_pTargetOutput, from->m_outputs[0]);
    const RubyValue frame = value->m_value;
    PostOrDeleteEvent(sent, true);
    return frame;
}
} // namespace

TEST(FrameDll, AFrameOf512SamplesComesOutDoubledAndEmptyNamesPassItOn)
{
    RubyTest::StartHost();
    EngineLock lock;
    TestEngine t;
    auto* dll = Place(t.root, static_cast<CInstFrameDll*>(CreateComponent(
                                  t.root, CInstFrameDll::kTypeId, &t.engine, 0, 0)));
    auto* path = Place(t.root, new TestSource(t.root, kConnectorTypeString));
    auto* function = Place(t.root, new TestSource(t.root, kConnectorTypeString));
    auto* parameters = Place(t.root, new TestSource(t.root, kConnectorTypeFloatArray));
    Wire(t.root, path, 0, dll, 1);
    Wire(t.root, function, 0, dll, 2);
    CLink* parameterLink = Wire(t.root, parameters, 0, dll, 3);
    const std::string library = std::string(KESTRUNE_DLL_FIXTURES) + "/framedouble.so";
    path->s = library.c_str();
    path->Fire();
    function->Fire(); // an empty function name first
    t.engine.GetScheduler()->DiscardAll();

    const RubyValue theirs = EvalFrame("$f512 = Frame.new((0...512).map { |i| i * 0.5 })");
    std::vector<float> ramp(512);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) * 0.5f;
    Deliver(dll, 0, theirs);
    const RubyValue ours = TakeSent(t.engine, dll);
    EXPECT_NE(ours, theirs);
    EXPECT_EQ(FrameSamples(ours), ramp);

    function->s = "frame_double";
    function->Fire();
    Deliver(dll, 0, theirs);
    std::vector<float> doubled = ramp;
    for (float& v : doubled)
        v *= 2.0f;
    EXPECT_EQ(TakeSent(t.engine, dll), ours); // always the same Frame
    EXPECT_EQ(FrameSamples(ours), doubled);
    EXPECT_EQ(FrameSamples(theirs), ramp);

    std::vector<float> one{1.0f};
    parameters->floats = &one;
    parameters->Fire();
    Deliver(dll, 0, EvalFrame("$f3 = Frame.new([1, 2, 3])")); // another size
    TakeSent(t.engine, dll);
    EXPECT_EQ(FrameSamples(ours), (std::vector<float>{3.0f, 5.0f, 7.0f}));
    void* self = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    const int* count = static_cast<const int*>(dlsym(self, "frame_parameter_count"));
    EXPECT_EQ(*count, 1);
    Unlink(parameterLink);
    dll->L2R_TriggerId(t.engine.NewStamp(), 3);
    Deliver(dll, 0, theirs);
    TakeSent(t.engine, dll);
    EXPECT_EQ(*count, 0);
    dlclose(self);

    Deliver(dll, 0, kRubyNil); // ignored, as is anything but a Frame
    Deliver(dll, 0, EvalFrame("$notframe = [1, 2]"));
    EXPECT_EQ(t.engine.GetScheduler()->PendingEvents(), 0u);

    // The payload keeps the names and the parameters.
    const std::vector<uint8_t> payload = SavePayload(dll);
    CInstFrameDll copy(CInstFrameDll::kTypeId, &t.engine, nullptr, 0, 0);
    CMemFile file{std::vector<uint8_t>(payload)};
    CArchive in(&file, CArchive::load);
    copy.LoadBinData(in, 156);
    EXPECT_EQ(copy.m_dllName, CString(library.c_str()));
    EXPECT_EQ(copy.m_functionName, "frame_double");
    EXPECT_TRUE(copy.m_parameters.empty());
    for (int32_t bad : {-1, 1000})
    {
        std::vector<uint8_t> bytes{0, 0};
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(bad >> (8 * k)));
        CMemFile badFile{std::move(bytes)};
        CArchive badIn(&badFile, CArchive::load);
        EXPECT_THROW(copy.LoadBinData(badIn, 156), CArchiveException) << bad;
    }
}
