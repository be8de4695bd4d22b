// libFuzzer target for the MP3 reader: any bytes, as an MP3 file, open or are refused, and a
// ReadAll of an opened file ends; never a crash, a leak, an out-of-bounds read or a hang.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/audio/AudioFileReaders.h"
#include "tests/fuzz/FuzzFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const FuzzFile file(data, size);
    AudioFile::CMP3FileReader reader;
    if (reader.Open(file.Path()))
    {
        float* samples = nullptr;
        // At most a minute of stereo at 48 kHz: enough for any input the fuzzer makes.
        reader.ReadAll(&samples, 48000 * 60 * 2);
        AudioFile::FreeSamples(samples);
    }
    return 0;
}
