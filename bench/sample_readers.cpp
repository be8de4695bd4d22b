// The audio file readers against the libraries underneath, in the same run, on inputs made at
// start in the temporary folder (and deleted at exit):
// - a 100 MB 24-bit stereo wave file (sox): open and ReadAll against libsndfile opening it and
//   reading every frame with sf_readf_float into a buffer of the same size (goal: at most 1.5);
// - a one-minute 128 kbit/s stereo MP3 (sox and lame): open and ReadAll against a bare
//   libmpg123 loop that decodes it frame by frame with the reader's settings and converts the
//   16-bit values to floats into one buffer, reserved from libmpg123's length estimate (goal:
//   at most 1.1).
// Each counter "ratio" is the median of nine alternated rounds' reader time over reference time,
// "ratio_lo" and "ratio_hi" their range.
#include "platform/audio/AudioFileReaders.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <mpg123.h>
#include <sndfile.h>
#include <unistd.h>

namespace
{
// The inputs, made on first use and deleted when the program ends.
struct Inputs
{
    std::filesystem::path dir;
    std::string wave;
    std::string mp3;

    Inputs()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        dir = pattern;
        wave = (dir / "stereo24.wav").string();
        mp3 = (dir / "stereo.mp3").string();
        const std::string raw = (dir / "minute.wav").string();
        // 100 MB of 6-byte frames at 44.1 kHz: about 396 seconds.
        const std::string commands[] = {"sox -n -b 24 -c 2 -r 44100 -t wavpcm '" + wave +
                                            "' synth 396.3 sine 440 sine 660 vol 0.8",
                                        "sox -n -b 16 -c 2 -r 44100 -t wavpcm '" + raw +
                                            "' synth 60 sine 440 sine 554 vol 0.7",
                                        "lame -S --cbr -b 128 '" + raw + "' '" + mp3 + "'"};
        for (const std::string& command : commands)
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error("failed: " + command);
        std::filesystem::remove(raw);
    }
    ~Inputs() { std::filesystem::remove_all(dir); }
};

// Reader and reference alternated one call at a time, nine rounds (RoundRobinNs), on the wall
// clock: both wait for the file system alike.
RoundRobinResult InTurns(const std::function<void()>& ours, const std::function<void()>& reference)
{
    RoundRobinOptions options;
    options.rounds = 9;
    options.budget = std::chrono::milliseconds(1); // one call per batch
    options.clock = BenchClock::Wall;
    options.warmUp = 1;
    return RoundRobinNs(options, ours, reference);
}

const Inputs& TheInputs()
{
    static const Inputs inputs;
    return inputs;
}

void WaveReadAll(benchmark::State& state)
{
    const std::string& path = TheInputs().wave;
    size_t count = 0;
    const auto ours = [&]
    {
        AudioFile::CWaveFileReader reader;
        float* samples = nullptr;
        if (!reader.Open(path))
            throw std::runtime_error("the reader refused the wave file");
        count = static_cast<size_t>(reader.ReadAll(&samples, 0x7FFFFFFF));
        benchmark::DoNotOptimize(samples);
        AudioFile::FreeSamples(samples);
    };
    const auto reference = [&]
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file)
            throw std::runtime_error("libsndfile refused the wave file");
        auto* samples = static_cast<float*>(
            std::malloc(static_cast<size_t>(info.frames) * size_t(info.channels) * sizeof(float)));
        benchmark::DoNotOptimize(sf_readf_float(file, samples, info.frames));
        benchmark::DoNotOptimize(samples);
        std::free(samples);
        sf_close(file);
    };
    for (auto _ : state)
        ours();
    const RoundRobinResult t = InTurns(ours, reference);
    state.counters["samples"] = static_cast<double>(count);
    state.counters["ms_ours"] = t.Ns(0) / 1e6;
    state.counters["ms_sndfile"] = t.Ns(1) / 1e6;
    state.counters["ratio"] = t.Ratio(0, 1);
    state.counters["ratio_lo"] = t.RatioLow(0, 1);
    state.counters["ratio_hi"] = t.RatioHigh(0, 1);
}
BENCHMARK(WaveReadAll)->Unit(benchmark::kMillisecond)->Iterations(2);

void Mp3ReadAll(benchmark::State& state)
{
    const std::string& path = TheInputs().mp3;
    size_t count = 0, referenceCount = 0;
    const auto ours = [&]
    {
        AudioFile::CMP3FileReader reader;
        float* samples = nullptr;
        if (!reader.Open(path))
            throw std::runtime_error("the reader refused the MP3 file");
        count = static_cast<size_t>(reader.ReadAll(&samples, 0));
        benchmark::DoNotOptimize(samples);
        AudioFile::FreeSamples(samples);
    };
    mpg123_init();
    const auto reference = [&]
    {
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0.0);
        mpg123_format_none(handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(handle, path.c_str()) != MPG123_OK)
            throw std::runtime_error("libmpg123 refused the MP3 file");
        std::vector<float> samples;
        // The stream's length as libmpg123 estimates it: room for two channels of it at once.
        if (const off_t length = mpg123_length(handle); length > 0)
            samples.reserve(static_cast<size_t>(length) * 2);
        for (;;)
        {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int result = mpg123_decode_frame(handle, &frame, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT)
                continue;
            if (result != MPG123_OK)
                break;
            const auto* values = reinterpret_cast<const int16_t*>(audio);
            const size_t at = samples.size();
            samples.resize(at + bytes / 2);
            for (size_t k = 0; k < bytes / 2; ++k)
                samples[at + k] = static_cast<float>(values[k]) * (1.0f / 32768.0f);
        }
        referenceCount = samples.size();
        benchmark::DoNotOptimize(samples.data());
        mpg123_close(handle);
        mpg123_delete(handle);
    };
    for (auto _ : state)
        ours();
    const RoundRobinResult t = InTurns(ours, reference);
    state.counters["samples"] = static_cast<double>(count);
    state.counters["samples_mpg123"] = static_cast<double>(referenceCount);
    state.counters["ms_ours"] = t.Ns(0) / 1e6;
    state.counters["ms_mpg123"] = t.Ns(1) / 1e6;
    state.counters["ratio"] = t.Ratio(0, 1);
    state.counters["ratio_lo"] = t.RatioLow(0, 1);
    state.counters["ratio_hi"] = t.RatioHigh(0, 1);
}
BENCHMARK(Mp3ReadAll)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace
