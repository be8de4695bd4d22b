// The wavetable oscillator's geometry cells after a refresh at its memory input, against the
// numpy reference: k = trunc(sqrtf(bytes / 8)) waves of 2k floats; a block too small for one
// wave counts as no block and leaves the cells as they were.
#include "HistoryShapeTableSupport.h"
#include "tests/support/ModelTestComponents.h"

#include "components/stream/primitives/CInstStreamTableRead.h"
#include "engine/ComponentFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

using historytest::RunOracle;
using historytest::TestMemSource;

namespace
{
struct Geometry
{
    int k;
    float sampleMul;
    float waveLimit;
    int32_t sampleMask;
    int32_t waveMask;
    int32_t shift;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::ostream& operator<<(std::ostream& os, const Geometry& g)
{
    return os << g.k << " " << g.sampleMul << " " << g.waveLimit << " " << g.sampleMask << " "
              << g.waveMask << " " << g.shift;
}

Geometry Reference(int64_t bytes)
{
    std::istringstream text(RunOracle("table_read.py", {"geometry", std::to_string(bytes)}));
    Geometry g{};
    text >> g.k >> g.sampleMul >> g.waveLimit >> g.sampleMask >> g.waveMask >> g.shift;
    return g;
}

template <class T> T Lane(const CInstStreamTableRead* c, CInstStreamTableRead::Cell cell, int k)
{
    T value;
    std::memcpy(&value, c->GetCell(cell) + 4 * k, sizeof value);
    return value;
}

// The cells, checking that the four lanes agree (the shift: lane 0, the others 0).
Geometry Cells(const CInstStreamTableRead* c)
{
    using C = CInstStreamTableRead;
    Geometry g{-1,
               Lane<float>(c, C::kSampleMul, 0),
               Lane<float>(c, C::kWaveLimit, 0),
               Lane<int32_t>(c, C::kSampleMask, 0),
               Lane<int32_t>(c, C::kWaveMask, 0),
               Lane<int32_t>(c, C::kWaveShift, 0)};
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_EQ(Lane<float>(c, C::kSampleMul, k), g.sampleMul);
        EXPECT_EQ(Lane<float>(c, C::kWaveLimit, k), g.waveLimit);
        EXPECT_EQ(Lane<int32_t>(c, C::kSampleMask, k), g.sampleMask);
        EXPECT_EQ(Lane<int32_t>(c, C::kWaveMask, k), g.waveMask);
        EXPECT_EQ(Lane<int32_t>(c, C::kWaveShift, k), 0);
    }
    return g;
}

TEST(TableReadGeometry, CellsFollowTheBlockSize)
{
    modeltest::TestEngine t;
    auto* table = dynamic_cast<CInstStreamTableRead*>(
        modeltest::Place(t.root, CreateComponentById(1184, &t.engine, t.root, 0, 0)));
    ASSERT_NE(table, nullptr);
    auto* source = modeltest::Place(t.root, new TestMemSource(t.root));
    modeltest::Wire(t.root, source, 0, table, 0);
    std::vector<float> storage(8388608 / 4);
    MemoryBlock block{storage.data(), 0, 1};
    source->block = &block;
    // Each size after the one before: a size without a wave keeps the cells.
    const int32_t sizes[] = {8388608, 8, 4, 1000, 32, 4096, 0, 2000000, 8388604};
    Geometry last{};
    for (int32_t bytes : sizes)
    {
        SCOPED_TRACE(bytes);
        block.bytes = bytes;
        source->Fire();
        Geometry expected = Reference(bytes);
        EXPECT_EQ(CInstStreamTableRead::WaveCount(bytes), expected.k);
        if (expected.k == 0)
            expected = last;
        Geometry cells = Cells(table);
        cells.k = expected.k;
        EXPECT_EQ(cells, expected);
        last = expected;
    }
    const Geometry big = Reference(8388608);
    EXPECT_EQ(big, (Geometry{1024, 2048.0f, 1023.0f, 2047, 1023, 11}));
}

// Where the single-precision root of a very large size rounds up to the next whole number of
// waves, one fewer wave is taken, so that 2k^2 floats still fit in the block.
TEST(TableReadGeometry, AWaveCountThatWouldNotFitIsLowered)
{
    const int64_t bytes = 2047999992; // 8 x 16000^2 - 8
    EXPECT_EQ(Reference(bytes).k, 16000);
    EXPECT_EQ(CInstStreamTableRead::WaveCount(bytes), 15999);
    EXPECT_EQ(CInstStreamTableRead::WaveCount(2048000000), 16000);
}
} // namespace
