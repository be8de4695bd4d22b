// The tables that stream code reads through the external symbols "sine", "dsine", "cosine",
// "dcosine", "sawtooth", "dsawtooth", "triangle" and "dtriangle": a sine table of two periods
// (131072 entries) and band-limited saw and triangle sets (1024 tables of 2048 samples, table k
// holding harmonics up to k), each in float and double. Built once per process on first use
// and never freed, since compiled code holds their addresses.
//
// The wavetable sets are kept in raw cache files ("kt_1024x2048_f_saw.dat" and companions, no
// header). A file is used only when its size is exact and its content passes a check against
// the builder; anything else is rebuilt and rewritten through a temporary file and rename, so
// a reader never sees a half-written file. Every getter returns a filled table.
#pragma once

#include "platform/mfc/CString.h"

#include <cstddef>

constexpr int kSineTableEntries = 131072;
constexpr int kWavetableCount = 1024;
constexpr int kWavetableLength = 2048;
constexpr size_t kWavetableSetEntries = size_t(kWavetableCount) * kWavetableLength;

const float* GetSineTable();
const double* GetDoubleSineTable();

// folderFlag: the cache file lives in the plugin folder, else in the install folder (an empty
// folder means no cache file).
// waitFlag: kept for the callers' interface; the sets are always filled before returning.
const float* GetSawWavetables(bool folderFlag, bool waitFlag);
const double* GetDoubleSawWavetables(bool folderFlag, bool waitFlag);
const float* GetTriangleWavetables(bool folderFlag, bool waitFlag);
const double* GetDoubleTriangleWavetables(bool folderFlag, bool waitFlag);

// Set by the engine of an exported plugin from its header: wavetables are always built, no
// file is read or written.
void SetNoWavetableFiles(bool value);
bool GetNoWavetableFiles();

enum class WaveShape
{
    Saw,
    Triangle
};

// "kt_1024x2048_f_saw.dat" and its companions.
CString WavetableCacheFileName(WaveShape shape, bool isDouble);

// Fills one set into `table` (kWavetableSetEntries elements): from the cache file at `path`
// when it is valid, else by building it and (unless files are off or `path` is empty) writing
// the file. Answers true when the file was used.
bool FillWavetableSet(WaveShape shape, float* table, const CString& path);
bool FillWavetableSet(WaveShape shape, double* table, const CString& path);
