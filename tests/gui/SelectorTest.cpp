// The selector: the data inputs that grow with the links (one free input always, parked inputs
// back as the same objects in their order, Template again only when all is unlinked), the
// index clamped to the linked inputs, triggers and pulls through the selected input only, the
// payload (against Python's struct), type 444 made and saved as 137, a view chain of which only
// the selected branch draws and gets mouse events and whose requests go up that branch alone,
// the routing line of its schematic body, and a compiled stream of which only the selected
// branch runs, with an index change relinking under the engine lock; the samples are checked
// against a numpy transcription.
#include "tests/gui/ViewChainSupport.h"

#include "components/gui/CInstSelector.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/StreamInitContext.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/buses/BusesTestSupport.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/LockProbes.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/StreamTestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace modeltest;
using viewtest::Above;
using viewtest::Below;

namespace
{
CInstSelector* NewSelector(TestEngine& t, int typeId = CInstSelector::kTypeId)
{
    return viewtest::Make<CInstSelector>(t, typeId);
}

// Links output `out` of `from` to data input `in` the way a loaded or drawn link arrives: the
// input asked for first (which grows the list), the link's change announced after.
CLink* LinkIn(TestEngine& t, CInst* from, int out, CInstSelector* s, int in)
{
    EXPECT_NE(s->GetLinkInput(static_cast<int16_t>(in)), nullptr);
    CLink* link = Wire(t.root, from, out, s, in);
    s->m_inputs[static_cast<size_t>(in)]->NotifyLinkChanged();
    return link;
}

CLink* LinkOut(TestEngine& t, CInstSelector* s, CInst* to)
{
    CLink* link = Wire(t.root, s, 0, to, 0);
    s->m_outputs[0]->NotifyLinkChanged();
    return link;
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
} // namespace

TEST(Selector, DataInputsGrowAndParkWithOneFreeInputAlways)
{
    TestEngine t;
    CInstSelector* s = NewSelector(t);
    ASSERT_EQ(s->GetInputCount(), 2); // the index and the free data input
    ASSERT_EQ(s->GetOutputCount(), 1);
    EXPECT_EQ(s->GetConnectorType(), kConnectorTypeTemplate);
    std::vector<TestSource*> sources;
    for (int k = 0; k < 4; ++k)
        sources.push_back(Place(t.root, new TestSource(t.root, k < 3 ? kFloat : kString)));
    auto* sink = Place(t.root, new TestSink(t.root));
    CLink* links[5] = {};
    CLink* outLink = nullptr;

    enum Action
    {
        kLinkIn,
        kUnlinkIn,
        kLinkOut,
        kUnlinkOut
    };
    const struct
    {
        Action action;
        int input;
        int source;
        int inputs; // N after the step
        size_t parked;
        int type;
    } steps[] = {
        {kLinkIn, 1, 0, 3, 0, kFloat}, // input 2 appears, Template
        {kLinkIn, 2, 1, 4, 0, kFloat},
        {kLinkIn, 3, 2, 5, 0, kFloat},
        {kUnlinkIn, 3, 0, 4, 1, kFloat}, // input 4 parked, input 3 is the free one
        {kUnlinkIn, 2, 0, 3, 2, kFloat},
        {kLinkOut, 0, 0, 3, 2, kFloat},
        {kUnlinkIn, 1, 0, 2, 3, kFloat}, // the output still holds a link: the type stays
        {kUnlinkOut, 0, 0, 2, 3, kConnectorTypeTemplate},
        {kLinkIn, 3, 3, 5, 0, kString}, // the parked inputs come back to reach input 3
    };
    std::vector<CInstInput*> made;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "step " << step.action << " " << step.input);
        switch (step.action)
        {
        case kLinkIn:
            links[step.input] =
                LinkIn(t, sources[static_cast<size_t>(step.source)], 0, s, step.input);
            break;
        case kUnlinkIn:
            Unlink(links[step.input]);
            break;
        case kLinkOut:
            outLink = LinkOut(t, s, sink);
            break;
        case kUnlinkOut:
            Unlink(outLink);
            break;
        }
        if (made.size() < static_cast<size_t>(s->GetInputCount()))
            made.assign(s->m_inputs.begin(), s->m_inputs.end());
        EXPECT_EQ(s->GetInputCount(), step.inputs);
        EXPECT_EQ(s->GetParkedInputs().size(), step.parked);
        EXPECT_EQ(s->GetConnectorType(), step.type);
        EXPECT_EQ(s->m_outputs[0]->GetType(), step.type);
        // The last input is the free one: unlinked and Template; the others take the type.
        const int n = s->GetInputCount();
        EXPECT_EQ(s->m_inputs[static_cast<size_t>(n - 1)]->GetLinkCount(), 0);
        EXPECT_EQ(s->m_inputs[static_cast<size_t>(n - 1)]->GetType(), kConnectorTypeTemplate);
        for (int k = 1; k < n - 1; ++k)
            EXPECT_EQ(s->m_inputs[static_cast<size_t>(k)]->GetType(), step.type) << k;
        for (int k = 0; k < n; ++k)
        {
            EXPECT_EQ(s->m_inputs[static_cast<size_t>(k)]->m_index, k);
            EXPECT_EQ(s->m_inputs[static_cast<size_t>(k)]->m_offsetY, 2 * k + 3);
        }
    }
    // The inputs that came back are the ones parked, each at its old place.
    ASSERT_EQ(made.size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(s->m_inputs[static_cast<size_t>(k)], made[static_cast<size_t>(k)]) << k;
}

TEST(Selector, TheIndexIsClampedToTheLinkedDataInputs)
{
    TestEngine t;
    CInstSelector* s = NewSelector(t);
    auto* index = Place(t.root, new TestSource(t.root, kInt));
    LinkIn(t, index, 0, s, 0);
    // Unlinked, every pull has the empty answer.
    EXPECT_EQ(s->R2L_GetFloat(s->NewStamp(), 0), 0.0f);
    EXPECT_TRUE(s->R2L_GetString(s->NewStamp(), 0).IsEmpty());
    std::vector<TestSource*> data;
    for (int k = 1; k <= 3; ++k)
    {
        data.push_back(Place(t.root, new TestSource(t.root, kFloat)));
        data.back()->f = 10.0f * static_cast<float>(k);
        LinkIn(t, data.back(), 0, s, k);
    }
    ASSERT_EQ(s->GetInputCount(), 5);
    const struct
    {
        int index;
        int input;
    } cases[] = {{-5, 1}, {1, 2}, {99, 3}, {0, 1}, {2, 3}, {3, 3}};
    for (const auto& c : cases)
    {
        index->i = c.index;
        std::vector<int> before;
        for (TestSource* d : data)
            before.push_back(d->pulls);
        EXPECT_EQ(s->R2L_GetFloat(s->NewStamp(), 0), 10.0f * static_cast<float>(c.input))
            << c.index;
        EXPECT_EQ(s->GetSelected() + 1, c.input) << c.index;
        // A Float link answers a string pull with the value's text.
        EXPECT_EQ(s->R2L_GetString(s->NewStamp(), 0),
                  CString(std::to_string(10 * c.input).c_str()));
        for (size_t k = 0; k < data.size(); ++k)
            EXPECT_EQ(data[k]->pulls > before[k], static_cast<int>(k) + 1 == c.input)
                << c.index << " source " << k + 1;
    }
}

TEST(Selector, TriggersPassOnlyFromTheSelectedInputAndOnAChangedIndex)
{
    TestEngine t;
    CInstSelector* s = NewSelector(t);
    auto* index = Place(t.root, new TestSource(t.root, kInt));
    auto* a = Place(t.root, new TestSource(t.root, kFloat));
    auto* b = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new TestSink(t.root));
    LinkIn(t, index, 0, s, 0);
    LinkIn(t, a, 0, s, 1);
    LinkIn(t, b, 0, s, 2);
    LinkOut(t, s, sink);
    sink->triggers = 0;
    sink->stamps.clear();

    // The same index: nothing fires.
    index->Fire();
    EXPECT_EQ(sink->triggers, 0);
    // A new index fires the output with a stamp of its own.
    index->i = 1;
    const uint32_t before = s->NewStamp();
    index->Fire();
    ASSERT_EQ(sink->triggers, 1);
    EXPECT_GT(sink->stamps.back(), before + 1); // the index's stamp was before + 1
    EXPECT_EQ(s->GetSelected(), 1);
    // At the data inputs: the unselected one is dropped, the selected one passes its stamp.
    a->Fire();
    EXPECT_EQ(sink->triggers, 1);
    const uint32_t stamp = b->NewStamp() + 1;
    b->Fire();
    ASSERT_EQ(sink->triggers, 2);
    EXPECT_EQ(sink->stamps.back(), stamp);
}

TEST(Selector, ThePayloadIsTheExtraInputsAndTheTypeAndType444SavesAs137)
{
    TestEngine t;
    CInstSelector* s = NewSelector(t, 444);
    EXPECT_EQ(s->GetTypeId(), CInstSelector::kTypeId);
    s->m_x = 4;
    s->m_y = 7;
    s->m_caption = CString("sel");
    for (int k = 1; k <= 3; ++k)
        LinkIn(t, Place(t.root, new TestSource(t.root, kFloat)), 0, s, k);
    ASSERT_EQ(s->GetInputCount(), 5);
    const std::string hex = utilstest::RunPython(
        "import struct,sys\n"
        "rec = struct.pack('<hhh', 137, 4, 7) + bytes([3]) + b'sel' + struct.pack('<ii', 3, "
        "int(sys.argv[1]))\n"
        "print(rec.hex())\n",
        {std::to_string(kFloat)});
    const std::vector<uint8_t> expected = FromHex(hex);
    EXPECT_EQ(SaveRecord(s), expected);

    // The payload rebuilds inputs 0 to 4 of a new selector, typed as saved.
    CInstSelector* loaded = NewSelector(t);
    const std::vector<uint8_t> payload(expected.end() - 8, expected.end());
    busestest::LoadPayload(loaded, payload, kSchematicFileVersion);
    ASSERT_EQ(loaded->GetInputCount(), 5);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(loaded->m_inputs[static_cast<size_t>(k)]->GetType(), kFloat) << k;
    EXPECT_EQ(loaded->m_inputs[4]->GetType(), kConnectorTypeTemplate);
    EXPECT_EQ(loaded->m_inputs[4]->m_offsetY, 11);
    EXPECT_EQ(loaded->m_outputs[0]->GetType(), kFloat);
    EXPECT_EQ(busestest::SavePayload(loaded), payload);
    const Gdiplus::RectF r = loaded->GetRect(1);
    EXPECT_EQ(r.Width, 8);
    EXPECT_EQ(r.Height, 2 * 6 + 1);
}

TEST(Selector, BadPayloadCountsAreRefused)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, "negative count"},
        {{0xFF, 0, 0, 0, 2, 0, 0, 0}, "more inputs than one-byte indices name"},
        {{0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 0, 0}, "huge count"},
        {{1, 0, 0, 0}, "no type"},
    };
    for (const auto& c : cases)
    {
        TestEngine t;
        CInstSelector* s = NewSelector(t);
        CMemFile file(c.bytes);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(s->LoadBinData(ar, kSchematicFileVersion), CArchiveException) << c.why;
        EXPECT_EQ(s->GetInputCount(), 2) << c.why;
    }
    // 254 extra inputs make indices 0 to 255, the most there can be; the last stays free.
    TestEngine t;
    CInstSelector* s = NewSelector(t);
    CMemFile file(std::vector<uint8_t>{254, 0, 0, 0, 2, 0, 0, 0});
    CArchive ar(&file, CArchive::load);
    s->LoadBinData(ar, kSchematicFileVersion);
    EXPECT_EQ(s->GetInputCount(), CInstSelector::kMaxInputs);
    EXPECT_EQ(s->GetLinkInput(255), nullptr);
    EXPECT_EQ(s->GetLinkInput(254), s->m_inputs[254]);
    EXPECT_EQ(s->GetInputCount(), CInstSelector::kMaxInputs);
}

namespace
{
// Two views above the selector's data inputs 1 and 2, an item below its output, the index on
// input 0 choosing the second view.
struct ViewRig
{
    ViewRig()
    {
        s = NewSelector(t);
        index = Place(t.root, new viewtest::Value(t.root, 1, kConnectorTypeInt));
        first = Place(t.root, new Above(t.root));
        second = Place(t.root, new Above(t.root));
        below = Place(t.root, new Below(t.root));
        LinkIn(t, index, 0, s, 0);
        LinkIn(t, first, 0, s, 1);
        LinkIn(t, second, 0, s, 2);
        LinkOut(t, s, below);
        first->log.clear();
        second->log.clear();
    }
    TestEngine t;
    CInstSelector* s;
    viewtest::Value* index;
    Above* first;
    Above* second;
    Below* below;
};
} // namespace

TEST(Selector, OnlyTheSelectedViewBranchDrawsAndGetsEventsAndRequests)
{
    ViewRig r;
    ASSERT_EQ(r.s->GetConnectorType(), kConnectorTypeView);
    ASSERT_EQ(r.s->GetInputCount(), 4);
    const struct
    {
        Above* from;
        bool reaches;
    } branches[] = {{r.first, false}, {r.second, true}};
    for (const auto& b : branches)
    {
        r.below->log.clear();
        CInstOutput* out = b.from->m_outputs[0];
        rig::Canvas canvas(40, 40);
        out->L2R_Draw(r.s->NewStamp(), &canvas.g, 0, 0, 8, nullptr);
        CMouseEventInfo event(kMouseLeftDown, 2, 3, 8);
        out->L2R_MouseEvent(r.s->NewStamp(), &event);
        Gdiplus::PointF point(2, 3);
        MousePositionInfo* info = out->L2R_GetMousePositionInfo(r.s->NewStamp(), &point);
        GuiItemList items;
        out->L2R_GetGuiItems(r.s->NewStamp(), &items);
        const std::vector<std::string> expected =
            b.reaches ? std::vector<std::string>{"draw", "mouse", "position", "guiItems"}
                      : std::vector<std::string>{};
        EXPECT_EQ(r.below->log, expected) << b.reaches;
        EXPECT_EQ(info != nullptr, b.reaches);
        EXPECT_EQ(items.size(), b.reaches ? 1u : 0u);
    }
    // What the item below asks travels up the selected branch alone.
    r.below->InvalidateRect(Gdiplus::RectF(1, 1, 2, 2));
    r.below->m_inputs[0]->R2L_Invalidate(r.s->NewStamp());
    ViewArea* area = r.below->ViewAreaAbove();
    Gdiplus::RectF rect(0, 0, 5, 5);
    r.below->m_inputs[0]->R2L_GetWndArea(r.s->NewStamp(), &rect, 8);
    r.below->m_inputs[0]->R2L_SetMouseCapture(r.s->NewStamp(), nullptr);
    r.below->m_inputs[0]->R2L_ClearMouseCapture(r.s->NewStamp());
    EXPECT_EQ(area, &r.second->answered);
    EXPECT_TRUE(r.first->log.empty());
    EXPECT_EQ(r.second->log, (std::vector<std::string>{"invalidateRect", "invalidate", "viewArea",
                                                       "wndArea", "setCapture", "clearCapture"}));
    // Index 0 turns the routes round.
    r.index->value = 0;
    r.below->log.clear();
    r.first->m_outputs[0]->L2R_Draw(r.s->NewStamp(), nullptr, 0, 0, 8, nullptr);
    r.second->m_outputs[0]->L2R_Draw(r.s->NewStamp(), nullptr, 0, 0, 8, nullptr);
    EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
    r.below->m_inputs[0]->R2L_Invalidate(r.s->NewStamp());
    EXPECT_EQ(r.first->log, std::vector<std::string>{"invalidate"});
}

TEST(Selector, TheBodyDrawsALineFromTheSelectedInputToTheOutput)
{
    ViewRig r;
    const float zoom = 10;
    auto draw = [&](float index)
    {
        r.index->value = index;
        r.s->UpdateSelection(r.s->NewStamp());
        auto canvas = std::make_unique<rig::Canvas>(120, 160);
        r.s->DrawAt(&canvas->g, Gdiplus::PointF(2, 2), zoom);
        return canvas;
    };
    // The line has the View connectors' colour; the body is grey 0xFF606060 elsewhere.
    const Gdiplus::ARGB body = 0xFF606060;
    // Input 2 at (2, 9) to the output at (8, 5): its middle (5, 7) -> pixels (50, 70).
    auto second = draw(1);
    EXPECT_NE(second->At(50, 70), body) << std::hex << second->At(50, 70);
    EXPECT_EQ(second->At(50, 60), body);
    // Input 1 at (2, 7) to (8, 5): its middle (5, 6) -> (50, 60); (50, 70) is body again.
    auto first = draw(0);
    EXPECT_NE(first->At(50, 60), body) << std::hex << first->At(50, 60);
    EXPECT_EQ(first->At(50, 70), body);
    // Nothing right of the body, which is 6 units wide and 2 x 4 + 3 high.
    EXPECT_EQ(first->At(100, 100), 0xFFFFFFFFu);
    EXPECT_EQ(first->At(50, 125), body);
    EXPECT_EQ(first->At(50, 135), 0xFFFFFFFFu);
}

namespace
{
constexpr char kRampAKey[] = "SelectorTestRampA";
constexpr char kRampAText[] =
    "float c;float step=1;movaps xmm0,c;addps xmm0,step;movaps c,xmm0;movaps out0,xmm0;";
constexpr char kRampBKey[] = "SelectorTestRampB";
constexpr char kRampBText[] =
    "float c;float step=0.25;movaps xmm0,c;addps xmm0,step;movaps c,xmm0;movaps out0,xmm0;";

// A ramp source that counts the compile passes that reach it.
class CountedRamp : public streamtest::TestStreamComponent
{
  public:
    CountedRamp(CInstCustom* parent, const char* key, const char* text)
        : TestStreamComponent(parent, key, text, 0, 1)
    {
    }
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override
    {
        ++compiles;
        TestStreamComponent::R2L_Compile(stamp, code, section, data, pos, outIndex);
    }
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override
    {
        collecting.push_back(context->m_collecting);
        TestStreamComponent::R2L_InitData(stamp, context, outIndex);
    }
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override
    {
        registering.push_back(process->RegistersEnvelopes());
        TestStreamComponent::R2L_InitDataForProcess(stamp, process, channel, outIndex);
    }
    int compiles = 0;
    std::vector<bool> collecting;
    std::vector<bool> registering;
};

// The engine's stream output, relinked as the host output is: the relink lays the code out
// again over the same data. It notes what reaches it and whether the engine lock is held.
class RelinkedOutput : public streamtest::TestStreamOutput
{
  public:
    explicit RelinkedOutput(CInstCustom* parent) : TestStreamOutput(parent) {}
    void L2R_OffsetChange(CInst*, int) override { log.push_back("offset"); }
    void L2R_ReLink(uint32_t stamp, int) override
    {
        log.push_back(EngineLockHeldElsewhere() ? "relink locked" : "relink unlocked");
        if (CSynth* engine = GetSynth())
            engine->RelinkPluginStreams(stamp);
    }
    std::vector<std::string> log;
};

// Per block of `n` samples and the index given for it: the selected ramp advances, the other
// stands still; lane 0 of the selected ramp's output is what the host reads.
const char* kStreamOracle = R"PY(
import sys
import numpy as np
n = int(sys.argv[1])
steps = np.array([1.0, 0.25], dtype=np.float32)
counters = np.zeros(2, dtype=np.float32)
for arg in sys.argv[2:]:
    chosen = min(max(int(arg), 0), 1)
    out = []
    for _ in range(n):
        counters[chosen] = np.float32(counters[chosen] + steps[chosen])
        out.append(counters[chosen])
    print(" ".join("%.6f" % v for v in out))
)PY";
} // namespace

TEST(Selector, OnlyTheSelectedStreamBranchCompilesAndANewIndexRelinksUnderTheLock)
{
    TestEngine t;
    auto* output = Place(t.root, new RelinkedOutput(t.root));
    t.engine.AddVstOutput(output);
    auto* a = Place(t.root, new CountedRamp(t.root, kRampAKey, kRampAText));
    auto* b = Place(t.root, new CountedRamp(t.root, kRampBKey, kRampBText));
    CInstSelector* s = NewSelector(t);
    auto* index = Place(t.root, new TestSource(t.root, kInt));
    LinkIn(t, index, 0, s, 0);
    LinkIn(t, a, 0, s, 1);
    LinkIn(t, b, 0, s, 2);
    ASSERT_EQ(s->GetConnectorType(), kConnectorTypeMono);
    ASSERT_TRUE(s->IsStream());
    LinkOut(t, s, output);

    t.engine.CompilePluginStreams(false);
    EXPECT_GT(a->compiles, 0);
    EXPECT_EQ(b->compiles, 0); // the other branch is not part of the code
    // Both branches have their data; only the selected one registers envelopes.
    EXPECT_FALSE(a->registering.empty());
    EXPECT_FALSE(b->registering.empty());
    for (bool on : a->registering)
        EXPECT_TRUE(on);
    for (bool on : b->registering)
        EXPECT_FALSE(on);

    const int kBlock = 8;
    const std::vector<int> indices = {0, 1, 1, 0, 99, -5, 1};
    std::vector<std::string> args{std::to_string(kBlock)};
    std::vector<std::vector<double>> actual;
    int last = 0;
    for (int value : indices)
    {
        args.push_back(std::to_string(value));
        index->i = value;
        output->log.clear();
        index->Fire();
        const bool changed = std::min(std::max(value, 0), 1) != last;
        last = std::min(std::max(value, 0), 1);
        // A change: the offset change, then one relink under the engine lock; else nothing.
        EXPECT_EQ(output->log, changed ? (std::vector<std::string>{"offset", "relink locked"})
                                       : std::vector<std::string>{})
            << value;
        std::vector<float> out(kBlock, -99.0f);
        float* outs[] = {out.data()};
        t.engine.ProcessBlock(nullptr, outs, kBlock, 0, false, true);
        actual.emplace_back(out.begin(), out.end());
    }
    EXPECT_GT(b->compiles, 0);
    viewtest::ExpectMatchesOracle(kStreamOracle, args, actual);

    // Held stream rebuilds: the offset change still goes, the relink does not.
    t.engine.SetNoStreamRebuild(true);
    output->log.clear();
    index->i = 0;
    index->Fire();
    EXPECT_EQ(output->log, std::vector<std::string>{"offset"});
    t.engine.SetNoStreamRebuild(false);
    t.engine.RemoveVstOutput(output);
}

TEST(Selector, UnselectedBranchesInitialiseWithoutCollectingEnvelopes)
{
    TestEngine t;
    auto* a = Place(t.root, new CountedRamp(t.root, kRampAKey, kRampAText));
    auto* b = Place(t.root, new CountedRamp(t.root, kRampBKey, kRampBText));
    CInstSelector* s = NewSelector(t);
    LinkIn(t, a, 0, s, 1);
    LinkIn(t, b, 0, s, 2);
    const struct
    {
        bool firstPass;
        std::vector<bool> a, b;
    } cases[] = {{true, {true}, {}}, {false, {true}, {false}}};
    for (const auto& c : cases)
    {
        a->collecting.clear();
        b->collecting.clear();
        StreamInitContext context;
        context.m_firstPass = c.firstPass;
        context.m_collecting = true;
        s->R2L_InitData(s->NewStamp(), &context, 0);
        EXPECT_EQ(a->collecting, c.a) << c.firstPass;
        EXPECT_EQ(b->collecting, c.b) << c.firstPass;
        EXPECT_TRUE(context.m_collecting); // restored
    }
}
