// The toolbox's search: Refilter of 1100 module rows for the word "amp" (filters, scores, the
// sort, the list's layout of the kept rows) against a plain substring scan of the same names
// (lowercase each, find the word, keep the matches, sort them by name), round robin in one run
// (thread CPU time). Both keep the same rows. Counter "ratio" is Refilter over the scan (goal:
// at most 3).
#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/ToolboxModel.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace
{
constexpr int kRows = 1100;

void BM_ToolboxRefilter(benchmark::State& state)
{
    static const char* const kWords[] = {"Stereo", "Amp",   "Filter", "Delay", "Clamp",
                                         "Voice",  "Mixer", "Gate",   "Lfo",   "Env"};
    ToolboxModel model;
    std::vector<std::string> names;
    for (int i = 0; i < kRows; ++i)
    {
        std::string name =
            std::string(kWords[i % 10]) + " " + kWords[(i / 10) % 10] + " " + std::to_string(i);
        auto* entry = new CModule(CString(name), "Other", nullptr);
        entry->m_bInfoValid = 1;
        entry->m_width = entry->m_height = 0.0f; // no preview to load
        model.AddPrimitiveRow(new CGOToolboxItem(&model, entry));
        names.push_back(name);
    }
    model.m_filter.m_text = "amp";
    std::vector<const std::string*> scanned;
    const auto path = [&]
    {
        model.Refilter();
        benchmark::DoNotOptimize(model.GetShownRows().data());
    };
    const auto reference = [&]
    {
        scanned.clear();
        for (const std::string& name : names)
        {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find("amp") != std::string::npos)
                scanned.push_back(&name);
        }
        std::sort(scanned.begin(), scanned.end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
        benchmark::DoNotOptimize(scanned.data());
    };
    ReportRoundRobin(state, "ns_per_row", static_cast<double>(kRows), path, reference);
    if (model.GetShownRows().size() != scanned.size())
        state.SkipWithError("the searches keep different rows");
}
BENCHMARK(BM_ToolboxRefilter)->Unit(benchmark::kMillisecond);
} // namespace
