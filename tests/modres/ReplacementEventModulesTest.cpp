// The replacement modules of the retired event, value, MIDI, timing and stream types compute
// what their captions say: each test loads the record of a retired component (its old type id,
// position, caption and old payload, as a schematic holds it) through the factory and the
// component's LoadBin, the way the module reader does, feeds the module's inputs and checks its
// outputs. Stream modules run compiled in the block runner and are compared with numpy and
// scipy models (tests/fixtures/modres/replacement_streams.py) or with closed forms. The slider
// is set, dragged and drawn into a bitmap through a view above it; the network server and
// client talk over TCP on 127.0.0.1; the Xbox stand-ins are switched on with no pad.
#include "tests/host/HostTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PolyTestSupport.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include "tests/devices/DeviceTestSupport.h"
#include "tests/gui/ViewChainSupport.h"
#include "tests/mouse/MouseTestSupport.h"
#include "tests/net/NetTestSupport.h"

#include "components/devices/CInstControllers.h"
#include "components/retired/CInstDeprecated.h"
#include "components/stream/poly/CInstStreamPolyToMonoBase.h"
#include "components/stream/poly/CInstVoicesToPoly.h"
#include "engine/CEngineState.h"
#include "engine/CInstTicker.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/HostValues.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/input/SdlInput.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/midi/MidiMessage.h"
#include "schematic/CModuleContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace modeltest;

namespace
{
constexpr int16_t kOldX = 10, kOldY = 4;
constexpr int kPolyToMono4 = 1173; // a voice process's four lanes as one four-signal stream
constexpr int kSelect = 1139;

// The record a schematic holds for a retired component: type id, position, caption, payload.
std::vector<uint8_t> RetiredRecord(int16_t oldType, const char* caption,
                                   const std::vector<uint8_t>& payload)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ar << oldType << kOldX << kOldY << CString(caption);
    ar.Write(payload.data(), payload.size());
    ar.Close();
    return file.Data();
}

// Reads the record as the module reader does (type id, the factory, LoadBin) into `parent`;
// the whole record must be consumed.
CInstCustom* LoadRetired(CInstCustom* parent, CSynth* engine, int16_t oldType,
                         const std::vector<uint8_t>& payload = {}, const char* caption = "")
{
    CMemFile file(RetiredRecord(oldType, caption, payload));
    CArchive ar(&file, CArchive::load);
    const int16_t typeId = ar.ReadValue<int16_t>();
    CInst* c = CreateComponent(parent, typeId, engine, 0, 0);
    auto* module = dynamic_cast<CInstDeprecated*>(c);
    EXPECT_NE(module, nullptr) << oldType;
    if (!module)
    {
        delete c;
        return nullptr;
    }
    module->LoadBin(ar, kSchematicFileVersion);
    EXPECT_EQ(ar.BytesRemaining(), 0u) << oldType;
    EXPECT_EQ(module->m_x, kOldX);
    EXPECT_EQ(module->m_y, kOldY);
    return module;
}

CInst* Inner(CInstCustom* module, int typeId)
{
    CInst* c = module ? module->FindComponentByType(typeId) : nullptr;
    EXPECT_NE(c, nullptr) << "no component of type " << typeId;
    return c;
}

// An event module in the root of a test engine, with a source of the given type at each
// input and a sink of the given type at each output.
struct EventModule
{
    EventModule(int16_t oldType, const std::vector<int>& inputTypes,
                const std::vector<int>& outputTypes, const std::vector<uint8_t>& payload = {})
    {
        module = LoadRetired(t.root, &t.engine, oldType, payload);
        if (module)
            Attach(inputTypes, outputTypes);
    }
    // Sources and sinks of the types of the module's own connectors.
    explicit EventModule(int16_t oldType)
    {
        module = LoadRetired(t.root, &t.engine, oldType);
        if (!module)
            return;
        std::vector<int> ins, outs;
        for (CInstInput* in : module->m_inputs)
            ins.push_back(in->GetType());
        for (CInstOutput* out : module->m_outputs)
            outs.push_back(out->GetType());
        Attach(ins, outs);
    }
    void Attach(const std::vector<int>& inputTypes, const std::vector<int>& outputTypes)
    {
        Place(t.root, module);
        for (size_t i = 0; i < inputTypes.size(); ++i)
        {
            sources.push_back(Place(t.root, new TestSource(t.root, inputTypes[i])));
            Wire(t.root, sources.back(), 0, module, static_cast<int>(i));
        }
        for (size_t i = 0; i < outputTypes.size(); ++i)
        {
            sinks.push_back(Place(t.root, new TestSink(t.root, outputTypes[i])));
            Wire(t.root, module, static_cast<int>(i), sinks.back(), 0);
        }
    }
    TestEngine t;
    CInstCustom* module = nullptr;
    std::vector<TestSource*> sources;
    std::vector<TestSink*> sinks;
};

// ---- values ----

TEST(ReplacementValues, ConvertersAndTheIntegerAdder)
{
    struct Case
    {
        int16_t oldType;
        float f;
        int i0, i1;
        float wantFloat; // Int to Float
        int wantInt;     // Float to Int, Int Add
    };
    const Case cases[] = {
        {186, 0, 7, 0, 7.0f, 0},      {186, 0, -123456, 0, -123456.0f, 0},
        {185, 2.7f, 0, 0, 0, 2},      {185, -2.7f, 0, 0, 0, -2},
        {185, 2.999995f, 0, 0, 0, 3}, // within 0.00001 of 3
        {640, 0, 40, 2, 0, 42},       {640, 0, 2147483647, 1, 0, std::numeric_limits<int>::min()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.oldType);
        const bool adder = c.oldType == 640, toFloat = c.oldType == 186;
        const std::vector<int> ins =
            adder ? std::vector<int>{kInt, kInt} : std::vector<int>{toFloat ? kInt : kFloat};
        EventModule m(c.oldType, ins, {toFloat ? kFloat : kInt});
        ASSERT_NE(m.module, nullptr);
        m.sources[0]->f = c.f;
        m.sources[0]->i = c.i0;
        if (adder)
            m.sources[1]->i = c.i1;
        if (toFloat)
            EXPECT_EQ(m.sinks[0]->PullFloat(), c.wantFloat);
        else
            EXPECT_EQ(m.sinks[0]->PullInt(), c.wantInt);
        m.sources[0]->Fire(); // triggers pass through
        EXPECT_EQ(m.sinks[0]->triggers, 1);
    }
}

// "Block": values pass, triggers stop. "Down": a trigger when the Boolean goes false, once.
TEST(ReplacementValues, BlockPassesValuesButNoTriggersAndDownFiresWhenTheBooleanFalls)
{
    EventModule block(442, {kFloat}, {kFloat});
    ASSERT_NE(block.module, nullptr);
    block.sources[0]->f = 3.25f;
    EXPECT_EQ(block.sinks[0]->PullFloat(), 3.25f);
    block.sources[0]->Fire();
    EXPECT_EQ(block.sinks[0]->triggers, 0);

    EventModule down(368, {kBoolean}, {kTrigger});
    ASSERT_NE(down.module, nullptr);
    const bool steps[] = {true, true, false, false, true, false};
    const int triggers[] = {0, 0, 1, 1, 1, 2};
    for (size_t k = 0; k < std::size(steps); ++k)
    {
        down.sources[0]->b = steps[k];
        down.sources[0]->Fire();
        EXPECT_EQ(down.sinks[0]->triggers, triggers[k]) << k;
    }
}

// "PSection": array, length, start.
TEST(ReplacementValues, PSectionCutsASectionOfTheArray)
{
    EventModule m(192, {kFloatArray, kInt, kInt}, {kFloatArray});
    ASSERT_NE(m.module, nullptr);
    std::vector<float> values{0.5f, 1.5f, 2.5f, 3.5f, 4.5f};
    m.sources[0]->floats = &values;
    m.sources[1]->i = 3;                 // length
    m.sources[2]->i = 1;                 // start
    for (TestSource* source : m.sources) // each recomputes and fires
        source->Fire();
    EXPECT_EQ(m.sinks[0]->triggers, 3);
    const std::vector<float>* got = m.sinks[0]->m_inputs[0]->R2L_GetFloatArray(m.sinks[0]->Stamp());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, (std::vector<float>{1.5f, 2.5f, 3.5f}));
}

// "Slider - Horizontal" over a view of 40 x 30 grid units: a value triggered at input 1 is
// clamped to 0 to 1 and leaves by output 1 (and redraws the view); a left-button drag moves it
// by (travel) x (1 / view width) from where it was; the part up to the value is filled over
// the track, and the view goes on to output 0 behind the slider.
TEST(ReplacementValues, TheSliderIsSetDraggedAndDrawnToItsValue)
{
    constexpr uint32_t kTrack = 0xFF404040, kFilled = 0xFF60A0E0, kBehind = 0xFF00FF00;
    constexpr float kZoom = 8;
    mousetest::RecordingCursor cursor;
    TestEngine t;
    CInstCustom* slider = LoadRetired(t.root, &t.engine, 71, std::vector<uint8_t>(12, 0x33));
    ASSERT_NE(slider, nullptr);
    Place(t.root, slider);
    auto* view = Place(t.root, new viewtest::Above(t.root)); // (0, 0, 40, 30)
    Wire(t.root, view, 0, slider, 0);
    auto* set = Place(t.root, new TestSource(t.root, kFloat));
    Wire(t.root, set, 0, slider, 1);
    auto* behind = Place(t.root, new viewtest::Below(t.root));
    behind->fill = true; // over the right half
    behind->fillArea = {20, 0, 20, 30};
    behind->colour = kBehind;
    Wire(t.root, slider, 0, behind, 0);
    auto* value = Place(t.root, new TestSink(t.root, kFloat));
    Wire(t.root, slider, 1, value, 0);

    struct SetCase
    {
        float set, want;
    };
    for (const SetCase& c :
         {SetCase{0.625f, 0.625f}, SetCase{1.5f, 1}, SetCase{-0.2f, 0}, SetCase{0.25f, 0.25f}})
    {
        const int triggers = value->triggers;
        view->log.clear();
        set->f = c.set;
        set->Fire();
        EXPECT_EQ(value->PullFloat(), c.want) << c.set;
        EXPECT_EQ(value->triggers, triggers + 1) << c.set;
        EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "invalidate"), 1) << c.set;
    }

    // Pressed at x = 10, moved to 20: 0.25 + 10 / 40; on to 60: clamped at 1.
    auto send = [&](int kind, float x, float y)
    {
        CMouseEventInfo event(kind, x, y, kZoom);
        view->m_outputs[0]->L2R_MouseEvent(view->NewStamp(), &event);
    };
    send(0, 10, 5);
    send(4, 20, 5);
    EXPECT_FLOAT_EQ(value->PullFloat(), 0.5f);
    send(4, 60, 5);
    EXPECT_FLOAT_EQ(value->PullFloat(), 1.0f);
    send(4, 0, 5);
    EXPECT_FLOAT_EQ(value->PullFloat(), 0.0f);
    send(4, 26, 5);
    send(2, 26, 5);
    EXPECT_FLOAT_EQ(value->PullFloat(), 0.65f);
    // A press outside the view starts no drag: the moves after it change nothing.
    send(0, 41, 5);
    send(4, 10, 5);
    EXPECT_FLOAT_EQ(value->PullFloat(), 0.65f);
    send(2, 10, 5);
    EXPECT_TRUE(mousetest::RecordingCursor::calls.empty()) << "cursor mode 0";

    // Drawn at zoom 8: filled up to 0.65 x 320 = 208 pixels, the track after it; the element
    // behind paints over the right half.
    set->f = 0.4f;
    set->Fire();
    Gdiplus::Bitmap canvas(320, 240, Gdiplus::PixelFormat32bppARGB);
    behind->log.clear();
    {
        Gdiplus::Graphics g(&canvas);
        view->m_outputs[0]->L2R_Draw(view->NewStamp(), &g, 0, 0, kZoom, nullptr);
    }
    ASSERT_EQ(behind->log, std::vector<std::string>{"draw"});
    auto pixel = [&](int x, int y)
    {
        Gdiplus::Color c;
        canvas.GetPixel(x, y, &c);
        return c.GetValue();
    };
    for (int y : {0, 120, 239})
    {
        EXPECT_EQ(pixel(0, y), kFilled) << y;
        EXPECT_EQ(pixel(126, y), kFilled) << y; // 0.4 x 320 = 128
        EXPECT_EQ(pixel(129, y), kTrack) << y;
        EXPECT_EQ(pixel(159, y), kTrack) << y;
        EXPECT_EQ(pixel(160, y), kBehind) << y;
    }

    // Saved again it is an ordinary module, and its drag keeps the value.
    CMemFile file(SaveRecord(slider));
    CArchive ar(&file, CArchive::load);
    ASSERT_EQ(ar.ReadValue<int16_t>(), 1);
    std::unique_ptr<CInst> again(CreateComponent(t.root, 1, &t.engine, 0, 0));
    auto* module = dynamic_cast<CInstCustom*>(again.get());
    ASSERT_TRUE(module && !dynamic_cast<CInstDeprecated*>(module));
    module->LoadBin(ar, kSchematicFileVersion);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    CInst* drag = Inner(module, 110);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->R2L_GetFloat(drag->NewStamp(), 0), 0.4f);
}

// ---- streams ----

using F = std::vector<float>;

// A stream module in the primitive harness, its stream outputs watched.
CInstCustom* LoadStreamModule(primtest::Harness& h, int16_t oldType,
                              const std::vector<uint8_t>& payload = {})
{
    CInstCustom* module = LoadRetired(h.Root(), &h.Engine(), oldType, payload);
    return module ? h.Place(module) : nullptr;
}

// An event value at a stream module's input, as a schematic's constants are.
void Constant(primtest::Harness& h, CInst* c, int input, float value)
{
    TestSource* source = h.EventSource(c, input);
    ASSERT_NE(source, nullptr);
    source->f = value;
}

// The test signal of the script: two sines and a slow square.
std::vector<float> TestSignal(int samples)
{
    std::vector<float> x(static_cast<size_t>(samples));
    for (int n = 0; n < samples; ++n)
        x[static_cast<size_t>(n)] = static_cast<float>(
            0.6 * std::sin(0.05 * n) + 0.3 * std::sin(1.3 * n) + 0.2 * ((n / 97) % 2 ? 1.0 : -1.0));
    return x;
}

// RampLFO: phase += rate / 2 per sample, wrapped into [0, 1); SineLFO: sin(2 pi phase) from
// the sine table; a rising reset mask restarts one lane's phase at 0.
TEST(ReplacementStreams, LfosFollowTheirClosedForms)
{
    constexpr int kSamples = 1200, kReset = 700;
    const float rates[4] = {0.01f, 0.0031f, 0.02f, 0.0005f};
    for (int16_t oldType : {45, 46})
    {
        SCOPED_TRACE(oldType);
        primtest::Harness h(kSamples);
        CInstCustom* lfo = LoadStreamModule(h, oldType);
        ASSERT_NE(lfo, nullptr);
        primtest::LaneSignals<float> rate;
        primtest::LaneSignals<uint32_t> reset;
        for (int lane = 0; lane < 4; ++lane)
        {
            rate[static_cast<size_t>(lane)] = F{rates[lane]};
            std::vector<uint32_t> mask(kSamples, 0);
            if (lane == 1) // lane 1 only: the others run on
                std::fill(mask.begin() + kReset, mask.end(), ~0u);
            reset[static_cast<size_t>(lane)] = mask;
        }
        h.Feed(lfo, 0, rate);
        h.FeedMask(lfo, 1, reset);
        h.Run(kSamples);
        for (int lane = 0; lane < 4; ++lane)
        {
            const std::vector<float> got = h.Series(lfo, 0, lane);
            ASSERT_EQ(got.size(), static_cast<size_t>(kSamples));
            for (int n = 0; n < kSamples; n += 7)
            {
                const int since = lane == 1 && n >= kReset ? n - kReset : n;
                const double phase = std::fmod(since * 0.5 * rates[lane], 1.0);
                const double want = oldType == 45 ? phase : std::sin(2 * M_PI * phase);
                // float sums over up to 1200 samples; the sine table has 65536 entries.
                double diff = std::abs(got[static_cast<size_t>(n)] - want);
                if (oldType == 45)
                    diff = std::min(diff, 1 - diff); // a wrap a rounding early or late
                EXPECT_LT(diff, 2e-4) << "lane " << lane << " sample " << n;
            }
        }
    }
}

// Biquad: the low-pass of today's coefficient primitive at Q = 1/sqrt 2 is scipy's
// second-order Butterworth (bilinear, prewarped). The float coefficients' approximate
// reciprocal (12 bits, relative error e) bounds the difference: the gain at 0 Hz is off by
// about e (1 + R) / 4K^2 (K = tan(pi c / 2), R = K sqrt 2), a few thousandths at these cutoffs
// (and percents far below them, where the poles near the unit circle).
TEST(ReplacementStreams, BiquadIsTheButterworthLowPass)
{
    constexpr int kSamples = 2000;
    for (float cutoff : {0.125f, 0.25f})
    {
        const std::vector<std::string> model = pythonoracle::Lines(
            pythonoracle::Run("modres/replacement_streams.py",
                              {"biquad", std::to_string(cutoff), std::to_string(kSamples)}));
        ASSERT_EQ(model.size(), static_cast<size_t>(kSamples));
        for (int16_t oldType : {47, 79})
        {
            SCOPED_TRACE(testing::Message() << oldType << " cutoff " << cutoff);
            primtest::Harness h(kSamples);
            CInstCustom* filter = LoadStreamModule(h, oldType);
            ASSERT_NE(filter, nullptr);
            h.Feed(filter, 0, primtest::Same(TestSignal(kSamples)));
            h.Feed(filter, 1, primtest::Same(F{cutoff}));
            h.Run(kSamples);
            const std::vector<float> got = h.Series(filter, 0, 2);
            double worst = 0;
            for (int n = 0; n < kSamples; ++n)
                worst = std::max(worst, std::abs(got[static_cast<size_t>(n)] -
                                                 std::stod(model[static_cast<size_t>(n)])));
            EXPECT_LT(worst, 3e-3);
        }
    }
}

TEST(ReplacementStreams, EnvelopeFollowsThePeaksAndFallsWithItsTimeConstant)
{
    constexpr int kSamples = 3000;
    for (float time : {0.005f, 0.0f})
    {
        SCOPED_TRACE(time);
        primtest::Harness h(kSamples);
        CInstCustom* env = LoadStreamModule(h, 49);
        ASSERT_NE(env, nullptr);
        const float rate = h.Engine().GetSampleRate();
        const std::vector<std::string> model = pythonoracle::Lines(pythonoracle::Run(
            "modres/replacement_streams.py",
            {"follower", std::to_string(rate), std::to_string(time), std::to_string(kSamples)}));
        ASSERT_EQ(model.size(), static_cast<size_t>(kSamples));
        h.Feed(env, 0, primtest::Same(TestSignal(kSamples)));
        Constant(h, env, 1, time);
        h.Run(kSamples);
        const std::vector<float> got = h.Series(env, 0, 3);
        for (int n = 0; n < kSamples; ++n)
            EXPECT_NEAR(got[static_cast<size_t>(n)], std::stod(model[static_cast<size_t>(n)]), 2e-5)
                << n;
    }
}

// The four gate lanes of the ADSR runs: (on, off) sample ranges, in the script's notation.
struct GateLanes
{
    std::vector<std::pair<int, int>> lanes[4];

    std::string Text() const
    {
        std::string text;
        for (int lane = 0; lane < 4; ++lane)
        {
            text += lane ? "/" : "";
            for (const auto& [on, off] : lanes[lane])
                text += std::to_string(on) + ":" + std::to_string(off) + ",";
        }
        return text;
    }
    // Lane 1 opens with a float 1.0, the others with all bits set: any value but 0 opens it.
    primtest::LaneSignals<uint32_t> Masks(int samples) const
    {
        primtest::LaneSignals<uint32_t> masks;
        for (int lane = 0; lane < 4; ++lane)
        {
            std::vector<uint32_t> m(static_cast<size_t>(samples), 0);
            for (const auto& [on, off] : lanes[lane])
                std::fill(m.begin() + on, m.begin() + off, lane == 1 ? 0x3F800000u : ~0u);
            masks[static_cast<size_t>(lane)] = m;
        }
        return masks;
    }
};

struct AdsrTimes
{
    float attack = 0.001f, decay = 0.002f, sustain = 0.5f, release = 0.003f;
};

// The model's levels (float32 bits, four lanes a line).
std::vector<std::string> AdsrModel(float rate, int samples, const AdsrTimes& t,
                                   const GateLanes& gates)
{
    auto text = [](float v)
    {
        char s[32];
        std::snprintf(s, sizeof s, "%.9g", static_cast<double>(v));
        return std::string(s);
    };
    return pythonoracle::Lines(
        pythonoracle::Run("modres/replacement_streams.py",
                          {"adsr", text(rate), std::to_string(samples), text(t.attack),
                           text(t.decay), text(t.sustain), text(t.release), gates.Text()}));
}

std::string LaneBits(const std::array<uint32_t, 4>& lanes)
{
    char line[40];
    std::snprintf(line, sizeof line, "%08x %08x %08x %08x", lanes[0], lanes[1], lanes[2], lanes[3]);
    return line;
}

// Every lane of every sample, bit for bit: a whole envelope (lane 0), a release in the attack
// (lane 1), a new attack in the release (lane 2) and a gate never opened (lane 3); the three
// retired ADSR types (and the fourth id of one of them) give the same module.
TEST(ReplacementStreams, AdsrMatchesTheModelInEveryLane)
{
    constexpr int kSamples = 400;
    const AdsrTimes times;
    GateLanes gates;
    gates.lanes[0] = {{10, 200}};
    gates.lanes[1] = {{0, 30}};
    gates.lanes[2] = {{20, 100}, {130, 250}};
    const std::vector<std::string> model = AdsrModel(44100.0f, kSamples, times, gates);
    ASSERT_EQ(model.size(), static_cast<size_t>(kSamples));
    struct Case
    {
        int16_t oldType;
        size_t payload; // bytes of the old component, skipped
    };
    for (const Case& c : {Case{50, 24}, Case{28, 0}, Case{217, 0}, Case{461, 0}})
    {
        SCOPED_TRACE(c.oldType);
        primtest::Harness h(kSamples);
        ASSERT_EQ(h.Engine().GetSampleRate(), 44100.0f);
        CInstCustom* adsr = LoadStreamModule(h, c.oldType, std::vector<uint8_t>(c.payload, 0x22));
        ASSERT_NE(adsr, nullptr);
        EXPECT_EQ(adsr->m_caption, "ADSR");
        h.FeedMask(adsr, 0, gates.Masks(kSamples));
        Constant(h, adsr, 1, times.attack);
        Constant(h, adsr, 2, times.decay);
        Constant(h, adsr, 3, times.sustain);
        Constant(h, adsr, 4, times.release);
        h.Run(kSamples);
        int failures = 0;
        for (int n = 0; n < kSamples && failures < 5; ++n)
            if (LaneBits(h.Masks(adsr, 0, n)) != model[static_cast<size_t>(n)])
            {
                ++failures;
                ADD_FAILURE() << "sample " << n << ": " << LaneBits(h.Masks(adsr, 0, n)) << " want "
                              << model[static_cast<size_t>(n)];
            }
    }
}

// ---- MIDI and poly ----

// MIDI to Poly feeds an ADSR in voice code: each note is a voice with its frequency, velocity
// and gate; the ADSR opens with the gate, and once the note is released and the level has
// fallen to 0 the envelope ends the voice and frees its lane.
TEST(ReplacementPoly, MidiToPolyVoicesDriveAnAdsrThatEndsThem)
{
    constexpr int kFrequency = 0, kVelocity = 1, kGate = 2;
    primtest::Harness h(2048);
    CInstCustom* midi = LoadRetired(h.Root(), &h.Engine(), 13);
    CInstCustom* adsr = LoadRetired(h.Root(), &h.Engine(), 50, std::vector<uint8_t>(24, 0));
    ASSERT_TRUE(midi && adsr);
    Place(h.Root(), midi);
    Place(h.Root(), adsr);
    auto* notes = Place(h.Root(), new hosttest::MidiSource(h.Root()));
    Wire(h.Root(), notes, 0, midi, 0);
    h.Connect(midi, kGate, adsr, 0);
    const AdsrTimes times;
    for (int i = 1; i <= 4; ++i)
    {
        auto* time = Place(h.Root(), new TestSource(h.Root(), kFloat));
        time->f = i == 1   ? times.attack
                  : i == 2 ? times.decay
                  : i == 3 ? times.sustain
                           : times.release;
        Wire(h.Root(), time, 0, adsr, i);
    }
    // One lane per voice: the four voices of a process side by side.
    auto endPoint = [&](CInst* from, int output)
    {
        auto* lanes = dynamic_cast<CInstStreamPolyToMonoBase*>(
            CreateComponent(h.Root(), kPolyToMono4, &h.Engine(), 0, 0));
        EXPECT_NE(lanes, nullptr);
        h.Place(lanes);
        h.Connect(from, output, lanes, 0);
        return lanes;
    };
    CInst* level = endPoint(adsr, 0);
    CInst* frequency = endPoint(midi, kFrequency);
    CInst* velocity = endPoint(midi, kVelocity);
    auto* voices = dynamic_cast<CInstVoicesToPoly*>(Inner(midi, CInstVoicesToPoly::kTypeId));
    ASSERT_NE(voices, nullptr);

    h.Run(4, 4);
    ASSERT_EQ(voices->GetEndPoints().size(), 3u);
    notes->Send(MidiMessage(0x90, 1, 69, 127)); // A4, 440 Hz
    h.Run(100, 4);
    notes->Send(MidiMessage(0x90, 1, 57, 64)); // A3 joins in the next lane
    h.Run(100, 4);
    ASSERT_EQ(voices->GetVoiceProcesses().size(), 1u);
    const CSoundProcess* process = voices->GetVoiceProcesses()[0];
    EXPECT_FALSE(process->GetLane(0).free);
    EXPECT_FALSE(process->GetLane(1).free);

    const float rate = h.Engine().GetSampleRate();
    const auto f = h.Lanes(frequency, 0, 203);
    EXPECT_NEAR(f[0], 440.0f / (rate / 2), 1e-6f);
    EXPECT_NEAR(f[1], 220.0f / (rate / 2), 1e-6f);
    const auto v = h.Lanes(velocity, 0, 203);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 64.0f / 127.0f);
    // Both held at the sustain level by now (attack 44, decay 44 samples).
    const auto held = h.Lanes(level, 0, 203);
    EXPECT_FLOAT_EQ(held[0], times.sustain);
    EXPECT_FLOAT_EQ(held[1], times.sustain);

    notes->Send(MidiMessage(0x80, 1, 69, 0));
    h.Run(40, 4); // the release takes 67 samples from the sustain level: the voice sounds on
    EXPECT_FALSE(process->GetLane(0).free);
    h.Run(360, 4);
    EXPECT_TRUE(process->GetLane(0).free);
    EXPECT_FALSE(process->GetLane(1).free);
    EXPECT_FLOAT_EQ(h.Lanes(level, 0, 603)[1], times.sustain);
    const std::vector<float> released = h.Series(level, 0, 0);
    // After the note-off the level falls by 1 / 132.3 per sample and reaches 0.
    EXPECT_LT(released[210], times.sustain);
    EXPECT_EQ(released[600], 0.0f);
}

// DCounter counts samples in double precision from its reset trigger on.
TEST(ReplacementStreams, DCounterCountsSamplesFromItsReset)
{
    primtest::Harness h(64);
    CInstCustom* counter = LoadStreamModule(h, 519);
    ASSERT_NE(counter, nullptr);
    TestSource* reset = h.EventSource(counter, 0);
    ASSERT_NE(reset, nullptr);
    reset->Fire();
    h.Run(10);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(h.DoubleLanes(counter, 0, n)[0], n);
    reset->Fire();
    h.Run(5);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(h.DoubleLanes(counter, 0, 10 + n)[3], n);
}

// "1st Channel": the first of the four signals of a four-signal stream.
TEST(ReplacementStreams, FirstChannelIsLaneZeroOfAFourSignalStream)
{
    primtest::Harness h(64);
    CInstCustom* first = LoadStreamModule(h, 540);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_inputs[0]->GetType(), kConnectorTypeMono4);
    h.Feed(first, 0, {F{1.5f, 2.5f, -3.0f}, F{7}, F{8}, F{9}});
    h.Run(3);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(h.Lanes(first, 0, n)[0], (F{1.5f, 2.5f, -3.0f}[static_cast<size_t>(n)]));
}

// "To PolyInt": an integer as a poly stream of integer lanes (a lane's bits are the int), in
// every voice. A select that always takes its first input ties the module into the voice code,
// the way a schematic's poly section uses it.
TEST(ReplacementPoly, ToPolyIntPutsTheIntegerIntoEveryVoice)
{
    constexpr int kNote = 1;
    for (int value : {7, -3})
    {
        SCOPED_TRACE(value);
        polytest::PolyNet net;
        CInstCustom* poly = LoadRetired(net.h.Root(), &net.h.Engine(), 644);
        ASSERT_NE(poly, nullptr);
        Place(net.h.Root(), poly);
        auto* source = Place(net.h.Root(), new TestSource(net.h.Root(), kInt));
        source->i = value;
        Wire(net.h.Root(), source, 0, poly, 0);
        CInst* tie = net.Add(kSelect);
        net.h.Connect(poly, 0, tie, 0);
        net.h.Connect(net.voices, kNote, tie, 1);
        CInstStreamPolyToMonoBase* lanes = net.AddEndPoint(kPolyToMono4);
        net.h.Connect(tie, 0, lanes, 0);
        net.h.Run(4, 4);
        net.NoteOn(1, 60);
        net.NoteOn(2, 64);
        net.h.Run(4, 4);
        const uint32_t bits = static_cast<uint32_t>(value);
        EXPECT_EQ(net.h.Masks(lanes, 0, 7), (std::array<uint32_t, 4>{bits, bits, 0, 0}));
    }
}

// ---- host and timing ----

TEST(ReplacementHost, TimeInfoGivesTempoTimeSignatureAndSampleRate)
{
    EventModule m(179, {}, {kFloat, kFloat, kFloat, kFloat});
    ASSERT_NE(m.module, nullptr);
    EXPECT_EQ(m.sinks[0]->PullFloat(), 120.0f);
    EXPECT_EQ(m.sinks[1]->PullFloat(), 4.0f);
    EXPECT_EQ(m.sinks[2]->PullFloat(), 4.0f);
    EXPECT_EQ(m.sinks[3]->PullFloat(), m.t.engine.GetSampleRate());
    SetHostTempo(98.5);
    SetHostTimeSigNumerator(6);
    SetHostTimeSigDenominator(8);
    NotifyHostValueListeners();
    EXPECT_EQ(m.sinks[0]->PullFloat(), 98.5f);
    EXPECT_EQ(m.sinks[1]->PullFloat(), 6.0f);
    EXPECT_EQ(m.sinks[2]->PullFloat(), 8.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(m.sinks[static_cast<size_t>(k)]->triggers, 1) << k;
    SetHostTempo(120.0);
    SetHostTimeSigNumerator(4);
    SetHostTimeSigDenominator(4);
    NotifyHostValueListeners();
}

// "Is Playing": the engine's playing state, announced on the tick after a change.
TEST(ReplacementHost, IsPlayingFollowsTheEnginesPlayingState)
{
    EventModule m(471, {}, {kBoolean});
    ASSERT_NE(m.module, nullptr);
    auto* ticks = dynamic_cast<IWindowsTicker<10>*>(Inner(m.module, 475));
    ASSERT_NE(ticks, nullptr);
    CEngineState& state = *m.t.engine.GetEngineState();
    for (bool playing : {true, false})
    {
        state.SetPlaying(playing);
        ticks->OnTick();
        EXPECT_EQ(m.sinks[0]->PullBoolean(), playing);
    }
    EXPECT_EQ(m.sinks[0]->triggers, 2);
}

// "Clock": while its Boolean is on, a trigger every `interval` ms, counted in 10 ms ticks.
TEST(ReplacementHost, ClockTriggersEveryIntervalWhileOn)
{
    EventModule m(284, {kInt, kBoolean}, {kTrigger});
    ASSERT_NE(m.module, nullptr);
    auto* ticks = dynamic_cast<IWindowsTicker<10>*>(Inner(m.module, 460));
    ASSERT_NE(ticks, nullptr);
    m.sources[0]->i = 30;
    m.sources[0]->Fire();
    m.sources[1]->b = true;
    const int before = m.sinks[0]->triggers;
    for (int k = 0; k < 9; ++k)
        ticks->OnTick();
    EXPECT_EQ(m.sinks[0]->triggers - before, 3);
    m.sources[1]->b = false;
    for (int k = 0; k < 9; ++k)
        ticks->OnTick();
    EXPECT_EQ(m.sinks[0]->triggers - before, 3);
}

// ---- connectors only ----

// Stand-ins whose old component existed to crash the program, or whose old behaviour nothing
// tells (an array into a poly stream, a chord): their connectors, and nothing inside, so old
// links land and nothing pretends to work.
TEST(ReplacementConnectorsOnly, KeepTheirConnectorsAndHoldNothingElse)
{
    struct Case
    {
        int16_t oldType;
        const char* caption;
        size_t inputs, outputs;
    };
    const Case cases[] = {
        {204, "Crash", 1, 0},
        {184, "Float Array to Poly", 1, 1},
        {34, "Chord", 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.oldType);
        TestEngine t;
        CInstCustom* m = LoadRetired(t.root, &t.engine, c.oldType);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_caption, c.caption);
        EXPECT_EQ(m->m_inputs.size(), c.inputs);
        EXPECT_EQ(m->m_outputs.size(), c.outputs);
        EXPECT_EQ(m->m_pContents->GetComponentCount(), static_cast<int>(c.inputs + c.outputs));
        EXPECT_TRUE(m->m_pContents->m_links.empty());
        delete m;
    }
}

// ---- devices ----

// The stand-in holds today's component of `typeId`, and its connectors are that component's,
// one for one.
void ExpectConnectorsOf(CInstCustom* module, int typeId, size_t inputs, size_t outputs)
{
    CInst* inner = Inner(module, typeId);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(module->m_inputs.size(), inputs);
    ASSERT_EQ(module->m_outputs.size(), outputs);
    ASSERT_EQ(inner->m_inputs.size(), inputs);
    ASSERT_EQ(inner->m_outputs.size(), outputs);
    for (size_t i = 0; i < inputs; ++i)
        EXPECT_EQ(module->m_inputs[i]->GetType(), inner->m_inputs[i]->GetType()) << "input " << i;
    for (size_t i = 0; i < outputs; ++i)
        EXPECT_EQ(module->m_outputs[i]->GetType(), inner->m_outputs[i]->GetType())
            << "output " << i;
}

bool LogHas(TestSink* log, const std::string& line)
{
    return log->PullString().Str().find(line + "\r\n") != std::string::npos;
}

// Sockets and controllers deliver through the device-event drain and the 10 ms ticker, both
// on a fake clock here: only the test's own drains and ticks run them.
class ReplacementDevices : public devicetest::DeviceTest
{
};

// "Server" and "Client" over TCP on 127.0.0.1: the client's data reaches the server's received
// output and the server's the client's, each logged as the components log it; stopping the
// server ends the client's connection.
TEST_F(ReplacementDevices, ServerAndClientExchangeDataOverLoopback)
{
    enum
    {
        kAddress,
        kPort,
        kProtocol,
        kStart,
        kStop,
        kData,
        kHex,
        kSend,
        kLogOn
    }; // the server's inputs
    enum
    {
        kRunning,
        kIp,
        kReceived,
        kSent,
        kLog
    }; // its outputs
    // The client's inputs and outputs.
    constexpr int kServerAddress = 0, kServerPort = 1, kClientProtocol = 3, kConnect = 4,
                  kClientData = 6, kClientSend = 8, kClientLogOn = 9;
    constexpr int kConnected = 0, kClientReceived = 1, kClientSent = 2, kClientLog = 3;
    EventModule server(581);
    EventModule client(582);
    ASSERT_TRUE(server.module && client.module);
    ExpectConnectorsOf(server.module, 1115, 10, 5);
    ExpectConnectorsOf(client.module, 1116, 11, 4);
    EXPECT_EQ(server.module->m_caption, "Server");
    EXPECT_EQ(client.module->m_caption, "Client");

    const int port = nettest::FreePort(SOCK_STREAM);
    server.sources[kAddress]->s = "127.0.0.1";
    server.sources[kPort]->i = port;
    server.sources[kProtocol]->s = "tcp";
    server.sources[kLogOn]->b = true;
    server.sources[kStart]->Fire();
    ASSERT_TRUE(server.sinks[kRunning]->PullBoolean()) << server.sinks[kLog]->PullString().Str();
    EXPECT_NE(
        server.sinks[kLog]->PullString().Str().find(" Port: " + std::to_string(port) + "\r\n"),
        std::string::npos);

    client.sources[kServerAddress]->s = "127.0.0.1";
    client.sources[kServerPort]->i = port;
    client.sources[kClientProtocol]->s = "TCP";
    client.sources[kClientLogOn]->b = true;
    client.sources[kConnect]->Fire();
    ASSERT_TRUE(devicetest::PumpUntil([&] { return client.sinks[kConnected]->PullBoolean(); }));
    EXPECT_TRUE(
        LogHas(client.sinks[kClientLog],
               "Connection established with server: 127.0.0.1 on port " + std::to_string(port)));

    client.sources[kClientData]->s = "hello";
    client.sources[kClientSend]->Fire();
    EXPECT_EQ(client.sinks[kClientSent]->triggers, 1);
    EXPECT_TRUE(LogHas(client.sinks[kClientLog], "Sent 5 bytes : \"hello\""));
    ASSERT_TRUE(devicetest::PumpUntil(
        [&] { return server.sinks[kReceived]->PullString() == CString("hello"); }));
    EXPECT_TRUE(LogHas(server.sinks[kLog], "Received 5 bytes : \"hello\""));

    // In hex mode "4F4b" is the two bytes 0x4F 0x4B: "OK" at the client.
    server.sources[kHex]->b = true;
    server.sources[kHex]->Fire();
    server.sources[kData]->s = "4F4b";
    server.sources[kSend]->Fire();
    EXPECT_EQ(server.sinks[kSent]->triggers, 1);
    EXPECT_TRUE(LogHas(server.sinks[kLog], "Sent 2 bytes : \"4F4b\""));
    ASSERT_TRUE(devicetest::PumpUntil(
        [&] { return client.sinks[kClientReceived]->PullString() == CString("OK"); }));
    EXPECT_TRUE(LogHas(client.sinks[kClientLog], "Received 2 bytes : \"OK\""));

    server.sources[kStop]->Fire();
    EXPECT_FALSE(server.sinks[kRunning]->PullBoolean());
    EXPECT_TRUE(LogHas(server.sinks[kLog], "Server stopped running"));
    ASSERT_TRUE(devicetest::PumpUntil([&] { return !client.sinks[kConnected]->PullBoolean(); }));
    EXPECT_TRUE(LogHas(client.sinks[kClientLog], "Connection with server terminated"));
    EXPECT_TRUE(LogHas(client.sinks[kClientLog], "Socket closed"));
}

// Both "XBox360"s with no pad: index -1 fails at once, the connected output is triggered and
// reads false, every button false and every stick and trigger 0; rumble and ticks while
// disconnected do nothing.
TEST_F(ReplacementDevices, XboxAnswersAsDisconnectedWithNoPad)
{
    if (!CheckXInputLibrary(false, false))
        GTEST_SKIP() << "the game-controller library does not load here";
    constexpr int kUser = 0, kOn = 1, kLeftMotor = 2;
    for (int16_t oldType : {591, 1190})
    {
        SCOPED_TRACE(oldType);
        EventModule m(oldType);
        ASSERT_NE(m.module, nullptr);
        EXPECT_EQ(m.module->m_caption, "XBox360");
        ExpectConnectorsOf(m.module, 1093, 4, 21);
        auto* pad = dynamic_cast<CInstXBox360*>(Inner(m.module, 1093));
        ASSERT_NE(pad, nullptr);
        m.sources[kUser]->i = -1;
        m.sources[kOn]->b = true;
        m.sources[kOn]->Fire();
        EXPECT_FALSE(pad->IsConnected());
        EXPECT_EQ(m.sinks[0]->triggers, 1);
        EXPECT_FALSE(m.sinks[0]->PullBoolean());
        for (int out = 1; out <= 14; ++out)
            EXPECT_FALSE(m.sinks[static_cast<size_t>(out)]->PullBoolean()) << out;
        for (int out = 15; out <= 20; ++out)
            EXPECT_EQ(m.sinks[static_cast<size_t>(out)]->PullFloat(), 0.0f) << out;
        m.sources[kLeftMotor]->f = 1;
        m.sources[kLeftMotor]->Fire();
        pad->OnTick();
        EXPECT_EQ(pad->GetLink().LeftMotor(), 0);
        int triggers = 0;
        for (TestSink* sink : m.sinks)
            triggers += sink->triggers;
        EXPECT_EQ(triggers, 1) << "only the connect's output 0";
    }
}
} // namespace
