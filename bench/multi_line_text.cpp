// The multi-line text box read as a float array: 10^5 numbers typed as "x, y, ..." over lines,
// set through input 0 and pulled as a FloatArray, against std::from_chars reading the same
// pieces (already cut out of the same text) into a vector, in the same run, round robin.
// Counter "ratio_vs_from_chars" (goal: at most 2).
#include "components/gui/CInstMultiLineEdit.h"
#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using namespace modeltest;

namespace
{
constexpr size_t kN = 100000;

// Numbers of several forms, ten to a line.
std::string Text(int variant)
{
    std::string text;
    char piece[32];
    for (size_t k = 0; k < kN; ++k)
    {
        // k % 977 keeps v between -148 and about 213.12, and variant shifts it by 0.001: k = 0
        // gives -148 in text 0 and -147.999 in text 1.
        const double v = (static_cast<double>(k % 977) - 400.0) * 0.37 + variant * 1e-3;
        // The longest piece, such as "-148.000000", is far below the 32 bytes, so n is the length
        // really written and append copies no more than that.
        const int n = k % 3 == 0   ? std::snprintf(piece, sizeof piece, "%g", v)
                      : k % 3 == 1 ? std::snprintf(piece, sizeof piece, "%.6f", v)
                                   : std::snprintf(piece, sizeof piece, "%d", static_cast<int>(v));
        text.append(piece, static_cast<size_t>(n));
        // No comma follows the last number, so splitting at commas gives exactly kN pieces.
        if (k + 1 < kN)
            text += k % 10 == 9 ? ",\r\n" : ", ";
    }
    return text;
}

std::vector<std::string_view> Pieces(const std::string& text)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        // The views point into text, which must outlive them unchanged.
        std::string_view p(text.data() + start,
                           (comma == std::string::npos ? text.size() : comma) - start);
        // std::from_chars doesn't skip leading white space, so the blank or line break after a
        // comma has to go here.
        while (!p.empty() && (p.front() == ' ' || p.front() == '\r' || p.front() == '\n'))
            p.remove_prefix(1);
        pieces.push_back(p);
        if (comma == std::string::npos)
            return pieces;
        start = comma + 1;
    }
}

void BM_FloatArrayReading(benchmark::State& state)
{
    TestEngine t;
    auto* box =
        Place(t.root,
              dynamic_cast<CInstMultiLineEdit*>(CreateComponentById(236, &t.engine, t.root, 0, 0)));
    auto* source = Place(t.root, new TestSource(t.root, kString));
    Wire(t.root, source, 0, box, 0);
    const CString texts[2] = {CString(Text(0).c_str()), CString(Text(1).c_str())};
    int turn = 0;
    const auto component = [&]
    {
        // The index flips before use, so the first pass sends texts[1] and no pass repeats the
        // text of the one before.
        source->s = texts[turn ^= 1];
        box->L2R_TriggerId(box->NewStamp(), 0);
        std::vector<float>* a = box->R2L_GetFloatArray(box->NewStamp(), 0);
        if (!a || a->size() != kN)
            state.SkipWithError("wrong element count");
        benchmark::DoNotOptimize(a);
    };
    const std::string text = Text(0);
    const std::vector<std::string_view> pieces = Pieces(text);
    std::vector<float> out;
    const auto reference = [&]
    {
        out.clear();
        // clear() keeps the capacity, so only the first pass allocates.
        out.reserve(pieces.size());
        for (std::string_view p : pieces)
        {
            double v = 0;
            std::from_chars(p.data(), p.data() + p.size(), v);
            out.push_back(static_cast<float>(v));
        }
        benchmark::DoNotOptimize(out.data());
    };
    // This loop only gives the library its own timing; the counters come from the round robin
    // below, where index 0 is the component and 1 the reference.
    for (auto _ : state)
        component();
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1500);
    const RoundRobinResult r = RoundRobinNs(options, component, reference);
    // Ns is the time of a whole pass over the kN numbers, so dividing by 1e6 gives milliseconds
    // per pass.
    state.counters["ms_component"] = r.Ns(0) / 1e6;
    state.counters["ms_from_chars"] = r.Ns(1) / 1e6;
    state.counters["ratio_vs_from_chars"] = r.Ratio(0, 1);
    state.counters["ratio_low"] = r.RatioLow(0, 1);
    state.counters["ratio_high"] = r.RatioHigh(0, 1);
}
BENCHMARK(BM_FloatArrayReading)->Unit(benchmark::kMillisecond);
} // namespace
