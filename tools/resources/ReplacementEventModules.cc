// Builders of the stand-ins for retired event, value, MIDI, timing and stream component types:
// each module is built from today's components, linked inside the module, so that it computes
// what its caption says. Module connectors keep the places of the retired component's (old
// links land on them by index); a connector that has no counterpart today stays, unlinked
// inside, and the builder says so. None of these retired types left a payload for an inner
// component (the ADSR's 24 bytes and the slider's 12 are skipped).
//
// What each holds (docs/ARCHITECTURE.md has the same as a table):
// - values: "Int to Float" and "Float to Int" link their two connectors straight, the link
//   converting (Float to Int truncates after adding 0.00001 of the value's sign); "Int Add" the
//   integer adder; "Block (depcrated)" the trigger blocker of Float values (values pass,
//   triggers stop); "Down" the falling-edge detector (a trigger when the Boolean turns false);
//   "PSection" the float-array section (array, length, start); "Slider - Horizontal" a slider
//   of 0 to 1 drawn over its whole view (input 0, passed on at output 0): a track with the part
//   up to the value filled, dragged with the left button across the view's width, set at
//   input 1, its value at output 1;
// - host and timing: "Is Playing" the playing state; "TimeInfo" tempo, time-signature
//   numerator and denominator, and sample rate; "Clock" a trigger every `interval` ms (in the
//   10 ms ticks it counts) while its Boolean is on;
// - MIDI and poly: "MIDI to Poly" MIDI to voices and voices to poly, giving each voice's
//   frequency (relative to half the sample rate), velocity (0 to 1) and gate; "To PolyInt" an
//   integer as poly lanes of integers (a DSP code component); "1st Channel" the first signal of
//   a four-signal stream;
// - streams: "RampLFO" the phase ramp and "SineLFO" the sine oscillator, each with its rate
//   (relative to half the sample rate) and a reset mask; "Biquad" the low-pass of the biquad
//   coefficients at Q = 1/sqrt 2 (a second-order Butterworth) at a cutoff relative to half the
//   sample rate; "DCounter" the double sample counter with its reset (inputs 1 and 2 have no
//   counterpart); the three "ADSR"s a gate-driven linear envelope in seconds that ends its voice
//   once released and silent; "Envelope" a peak follower with a fall time in seconds.
// "Server", "Client" and both "XBox360"s are rows of the writer's table (MakeModuleResources.cc)
// holding today's network server, network client and Xbox controller, each with its own
// connectors as the module's. Connectors only: "Crash" (it existed to crash the program: a
// fault, not a feature), "Float Array to Poly" and "Chord" (neither name nor connectors say
// what they computed closely enough to rebuild it).
#include "tools/resources/ModuleBuilder.h"

#include "code/asm/CompiledCode.h"
#include "components/code/CInstStreamCode.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CSynth.h"
#include "schematic/CModuleContents.h"

namespace
{
// Component type ids of today's classes used below.
constexpr int kFloatBox = 11;
constexpr int kIntBox = 29;
constexpr int kStreamRamp = 32;
constexpr int kOscSine = 33;
constexpr int kBiquad = 40;
constexpr int kBiquadCoefs = 41;
constexpr int kDspCode = 154;
constexpr int kFloatArraySection = 168;
constexpr int kBoolToFalse = 198;
constexpr int kStreamUnpack = 206;
constexpr int kTriggerDiv = 231;
constexpr int kIntDivide = 290; // the integer form of the divider
constexpr int kIntAdd = 292;    // the integer form of the adder
constexpr int kMidiToVoices = 365;
constexpr int kVoicesToPoly = 366;
constexpr int kBooleanBox = 406;
constexpr int kTicker10 = 460;
constexpr int kSampleRate = 472;
constexpr int kTempo = 474;
constexpr int kIsPlaying = 475;
constexpr int kStreamEnvelope = 481;
constexpr int kTimeSignature = 495;
constexpr int kFloatTriggerBlocker = 67; // the trigger blocker of Float values
constexpr int kTriggerSwitch = 1060;
constexpr int kCounterDouble = 1144;
// Stream maths, comparisons and selection (Stream in, Stream or StreamBoolean out).
constexpr int kAdd = 15;
constexpr int kMul = 20;
constexpr int kDelaySample = 30;
constexpr int kMax = 85;
constexpr int kMin = 86;
constexpr int kDiv = 294;
constexpr int kSub = 295;
constexpr int kLess = 318;
constexpr int kLessOrEqual = 319;
constexpr int kAbs = 1133;
constexpr int kSelect = 1139; // input 1 where input 2 is not 0, else input 0
// Float maths on events.
constexpr int kFloatMul = 56; // the multiplier of Float values
constexpr int kFloatPow = 99; // input 1 to the power of input 0
constexpr int kFloatNegate = 305;
constexpr int kFloatReciprocal = 306;
// Views, drawing and the mouse.
constexpr int kFloatToArea = 54;
constexpr int kMouseArea = 65;
constexpr int kDragX = 110; // inputs mouse, minimum, maximum, scale, set value
constexpr int kAreaToFloat = 130;
constexpr int kInvalidate = 132;
constexpr int kFillRect = 218;
constexpr int kViewArea = 420;

// The module's connectors as BuildLayout placed them: its inputs, then its outputs.
struct Ports
{
    std::vector<CInst*> in;
    std::vector<CInst*> out;
};

Ports LayOut(ModuleBuilder& b, const Layout& layout)
{
    BuildLayout(b, layout);
    Ports ports;
    const size_t ins = ConnectorTypes(layout.inputs).size();
    const size_t outs = ConnectorTypes(layout.outputs).size();
    CModuleContents* contents = b.m_module->m_pContents;
    for (size_t i = 0; i < ins + outs; ++i)
        (i < ins ? ports.in : ports.out).push_back(contents->GetComponent(static_cast<int>(i)));
    return ports;
}

// A DSP code component holding `text`, with the connectors its declarations give (inputs in
// declaration order; output 0 is the listing, the code's outputs follow). Code assembles only
// in an engine: the component is made and assembled in the root of one of this program's and
// then moved into the module, so that its record carries the connectors and the assembled code,
// as a schematic that loads the module saves it again after assembling the text anew.
CInst* DspCode(ModuleBuilder& b, const char* text, int x, int y)
{
    static CSynth assembler;
    auto* code = new CInstStreamCode(kDspCode, &assembler, assembler.GetRootModule(), x, y);
    code->SetText(text);
    code->SetParent(b.m_module.get());
    b.m_module->m_pContents->AddComponent(code);
    if (!code->GetCode() || code->GetCode()->HasError())
    {
        std::cerr << "MakeModuleResources: module " << b.m_id
                  << ": the DSP code does not assemble:\n"
                  << text << "\n"
                  << code->GetCodeText().GetString() << "\n";
        std::exit(1);
    }
    return code;
}

// ---- values ----

// The link converts: an Int output answers a Float pull and a Float output an Int pull.
void BuildStraight(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    b.Link(p.in[0], 0, p.out[0], 0);
}

// One component between the module's connectors, inputs and outputs in order.
void BuildThrough(ModuleBuilder& b, const Layout& layout, int typeId)
{
    const Ports p = LayOut(b, layout);
    CInst* inner = b.Add(typeId, 20, 2);
    for (size_t i = 0; i < p.in.size(); ++i)
        b.Link(p.in[i], 0, inner, static_cast<int>(i));
    for (size_t i = 0; i < p.out.size(); ++i)
        b.Link(inner, static_cast<int>(i), p.out[i], 0);
}

void BuildIntAdd(ModuleBuilder& b, const Layout& layout)
{
    BuildThrough(b, layout, kIntAdd);
}

void BuildBlock(ModuleBuilder& b, const Layout& layout)
{
    BuildThrough(b, layout, kFloatTriggerBlocker);
}

void BuildDown(ModuleBuilder& b, const Layout& layout)
{
    BuildThrough(b, layout, kBoolToFalse);
}

void BuildSection(ModuleBuilder& b, const Layout& layout)
{
    BuildThrough(b, layout, kFloatArraySection);
}

// A horizontal slider over the whole of the view at input 0: the track, and over it the part
// from the left edge to the value filled. A left-button drag across the view moves the value
// by the view's width for the whole range 0 to 1 (the drag's scale is 1 / width); a value
// triggered at input 1 sets it, clamped to that range. Output 1 is the value, which the
// drag keeps and saves; output 0 takes the view on behind the slider's drawing. Each new
// value redraws the view.
void BuildSlider(ModuleBuilder& b, const Layout& layout)
{
    constexpr int kWidth = 2, kHeight = 3; // outputs of the area's numbers
    const Ports p = LayOut(b, layout);
    CInst* view = p.in[0];
    CInst* area = b.Add(kViewArea, 8, 2);
    b.Link(view, 0, area, 0);
    CInst* size = b.Add(kAreaToFloat, 8, 8);
    b.Link(area, 0, size, 0);

    CInst* drag = b.Add(kDragX, 26, 14); // minimum unlinked: 0
    b.Link(ConstantBox(b, kFloatBox, 1, 20, 16), 0, drag, 2);
    CInst* scale = b.Add(kFloatReciprocal, 20, 20);
    b.Link(size, kWidth, scale, 0);
    b.Link(scale, 0, drag, 3);
    b.Link(p.in[1], 0, drag, 4);

    // A rectangle of `colour` filling the area, drawn from the view at output 0 of `from`.
    auto fill = [&](CInst* from, CInst* where, const char* colour, int x, int y)
    {
        CInst* rect = AddAreaPart(b, from, kFillRect, where, x, y);
        b.Link(TextBox(b, colour, x - 6, y + 2), 0, rect, 2);
        return rect;
    };
    CInst* track = fill(view, area, "(255:64:64:64)", 20, 2);
    CInst* filled = b.Add(kFloatMul, 14, 10);
    b.Link(drag, 0, filled, 0);
    b.Link(size, kWidth, filled, 1);
    CInst* barArea = b.Add(kFloatToArea, 20, 8); // x and y unlinked: 0
    b.Link(filled, 0, barArea, 2);
    b.Link(size, kHeight, barArea, 3);
    CInst* bar = fill(track, barArea, "(255:96:160:224)", 26, 2);
    b.Link(AddAreaPart(b, bar, kMouseArea, area, 32, 8), 0, drag, 0);
    b.Link(bar, 0, p.out[0], 0);

    CInst* redraw = b.Add(kInvalidate, 32, 14);
    b.Link(view, 0, redraw, 0);
    b.Link(drag, 0, redraw, 1);
    b.Link(drag, 0, p.out[1], 0);
}

// ---- host and timing ----

void BuildIsPlaying(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    b.Link(b.Add(kIsPlaying, 20, 2), 0, p.out[0], 0);
}

void BuildTimeInfo(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    CInst* signature = b.Add(kTimeSignature, 20, 8);
    b.Link(b.Add(kTempo, 20, 2), 0, p.out[0], 0);
    b.Link(signature, 0, p.out[1], 0);
    b.Link(signature, 1, p.out[2], 0);
    b.Link(b.Add(kSampleRate, 20, 14), 0, p.out[3], 0);
}

// Ticker (every 10 ms) -> switch (input 1 on) -> divider (every interval / 10-th tick).
void BuildClock(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    CInst* ticker = b.Add(kTicker10, 10, 2);
    CInst* gate = b.Add(kTriggerSwitch, 20, 2);
    CInst* ticks = b.Add(kIntDivide, 14, 8);
    CInst* divider = b.Add(kTriggerDiv, 30, 2);
    b.Link(ticker, 0, gate, 0);
    b.Link(p.in[1], 0, gate, 1);
    b.Link(p.in[0], 0, ticks, 0);
    b.Link(ConstantBox(b, kIntBox, 10, 8, 11), 0, ticks, 1);
    b.Link(gate, 0, divider, 0);
    b.Link(ticks, 0, divider, 1);
    b.Link(divider, 0, p.out[0], 0);
}

// ---- MIDI and poly ----

// Frequency (relative to half the sample rate), velocity (0 to 1) and gate of each voice.
void BuildMidiToPoly(ModuleBuilder& b, const Layout& layout)
{
    constexpr int kFrequency = 0, kVelocity = 2, kGate = 3;
    const Ports p = LayOut(b, layout);
    CInst* voices = b.Add(kMidiToVoices, 10, 2);
    CInst* poly = b.Add(kVoicesToPoly, 24, 2);
    b.Link(p.in[0], 0, voices, 0);
    b.Link(voices, 0, poly, 0);
    b.Link(poly, kFrequency, p.out[0], 0);
    b.Link(poly, kVelocity, p.out[1], 0);
    b.Link(poly, kGate, p.out[2], 0);
}

// The integer reaches the code as an event value, which the voice source writes into every
// lane of every voice; the code turns each lane into its integer.
void BuildToPolyInt(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    CInst* code = DspCode(b, "polyin x;polyintout y;y = rndint(x);", 22, 2);
    b.Link(p.in[0], 0, code, 0);
    b.Link(code, 1, p.out[0], 0);
}

// The module's stream input takes the four-signal form the unpacking asks for, as a schematic's
// relink makes it do (the writer's modules have no engine to relink them).
void BuildFirstChannel(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    CInst* unpack = b.Add(kStreamUnpack, 20, 2);
    b.Link(p.in[0], 0, unpack, 0);
    b.Link(unpack, 0, p.out[0], 0);
    p.in[0]->R2L_SetInOutType(1, kConnectorTypeMono4, 0);
}

// ---- streams ----

void BuildRampLfo(ModuleBuilder& b, const Layout& layout)
{
    BuildThrough(b, layout, kStreamRamp);
}

// Frequency to input 0, the reset mask to the sync input (2); the phase offset stays 0.
void BuildSineLfo(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    CInst* osc = b.Add(kOscSine, 20, 2);
    b.Link(p.in[0], 0, osc, 0);
    b.Link(p.in[1], 0, osc, 2);
    b.Link(osc, 0, p.out[0], 0);
}

void BuildBiquad(ModuleBuilder& b, const Layout& layout)
{
    constexpr float kButterworthQ = 0.70710678f;
    const Ports p = LayOut(b, layout);
    CInst* coefs = b.Add(kBiquadCoefs, 12, 6);
    CInst* filter = b.Add(kBiquad, 26, 2);
    b.Link(p.in[1], 0, coefs, 0);
    b.Link(ConstantBox(b, kFloatBox, kButterworthQ, 6, 12), 0, coefs, 1);
    b.Link(p.in[0], 0, filter, 0);
    for (int k = 0; k < 5; ++k)
        b.Link(coefs, k, filter, k + 1);
    b.Link(filter, 0, p.out[0], 0);
}

// The reset trigger at input 0; inputs 1 and 2 have no counterpart in today's counter.
void BuildDoubleCounter(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    CInst* counter = b.Add(kCounterDouble, 20, 2);
    b.Link(p.in[0], 0, counter, 0);
    b.Link(counter, 0, p.out[0], 0);
}

// Places components column by column between the module's connectors.
struct Placer
{
    int n = 0;
    std::pair<int, int> Next()
    {
        const int k = n++;
        return {8 + 5 * (k / 8), 2 + 4 * (k % 8)};
    }
};

// A component of `typeId` whose inputs take output 0 of the given sources, in order; a null
// source leaves its input unlinked (a stream input then reads 0).
CInst* Node(ModuleBuilder& b, Placer& at, int typeId, std::initializer_list<CInst*> sources)
{
    const auto [x, y] = at.Next();
    CInst* c = b.Add(typeId, x, y);
    int i = 0;
    for (CInst* source : sources)
        b.Link(source, 0, c, i++);
    return c;
}

// Gate-driven ADSR, linear segments, every sample and lane:
//   held   = 1 while the gate (input 0) is not 0 and the voice is not released (stage < 3.5)
//   attack = held and (held rose now, or the attack of the sample before went on below 1)
//   level  = attack ? min(level' + up, 1) : held ? max(level' - fall, sustain)
//                                              : max(level' - drop, 0)
// with ' the sample before and up, fall, drop = 1 / max(time x rate, 1): attack, decay and
// release times (seconds) are those of a full-scale swing. The stream envelope gives the
// voice's stage and takes the done mask max(4 - stage, level) <= 0: released and silent, the
// voice ends.
void BuildAdsr(ModuleBuilder& b, const Layout& layout)
{
    const Ports p = LayOut(b, layout);
    CInst *gate = p.in[0], *attack = p.in[1], *decay = p.in[2], *sustain = p.in[3],
          *release = p.in[4];
    Placer at;
    CInst* one = ConstantBox(b, kFloatBox, 1, 4, 34);
    CInst* releasedStage = ConstantBox(b, kFloatBox, 3.5, 4, 38);
    CInst* four = ConstantBox(b, kFloatBox, 4, 4, 42);
    CInst* rate = Node(b, at, kSampleRate, {});
    auto step = [&](CInst* time) {
        return Node(b, at, kDiv, {one, Node(b, at, kMax, {Node(b, at, kMul, {time, rate}), one})});
    };
    CInst* up = step(attack);
    CInst* fall = step(decay);
    CInst* drop = step(release);
    CInst* envelope = Node(b, at, kStreamEnvelope, {});
    CInst* held = Node(b, at, kSelect,
                       {nullptr, Node(b, at, kSelect, {nullptr, one, gate}),
                        Node(b, at, kLess, {envelope, releasedStage})});
    CInst* rise = Node(b, at, kSelect, {held, nullptr, Node(b, at, kDelaySample, {held})});
    CInst* levelBefore = Node(b, at, kDelaySample, {});
    CInst* attackBefore = Node(b, at, kDelaySample, {});
    CInst* goingOn =
        Node(b, at, kSelect, {nullptr, attackBefore, Node(b, at, kLess, {levelBefore, one})});
    CInst* attacking = Node(b, at, kSelect, {nullptr, Node(b, at, kMax, {rise, goingOn}), held});
    CInst* attackLevel = Node(b, at, kMin, {Node(b, at, kAdd, {levelBefore, up}), one});
    CInst* decayLevel = Node(b, at, kMax, {Node(b, at, kSub, {levelBefore, fall}), sustain});
    CInst* releaseLevel = Node(b, at, kMax, {Node(b, at, kSub, {levelBefore, drop})});
    CInst* level =
        Node(b, at, kSelect,
             {Node(b, at, kSelect, {releaseLevel, decayLevel, held}), attackLevel, attacking});
    b.Link(level, 0, levelBefore, 0);
    b.Link(attacking, 0, attackBefore, 0);
    CInst* done = Node(b, at, kLessOrEqual,
                       {Node(b, at, kMax, {Node(b, at, kSub, {four, envelope}), level})});
    b.Link(done, 0, envelope, 0);
    b.Link(ConstantBox(b, kBooleanBox, 1, 4, 46), 0, envelope, 1); // it decides the voice's end
    b.Link(level, 0, p.out[0], 0);
}

// Peak follower: level = max(|x|, level' x k) with k = e^(-1 / (time x rate)), so that the
// level falls to 1/e in `time` seconds; a time of 0 gives k = 0 (the reciprocal of 0 is the
// largest float) and the level follows |x|.
void BuildEnvelope(ModuleBuilder& b, const Layout& layout)
{
    constexpr float kE = 2.71828183f;
    const Ports p = LayOut(b, layout);
    Placer at;
    CInst* samples = Node(b, at, kFloatMul, {p.in[1], Node(b, at, kSampleRate, {})});
    CInst* exponent = Node(b, at, kFloatNegate, {Node(b, at, kFloatReciprocal, {samples})});
    CInst* k = Node(b, at, kFloatPow, {exponent, ConstantBox(b, kFloatBox, kE, 4, 34)});
    CInst* before = Node(b, at, kDelaySample, {});
    CInst* level =
        Node(b, at, kMax, {Node(b, at, kAbs, {p.in[0]}), Node(b, at, kMul, {before, k})});
    b.Link(level, 0, before, 0);
    b.Link(level, 0, p.out[0], 0);
}

const ReplacementBuilder kBuilders[] = {
    {4501, BuildAdsr},       {4502, BuildSlider},       {4505, BuildIntAdd},
    {4508, BuildStraight},   {4509, BuildStraight},     {4506, BuildToPolyInt},
    {4513, BuildIsPlaying},  {4515, BuildAdsr},         {4516, BuildAdsr},
    {4517, BuildMidiToPoly}, {4518, BuildRampLfo},      {4519, BuildSineLfo},
    {4520, BuildTimeInfo},   {4521, BuildDown},         {4522, BuildDoubleCounter},
    {4523, BuildBiquad},     {4524, BuildClock},        {4525, BuildSection},
    {4529, BuildEnvelope},   {4536, BuildFirstChannel}, {4551, BuildBlock},
};
} // namespace

std::span<const ReplacementBuilder> EventReplacementBuilders()
{
    return kBuilders;
}
