// A loop through a delay sounds the same whatever order the schematic's components were made
// in, and after a save and reload. The networks are real schematics: plugin audio inputs fed
// from the host's buffers, adds, subtracts, multiplies and one-sample delays, and plugin audio
// outputs read back from the host's buffers, every cycle passing through a delay. Each is
// built in two creation orders (which decides where the compile's walk from the outputs
// meets a loop) and once more from the saved schematic, compiled with the stream code
// optimiser on and off, run in blocks of varying length, and every output sample must equal,
// in all its bits, a per-sample model written here: each delay answers the previous sample's
// input, then every other component computes from the current values of what feeds it. A
// second test pins one small loop to the numbers the delays' lags give, for the float and
// double one-sample delays and the delay line.
#include "code/asm/StreamCodeOptimiser.h"
#include "components/stream/primitives/CInstStreamDelay.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CSynthRooms.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/StreamTestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kHostInput = 207;
constexpr int kHostOutput = 332;
constexpr int kModule = 1;
constexpr int kAdd = 15, kSub = 295, kMul = 20, kOneSampleDelay = 30;
constexpr int kAddDouble = 522, kMulDouble = 525, kOneSampleDelayDouble = 1143;
constexpr int kDelayLine = 77;

// ---- the networks, as the model and the builder both read them ----

enum class Op
{
    Add,
    Sub,
    Mul,
    Delay
};

struct Source
{
    bool host = false; // a plugin audio input (index = its input number), else a node
    int index = 0;
};

struct Node
{
    Op op = Op::Add;
    std::vector<Source> in[2]; // the links of each input, in the order they are made
};

struct Network
{
    int hostInputs = 1;
    std::vector<Node> nodes;
    std::vector<Source> outputs; // one link into each plugin audio output
};

int Inputs(Op op)
{
    return op == Op::Delay ? 1 : 2;
}

// Whether following links from readers back to sources ever comes back (every such cycle
// passes a delay by construction).
bool HasLoop(const Network& net)
{
    const int n = static_cast<int>(net.nodes.size());
    std::vector<int> state(static_cast<size_t>(n), 0); // 0 new, 1 on the path, 2 done
    std::function<bool(int)> visit = [&](int i)
    {
        state[static_cast<size_t>(i)] = 1;
        const Node& node = net.nodes[static_cast<size_t>(i)];
        for (int k = 0; k < Inputs(node.op); ++k)
            for (const Source& s : node.in[k])
                if (!s.host)
                {
                    const int st = state[static_cast<size_t>(s.index)];
                    if (st == 1 || (st == 0 && visit(s.index)))
                        return true;
                }
        state[static_cast<size_t>(i)] = 2;
        return false;
    };
    for (int i = 0; i < n; ++i)
        if (state[static_cast<size_t>(i)] == 0 && visit(i))
            return true;
    return false;
}

// A node of another kind reads host inputs, earlier nodes and delays of any number; a delay
// reads anything, itself included. So every cycle passes a delay, and a loop is kept only when
// there is one.
Network RandomNetwork(std::mt19937& rng)
{
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (;;)
    {
        Network net;
        net.hostInputs = 1 + below(2);
        const int n = 3 + below(6);
        net.nodes.resize(static_cast<size_t>(n));
        for (Node& node : net.nodes)
            node.op = below(3) == 0 ? Op::Delay : static_cast<Op>(below(3));
        for (int i = 0; i < n; ++i)
        {
            Node& node = net.nodes[static_cast<size_t>(i)];
            std::vector<Source> candidates;
            for (int h = 0; h < net.hostInputs; ++h)
                candidates.push_back({true, h});
            for (int j = 0; j < n; ++j)
                if (node.op == Op::Delay || j < i ||
                    net.nodes[static_cast<size_t>(j)].op == Op::Delay)
                    candidates.push_back({false, j});
            for (int k = 0; k < Inputs(node.op); ++k)
            {
                const int roll = below(20);
                const int links = roll < 2 ? 0 : roll < 17 ? 1 : 2;
                for (int l = 0; l < links; ++l)
                {
                    const Source s =
                        candidates[static_cast<size_t>(below(static_cast<int>(candidates.size())))];
                    const bool again = std::any_of(
                        node.in[k].begin(), node.in[k].end(),
                        [&](const Source& o) { return o.host == s.host && o.index == s.index; });
                    if (!again)
                        node.in[k].push_back(s);
                }
            }
        }
        const int outputs = 1 + below(3);
        for (int o = 0; o < outputs; ++o)
            net.outputs.push_back({false, below(n)});
        if (HasLoop(net))
            return net;
    }
}

// ---- the model ----

// outputs[o][t]: what plugin output o holds after sample t, from the host's input samples.
std::vector<std::vector<float>> Model(const Network& net,
                                      const std::vector<std::vector<float>>& host, int samples)
{
    const size_t n = net.nodes.size();
    std::vector<float> value(n, 0.0f), previous(n, 0.0f), next(n, 0.0f);
    auto read = [&](const Source& s, int t)
    {
        return s.host ? host[static_cast<size_t>(s.index)][static_cast<size_t>(t)]
                      : value[static_cast<size_t>(s.index)];
    };
    auto input = [&](const Node& node, int k, int t)
    {
        // An unlinked stream input reads 0; two links are summed.
        float sum = 0.0f;
        for (size_t l = 0; l < node.in[k].size(); ++l)
            sum = l == 0 ? read(node.in[k][l], t) : sum + read(node.in[k][l], t);
        return sum;
    };
    std::vector<std::vector<float>> out(net.outputs.size());
    for (int t = 0; t < samples; ++t)
    {
        for (size_t i = 0; i < n; ++i)
            if (net.nodes[i].op == Op::Delay)
                value[i] = previous[i];
        for (size_t i = 0; i < n; ++i)
        {
            const Node& node = net.nodes[i];
            if (node.op == Op::Delay)
                continue;
            const float a = input(node, 0, t);
            const float b = input(node, 1, t);
            value[i] = node.op == Op::Add ? a + b : node.op == Op::Sub ? a - b : a * b;
        }
        for (size_t o = 0; o < net.outputs.size(); ++o)
            out[o].push_back(read(net.outputs[o], t));
        for (size_t i = 0; i < n; ++i)
            if (net.nodes[i].op == Op::Delay)
                next[i] = input(net.nodes[i], 0, t);
        for (size_t i = 0; i < n; ++i)
            if (net.nodes[i].op == Op::Delay)
                previous[i] = next[i];
    }
    return out;
}

// ---- building and running schematics ----

// One schematic holds a batch of networks side by side, each with its own plugin inputs and
// outputs (an engine costs more to make than a small network).
struct Item
{
    int net;
    int item; // host inputs first, then nodes, then outputs
};

int ItemCount(const Network& net)
{
    return net.hostInputs + static_cast<int>(net.nodes.size() + net.outputs.size());
}

int TypeOf(Op op)
{
    switch (op)
    {
    case Op::Add:
        return kAdd;
    case Op::Sub:
        return kSub;
    case Op::Mul:
        return kMul;
    case Op::Delay:
        return kOneSampleDelay;
    }
    return 0;
}

int ItemType(const Network& net, int item)
{
    const int h = net.hostInputs, n = static_cast<int>(net.nodes.size());
    if (item < h)
        return kHostInput;
    if (item < h + n)
        return TypeOf(net.nodes[static_cast<size_t>(item - h)].op);
    return kHostOutput;
}

struct Schematic
{
    modeltest::TestEngine t;
    CInstCustom* module = nullptr;         // holds the components: the root, or a loaded module
    std::vector<std::vector<CInst*>> made; // per network, per item

    CInst* Host(int net, int input) const
    {
        return made[static_cast<size_t>(net)][static_cast<size_t>(input)];
    }
    CInst* NodeAt(const Network& n, int net, int node) const
    {
        return made[static_cast<size_t>(net)][static_cast<size_t>(n.hostInputs + node)];
    }
    CInst* Output(const Network& n, int net, int output) const
    {
        return made[static_cast<size_t>(net)]
                   [static_cast<size_t>(n.hostInputs + static_cast<int>(n.nodes.size()) + output)];
    }
};

void SizeFor(Schematic& s, const std::vector<Network>& nets)
{
    s.made.clear();
    for (const Network& net : nets)
        s.made.emplace_back(static_cast<size_t>(ItemCount(net)), nullptr);
}

// The components made in `order`, then every link in the networks' own order, whatever the
// creation order.
std::unique_ptr<Schematic> Build(const std::vector<Network>& nets, const std::vector<Item>& order)
{
    auto s = std::make_unique<Schematic>();
    s->module = s->t.root;
    SizeFor(*s, nets);
    int x = 0;
    for (const Item& it : order)
    {
        const int type = ItemType(nets[static_cast<size_t>(it.net)], it.item);
        CInst* c = CreateComponent(s->module, type, &s->t.engine, x, 8);
        x += 12;
        EXPECT_NE(c, nullptr) << "type " << type;
        if (!c)
            return nullptr;
        s->made[static_cast<size_t>(it.net)][static_cast<size_t>(it.item)] =
            modeltest::Place(s->module, c);
    }
    for (size_t k = 0; k < nets.size(); ++k)
    {
        const Network& net = nets[k];
        const int n = static_cast<int>(k);
        auto from = [&](const Source& src)
        { return src.host ? s->Host(n, src.index) : s->NodeAt(net, n, src.index); };
        for (size_t i = 0; i < net.nodes.size(); ++i)
            for (int in = 0; in < Inputs(net.nodes[i].op); ++in)
                for (const Source& src : net.nodes[i].in[in])
                    modeltest::Wire(s->module, from(src), 0, s->NodeAt(net, n, static_cast<int>(i)),
                                    in);
        for (size_t o = 0; o < net.outputs.size(); ++o)
            modeltest::Wire(s->module, from(net.outputs[o]), 0,
                            s->Output(net, n, static_cast<int>(o)), 0);
    }
    return s;
}

std::vector<uint8_t> Save(CInstCustom* module)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        module->m_pContents->SaveBin(ar);
    }
    return file.Detach();
}

// The saved schematic loaded as a module of a new engine; the components keep their saved
// places, so the k-th is the item order[k].
std::unique_ptr<Schematic> Reload(const std::vector<Network>& nets, const std::vector<Item>& order,
                                  const std::vector<uint8_t>& bytes)
{
    auto s = std::make_unique<Schematic>();
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    s->module = static_cast<CInstCustom*>(CreateComponent(s->t.root, kModule, &s->t.engine, 0, 0));
    s->t.root->m_pContents->AddComponent(s->module);
    s->module->m_pContents->LoadBin(ar, kSchematicFileVersion);
    CModuleContents& c = *s->module->m_pContents;
    EXPECT_EQ(c.GetComponentCount(), static_cast<int>(order.size()));
    if (c.GetComponentCount() != static_cast<int>(order.size()))
        return nullptr;
    SizeFor(*s, nets);
    for (size_t k = 0; k < order.size(); ++k)
        s->made[static_cast<size_t>(order[k].net)][static_cast<size_t>(order[k].item)] =
            c.GetComponent(static_cast<int>(k));
    return s;
}

// Where a component stands in one of the engine's plugin lists: its host channel.
int Channel(const std::vector<CInst*>& list, const CInst* c)
{
    auto it = std::find(list.begin(), list.end(), c);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

using streamtest::OptimiserSwitch;

using Signals = std::vector<std::vector<float>>; // per input or output, per sample

// Compiles the schematic and runs it in the given blocks, each network's host inputs fed
// from `host[net]`; answers what each network's outputs gave (empty when the plugin's inputs
// and outputs are not the schematic's).
std::vector<Signals> Play(Schematic& s, const std::vector<Network>& nets,
                          const std::vector<Signals>& host, const std::vector<int>& blocks,
                          bool optimise)
{
    OptimiserSwitch mode(optimise);
    CSynth& engine = s.t.engine;
    const EngineListenerLists& lists = CSynthRooms::Listeners(engine);
    const int samples = std::accumulate(blocks.begin(), blocks.end(), 0);
    Signals channelIn(lists.m_vstInputs.size());
    Signals channelOut(lists.m_vstOutputs.size(), std::vector<float>(static_cast<size_t>(samples)));
    for (size_t k = 0; k < nets.size(); ++k)
        for (int i = 0; i < nets[k].hostInputs; ++i)
        {
            const int channel = Channel(lists.m_vstInputs, s.Host(static_cast<int>(k), i));
            EXPECT_GE(channel, 0) << "network " << k << " input " << i;
            if (channel < 0)
                return {};
            channelIn[static_cast<size_t>(channel)] = host[k][static_cast<size_t>(i)];
        }
    engine.CompilePluginStreams(false);
    int done = 0;
    for (int frames : blocks)
    {
        std::vector<float*> ins, outs;
        for (auto& in : channelIn)
            ins.push_back(in.data() + done);
        for (auto& out : channelOut)
            outs.push_back(out.data() + done);
        engine.ProcessBlock(ins.data(), outs.data(), frames, 0, false, true);
        done += frames;
    }
    std::vector<Signals> heard(nets.size());
    for (size_t k = 0; k < nets.size(); ++k)
        for (size_t o = 0; o < nets[k].outputs.size(); ++o)
        {
            const int channel = Channel(
                lists.m_vstOutputs, s.Output(nets[k], static_cast<int>(k), static_cast<int>(o)));
            EXPECT_GE(channel, 0) << "network " << k << " output " << o;
            if (channel < 0)
                return {};
            heard[k].push_back(channelOut[static_cast<size_t>(channel)]);
        }
    return heard;
}

std::string Describe(const Network& net)
{
    static const char* kNames[] = {"add", "sub", "mul", "delay"};
    std::string text = std::to_string(net.hostInputs) + " host inputs;";
    auto src = [](const Source& s)
    { return (s.host ? std::string("in") : std::string("n")) + std::to_string(s.index); };
    for (size_t i = 0; i < net.nodes.size(); ++i)
    {
        text += " n" + std::to_string(i) + "=" + kNames[static_cast<int>(net.nodes[i].op)] + "(";
        for (int k = 0; k < Inputs(net.nodes[i].op); ++k)
        {
            text += k ? "," : "";
            for (size_t l = 0; l < net.nodes[i].in[k].size(); ++l)
                text += (l ? "+" : "") + src(net.nodes[i].in[k][l]);
        }
        text += ")";
    }
    text += "; outputs";
    for (const Source& s : net.outputs)
        text += " " + src(s);
    return text;
}

// Every output's samples, bit for bit; the first difference of each output is reported.
void ExpectSameBits(const Signals& want, const Signals& got, const std::string& what)
{
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t o = 0; o < want.size(); ++o)
    {
        ASSERT_EQ(want[o].size(), got[o].size()) << what << ": output " << o;
        for (size_t t = 0; t < want[o].size(); ++t)
            if (std::memcmp(&want[o][t], &got[o][t], sizeof(float)) != 0)
            {
                ADD_FAILURE() << what << ": output " << o << " sample " << t << ": model "
                              << want[o][t] << ", engine " << got[o][t];
                break;
            }
    }
}

constexpr int kNetworks = 1000;
constexpr int kBatch = 25;
constexpr int kSamples = 40;
} // namespace

// 1,000 seeded networks, in batches of 25 to a schematic; each schematic in two creation
// orders with the optimiser on and off, and the second order saved and reloaded.
TEST(FeedbackOrder, LoopsThroughOneSampleDelaysSoundTheSameInEveryCreationOrderAndAfterReload)
{
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    for (int first = 0; first < kNetworks; first += kBatch)
    {
        std::vector<Network> nets;
        std::vector<Signals> host;
        std::vector<Signals> want;
        std::vector<Item> order;
        for (int k = 0; k < kBatch; ++k)
        {
            nets.push_back(RandomNetwork(rng));
            Signals in(static_cast<size_t>(nets.back().hostInputs));
            for (auto& samples : in)
                for (int t = 0; t < kSamples; ++t)
                    samples.push_back(signal(rng));
            want.push_back(Model(nets.back(), in, kSamples));
            host.push_back(std::move(in));
            for (int i = 0; i < ItemCount(nets.back()); ++i)
                order.push_back({k, i});
        }
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<Item> reversed(order.rbegin(), order.rend());
        std::vector<int> blocks;
        for (int samples = 0; samples < kSamples; samples += blocks.back())
            blocks.push_back(std::min(1 + static_cast<int>(rng() % 13), kSamples - samples));

        auto check = [&](const std::vector<Signals>& heard, const std::string& how)
        {
            ASSERT_EQ(heard.size(), nets.size()) << how;
            for (size_t k = 0; k < nets.size(); ++k)
                ExpectSameBits(want[k], heard[k],
                               "network " + std::to_string(first + static_cast<int>(k)) + " (" +
                                   Describe(nets[k]) + "), " + how);
        };
        for (bool optimise : {true, false})
        {
            const std::string mode = optimise ? ", optimised" : ", as assembled";
            auto a = Build(nets, order);
            auto b = Build(nets, reversed);
            ASSERT_TRUE(a && b);
            check(Play(*a, nets, host, blocks, optimise), "first order" + mode);
            check(Play(*b, nets, host, blocks, optimise), "second order" + mode);
            if (optimise)
            {
                auto reloaded = Reload(nets, reversed, Save(b->module));
                ASSERT_TRUE(reloaded);
                check(Play(*reloaded, nets, host, blocks, true), "reloaded");
            }
        }
        if (HasFailure())
            return; // one batch's report is enough to go on
    }
}

// y = add(delay(m), a), m = mul(y, b) with a = b = 1, made add-first and mul-first (and so
// with the output of y or of m first): y and m both count up by one every L samples, where L
// is the delay's lag: 1 for a one-sample delay, float or double, and D + 1 = 41 for a delay
// line at its default of D = 40. A walk that pulled the loop in ahead of y would make it L + 1.
TEST(FeedbackOrder, ALoopLagsByItsDelayAloneWhicheverComponentWasMadeFirst)
{
    struct Case
    {
        const char* name;
        int add, mul, delay, lag;
    };
    const Case cases[] = {
        {"one-sample delay", kAdd, kMul, kOneSampleDelay, 1},
        {"double one-sample delay", kAddDouble, kMulDouble, kOneSampleDelayDouble, 1},
        {"delay line", kAdd, kMul, kDelayLine, 41}};
    constexpr int kRun = 130;
    for (const Case& c : cases)
        for (bool addFirst : {true, false})
            for (bool optimise : {true, false})
            {
                const std::string what = std::string(c.name) +
                                         (addFirst ? ", add first" : ", mul first") +
                                         (optimise ? ", optimised" : ", as assembled");
                OptimiserSwitch mode(optimise);
                modeltest::TestEngine t;
                auto make = [&](int type) {
                    return modeltest::Place(t.root, CreateComponent(t.root, type, &t.engine, 0, 0));
                };
                CInst* a = make(kHostInput);
                CInst* b = make(kHostInput);
                CInst* add = addFirst ? make(c.add) : nullptr;
                CInst* mul = make(c.mul);
                if (!addFirst)
                    add = make(c.add);
                CInst* delay = make(c.delay);
                CInst* outFirst = make(kHostOutput);
                CInst* outSecond = make(kHostOutput);
                CInst* outY = addFirst ? outFirst : outSecond;
                CInst* outM = addFirst ? outSecond : outFirst;
                modeltest::Wire(t.root, mul, 0, delay, 0);
                modeltest::Wire(t.root, delay, 0, add, 0);
                modeltest::Wire(t.root, a, 0, add, 1);
                modeltest::Wire(t.root, add, 0, mul, 0);
                modeltest::Wire(t.root, b, 0, mul, 1);
                modeltest::Wire(t.root, add, 0, outY, 0);
                modeltest::Wire(t.root, mul, 0, outM, 0);
                if (c.delay == kDelayLine)
                {
                    ASSERT_EQ(static_cast<CInstStreamDelayBase*>(delay)->GetDelayBytes(), 40 * 16)
                        << what;
                }

                const EngineListenerLists& lists = CSynthRooms::Listeners(t.engine);
                ASSERT_EQ(lists.m_vstInputs.size(), 2u) << what;
                ASSERT_EQ(lists.m_vstOutputs.size(), 2u) << what;
                std::vector<float> ones(kRun, 1.0f), heard[2];
                heard[0].resize(kRun);
                heard[1].resize(kRun);
                t.engine.CompilePluginStreams(false);
                for (int done = 0; done < kRun; done += 64)
                {
                    const int frames = std::min(64, kRun - done);
                    float* ins[] = {ones.data() + done, ones.data() + done};
                    float* outs[] = {heard[0].data() + done, heard[1].data() + done};
                    t.engine.ProcessBlock(ins, outs, frames, 0, false, true);
                }
                const std::vector<float>& y = heard[Channel(lists.m_vstOutputs, outY)];
                const std::vector<float>& m = heard[Channel(lists.m_vstOutputs, outM)];
                Signals want(2);
                for (int s = 0; s < kRun; ++s)
                    want[0].push_back(static_cast<float>(s / c.lag + 1));
                want[1] = want[0];
                ExpectSameBits(want, {y, m}, what + " (y, m)");
            }
}
