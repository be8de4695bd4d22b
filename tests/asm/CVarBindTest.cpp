// Code variables bound to a data memory: one lane written per binding, arrays by mode, inputs
// read through a stand-in for the component model, the memory-reference records, and the
// bindings that are refused.
#include "code/asm/CVar.h"
#include "code/asm/MemoryBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Stands in for the component model: one input whose type and answers the test sets.
class FakeModel : public ICodeVarModel
{
  public:
    // Installs itself as the global model and remembers the one it replaces; the destructor puts
    // that one back. Nested fakes must therefore end in reverse order, which scoping ensures, and
    // a copy would restore the old model twice, so copying is deleted.
    FakeModel() : m_previous(SetCodeVarModel(this)) {}
    ~FakeModel() override { SetCodeVarModel(m_previous); }
    FakeModel(const FakeModel&) = delete;
    FakeModel& operator=(const FakeModel&) = delete;

    // Counts up before returning, so the first stamp is 101. Tests use this to tell a stamp drawn
    // by Bind from the small numbers they pass to ReadInput themselves.
    uint32_t NewStamp(CInst*) override { return ++stamp; }
    int GetInputType(CInstInput*) override { return type; }
    // The stamp is recorded before the answer is returned, so a pull that gives null is seen too.
    MemoryBlock* GetMem(CInstInput*, uint32_t s) override { return Note(s), mem; }
    MemoryBlockArray* GetMemArray(CInstInput*, uint32_t s) override { return Note(s), memArray; }
    std::vector<float>* GetFloatArray(CInstInput*, uint32_t s) override { return Note(s), floats; }
    std::vector<int32_t>* GetIntArray(CInstInput*, uint32_t s) override { return Note(s), ints; }

    // The tests use 23 for a float array, 24 for an int array, 35 for a memory block and 36 for an
    // array of blocks; the default 0 is none of these.
    int type = 0;
    MemoryBlock* mem = nullptr;
    MemoryBlockArray* memArray = nullptr;
    std::vector<float>* floats = nullptr;
    std::vector<int32_t>* ints = nullptr;
    uint32_t stamp = 100;
    // One entry per pull, in order. An empty list proves that the model was never asked for data.
    std::vector<uint32_t> pulledWith;

  private:
    void Note(uint32_t s) { pulledWith.push_back(s); }
    ICodeVarModel* m_previous;
};

// Distinct non-null stand-ins; the variables only hand them to the model.
CInst* const kComponent = reinterpret_cast<CInst*>(uintptr_t(0x1000));
CInstInput* const kInput = reinterpret_cast<CInstInput*>(uintptr_t(0x2000));

// A data memory whose every byte starts as 0xAA, so untouched bytes show.
struct Memory
{
    // Aligned to 16 so that an offset that is a multiple of 16 is also an aligned address.
    alignas(16) uint8_t bytes[512];
    Memory() { std::memset(bytes, 0xAA, sizeof bytes); }
    // Copies the bytes out, so any type can be read at any offset without breaking the aliasing or
    // alignment rules.
    template <class T> T At(size_t byteOffset) const
    {
        T v;
        std::memcpy(&v, bytes + byteOffset, sizeof v);
        return v;
    }
    // The range is half open, [from, to), and an empty range counts as untouched.
    bool Untouched(size_t from, size_t to) const
    {
        for (size_t i = from; i < to; ++i)
            if (bytes[i] != 0xAA)
                return false;
        return true;
    }
};

// Lane k of element i of an array of element size `size`, relative to the variable.
size_t Cell(int i, int lane, int size)
{
    // Elements are stored as groups of four lanes. Element 2, lane 1 lies at (4 * 2 + 1) * 4 = 36
    // bytes for floats and at 72 for doubles.
    return size_t((4 * i + lane) * size);
}

TEST(CVarBind, ScalarsWriteOnlyTheirLane)
{
    for (int lane = 0; lane < 4; ++lane)
    {
        SCOPED_TRACE(lane);
        Memory m;
        // One initial value per lane, all different, so a value taken from the wrong lane cannot
        // pass.
        CVarFloat f("f", {1.5f, 2.5f, 3.5f, 4.5f});
        CVarInt i("i", {-1, 0, 7, 9});
        CVarDouble d("d", {0.25, 0.5, 0.75, 1.0});
        f.SetOffset(16);
        i.SetOffset(32);
        d.SetOffset(64);
        EXPECT_TRUE(f.Bind(nullptr, m.bytes, lane));
        EXPECT_TRUE(i.Bind(nullptr, m.bytes, lane));
        EXPECT_TRUE(d.Bind(nullptr, m.bytes, lane, sizeof m.bytes));
        // The data pointer is the start of the variable's slot whichever lane was bound.
        EXPECT_EQ(f.GetData(), m.bytes + 16);
        EXPECT_EQ(m.At<float>(16 + 4 * size_t(lane)), f.Lanes()[size_t(lane)]);
        EXPECT_EQ(m.At<int32_t>(32 + 4 * size_t(lane)), i.Lanes()[size_t(lane)]);
        EXPECT_EQ(m.At<double>(64 + 8 * size_t(lane)), d.Lanes()[size_t(lane)]);
        // everything else keeps its bytes
        size_t written[][2] = {
            {16 + 4 * size_t(lane), 4}, {32 + 4 * size_t(lane), 4}, {64 + 8 * size_t(lane), 8}};
        // Walks the gaps between the written ranges, which must be listed in ascending order. For
        // lane 1 the writes are 20 to 23, 36 to 39 and 72 to 79, so the gaps are 0 to 19, 24 to
        // 35, 40 to 71 and 80 to 511.
        size_t at = 0;
        for (auto& w : written)
        {
            EXPECT_TRUE(m.Untouched(at, w[0]));
            at = w[0] + w[1];
        }
        EXPECT_TRUE(m.Untouched(at, sizeof m.bytes));
    }
}

TEST(CVarBind, RefusedBindingsWriteNothing)
{
    struct Row
    {
        const char* what;
        int32_t offset;
        int lane;
        bool nullMemory;
        int32_t dataSize;
    };
    // In the row at offset 500, lane 0 alone would end at 504 and fit, but the element's four
    // lanes end at 516. The limit applies to the whole variable, not just to the lane being bound.
    const Row rows[] = {
        {"offset -1", -1, 0, false, -1},
        {"lane 4", 0, 4, false, -1},
        {"lane -1", 0, -1, false, -1},
        {"no data memory", 0, 0, true, -1},
        {"past the data size", 500, 0, false, 512},
        {"offset past the size", 600, 0, false, 512},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        Memory m;
        CVarFloatArray a("a", 1);
        // A fill mode with non-zero values, so a binding that wrote before it was refused would
        // leave a mark.
        a.initKind = 1;
        a.fill = {1, 2, 3, 4};
        a.SetOffset(r.offset);
        EXPECT_FALSE(a.Bind(nullptr, r.nullMemory ? nullptr : m.bytes, r.lane, r.dataSize));
        // A refused binding must not leave a data pointer behind, or a later ReadInput would take
        // the variable as bound.
        EXPECT_EQ(a.GetData(), nullptr);
        EXPECT_TRUE(m.Untouched(0, sizeof m.bytes));
    }
    // the last slot of the memory is inside
    Memory m;
    CVarFloat last("last", {1, 2, 3, 4});
    // The slot is 496 to 511 and ends exactly at the limit; lane 3 is its last float, at 508.
    last.SetOffset(512 - 16);
    EXPECT_TRUE(last.Bind(nullptr, m.bytes, 3, 512));
    EXPECT_EQ(m.At<float>(508), 4.0f);
}

TEST(CVarBind, UnbindForgetsTheDataAndInputReadsStop)
{
    FakeModel model;
    std::vector<float> source{5, 6};
    model.type = 23;
    model.floats = &source;
    Memory m;
    CVarFloatArray a("a", 2);
    a.SetInput(kInput);
    // The input is already set here, so it is the missing binding alone that stops the pull.
    a.ReadInput(1); // unbound: nothing
    EXPECT_TRUE(model.pulledWith.empty());
    ASSERT_TRUE(a.Bind(kComponent, m.bytes, 0));
    // Taken after the binding, so the comparison at the end shows that Unbind itself changes no
    // byte.
    const Memory bound = m;
    a.Unbind(m.bytes, 0);
    EXPECT_EQ(a.GetData(), nullptr);
    a.ReadInput(2);
    // Still empty after a binding with a component as well: in the default mode Bind does not read
    // the input.
    EXPECT_TRUE(model.pulledWith.empty());
    EXPECT_EQ(std::memcmp(bound.bytes, m.bytes, sizeof m.bytes), 0);
}

TEST(CVarBind, ArrayModesWriteTheLaneColumnOnly)
{
    struct Row
    {
        int kind;
        float expected[3]; // NaN: any value in [0, 1]
    };
    // Kind 0 clears the lane, kind 1 writes the fill value of the bound lane, and kind 2 draws
    // random values. Lane 2 is bound, so kind 1 gives fill[2] = 7.
    const Row rows[] = {{0, {0, 0, 0}}, {1, {7, 7, 7}}, {2, {NAN, NAN, NAN}}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.kind);
        Memory m;
        CVarFloatArray a("a", 3);
        a.initKind = r.kind;
        a.fill = {5, 6, 7, 8};
        a.randLow = 0;
        a.randHigh = 1;
        a.SetOffset(32);
        ASSERT_TRUE(a.Bind(nullptr, m.bytes, 2, sizeof m.bytes));
        for (int i = 0; i < 3; ++i)
        {
            // The bound lane is a column with a stride of 16 bytes: 40, 56 and 72 for the three
            // elements.
            const float v = m.At<float>(32 + Cell(i, 2, 4));
            if (std::isnan(r.expected[i]))
            {
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f);
            }
            else
            {
                EXPECT_EQ(v, r.expected[i]);
            }
            for (int lane : {0, 1, 3})
                EXPECT_TRUE(m.Untouched(32 + Cell(i, lane, 4), 32 + Cell(i, lane, 4) + 4));
        }
        EXPECT_TRUE(m.Untouched(0, 32));
        // Three elements of four floats take 48 bytes, so the array ends at 80.
        EXPECT_TRUE(m.Untouched(32 + 48, sizeof m.bytes));
    }
}

// The random ranges follow the C runtime's generator: seed 1 gives 41, 18467, 6334, 26500,
// 19169 (one value per element, an empty range too).
TEST(CVarBind, RandomRangesOfEveryType)
{
    Memory m;
    // The generator is shared by the variables below. Each binding takes the next number of the
    // sequence, so adding, removing or reordering one changes the expected values after it.
    SetCodeVarRandomSeed(1);
    CVarFloatArray f("f", 1);
    f.initKind = 2;
    f.randLow = 0;
    f.randHigh = 1;
    ASSERT_TRUE(f.Bind(nullptr, m.bytes, 0));
    // A float draw is r / 32767 scaled to the range, so the largest r gives the upper limit
    // itself.
    EXPECT_FLOAT_EQ(m.At<float>(0), 41.0f / 32767.0f);

    CVarIntArray i("i", 1);
    i.initKind = 2;
    i.randLow = -5;
    i.randHigh = 5;
    i.SetOffset(16);
    ASSERT_TRUE(i.Bind(nullptr, m.bytes, 1));
    // Both ends are included, so the span is 5 - (-5) + 1 = 11. 18467 % 11 is 9, which gives 4.
    EXPECT_EQ(m.At<int32_t>(16 + 4), 18467 % 11 - 5);

    // the default full range: r modulo 2^32 plus the minimum, no division by zero
    CVarIntArray full("full", 1);
    full.initKind = 2;
    full.SetOffset(32);
    ASSERT_TRUE(full.Bind(nullptr, m.bytes, 2));
    // The full span is 2^32, which becomes 0 in 32 bits. The draw is used undivided instead: 6334
    // above the minimum is -2147477314.
    EXPECT_EQ(m.At<int32_t>(32 + 8), 6334 + INT32_MIN);

    // an empty range gives its minimum
    CVarIntArray empty("empty", 1);
    empty.initKind = 2;
    empty.randLow = 9;
    empty.randHigh = 3;
    empty.SetOffset(48);
    ASSERT_TRUE(empty.Bind(nullptr, m.bytes, 3));
    // This binding still uses up 26500 although the result does not depend on it; the double below
    // relies on that to get 19169.
    EXPECT_EQ(m.At<int32_t>(48 + 12), 9);

    CVarDoubleArray d("d", 1);
    d.initKind = 2;
    d.randLow = 10;
    d.randHigh = 20;
    d.SetOffset(64);
    ASSERT_TRUE(d.Bind(nullptr, m.bytes, 0));
    // 19169 / 32767 is about 0.585, so the value is about 15.85.
    EXPECT_DOUBLE_EQ(m.At<double>(64), 19169.0 / 32767.0 * 10.0 + 10.0);
}

// A float array fed by an integer array {1, 2} with count 4: elements 0 and 1 of every lane
// become 1.0 and 2.0; elements 2 and 3 keep their values.
TEST(CVarBind, ShortSourcesLeaveTheRestAndConvert)
{
    FakeModel model;
    std::vector<int32_t> ints{1, 2};
    model.type = 24;
    model.ints = &ints;
    Memory m;
    CVarFloatArray a("a", 4);
    a.SetInput(kInput);
    // Kind 3 takes its values from the input at binding time, not from fill or the random range.
    a.initKind = 3;
    ASSERT_TRUE(a.Bind(nullptr, m.bytes, 0)); // kind 3 reads only with a component
    EXPECT_TRUE(m.Untouched(0, sizeof m.bytes));
    a.ReadInput(7);
    // ReadInput hands the caller's stamp on unchanged and does not draw a new one.
    EXPECT_EQ(model.pulledWith, std::vector<uint32_t>{7});
    // Only lane 0 was bound, yet a refresh writes all four lanes; it is Bind that keeps to one.
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(m.At<float>(Cell(0, lane, 4)), 1.0f);
        EXPECT_EQ(m.At<float>(Cell(1, lane, 4)), 2.0f);
        // The source has two elements for four. The rest must keep their bytes and not be zeroed,
        // unlike when there is no source at all.
        EXPECT_TRUE(m.Untouched(Cell(2, lane, 4), Cell(2, lane, 4) + 4));
        EXPECT_TRUE(m.Untouched(Cell(3, lane, 4), Cell(3, lane, 4) + 4));
    }
}

TEST(CVarBind, InputKindsAndConversions)
{
    std::vector<float> floats{1.75f, -2.5f, NAN};
    std::vector<int32_t> ints{3, -4, 5};
    alignas(16) float block[3] = {0.5f, 8.25f, -1.0f};
    // Twelve bytes with one channel, that is three floats, the same length as the two vectors.
    MemoryBlock mem{block, 12, 1};
    struct Row
    {
        const char* what;
        int type;
        int arrayTag;
        double expected[3];
    };
    // Conversion to int drops the fraction towards zero: 1.75 gives 1, -2.5 gives -2 and 0.5 gives
    // 0, while NaN becomes INT32_MIN. In the last row every source is set, but a type that is none
    // of the array or memory kinds still gives zeros.
    const Row rows[] = {
        {"floats into floats", 23, CVar::TagFloatArray, {1.75, -2.5, NAN}},
        {"ints into floats", 24, CVar::TagFloatArray, {3, -4, 5}},
        {"memory into floats", 35, CVar::TagFloatArray, {0.5, 8.25, -1}},
        {"floats into ints", 23, CVar::TagIntArray, {1, -2, INT32_MIN}},
        {"ints into ints", 24, CVar::TagIntArray, {3, -4, 5}},
        {"memory into ints", 35, CVar::TagIntArray, {0, 8, -1}},
        {"floats into doubles", 23, CVar::TagDoubleArray, {1.75, -2.5, NAN}},
        {"ints into doubles", 24, CVar::TagDoubleArray, {3, -4, 5}},
        {"memory into doubles", 35, CVar::TagDoubleArray, {0.5, 8.25, -1}},
        {"another type zeroes", 2, CVar::TagFloatArray, {0, 0, 0}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        FakeModel model;
        model.type = r.type;
        model.floats = &floats;
        model.ints = &ints;
        model.mem = &mem;
        Memory m;
        std::unique_ptr<CVar> sized;
        if (r.arrayTag == CVar::TagFloatArray)
            sized = std::make_unique<CVarFloatArray>("a", 3);
        else if (r.arrayTag == CVar::TagIntArray)
            sized = std::make_unique<CVarIntArray>("a", 3);
        else
            sized = std::make_unique<CVarDoubleArray>("a", 3);
        sized->SetInput(kInput);
        ASSERT_TRUE(sized->Bind(nullptr, m.bytes, 0, sizeof m.bytes));
        sized->ReadInput(1);
        // Taken from the variable: 4 for floats and ints, 8 for doubles, so the cells are 16 or 32
        // bytes apart per element.
        const int size = sized->GetElementSize();
        for (int i = 0; i < 3; ++i)
            for (int lane = 0; lane < 4; ++lane)
            {
                const size_t at = Cell(i, lane, size);
                // A float or an int32 fits a double exactly, so one exact comparison serves all
                // three types.
                double v = r.arrayTag == CVar::TagFloatArray ? m.At<float>(at)
                           : r.arrayTag == CVar::TagIntArray ? m.At<int32_t>(at)
                                                             : m.At<double>(at);
                // NaN is not equal to itself and needs a test of its own.
                if (std::isnan(r.expected[i]))
                    EXPECT_TRUE(std::isnan(v)) << i;
                else
                    EXPECT_EQ(v, r.expected[i]) << i << " lane " << lane;
            }
    }
}

// Floats reach a float array bit for bit, signalling NaNs and negative zero included.
TEST(CVarBind, FloatsAreCopiedBitForBit)
{
    // A signalling NaN, a negative quiet NaN with payload bits, minus zero and the smallest
    // denormal: values that arithmetic or a conversion on the way could alter.
    const uint32_t patterns[] = {0x7FA00001u, 0xFFC12345u, 0x80000000u, 0x00000001u};
    std::vector<float> floats(4);
    std::memcpy(floats.data(), patterns, sizeof patterns);
    FakeModel model;
    model.type = 23;
    model.floats = &floats;
    Memory m;
    CVarFloatArray a("a", 4);
    a.SetInput(kInput);
    ASSERT_TRUE(a.Bind(nullptr, m.bytes, 0));
    a.ReadInput(1);
    // Compared as integers, since as floats a NaN would never match and minus zero would match
    // plus zero.
    for (int i = 0; i < 4; ++i)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(m.At<uint32_t>(Cell(i, lane, 4)), patterns[i]) << i << " " << lane;
}

// Without input, or when the pull gives nothing, the lane's whole column becomes zero; a
// binding of kind 3 reads only its own lane, with a new stamp of the component.
TEST(CVarBind, MissingSourcesZeroTheColumn)
{
    FakeModel model;
    model.type = 23; // answers null
    Memory m;
    CVarFloatArray a("a", 2);
    a.initKind = 3;
    a.SetInput(kInput);
    ASSERT_TRUE(a.Bind(kComponent, m.bytes, 1));
    // The binding drew the fake's first stamp, 101, and pulled once.
    EXPECT_EQ(model.pulledWith, std::vector<uint32_t>{101});
    EXPECT_EQ(m.At<float>(Cell(0, 1, 4)), 0.0f);
    EXPECT_EQ(m.At<float>(Cell(1, 1, 4)), 0.0f);
    for (int lane : {0, 2, 3})
        EXPECT_TRUE(m.Untouched(Cell(0, lane, 4), Cell(0, lane, 4) + 4));

    Memory n;
    CVarIntArray unfed("u", 2);
    // No input is set on this variable, so the zeros checked below do not come from a source.
    ASSERT_TRUE(unfed.Bind(nullptr, n.bytes, 0));
    unfed.ReadInput(3);
    EXPECT_TRUE(n.Untouched(32, sizeof n.bytes));
    // The binding covered lane 0 only; zeros in lanes 1 to 3 can only come from the refresh, as
    // those bytes began as 0xAA.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(n.At<int32_t>(Cell(1, lane, 4)), 0);
}

// ---- memory references --------------------------------------------------------------------

struct MemRecord
{
    uint64_t pointer, bytes, floats, channels;
    // One copy of the highest frame index per lane, so code working on four lanes can load it
    // whole.
    float highest[4];
};
// RecordAt copies raw bytes into this struct, so its size must equal that of the record in data
// memory.
static_assert(sizeof(MemRecord) == 48);

MemRecord RecordAt(const Memory& m, size_t at)
{
    MemRecord r;
    std::memcpy(&r, m.bytes + at, sizeof r);
    return r;
}

TEST(CVarBind, MemoryReferenceRecordIs48Bytes)
{
    alignas(16) static float samples[100];
    struct Row
    {
        const char* what;
        MemoryBlock block;
        bool present;
        float highest;
    };
    // 400 bytes are 100 mono frames or 50 stereo frames, giving 99 and 49 as the highest index.
    // Four bytes with two channels are less than one frame of 8, so that block counts as absent,
    // as do a null pointer and a negative size.
    const Row rows[] = {
        {"mono", {samples, 400, 1}, true, 99},
        {"stereo", {samples, 400, 2}, true, 49},
        // read two floats per frame by the stereo path: its frames stay inside the block
        {"four channels", {samples, 400, 4}, true, 49},
        {"no data", {nullptr, 400, 1}, false, 0},
        {"no frame", {samples, 4, 2}, false, 0},
        {"negative size", {samples, -8, 1}, false, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        FakeModel model;
        MemoryBlock block = r.block;
        model.type = 35;
        model.mem = &block;
        Memory m;
        CVarMemRef ref("mem");
        EXPECT_EQ(ref.GetDataSize(), 48);
        ref.SetOffset(16);
        ref.SetInput(kInput);
        ASSERT_TRUE(ref.Bind(kComponent, m.bytes, 0, sizeof m.bytes));
        EXPECT_EQ(model.pulledWith, std::vector<uint32_t>{101}) << "a fresh stamp per binding";
        const MemRecord rec = RecordAt(m, 16);
        if (r.present)
        {
            EXPECT_EQ(rec.pointer, reinterpret_cast<uint64_t>(samples));
            EXPECT_EQ(rec.bytes, 400u);
            EXPECT_EQ(rec.floats, 100u);
            // The true channel count is kept, 4 included, although the highest index is worked out
            // from two floats per frame.
            EXPECT_EQ(rec.channels, uint64_t(r.block.channels));
        }
        else
        {
            // The OR is zero only if all four fields are.
            EXPECT_EQ(rec.pointer | rec.bytes | rec.floats | rec.channels, 0u);
        }
        for (float h : rec.highest)
            EXPECT_EQ(h, r.highest);
        EXPECT_TRUE(m.Untouched(0, 16));
        // The record starts at 16 and is 48 bytes long, so nothing from 64 on may change.
        EXPECT_TRUE(m.Untouched(64, sizeof m.bytes));
    }
    // without a block: 48 zero bytes
    FakeModel model;
    model.type = 35;
    Memory m;
    CVarMemRef ref("mem");
    ref.SetInput(kInput);
    // Bound for lane 2, yet the whole record is written: a memory reference has no lane column of
    // its own.
    ASSERT_TRUE(ref.Bind(kComponent, m.bytes, 2));
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(m.bytes[i], 0) << i;
    EXPECT_TRUE(m.Untouched(48, sizeof m.bytes));
}

// The highest frame index of a large block does not fit a float exactly: the record holds the
// largest float not above it (rounding to nearest would give the frame count itself, and the
// code's clamp would reach one frame past the end). The data itself is never touched here.
TEST(CVarBind, TheHighestFrameOfALargeBlockIsNotRoundedUp)
{
    alignas(16) static float fake[4];
    struct Row
    {
        int32_t bytes;
        int32_t channels;
        float highest;
    };
    // A float has 24 significant bits, so between 2^24 and 2^25 it can hold only even integers. In
    // the first row 2^27 / 4 = 33554432 frames have 33554431 as the highest index, and the largest
    // float not above it is 33554430.
    const Row rows[] = {
        {int32_t(1) << 27, 1, 33554430.0f},       // 2^25 floats: 33554431 rounds to 2^25
        {int32_t(1) << 28, 2, 33554430.0f},       // 2^25 stereo frames
        {(int32_t(1) << 26) + 8, 1, 16777216.0f}, // 2^24 + 2 floats: 16777217 rounds down
        {400, 1, 99.0f},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.bytes);
        MemoryBlock block{fake, r.bytes, r.channels};
        FakeModel model;
        model.type = 35;
        model.mem = &block;
        Memory m;
        CVarMemRef ref("mem");
        ref.SetInput(kInput);
        ASSERT_TRUE(ref.Bind(kComponent, m.bytes, 0, sizeof m.bytes));
        const MemRecord rec = RecordAt(m, 0);
        // Two or more channels are counted as 8 bytes per frame, anything else as 4.
        const int64_t frames = r.bytes / (r.channels >= 2 ? 8 : 4);
        for (float h : rec.highest)
        {
            EXPECT_EQ(h, r.highest);
            // Compared as doubles, which hold both numbers exactly; converting the frame count to
            // float could itself round and hide an error. Strictly less keeps the clamped index on
            // a real frame.
            EXPECT_LT(static_cast<double>(h), static_cast<double>(frames));
        }
    }
    // The block tables of an array reference are bounded the same way.
    MemoryBlockArray blocks{{{fake, int32_t(1) << 27, 1}}};
    FakeModel model;
    model.type = 36;
    model.memArray = &blocks;
    Memory m;
    CVarMemArrayRef ref("ma");
    ref.SetInput(kInput);
    ASSERT_TRUE(ref.Bind(kComponent, m.bytes, 0));
    // Offset 56 holds the address of the last of the four tables, the highest frame index per
    // block.
    const auto* frames = reinterpret_cast<const float*>(m.At<uint64_t>(56));
    EXPECT_EQ(frames[0], 33554430.0f);
}

TEST(CVarBind, MemoryArrayReferenceTablesAreReplacedAtEveryRefresh)
{
    alignas(16) static float a[8];
    alignas(16) static float b[16];
    // Both filled blocks have 8 frames, 32 / 4 and 64 / 8, so both give 7. The third has no data
    // and tests that an empty block keeps its place in the tables.
    MemoryBlockArray blocks{{{a, 32, 1}, {b, 64, 2}, {nullptr, 0, 1}}};
    FakeModel model;
    model.type = 36;
    model.memArray = &blocks;
    Memory m;
    CVarMemArrayRef ref("ma");
    EXPECT_EQ(ref.GetDataSize(), 64);
    ref.SetInput(kInput);
    ASSERT_TRUE(ref.Bind(kComponent, m.bytes, 0));
    for (int k = 0; k < 4; ++k)
    {
        // The record opens with the block count and then the highest block index as a float, each
        // repeated for the four lanes. Four 8-byte table addresses follow from offset 32, which
        // makes 64 bytes.
        EXPECT_EQ(m.At<int32_t>(4 * size_t(k)), 3);
        EXPECT_EQ(m.At<float>(16 + 4 * size_t(k)), 2.0f);
    }
    auto table = [&](int t) { return m.At<uint64_t>(32 + 8 * size_t(t)); };
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(table(t) % 16, 0u) << "16-aligned";
    auto* channels = reinterpret_cast<const int32_t*>(table(0));
    auto* pointers = reinterpret_cast<const uint64_t*>(table(1));
    auto* sizes = reinterpret_cast<const int32_t*>(table(2));
    auto* frames = reinterpret_cast<const float*>(table(3));
    EXPECT_EQ(channels[0], 1);
    EXPECT_EQ(channels[1], 2);
    // The block says one channel, but without data its whole entry is zero, so the indexes of the
    // other blocks do not shift.
    EXPECT_EQ(channels[2], 0);
    EXPECT_EQ(pointers[0], reinterpret_cast<uint64_t>(a));
    EXPECT_EQ(pointers[1], reinterpret_cast<uint64_t>(b));
    EXPECT_EQ(pointers[2], 0u);
    EXPECT_EQ(sizes[0], 32);
    EXPECT_EQ(sizes[1], 64);
    EXPECT_EQ(frames[0], 7.0f);
    EXPECT_EQ(frames[1], 7.0f);
    EXPECT_EQ(frames[2], 0.0f);
    EXPECT_TRUE(m.Untouched(64, sizeof m.bytes));
    // a refresh without an array: every element 0 (the old tables are freed; the sanitizer
    // builds check that nothing leaks or is used after)
    model.memArray = nullptr;
    // Frees the tables that channels, pointers, sizes and frames point into, so none of them may
    // be read from here on.
    ref.ReadInput(5);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(m.bytes[i], 0) << i;
    model.memArray = &blocks;
    // The reference can be filled again after an empty refresh. The tables are new, so their
    // addresses would have to be read from the record again.
    ref.ReadInput(6);
    EXPECT_EQ(m.At<int32_t>(0), 3);
}
} // namespace
