// libFuzzer target for the wave reader: any bytes, read as a WAVE resource (a memory file),
// open or are refused, and every sample a ReadAll gives lies inside the bytes; never a crash,
// a leak, an out-of-bounds read or an allocation beyond what the bytes can hold.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/audio/AudioFileReaders.h"
#include "platform/files/BinaryResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    kestrune::RegisterBinaryResource("WAVE", "fuzz", std::vector<uint8_t>(data, data + size));
    AudioFile::CWaveFileReader reader;
    if (reader.Open("fuzz"))
    {
        float* samples = nullptr;
        const int n = reader.ReadAll(&samples, 1 << 30);
        // Every sample takes at least one byte of the file.
        if (n < 0 || static_cast<size_t>(n) > size)
            std::abort();
        AudioFile::FreeSamples(samples);
    }
    kestrune::UnregisterBinaryResource("WAVE", "fuzz");
    return 0;
}
