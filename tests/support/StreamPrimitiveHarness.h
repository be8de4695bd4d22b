// A harness for the stream primitives: it builds components by type id in an engine of the
// plugin run mode (the test executable sets run mode 2 before anything else, see
// tests/stream_primitives/main.cpp), feeds each lane of a stream input its own signal from an
// array, compiles the network (CSynth::CompilePluginStreams) and runs it through
// CSynth::ProcessBlock, so every sample is computed by the compiled code, and records every
// sample of every stream output of the components it built. A header only.
//
//   primtest::Harness h;                        // room for 8192 samples (the argument)
//   CInstStreamBase* add = h.Add(15);           // through the factory, in the root module
//   h.Feed(add, 0, {lane0, lane1, lane2, lane3}); // one std::vector<float> per lane
//   h.Feed(add, 1, primtest::Same(ramp));       // the same signal in all four lanes
//   h.Run(4096);                                // compiles at the first Run; more Runs go on
//   std::array<float, 4> v = h.Lanes(add, 0, 17); // output 0's four lanes after sample 17
//
// Feeds: Feed (float lanes), FeedDouble (double lanes) and FeedMask (raw 32-bit lanes, for
// boolean masks and any bit pattern) fit the input's slot: a feed is a stream source of the
// input's own connector type, so no glue converts on the way. Sample n of a feed is written
// before any component's code of sample n runs (the source's code is in stage 1, upstream of
// everything); past its end the source holds its last value. In voice code a feed's cursor is
// shared by every voice process, and a lane a voice starts in binds the feed's output back to
// 0, so a poly network whose voices start at different times takes its constants as event
// values instead (a modeltest::TestSource of type Float linked to the input). Capture: the value an
// output's slot holds after all code of the sample ran (stage 3, downstream of everything), read
// with Lanes, DoubleLanes or Masks, or one lane over all samples with Series. EventSource links a
// modeltest::TestSource of an input's own type to an event input (an Int delay, a Float time,
// a Trigger): set its f, i or b and Fire() it. Connect links two components' connectors (a
// primitive into another one); Place adds a component built elsewhere (one without an engine,
// say) and watches its outputs the same way. Recompile compiles again after a change.
//
// The feeds and captures are small template components themselves ("__const" blocks bound to
// their own memory, indices bounded by the block's count), so nothing outside their blocks is
// read or written whatever the run's length.
#pragma once

#include "code/asm/CompiledCode.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CInstStreamBase.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynthStreams.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineListeners.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/StreamTestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace primtest
{
template <class T> using LaneSignals = std::array<std::vector<T>, 4>;

// The same signal in all four lanes.
template <class T> LaneSignals<T> Same(const std::vector<T>& signal)
{
    return {signal, signal, signal, signal};
}

// The block a feed or capture template reaches: the next sample's index and the count.
struct Cursor
{
    int32_t index = 0;
    int32_t count = 0;
};

// The templates copy with integer moves through esi (ecx holds the sample counter that later
// components read): the bytes go through unchanged, and the harness itself touches no xmm
// register (the optimiser may then keep slots in xmm1-xmm5 for a block, as it may in networks
// without scalar SSE code).
// Per sample, in stage 1: the slot's bytes of the next sample to output 0, then the index
// advances; at the count the output holds.
inline constexpr const char kFeed16Text[] =
    "__const p_cursor;__const p_samples;stage 1;"
    "mov rax,p_cursor;mov edx,[rax];cmp edx,[rax+4];jae hold;"
    "inc edx;mov [rax],edx;dec edx;shl edx,4;"
    "mov rax,p_samples;"
    "mov esi,[rax+rdx];mov out0[0],esi;"
    "mov esi,[rax+rdx+4];mov out0[1],esi;"
    "mov esi,[rax+rdx+8];mov out0[2],esi;"
    "mov esi,[rax+rdx+12];mov out0[3],esi;"
    "hold:";
inline constexpr const char kFeed32Text[] =
    "__const p_cursor;__const p_samples;stage 1;"
    "mov rax,p_cursor;mov edx,[rax];cmp edx,[rax+4];jae hold;"
    "inc edx;mov [rax],edx;dec edx;shl edx,5;"
    "mov rax,p_samples;"
    "mov esi,[rax+rdx];mov out0[0],esi;"
    "mov esi,[rax+rdx+4];mov out0[1],esi;"
    "mov esi,[rax+rdx+8];mov out0[2],esi;"
    "mov esi,[rax+rdx+12];mov out0[3],esi;"
    "mov esi,[rax+rdx+16];mov out0[4],esi;"
    "mov esi,[rax+rdx+20];mov out0[5],esi;"
    "mov esi,[rax+rdx+24];mov out0[6],esi;"
    "mov esi,[rax+rdx+28];mov out0[7],esi;"
    "hold:";
// Per sample, in stage 3: input 0's slot appended to the store while there is room.
inline constexpr const char kCapture16Text[] =
    "__const p_cursor;__const p_samples;stage 3;"
    "mov rax,p_cursor;mov edx,[rax];cmp edx,[rax+4];jae full;"
    "inc edx;mov [rax],edx;dec edx;shl edx,4;"
    "mov rax,p_samples;"
    "mov esi,in0[0];mov [rax+rdx],esi;"
    "mov esi,in0[1];mov [rax+rdx+4],esi;"
    "mov esi,in0[2];mov [rax+rdx+8],esi;"
    "mov esi,in0[3];mov [rax+rdx+12],esi;"
    "full:";
inline constexpr const char kCapture32Text[] =
    "__const p_cursor;__const p_samples;stage 3;"
    "mov rax,p_cursor;mov edx,[rax];cmp edx,[rax+4];jae full;"
    "inc edx;mov [rax],edx;dec edx;shl edx,5;"
    "mov rax,p_samples;"
    "mov esi,in0[0];mov [rax+rdx],esi;"
    "mov esi,in0[1];mov [rax+rdx+4],esi;"
    "mov esi,in0[2];mov [rax+rdx+8],esi;"
    "mov esi,in0[3];mov [rax+rdx+12],esi;"
    "mov esi,in0[4];mov [rax+rdx+16],esi;"
    "mov esi,in0[5];mov [rax+rdx+20],esi;"
    "mov esi,in0[6];mov [rax+rdx+24],esi;"
    "mov esi,in0[7];mov [rax+rdx+28],esi;"
    "full:";

// What both template components share: a cursor and a block of samples of one slot size,
// bound to the template's two external names.
class HarnessBlockComponent : public CInstStreamBase
{
  public:
    HarnessBlockComponent(CInstCustom* parent, int slotSize, int samples)
        : CInstStreamBase(0, nullptr, parent, 0, 0), m_slot(slotSize),
          m_bytes(static_cast<size_t>(slotSize) * static_cast<size_t>(samples))
    {
        m_cursor.count = samples;
    }
    int Slot() const { return m_slot; }
    const Cursor& GetCursor() const { return m_cursor; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

  protected:
    // The template of the slot size (16 or 32 bytes), its externals bound to this block.
    void TakeTemplate(const char* key16, const char* text16, const char* key32, const char* text32)
    {
        const bool wide = m_slot == 32;
        const char* key = wide ? key32 : key16;
        if (!ReplaceCodeFromCache(key))
            InitCodeFromTemplate(key, wide ? text32 : text16);
        if (CompiledCode* code = GetCode())
        {
            code->ResolveExternal("p_cursor", reinterpret_cast<uint64_t>(&m_cursor));
            code->ResolveExternal("p_samples", reinterpret_cast<uint64_t>(m_bytes.data()));
        }
    }

  private:
    int m_slot;
    Cursor m_cursor;
    std::vector<uint8_t> m_bytes;
};

// A stream source of one connector type that plays a block of samples.
class HarnessFeed : public HarnessBlockComponent
{
  public:
    HarnessFeed(CInstCustom* parent, int connectorType, std::vector<uint8_t> samples)
        : HarnessBlockComponent(parent, GetStreamSlotSize(connectorType),
                                static_cast<int>(samples.size()) /
                                    std::max(1, GetStreamSlotSize(connectorType)))
    {
        AppendOutput(connectorType, 4, 3);
        Bytes() = std::move(samples);
        TakeTemplate("HarnessFeedInt16", kFeed16Text, "HarnessFeedInt32", kFeed32Text);
    }
    const char* GetRuntimeClassName() const override { return "HarnessFeed"; }
};

// A stream end point of one connector type that records every sample of the slot it reads.
class HarnessCaptureBody : public HarnessBlockComponent
{
  public:
    HarnessCaptureBody(CInstCustom* parent, int connectorType, int samples)
        : HarnessBlockComponent(parent, GetStreamSlotSize(connectorType), samples)
    {
        AppendInput(connectorType, 0, 3);
        TakeTemplate("HarnessCaptureInt16", kCapture16Text, "HarnessCaptureInt32", kCapture32Text);
    }
    const char* GetRuntimeClassName() const override { return "HarnessCapture"; }
};
using HarnessCapture = streamtest::PassesAsEndPoint<HarnessCaptureBody>;

class Harness
{
  public:
    explicit Harness(int capacity = 8192) : m_capacity(capacity) {}
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // A component of `typeId` from the factory in the root module, its stream outputs watched;
    // null (and a test failure) when the id creates nothing or no stream component.
    CInstStreamBase* Add(int typeId)
    {
        CInst* c = CreateComponent(m_t.root, typeId, &m_t.engine, 10 * m_placed, 10);
        auto* stream = dynamic_cast<CInstStreamBase*>(c);
        EXPECT_NE(stream, nullptr) << "type " << typeId;
        if (!stream)
        {
            delete c;
            return nullptr;
        }
        return Place(stream);
    }

    // Adds a component built elsewhere to the root module and watches its stream outputs.
    template <class T> T* Place(T* component)
    {
        ++m_placed;
        modeltest::Place(m_t.root, component);
        for (int i = 0; i < component->GetOutputCount(); ++i)
        {
            const int type = component->m_outputs[static_cast<size_t>(i)]->GetType();
            if (GetStreamSlotSize(type) == 0)
                continue;
            auto* capture = modeltest::Place(
                m_t.root, new HarnessCapture(m_t.root->GetSynth(), m_t.root, type, m_capacity));
            modeltest::Wire(m_t.root, component, i, capture, 0);
            m_captures[{component, i}] = capture;
        }
        return component;
    }

    // Links output `output` of `from` to input `input` of `to`.
    void Connect(CInst* from, int output, CInst* to, int input)
    {
        modeltest::Wire(m_t.root, from, output, to, input);
    }

    // An event source of the input's own connector type (Float, Int, Boolean, Trigger ...)
    // linked to it: set its value (f, i, b) and Fire() it, between Runs or before the first.
    modeltest::TestSource* EventSource(CInst* c, int input)
    {
        EXPECT_TRUE(c && input >= 0 && input < c->GetInputCount()) << "input " << input;
        if (!c || input < 0 || input >= c->GetInputCount())
            return nullptr;
        const int type = c->m_inputs[static_cast<size_t>(input)]->GetType();
        auto* source = modeltest::Place(m_t.root, new modeltest::TestSource(m_t.root, type));
        modeltest::Wire(m_t.root, source, 0, c, input);
        return source;
    }

    void Feed(CInst* c, int input, const LaneSignals<float>& lanes)
    {
        FeedLanes(c, input, lanes, 16);
    }
    void FeedDouble(CInst* c, int input, const LaneSignals<double>& lanes)
    {
        FeedLanes(c, input, lanes, 32);
    }
    void FeedMask(CInst* c, int input, const LaneSignals<uint32_t>& lanes)
    {
        FeedLanes(c, input, lanes, 16);
    }

    // Runs `samples` more samples in blocks of at most `block` frames; the first call
    // compiles the network.
    void Run(int samples, int block = 256)
    {
        EXPECT_LE(m_run + samples, m_capacity) << "the harness holds " << m_capacity;
        if (!m_compiled)
        {
            m_t.engine.CompilePluginStreams(false);
            m_compiled = true;
        }
        float sink[1] = {};
        float* outs[] = {sink};
        for (int done = 0; done < samples;)
        {
            const int frames = std::min(block, samples - done);
            m_t.engine.ProcessBlock(nullptr, outs, frames, 0, false, true);
            done += frames;
        }
        m_run += samples;
    }
    // Compiles again (after a change of the network).
    void Recompile() { m_t.engine.CompilePluginStreams(false); }

    std::array<float, 4> Lanes(CInst* c, int output, int sample) const
    {
        return Read<float>(c, output, sample);
    }
    std::array<double, 4> DoubleLanes(CInst* c, int output, int sample) const
    {
        return Read<double>(c, output, sample);
    }
    std::array<uint32_t, 4> Masks(CInst* c, int output, int sample) const
    {
        return Read<uint32_t>(c, output, sample);
    }
    // One lane of an output over every sample recorded (float, double or raw uint32_t).
    template <class T = float> std::vector<T> Series(CInst* c, int output, int lane) const
    {
        std::vector<T> values;
        const HarnessCapture* capture = Find(c, output);
        if (!capture)
            return values;
        for (int s = 0; s < capture->GetCursor().index; ++s)
            values.push_back(Read<T>(c, output, s)[static_cast<size_t>(lane)]);
        return values;
    }
    // Samples recorded for an output (all samples run, up to the capacity).
    int Recorded(CInst* c, int output) const
    {
        const HarnessCapture* capture = Find(c, output);
        return capture ? capture->GetCursor().index : 0;
    }
    const HarnessCapture* Capture(CInst* c, int output) const { return Find(c, output); }

    CSynth& Engine() { return m_t.engine; }
    CInstCustom* Root() { return m_t.root; }
    int Capacity() const { return m_capacity; }

  private:
    template <class T>
    void FeedLanes(CInst* c, int input, const LaneSignals<T>& lanes, int expectedSlot)
    {
        ASSERT_TRUE(c && input >= 0 && input < c->GetInputCount()) << "input " << input;
        const int type = c->m_inputs[static_cast<size_t>(input)]->GetType();
        ASSERT_EQ(GetStreamSlotSize(type), expectedSlot) << "input " << input << " type " << type;
        size_t samples = 0;
        for (const auto& lane : lanes)
            samples = std::max(samples, lane.size());
        // A lane shorter than the others holds its last value (0 when empty).
        std::vector<uint8_t> bytes(samples * static_cast<size_t>(expectedSlot));
        const size_t width = static_cast<size_t>(expectedSlot) / 4;
        for (size_t s = 0; s < samples; ++s)
            for (size_t lane = 0; lane < 4; ++lane)
            {
                const std::vector<T>& signal = lanes[lane];
                const T value = signal.empty() ? T{} : signal[std::min(s, signal.size() - 1)];
                std::memcpy(bytes.data() + s * static_cast<size_t>(expectedSlot) + lane * width,
                            &value, sizeof value);
            }
        auto* feed = modeltest::Place(m_t.root, new HarnessFeed(m_t.root, type, std::move(bytes)));
        modeltest::Wire(m_t.root, feed, 0, c, input);
    }

    const HarnessCapture* Find(CInst* c, int output) const
    {
        auto it = m_captures.find({c, output});
        return it == m_captures.end() ? nullptr : it->second;
    }

    template <class T> std::array<T, 4> Read(CInst* c, int output, int sample) const
    {
        std::array<T, 4> lanes{};
        const HarnessCapture* capture = Find(c, output);
        if (!capture)
        {
            ADD_FAILURE() << "output " << output << " is not watched";
            return lanes;
        }
        if (sample < 0 || sample >= capture->GetCursor().index)
        {
            ADD_FAILURE() << "sample " << sample << " not recorded (" << capture->GetCursor().index
                          << ")";
            return lanes;
        }
        const size_t width = static_cast<size_t>(capture->Slot()) / 4;
        const uint8_t* at = capture->Bytes().data() + static_cast<size_t>(sample) * capture->Slot();
        if (sizeof(T) == width)
            std::memcpy(lanes.data(), at, sizeof lanes);
        else
            ADD_FAILURE() << "a lane of output " << output << " holds " << width << " bytes";
        return lanes;
    }

    modeltest::TestEngine m_t;
    int m_capacity;
    int m_placed = 0;
    int m_run = 0;
    bool m_compiled = false;
    std::map<std::pair<CInst*, int>, HarnessCapture*> m_captures;
};
} // namespace primtest
