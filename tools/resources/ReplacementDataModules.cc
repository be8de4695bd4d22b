// Builders of the stand-ins for retired data, memory, file, array, graph
// and debug component types: each module is built from
// today's components so that it computes what its caption says.
//
// Every builder first lays out the module connectors of its row in kReplacements (inputs down
// the left edge, outputs down the right, in the retired component's connector order, so old
// links land where they belong), then places the components that do the work and links them.
// A component whose class does not exist yet is left out by ModuleBuilder::Add (the
// generated file lists it) together with its links; the module then keeps its connectors and
// gets the component by itself once the class lands:
//   4530 "MsgLog"            the log 52;
//   4562 "GraphLines"        the graph drawer 230 (Draw Graph Lines).
// Replacements that hold nothing but connectors, on purpose:
//   4500 "Dummy", 4537 "Dead Primitive" and 4549 (no caption): nothing to compute;
//   4533 "Dbg", 4534 "Debug": their one input takes any type, and linked to the log's String
//     and Trigger inputs it would take the Trigger type at every load, so the module would no
//     longer save back to its own bytes; the log shows nothing without an output, so nothing
//     is lost;
//   4531 "ARGBtoBitmap", 4532 "BmpToARGB": no component converts between a bitmap and its
//     pixels as numbers, and no bitmap component has a class yet;
//   4535 "Graph": neither the caption nor the two inputs say what the retired graph component
//     made, and no graph component of today fits both;
//   4547 "vlcBitmap", 4548 "VLC": the media-stream inputs are placeholders without behaviour;
//   4553 "FFT Display": a front-panel display, and no spectrum display is built yet.
// 4556 to 4561 (the module GUI and the FFT family) are laid out from their rows, where the
// component that reads the retired payload sits between the connectors; GraphFFT adds the
// link that makes a new graph recompute its spectrum.
#include "components/values/CInstAllEdit.h"
#include "schematic/CModuleContents.h"
#include "tools/resources/ModuleBuilder.h"

namespace
{
// The components the replacements are built from (catalogue type ids).
constexpr int kIntBox = 29;
constexpr int kLog = 52;
constexpr int kGraphLines = 230;
constexpr int kStreamToFloatArray = 233;
constexpr int kTextSave = 287;
constexpr int kTextLoad = 288;
constexpr int kWaveLoad = 340;
constexpr int kMemReadByte = 378;
constexpr int kMemWriteByte = 380;
constexpr int kWaveRead = 451;
constexpr int kIntAnd = 507;
constexpr int kShiftLeft = 508;
constexpr int kShiftRight = 509;
constexpr int kIntOr = 1022;
constexpr int kFloatArrayRead = 1129;
constexpr int kCreateWaveTable = 1178;
constexpr int kMemToFloatArray = 1179;
constexpr int kMemInfo = 1182;
constexpr int kWaveArrayRead = 1183;
constexpr int kTableRead = 1184;
constexpr int kFft = 1195;

// The module connectors of a row, as BuildLayout places them: the module-input components
// first, then the module-output components, in the row's order.
struct Edges
{
    std::vector<CInst*> in;
    std::vector<CInst*> out;
};

Edges LayOutConnectors(ModuleBuilder& b, const Layout& layout)
{
    BuildLayout(b, {layout.id, layout.caption, layout.inputs, layout.outputs});
    CModuleContents* contents = b.m_module->m_pContents;
    const size_t ins = ConnectorTypes(layout.inputs).size();
    Edges edges;
    for (int i = 0; i < contents->GetComponentCount(); ++i)
        (static_cast<size_t>(i) < ins ? edges.in : edges.out).push_back(contents->GetComponent(i));
    return edges;
}

// An Int edit box holding a constant.
CInst* IntConstant(ModuleBuilder& b, int value, int x, int y)
{
    auto* box = dynamic_cast<CInstAllEdit*>(b.Add(kIntBox, x, y));
    if (box)
    {
        box->m_intValue = value;
        box->UpdateText();
    }
    return box;
}

// a <op> b, with a and b outputs 0 of their components.
CInst* Operator(ModuleBuilder& b, int typeId, CInst* a, CInst* c, int x, int y)
{
    CInst* op = b.Add(typeId, x, y);
    b.Link(a, 0, op, 0);
    b.Link(c, 0, op, 1);
    return op;
}

// One component between the connectors: module input i feeds each inner input listed for it
// (a list, since one value may also be the trigger that makes the component act), and inner
// output `outs[j]` feeds module output j.
struct Wiring
{
    int typeId;
    std::vector<std::vector<int>> ins;
    std::vector<int> outs;
};

Edges BuildWired(ModuleBuilder& b, const Layout& layout, const Wiring& w)
{
    const Edges e = LayOutConnectors(b, layout);
    CInst* inner = b.Add(w.typeId, 20, 2);
    for (size_t i = 0; i < w.ins.size() && i < e.in.size(); ++i)
        for (int to : w.ins[i])
            b.Link(e.in[i], 0, inner, to);
    for (size_t j = 0; j < w.outs.size() && j < e.out.size(); ++j)
        b.Link(inner, w.outs[j], e.out[j], 0);
    return e;
}

// The wirings of the replacements that are one of today's components. Where a component acts
// only on a trigger input of its own, the value the retired component reacted to also drives
// that trigger.
struct WiredReplacement
{
    int id;
    Wiring wiring;
};

const WiredReplacement kWired[] = {
    // Path, load, clear: the wave file as a memory block.
    {4527, {kWaveLoad, {{0}, {1}, {2}}, {0}}},
    // Text and trigger to the log.
    {4530, {kLog, {{0}, {1}}, {}}},
    // One cycle (each new one rebuilds) and a rebuild trigger: the wave table.
    {4538, {kCreateWaveTable, {{0, 3}, {3}}, {0}}},
    // A block (each new one converts) into a float array of all its samples.
    {4539, {kMemToFloatArray, {{0, 3}}, {0}}},
    // The block's address, low 32 bits (all there was on a 32-bit machine).
    {4540, {kMemInfo, {{0}}, {1}}},
    // Block and frame index: the sample (left channel).
    {4541, {kWaveRead, {{0}, {1}}, {0}}},
    // Float array and index: the element.
    {4542, {kFloatArrayRead, {{0}, {1}}, {0}}},
    // Block and position: the byte.
    {4543, {kMemReadByte, {{0}, {1}}, {0}}},
    // Block array and frame index: the sample of the first block.
    {4544, {kWaveArrayRead, {{0}, {2}}, {0}}},
    {4545, {kWaveArrayRead, {{0}, {2}}, {0}}},
    // Wave set and frequency: the wavetable oscillator.
    {4546, {kTableRead, {{0}, {1}}, {0}}},
    // View and graph: the graph drawn as lines on the view.
    {4562, {kGraphLines, {{0}, {1}}, {0}}},
};

void BuildFromTable(ModuleBuilder& b, const Layout& layout)
{
    for (const WiredReplacement& r : kWired)
        if (r.id == layout.id)
        {
            BuildWired(b, layout, r.wiring);
            return;
        }
}

// "Read Int": the 32-bit little-endian integer at an index of an integer block (index i is
// bytes 4i .. 4i + 3), put together from the four byte readers: b0 | b1 << 8 | b2 << 16 |
// b3 << 24. Positions are 4i | k (the low two bits of 4i are free). The byte readers' answers
// for a position outside the block (9999) or for no block (-9999) combine into no meaningful
// integer: an index outside the block reads nothing of use, as with the byte reader.
void BuildReadInt(ModuleBuilder& b, const Layout& layout)
{
    const Edges e = LayOutConnectors(b, layout);
    CInst* two = IntConstant(b, 2, 10, 20);
    CInst* first = Operator(b, kShiftLeft, e.in[1], two, 14, 20);
    CInst* word = nullptr;
    for (int k = 0; k < 4; ++k)
    {
        const int y = 2 + 8 * k;
        CInst* position = first;
        if (k > 0)
            position = Operator(b, kIntOr, first, IntConstant(b, k, 18, y + 4), 22, y);
        CInst* reader = b.Add(kMemReadByte, 26, y);
        b.Link(e.in[0], 0, reader, 0);
        b.Link(position, 0, reader, 1);
        CInst* part = reader;
        if (k > 0)
            part = Operator(b, kShiftLeft, reader, IntConstant(b, 8 * k, 30, y + 4), 34, y);
        word = word ? Operator(b, kIntOr, word, part, 38, y) : part;
    }
    b.Link(word, 0, e.out[0], 0);
}

// "Read Nibbles": nibble n of a block, the low half of byte n/2 for an even n and the high
// half for an odd n: (byte[n >> 1] >> ((n & 1) << 2)) & 15.
void BuildReadNibbles(ModuleBuilder& b, const Layout& layout)
{
    const Edges e = LayOutConnectors(b, layout);
    CInst* one = IntConstant(b, 1, 10, 2);
    CInst* position = Operator(b, kShiftRight, e.in[1], one, 14, 2);
    CInst* reader = b.Add(kMemReadByte, 20, 2);
    b.Link(e.in[0], 0, reader, 0);
    b.Link(position, 0, reader, 1);
    CInst* odd = Operator(b, kIntAnd, e.in[1], one, 14, 10);
    CInst* bits = Operator(b, kShiftLeft, odd, IntConstant(b, 2, 10, 14), 20, 10);
    CInst* half = Operator(b, kShiftRight, reader, bits, 26, 2);
    CInst* nibble = Operator(b, kIntAnd, half, IntConstant(b, 15, 26, 10), 32, 2);
    b.Link(nibble, 0, e.out[0], 0);
}

// "Write Byte": block, position, value; each value that arrives is written (the byte writer
// acts on its trigger input) and then passed on as the output's trigger. The links leave the
// value connector in that order, so the write comes first.
void BuildWriteByte(ModuleBuilder& b, const Layout& layout)
{
    const Edges e = LayOutConnectors(b, layout);
    CInst* writer = b.Add(kMemWriteByte, 20, 2);
    b.Link(e.in[0], 0, writer, 0);
    b.Link(e.in[1], 0, writer, 1);
    b.Link(e.in[2], 0, writer, 2);
    b.Link(e.in[2], 0, writer, 3);
    b.Link(e.in[2], 0, e.out[0], 0);
}

// "TextFile": a path, a text to write and a save trigger; out the file's text and a trigger
// after each read. The file is read when the path arrives and again after each save.
void BuildTextFile(ModuleBuilder& b, const Layout& layout)
{
    const Edges e = LayOutConnectors(b, layout);
    CInst* load = b.Add(kTextLoad, 26, 2);
    CInst* save = b.Add(kTextSave, 14, 10);
    b.Link(e.in[0], 0, load, 0);
    b.Link(e.in[0], 0, load, 1);
    b.Link(e.in[1], 0, save, 0);
    b.Link(e.in[0], 0, save, 1);
    b.Link(e.in[2], 0, save, 2);
    b.Link(save, 0, load, 1);
    b.Link(load, 0, e.out[0], 0);
    b.Link(load, 1, e.out[1], 0);
}

// "MonoToGraph": a mono stream recorded into a graph of the length that arrives, sent when the
// length comes. The module's stream input takes the mono form the recorder asks for, as a
// schematic's relink makes it do (the writer's modules have no engine to relink them), so the
// resource saves back to its own bytes.
void BuildMonoToGraph(ModuleBuilder& b, const Layout& layout)
{
    const Edges e = BuildWired(b, layout, {kStreamToFloatArray, {{0}, {1, 2}}, {0}});
    e.in[0]->R2L_SetInOutType(1, kConnectorTypeMono, 0);
}

// "GtoF": graphs are float arrays now, so the conversion is the link itself.
void BuildGraphToFloatArray(ModuleBuilder& b, const Layout& layout)
{
    const Edges e = LayOutConnectors(b, layout);
    b.Link(e.in[0], 0, e.out[0], 0);
}

// "GraphFFT": the row's FFT between the connectors, computing again for every new graph (the
// FFT acts on its trigger input only).
void BuildGraphFft(ModuleBuilder& b, const Layout& layout)
{
    BuildLayout(b, layout);
    CModuleContents* contents = b.m_module->m_pContents;
    CInst* in = contents->GetComponent(0);
    for (int i = 0; i < contents->GetComponentCount(); ++i)
        if (contents->GetComponent(i)->GetTypeId() == kFft)
            b.Link(in, 0, contents->GetComponent(i), 2);
}

// The replacements with builders of their own; every row of kWired adds its own.
const ReplacementBuilder kBuilt[] = {
    {4510, BuildReadInt},     {4511, BuildReadNibbles}, {4512, BuildWriteByte},
    {4514, BuildMonoToGraph}, {4526, BuildTextFile},    {4528, BuildGraphToFloatArray},
    {4561, BuildGraphFft},
};
} // namespace

std::span<const ReplacementBuilder> DataReplacementBuilders()
{
    static const std::vector<ReplacementBuilder> all = []
    {
        std::vector<ReplacementBuilder> builders(std::begin(kBuilt), std::end(kBuilt));
        for (const WiredReplacement& r : kWired)
            builders.push_back({r.id, BuildFromTable});
        return builders;
    }();
    return all;
}
