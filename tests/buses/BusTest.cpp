// Bus group and bus end: element names, the connector lists that follow them (spares come
// back as the same objects), bus pulls and triggers by name, and the payload at the format
// versions before and after the width was added.
#include "BusesTestSupport.h"

#include "components/stream/buses/CInstBusEnd.h"
#include "components/stream/buses/CInstBusGroup.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/msgbox/MessageSink.h"

#include <gtest/gtest.h>

using namespace busestest;
using modeltest::TestEngine;
using modeltest::TestSink;
using modeltest::TestSource;
using modeltest::Wire;

namespace
{
std::vector<std::string> Texts(const std::vector<CString>& names)
{
    std::vector<std::string> out;
    for (const CString& n : names)
        out.push_back(n.Str());
    return out;
}

// A bus end whose names come from a source; SetNames changes the text and triggers input 0.
struct BusEnd
{
    explicit BusEnd(const char* names)
    {
        end = Make<CInstBusEnd>(t, CInstBusEnd::kTypeId);
        source = NamesSource(t, names);
        Wire(t.root, source, 0, end, 0);
        end->ReLinkStreamInputs();
    }
    void SetNames(const char* names)
    {
        source->s = CString(names);
        end->L2R_TriggerId(end->NewStamp(), 0);
    }
    TestEngine t;
    CInstBusEnd* end;
    TestSource* source;
};
} // namespace

TEST(BusNames, SplitAtCommasTrimmedWithEmptyPiecesKept)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a , b ,c", {"a", "b", "c"}},   {",,", {"", "", ""}}, {"", {}}, {"x\r\ny", {"x", "y"}},
        {"Gain,gain", {"Gain", "gain"}},
    };
    for (const Case& c : cases)
    {
        BusEnd b(c.text);
        EXPECT_EQ(Texts(b.end->GetNames()), c.names) << '"' << c.text << '"';
        ASSERT_EQ(b.end->GetOutputCount(), static_cast<int>(c.names.size())) << c.text;
        for (size_t k = 0; k < c.names.size(); ++k)
        {
            EXPECT_EQ(b.end->GetOutput(static_cast<int>(k))->m_label.Str(), c.names[k]);
            EXPECT_EQ(b.end->GetOutput(static_cast<int>(k))->m_offsetY, 3 + 2 * int(k));
        }
        // The group splits the same way, one element input per name after the names input.
        TestEngine t;
        auto* group = Make<CInstBusGroup>(t, CInstBusGroup::kTypeId);
        Wire(t.root, NamesSource(t, c.text), 0, group, 0);
        group->ReLinkStreamInputs();
        EXPECT_EQ(Texts(group->GetNames()), c.names);
        EXPECT_EQ(group->GetInputCount(), static_cast<int>(c.names.size()) + 1);
    }
}

TEST(BusNames, ALinkedSurplusOutputStaysAndSparesComeBackAsTheSameObjects)
{
    BusEnd b("a,b,c,d,e");
    std::vector<CInstOutput*> first(b.end->m_outputs);
    ASSERT_EQ(first.size(), 5u);
    auto* sink = modeltest::Place(b.t.root, new TestSink(b.t.root));
    Wire(b.t.root, b.end, 3, sink, 0);

    b.SetNames("a,b");
    // Outputs 0 to 3 stay (3 is linked); 2 and 3 are not applicable; 4 is a spare.
    ASSERT_EQ(b.end->GetOutputCount(), 4);
    for (int k : {2, 3})
    {
        EXPECT_EQ(b.end->GetOutput(k)->m_label, "*not applicable");
        EXPECT_EQ(b.end->GetOutput(k)->GetType(), kConnectorTypeTemplate);
    }
    ASSERT_EQ(b.end->GetSpareOutputs().size(), 1u);
    EXPECT_EQ(b.end->GetSpareOutputs()[0], first[4]);

    b.SetNames("a,b,c,d,e");
    EXPECT_EQ(b.end->m_outputs, first);
    EXPECT_TRUE(b.end->GetSpareOutputs().empty());
    EXPECT_EQ(b.end->GetOutput(4)->m_index, 4);
    EXPECT_EQ(b.end->GetOutput(4)->m_label, "e");

    // The group keeps its element inputs the same way.
    TestEngine t;
    auto* group = Make<CInstBusGroup>(t, CInstBusGroup::kTypeId);
    auto* names = NamesSource(t, "a,b,c,d,e");
    Wire(t.root, names, 0, group, 0);
    group->L2R_TriggerId(group->NewStamp(), 0);
    std::vector<CInstInput*> inputs(group->m_inputs);
    auto* feeder = modeltest::Place(t.root, new TestSource(t.root, modeltest::kFloat));
    Wire(t.root, feeder, 0, group, 4);
    names->s = CString("a,b");
    group->L2R_TriggerId(group->NewStamp(), 0);
    EXPECT_EQ(group->GetInputCount(), 5);
    EXPECT_EQ(group->GetSpareInputs(), std::vector<CInstInput*>{inputs[5]});
    EXPECT_EQ(group->GetInput(5), inputs[5]); // reached beyond the list
    names->s = CString("a,b,c,d,e");
    group->L2R_TriggerId(group->NewStamp(), 0);
    EXPECT_EQ(group->m_inputs, inputs);
}

// group "x,y,x" fed 1, 2, 3 -> bus -> end "x,y,z,x"
struct Bus
{
    Bus()
    {
        group = Make<CInstBusGroup>(t, CInstBusGroup::kTypeId);
        Wire(t.root, NamesSource(t, "x,y,x"), 0, group, 0);
        group->ReLinkStreamInputs();
        for (int i = 0; i < 3; ++i)
        {
            sources[i] = modeltest::Place(t.root, new TestSource(t.root, modeltest::kFloat));
            sources[i]->f = float(i + 1);
            Wire(t.root, sources[i], 0, group, i + 1);
        }
        end = Make<CInstBusEnd>(t, CInstBusEnd::kTypeId);
        Wire(t.root, NamesSource(t, "x,y,z,x"), 0, end, 0);
        Wire(t.root, group, 0, end, 1);
        end->ReLinkStreamInputs();
    }
    int Pulls() const { return sources[0]->pulls + sources[1]->pulls + sources[2]->pulls; }
    TestEngine t;
    CInstBusGroup* group;
    CInstBusEnd* end;
    TestSource* sources[3];
};

TEST(BusPulls, ByNameFromTheFirstElementOfThatName)
{
    Bus b;
    struct Case
    {
        int output;
        float f;
        bool pullsUpstream;
    };
    const Case cases[] = {
        {0, 1.0f, true},  // x: the first x
        {1, 2.0f, true},  // y
        {2, 0.0f, true},  // z: no element carries it
        {3, 1.0f, true},  // x again: still the first
        {4, 0.0f, false}, // beyond the elements: no call upstream
        {7, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        const int before = b.Pulls();
        const uint32_t stamp = b.end->NewStamp();
        EXPECT_EQ(b.end->R2L_GetFloat(stamp, c.output), c.f) << c.output;
        // The sources' outputs are Float: other pulls answer the float converted.
        EXPECT_EQ(b.end->R2L_GetInt(stamp, c.output), int(c.f)) << c.output;
        EXPECT_EQ(b.end->R2L_GetBoolean(stamp, c.output), c.f != 0) << c.output;
        EXPECT_EQ(b.end->R2L_GetString(stamp, c.output).IsEmpty(), !c.pullsUpstream || c.f == 0)
            << c.output;
        EXPECT_EQ(b.end->R2L_GetFloatArray(stamp, c.output), nullptr);
        if (!c.pullsUpstream)
        {
            EXPECT_EQ(b.Pulls(), before) << c.output;
        }
    }
    std::vector<CString> names;
    b.group->R2L_BusGetNames(1, &names, 0);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"x", "y", "x"}));
}

TEST(BusTriggers, EveryOutputOfTheNameOncePerStamp)
{
    Bus b;
    TestSink* sinks[4];
    for (int k = 0; k < 4; ++k)
    {
        sinks[k] = modeltest::Place(b.t.root, new TestSink(b.t.root));
        Wire(b.t.root, b.end, k, sinks[k], 0);
    }
    struct Step
    {
        const char* name;
        uint32_t stamp;
        std::vector<int> triggers; // per sink, after the step
    };
    const Step steps[] = {
        {"x", 500, {1, 0, 0, 1}}, // both outputs named x
        {"x", 500, {1, 0, 0, 1}}, // the same stamp again: nothing
        {"y", 500, {1, 1, 0, 1}}, // another element, same stamp: its own entry
        {"x", 501, {2, 1, 0, 2}}, {"w", 502, {2, 1, 0, 2}}, // nobody carries it
    };
    for (const Step& s : steps)
    {
        b.end->L2R_BusTriggerId(CString(s.name), s.stamp, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(sinks[k]->triggers, s.triggers[size_t(k)]) << s.name << ' ' << s.stamp;
    }
    // A trigger on a group element input travels under its label: input 3 is the second x.
    b.sources[2]->Fire();
    EXPECT_EQ(sinks[0]->triggers, 3);
    EXPECT_EQ(sinks[3]->triggers, 3);
    EXPECT_EQ(sinks[1]->triggers, 1);
}

TEST(BusPayload, TheWidthIsReadFromVersion91On)
{
    struct Case
    {
        const char* fixture;
        int16_t version;
        int outputs;
        float width;
    };
    const Case cases[] = {
        {"bus_end_v90", 90, 3, 6.0f},
        {"bus_end_v91", 91, 3, 9.5f},
        {"bus_end_v91_narrow", 91, 2, 6.0f},
    };
    for (const Case& c : cases)
    {
        TestEngine t;
        auto* end = Make<CInstBusEnd>(t, CInstBusEnd::kTypeId);
        const std::vector<uint8_t> bytes = Payload(c.fixture);
        LoadPayload(end, bytes, c.version);
        EXPECT_EQ(end->GetOutputCount(), c.outputs) << c.fixture;
        EXPECT_EQ(end->GetWidth(), c.width) << c.fixture;
        for (int k = 0; k < end->GetOutputCount(); ++k)
        {
            EXPECT_EQ(end->GetOutput(k)->m_offsetX, int(c.width)) << c.fixture;
            EXPECT_EQ(end->GetOutput(k)->m_offsetY, 3 + 2 * k) << c.fixture;
        }
        if (c.version == 91 && c.width != 6.0f)
        {
            EXPECT_EQ(SavePayload(end), bytes) << c.fixture;
        }
    }
    TestEngine t;
    auto* group = Make<CInstBusGroup>(t, CInstBusGroup::kTypeId);
    const std::vector<uint8_t> bytes = Payload("bus_group_v91");
    LoadPayload(group, bytes, 91);
    EXPECT_EQ(group->GetInputCount(), 5);
    EXPECT_EQ(group->GetWidth(), 7.25f);
    EXPECT_EQ(group->GetOutput(0)->m_offsetX, 7);
    EXPECT_EQ(SavePayload(group), bytes);
}

TEST(BusSize, WidthAndRectangle)
{
    BusEnd b("a,b,c,d");
    b.end->SetSize(4, 0); // below the symbol's width of 8
    EXPECT_EQ(b.end->GetWidth(), 6.0f);
    b.end->SetSize(12.5f, 0);
    EXPECT_EQ(b.end->GetWidth(), 10.5f);
    EXPECT_EQ(b.end->GetOutput(3)->m_offsetX, 10);
    const Gdiplus::RectF r = b.end->GetRect(2);
    EXPECT_EQ(r.X, -2);
    EXPECT_EQ(r.Width, 25);
    EXPECT_EQ(r.Height, 2 * (2 * 5 + 1)); // four outputs: 2 * max(3, 3, 5) + 1
}

TEST(BusNames, AListStopsAt255ElementsWithAMessage)
{
    std::string names;
    for (int i = 0; i < 300; ++i)
        names += (i ? "," : "") + std::to_string(i);
    kestrune::MessageCapture messages;
    BusEnd b(names.c_str());
    EXPECT_EQ(b.end->GetNames().size(), 300u);
    EXPECT_EQ(b.end->GetOutputCount(), 255);
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts()[0].Str(),
              "A bus carries at most 255 elements: the elements after the 255th get no "
              "connectors.");
    EXPECT_EQ(SavePayload(b.end)[0], 255);
}

TEST(BusNames, AnUnlinkedFloatStreamOutputAsksItsSourceForTheGenericStream)
{
    TestEngine t;
    auto* group = Make<CInstBusGroup>(t, CInstBusGroup::kTypeId);
    Wire(t.root, NamesSource(t, "s"), 0, group, 0);
    group->ReLinkStreamInputs();
    group->GetInput(1)->SetType(kConnectorTypeMono);
    auto* end = Make<CInstBusEnd>(t, CInstBusEnd::kTypeId);
    Wire(t.root, NamesSource(t, "s"), 0, end, 0);
    Wire(t.root, group, 0, end, 1);
    end->ReLinkStreamInputs();
    end->GetOutput(0)->SetType(kConnectorTypeMono);
    end->ApplyNamesToOutputs();
    EXPECT_EQ(end->GetOutput(0)->GetType(), kConnectorTypeTemplate);
    EXPECT_EQ(group->GetInput(1)->GetType(), kConnectorTypeStream);
}
