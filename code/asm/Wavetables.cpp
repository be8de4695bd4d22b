// Sine tables and wavetable sets (see Wavetables.h). Compiled with -ffp-contract=off: the sets
// must come out bit for bit the same as their reference and as older cache files, so no
// multiply-add may be fused.
#include "code/asm/Wavetables.h"

#include "platform/app/AppFolders.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::atomic<bool> g_noWavetableFiles{false};

template <class T> T* BuildSine()
{
    T* table = new T[kSineTableEntries];
    const double step = 2.0 * M_PI / 65536.0;
    for (int i = 0; i < kSineTableEntries; ++i)
        table[i] = static_cast<T>(std::sin(i * step));
    return table;
}

template <class T> const T* SineOf();
template <> const float* SineOf<float>()
{
    return GetSineTable();
}
template <> const double* SineOf<double>()
{
    return GetDoubleSineTable();
}

// Harmonic h of a set and its coefficient: saw 1/k for every k, triangle +-1/h^2 for odd h.
template <class T> T Coefficient(WaveShape shape, int h)
{
    if (shape == WaveShape::Saw)
        return T(1) / static_cast<T>(h);
    const T sign = ((h / 2) % 2 == 0) ? T(1) : T(-1);
    return sign / static_cast<T>(h * h);
}

template <class T> void BuildSet(WaveShape shape, T* t)
{
    const T* sine = SineOf<T>();
    std::fill(t, t + kWavetableLength, T(0));
    T largest = 0;
    const int step = shape == WaveShape::Saw ? 1 : 2;
    for (int k = 1; k < kWavetableCount; k += step)
    {
        const T c = Coefficient<T>(shape, k);
        const T* prev = t + size_t(k - 1) * kWavetableLength;
        T* cur = t + size_t(k) * kWavetableLength;
        for (int n = 0; n < kWavetableLength; ++n)
        {
            cur[n] = prev[n] + c * sine[(32 * k * n) % 65536];
            largest = std::max(largest, std::abs(cur[n]));
        }
        if (shape == WaveShape::Triangle && k < kWavetableCount - 1)
            std::copy(cur, cur + kWavetableLength, cur + kWavetableLength);
    }
    const T scale = T(1) / largest;
    for (size_t i = kWavetableLength; i < kWavetableSetEntries; ++i)
        t[i] *= scale;
}

// A cache file's content against the builder. Table 1 sample 512 is sine[16384] = 1 times the
// scale, so the scale is read from the file; table 0 must be zero, every value finite and within
// [-1, 1], triangle tables 2, 4 ... copies of the odd table below, and two samples of every
// table must equal the builder's sum of its harmonics times that scale, bit for bit.
template <class T> bool CheckSet(WaveShape shape, const T* t)
{
    const T* sine = SineOf<T>();
    for (int n = 0; n < kWavetableLength; ++n)
        if (t[n] != T(0))
            return false;
    for (size_t i = 0; i < kWavetableSetEntries; ++i)
        if (!(std::abs(t[i]) <= T(1.0001)))
            return false;
    const T scale = t[kWavetableLength + 512];
    if (shape == WaveShape::Triangle)
        for (int k = 2; k < kWavetableCount; k += 2)
            if (!std::equal(t + size_t(k) * kWavetableLength, t + size_t(k + 1) * kWavetableLength,
                            t + size_t(k - 1) * kWavetableLength))
                return false;
    const int step = shape == WaveShape::Saw ? 1 : 2;
    for (int k = 1; k < kWavetableCount; ++k)
    {
        for (int n : {(k * 7919) % kWavetableLength, (k * 104729 + 1) % kWavetableLength})
        {
            T sum = 0;
            for (int h = 1; h <= k; h += step)
                sum = sum + Coefficient<T>(shape, h) * sine[(32 * h * n) % 65536];
            if (sum * scale != t[size_t(k) * kWavetableLength + n])
                return false;
        }
    }
    return true;
}

template <class T> bool ReadCacheFile(const CString& path, WaveShape shape, T* table)
{
    const size_t bytes = kWavetableSetEntries * sizeof(T);
    FILE* f = std::fopen(path.GetString(), "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == static_cast<long>(bytes) &&
              std::fseek(f, 0, SEEK_SET) == 0 && std::fread(table, 1, bytes, f) == bytes;
    std::fclose(f);
    return ok && CheckSet(shape, table);
}

// Written beside the final name and renamed over it: readers see the old file or the whole
// new one, never a part.
template <class T> void WriteCacheFile(const CString& path, const T* table)
{
    const size_t bytes = kWavetableSetEntries * sizeof(T);
    std::string temp = path.Str() + ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return;
    bool ok = std::fwrite(table, 1, bytes, f) == bytes;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.GetString()) != 0)
        std::remove(temp.c_str());
}

template <class T> bool FillSet(WaveShape shape, T* table, const CString& path)
{
    const bool files = !g_noWavetableFiles.load() && !path.IsEmpty();
    if (files && ReadCacheFile(path, shape, table))
        return true;
    BuildSet(shape, table);
    if (files)
        WriteCacheFile(path, table);
    return false;
}

CString CachePath(WaveShape shape, bool isDouble, bool folderFlag)
{
    const CString folder = folderFlag ? GetPluginFolder() : GetInstallFolder();
    if (folder.IsEmpty())
        return CString();
    return folder + "/" + WavetableCacheFileName(shape, isDouble);
}

template <class T> struct SetSlot
{
    std::once_flag once;
    T* table = nullptr;

    const T* Get(WaveShape shape, bool folderFlag)
    {
        std::call_once(once,
                       [&]
                       {
                           auto t = std::make_unique<T[]>(kWavetableSetEntries);
                           FillSet(shape, t.get(), CachePath(shape, sizeof(T) == 8, folderFlag));
                           table = t.release();
                       });
        return table;
    }
};

SetSlot<float> g_floatSaw, g_floatTri;
SetSlot<double> g_doubleSaw, g_doubleTri;
} // namespace

const float* GetSineTable()
{
    static const float* table = BuildSine<float>(); // thread-safe once
    return table;
}

const double* GetDoubleSineTable()
{
    static const double* table = BuildSine<double>();
    return table;
}

const float* GetSawWavetables(bool folderFlag, bool)
{
    return g_floatSaw.Get(WaveShape::Saw, folderFlag);
}
const double* GetDoubleSawWavetables(bool folderFlag, bool)
{
    return g_doubleSaw.Get(WaveShape::Saw, folderFlag);
}
const float* GetTriangleWavetables(bool folderFlag, bool)
{
    return g_floatTri.Get(WaveShape::Triangle, folderFlag);
}
const double* GetDoubleTriangleWavetables(bool folderFlag, bool)
{
    return g_doubleTri.Get(WaveShape::Triangle, folderFlag);
}

void SetNoWavetableFiles(bool value)
{
    g_noWavetableFiles = value;
}
bool GetNoWavetableFiles()
{
    return g_noWavetableFiles;
}

CString WavetableCacheFileName(WaveShape shape, bool isDouble)
{
    CString name;
    name.Format("kt_%dx%d", kWavetableCount, kWavetableLength);
    name += isDouble ? "_d" : "_f";
    name += shape == WaveShape::Saw ? "_saw.dat" : "_tri.dat";
    return name;
}

bool FillWavetableSet(WaveShape shape, float* table, const CString& path)
{
    return FillSet(shape, table, path);
}
bool FillWavetableSet(WaveShape shape, double* table, const CString& path)
{
    return FillSet(shape, table, path);
}
