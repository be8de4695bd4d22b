// Sine tables and wavetable sets against numpy references (tests/fixtures/asm), and the cache
// files: exact size and content checked, written through a temporary file and rename, a
// truncated or tampered file rebuilt.
#include "code/asm/Wavetables.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class References : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        s_dir = fs::temp_directory_path() / ("kestrune_wavetables_" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        const std::string cmd = "/usr/bin/python3 '" + KESTRUNE_FIXTURES +
                                "/asm/wavetable_reference.py' '" + s_dir.string() + "'";
        s_ok = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }
    void SetUp() override
    {
        if (!s_ok)
            GTEST_SKIP() << "Debian's python3 with numpy is needed for the references";
    }

    template <class T> static std::vector<T> Reference(const char* name)
    {
        std::ifstream f(s_dir / (std::string(name) + ".bin"), std::ios::binary);
        std::vector<T> v(fs::file_size(s_dir / (std::string(name) + ".bin")) / sizeof(T));
        f.read(reinterpret_cast<char*>(v.data()),
               static_cast<std::streamsize>(v.size() * sizeof(T)));
        return v;
    }

    template <class T>
    static void ExpectSameBits(const T* ours, const std::vector<T>& ref, const char* what)
    {
        ASSERT_EQ(std::memcmp(ours, ref.data(), ref.size() * sizeof(T)), 0) << what;
    }

    static inline fs::path s_dir;
    static inline bool s_ok = false;
};

TEST_F(References, SineTables)
{
    auto f = Reference<float>("sine_f");
    auto d = Reference<double>("sine_d");
    ASSERT_EQ(f.size(), size_t(kSineTableEntries));
    ExpectSameBits(GetSineTable(), f, "float sine");
    ExpectSameBits(GetDoubleSineTable(), d, "double sine");
    EXPECT_EQ(GetSineTable()[16384], 1.0f);
    EXPECT_EQ(GetSineTable()[0], 0.0f);
}

TEST_F(References, WavetableSets)
{
    const struct
    {
        WaveShape shape;
        const char* f;
        const char* d;
    } sets[] = {{WaveShape::Saw, "saw_f", "saw_d"}, {WaveShape::Triangle, "tri_f", "tri_d"}};
    for (auto& s : sets)
    {
        auto f = std::make_unique<float[]>(kWavetableSetEntries);
        auto d = std::make_unique<double[]>(kWavetableSetEntries);
        EXPECT_FALSE(FillWavetableSet(s.shape, f.get(), CString()));
        EXPECT_FALSE(FillWavetableSet(s.shape, d.get(), CString()));
        ExpectSameBits(f.get(), Reference<float>(s.f), s.f);
        ExpectSameBits(d.get(), Reference<double>(s.d), s.d);
        for (int n = 0; n < kWavetableLength; ++n)
            ASSERT_EQ(f[n], 0.0f);
        if (s.shape == WaveShape::Triangle)
        {
            EXPECT_EQ(std::memcmp(&f[2 * kWavetableLength], &f[1 * kWavetableLength],
                                  kWavetableLength * 4),
                      0);
            EXPECT_EQ(std::memcmp(&f[4 * kWavetableLength], &f[3 * kWavetableLength],
                                  kWavetableLength * 4),
                      0);
        }
    }
    // the getters hand out the same set, filled, at every call
    const float* saw = GetSawWavetables(false, false);
    EXPECT_EQ(GetSawWavetables(false, false), saw);
    ExpectSameBits(saw, Reference<float>("saw_f"), "GetSawWavetables");
}

class CacheFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetNoWavetableFiles(false);
        m_dir = fs::temp_directory_path() / ("kestrune_cache_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_path = CString((m_dir / WavetableCacheFileName(WaveShape::Saw, false).Str()).string());
        m_reference = std::make_unique<float[]>(kWavetableSetEntries);
        FillWavetableSet(WaveShape::Saw, m_reference.get(), CString());
    }
    void TearDown() override
    {
        SetNoWavetableFiles(true); // as the rest of the tests run
        fs::remove_all(m_dir);
    }
    bool FillAndCompare(bool expectFromFile)
    {
        auto t = std::make_unique<float[]>(kWavetableSetEntries);
        const bool fromFile = FillWavetableSet(WaveShape::Saw, t.get(), m_path);
        EXPECT_EQ(fromFile, expectFromFile);
        return std::memcmp(t.get(), m_reference.get(), kWavetableSetEntries * 4) == 0;
    }
    void Overwrite(size_t offset, const void* bytes, size_t n)
    {
        std::fstream f(m_path.Str(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    }
    fs::path m_dir;
    CString m_path;
    std::unique_ptr<float[]> m_reference;
};

TEST_F(CacheFiles, NamesOfTheFourFiles)
{
    EXPECT_EQ(WavetableCacheFileName(WaveShape::Saw, false).Str(), "kt_1024x2048_f_saw.dat");
    EXPECT_EQ(WavetableCacheFileName(WaveShape::Triangle, false).Str(), "kt_1024x2048_f_tri.dat");
    EXPECT_EQ(WavetableCacheFileName(WaveShape::Saw, true).Str(), "kt_1024x2048_d_saw.dat");
    EXPECT_EQ(WavetableCacheFileName(WaveShape::Triangle, true).Str(), "kt_1024x2048_d_tri.dat");
}

TEST_F(CacheFiles, WrittenThenRead)
{
    EXPECT_TRUE(FillAndCompare(false));
    ASSERT_EQ(fs::file_size(m_path.Str()), 8388608u);
    size_t files = 0;
    for (auto& e : fs::directory_iterator(m_dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
    EXPECT_TRUE(FillAndCompare(true));
}

TEST_F(CacheFiles, TruncatedFileIsRebuilt)
{
    EXPECT_TRUE(FillAndCompare(false));
    fs::resize_file(m_path.Str(), 8388608 - 4);
    EXPECT_TRUE(FillAndCompare(false));
    EXPECT_EQ(fs::file_size(m_path.Str()), 8388608u);
    EXPECT_TRUE(FillAndCompare(true));
}

TEST_F(CacheFiles, TamperedFileIsRebuilt)
{
    EXPECT_TRUE(FillAndCompare(false));
    std::vector<uint8_t> garbage(4096, 0x7F); // NaNs in table 500
    Overwrite(500 * 8192, garbage.data(), garbage.size());
    EXPECT_TRUE(FillAndCompare(false));
    // plausible values: every sample of table 700 halved
    std::vector<float> half(m_reference.get() + 700 * 2048, m_reference.get() + 701 * 2048);
    for (float& v : half)
        v *= 0.5f;
    Overwrite(700 * 8192, half.data(), half.size() * 4);
    EXPECT_TRUE(FillAndCompare(false));
    EXPECT_TRUE(FillAndCompare(true));
}

TEST_F(CacheFiles, NoWavetableFilesReadsAndWritesNothing)
{
    SetNoWavetableFiles(true);
    EXPECT_TRUE(FillAndCompare(false));
    EXPECT_FALSE(fs::exists(m_path.Str()));
}
} // namespace
