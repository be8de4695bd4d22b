// What the tests of the delays, counters, glide, ramp, dezipper and wavetable oscillator share:
// a source for the memory input, raw arrays written for and
// read from the numpy references in tests/fixtures/stream, and a wave block whose ends touch
// inaccessible pages, so that compiled code reading outside it faults.
#pragma once

#include "code/asm/MemoryBlock.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/StreamPrimitiveHarness.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace historytest
{
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// A memory source: a test source with a Mem output that answers its pull with `block`.
class TestMemSource : public modeltest::TestSource
{
  public:
    explicit TestMemSource(CInstCustom* parent) : TestSource(parent, kConnectorTypeMem) {}
    MemoryBlock* R2L_GetMem(uint32_t, int) override { return block; }
    MemoryBlock* block = nullptr;
};

// A folder of its own for the files exchanged with the references.
using OracleFolder = utilstest::TempFolder;

template <class T> void WriteRaw(const std::string& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size() * sizeof(T)));
}

template <class T> std::vector<T> ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<T> values(in ? static_cast<size_t>(in.tellg()) / sizeof(T) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(T)));
    return values;
}

// Runs tests/fixtures/stream/<script> with Debian's python3 and answers what it printed; a
// reference that does not run fails the test (a missing oracle is a failure, not a skip).
inline std::string RunOracle(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> all{std::string(KESTRUNE_FIXTURES) + "/stream/" + script};
    all.insert(all.end(), args.begin(), args.end());
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", all);
    EXPECT_EQ(r.exitCode, 0) << script << ": " << r.output;
    return r.output;
}

// The lanes of a feed as the references read them: sample by sample, four values each (a lane
// shorter than `samples` holds its last value, as the harness's feeds do).
template <class T> std::vector<T> Interleaved(const primtest::LaneSignals<T>& lanes, size_t samples)
{
    std::vector<T> values(samples * 4);
    for (size_t s = 0; s < samples; ++s)
        for (size_t k = 0; k < 4; ++k)
        {
            const std::vector<T>& lane = lanes[k];
            values[s * 4 + k] = lane.empty() ? T{} : lane[std::min(s, lane.size() - 1)];
        }
    return values;
}

// Every recorded sample of output 0 of a component, four lanes per sample.
template <class T = float> std::vector<T> Recorded(const primtest::Harness& h, CInst* c)
{
    std::vector<T> values;
    for (int s = 0; s < h.Recorded(c, 0); ++s)
    {
        std::array<T, 4> lanes;
        if constexpr (sizeof(T) == 8)
            lanes = h.DoubleLanes(c, 0, s);
        else
            lanes = h.Lanes(c, 0, s);
        values.insert(values.end(), lanes.begin(), lanes.end());
    }
    return values;
}

// Bit-exact equality of two arrays of four lanes per sample, reporting the first difference.
template <class T>
::testing::AssertionResult SameLanes(const std::vector<T>& actual, const std::vector<T>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "sizes " << actual.size() << " and " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::memcmp(&actual[i], &expected[i], sizeof(T)) != 0)
            return ::testing::AssertionFailure() << "sample " << i / 4 << " lane " << i % 4 << ": "
                                                 << actual[i] << " against " << expected[i];
    return ::testing::AssertionSuccess();
}

// `bytes` of floats between two inaccessible pages (bytes a multiple of the page size): the
// first float is the first byte after one, the last ends where the other begins.
class GuardedBlock
{
  public:
    explicit GuardedBlock(size_t bytes) : m_bytes(bytes)
    {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        m_total = bytes + 2 * page;
        void* map =
            ::mmap(nullptr, m_total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return;
        m_map = static_cast<uint8_t*>(map);
        ::mprotect(m_map, page, PROT_NONE);
        ::mprotect(m_map + page + bytes, page, PROT_NONE);
        m_data = reinterpret_cast<float*>(m_map + page);
    }
    ~GuardedBlock()
    {
        if (m_map)
            ::munmap(m_map, m_total);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    float* Data() const { return m_data; }
    size_t Floats() const { return m_bytes / 4; }
    MemoryBlock Block() const { return {m_data, static_cast<int32_t>(m_bytes), 1}; }

  private:
    size_t m_bytes;
    size_t m_total = 0;
    uint8_t* m_map = nullptr;
    float* m_data = nullptr;
};
} // namespace historytest
