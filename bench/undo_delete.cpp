// What a schematic of n linked components costs as it grows, at n = 100, 1,000 and 10,000
// Float Invs chained in one module:
// - build: creating, placing and linking them as the editor does (each link notified), and
//   freeing the module again;
// - reload: loading the module from its saved record (what reopening the file would cost);
// - delete + undo: a push of CActionDeleteSelected over all of them, then the stack's Undo;
// - plugin load: the module exported as a plugin (the kestrune tool over the plugin library),
//   from dlopen to effOpen and back to dlclose, on the wall clock (the library's own threads
//   count); reload is timed beside it once more as its reference.
// The rows of one n are timed round-robin in one run (bench/NsPerCall.h). The table gives each
// row's time, its growth per decade (time(10n) / time(n); 10 is linear) and delete + undo over
// the reload.
#include "bench/NsPerCall.h"
#include "catalogue/ComponentFactory.h"
#include "editor/CSchematicModifier.h"
#include "editor/SelectionActions.h"
#include "editor/UndoStack.h"
#include "platform/process/ChildProcess.h"
#include "platform/vst/VstHost.h"
#include "plugin/PluginExport.h"
#include "schematic/CModuleContents.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/SchematicViewSupport.h"
#include "tests/support/UtilsTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{
constexpr int kFloatInvType = 305; // one Float input, one Float output
constexpr int kSizes[] = {100, 1000, 10000};
constexpr size_t kSizeCount = std::size(kSizes);

struct Chain
{
    CInstCustom* module = nullptr;
    std::vector<CSchematicItem> items;
};

Chain BuildChain(modeltest::TestEngine& t, int n)
{
    Chain c;
    c.module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 2, 2));
    c.items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        c.items.emplace_back(
            modeltest::Place(c.module, CreateComponent(c.module, kFloatInvType, &t.engine,
                                                       4 + 10 * (i % 40), 4 + 6 * (i / 40))));
        if (i > 0)
            c.items[static_cast<size_t>(i - 1)].CreateLink(1, c.items.back(), 0, true);
    }
    return c;
}

void FreeModule(modeltest::TestEngine& t, CInstCustom* module)
{
    t.root->m_pContents->RemoveComponent(module);
    delete module;
}

// The module of `saved` loaded into the root module and freed again.
void Reload(modeltest::TestEngine& t, const std::vector<uint8_t>& saved)
{
    CMemFile file(saved);
    CArchive ar(&file, CArchive::load);
    ar.ReadValue<int16_t>();
    auto* copy = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 0, 0));
    t.root->m_pContents->AddComponent(copy);
    {
        ModuleLoadScope loading(&t.engine);
        copy->LoadBin(ar, 156);
    }
    FreeModule(t, copy);
}

// The module exported as a plugin into `folder`; empty when the export failed.
std::string ExportPlugin(CInstCustom* module, const std::string& folder, int n)
{
    const std::string stem = folder + "/chain" + std::to_string(n);
    CString error;
    if (!SaveModuleFile(module, CString((stem + ".module").c_str()), false, &error))
        return {};
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        KESTRUNE_TOOL, {"export", stem + ".module", "-o", stem + ".so", "--template",
                        KESTRUNE_PLUGIN_LIBRARY, "--id", "KtCh", "--name", "Chain"});
    if (r.exitCode != 0)
    {
        std::fprintf(stderr, "export of %d failed: %s\n", n, r.output.c_str());
        return {};
    }
    return stem + ".so";
}

struct Row
{
    const char* name;
    double ms[kSizeCount];
};

void SchematicGrowth(benchmark::State& state)
{
    utilstest::TempFolder folder;
    Row build{"build (create, place, link)", {}}, reload{"reload from the record", {}},
        undo{"delete + undo", {}}, plugin{"plugin load (dlopen to effOpen)", {}};
    double undoOverReload[kSizeCount][3] = {};
    for (auto _ : state)
        for (size_t k = 0; k < kSizeCount; ++k)
        {
            const int n = kSizes[k];
            modeltest::TestEngine t;
            viewtest::RecordingViewWindow window;
            CSchematicModifier modifier(&window);
            modifier.AttachSynth(&t.engine);
            Chain chain = BuildChain(t, n);
            const std::vector<uint8_t> saved = SaveRecord(chain.module);
            CUndoStack stack;
            const auto buildAndFree = [&](long calls)
            {
                for (long i = 0; i < calls; ++i)
                    FreeModule(t, BuildChain(t, n).module);
            };
            const auto reloadCalls = [&](long calls)
            {
                for (long i = 0; i < calls; ++i)
                    Reload(t, saved);
            };
            const auto deleteAndUndo = [&](long calls)
            {
                for (long i = 0; i < calls; ++i)
                {
                    // The selection is the action's input, set as a whole: what is timed is
                    // the push and the undo.
                    modifier.m_selection = chain.items;
                    stack.Push(std::make_unique<CActionDeleteSelected>(&modifier));
                    stack.Undo();
                }
            };
            RoundRobinOptions options;
            options.rounds = n >= 10000 ? 5 : 9;
            options.warmUp = 1;
            options.budget = std::chrono::milliseconds(n >= 10000 ? 8000 : 2000);
            const RoundRobinResult r =
                RoundRobinBatches(options, {buildAndFree, reloadCalls, deleteAndUndo});
            if (SaveRecord(chain.module) != saved)
            {
                state.SkipWithError("the undo did not give back the saved module");
                return;
            }
            build.ms[k] = r.Ns(0) / 1e6;
            reload.ms[k] = r.Ns(1) / 1e6;
            undo.ms[k] = r.Ns(2) / 1e6;
            undoOverReload[k][0] = r.Ratio(2, 1);
            undoOverReload[k][1] = r.RatioLow(2, 1);
            undoOverReload[k][2] = r.RatioHigh(2, 1);

            const std::string path = ExportPlugin(chain.module, folder.Path().string(), n);
            if (path.empty())
            {
                state.SkipWithError("the export failed");
                return;
            }
            const auto load = [&](long calls)
            {
                for (long i = 0; i < calls; ++i)
                    kestrune::VstPlugin loaded(path);
            };
            RoundRobinOptions wall = options;
            wall.clock = BenchClock::Wall;
            const RoundRobinResult p = RoundRobinBatches(wall, {load, reloadCalls});
            plugin.ms[k] = p.Ns(0) / 1e6;
            FreeModule(t, chain.module);
        }
    std::printf("%-34s %12s %12s %12s %9s %9s\n", "n =", "100", "1,000", "10,000", "growth",
                "growth");
    std::printf("%-34s %12s %12s %12s %9s %9s\n", "", "ms", "ms", "ms", "100-1k", "1k-10k");
    for (const Row* row : {&build, &reload, &undo, &plugin})
        std::printf("%-34s %12.3f %12.3f %12.3f %9.1f %9.1f\n", row->name, row->ms[0], row->ms[1],
                    row->ms[2], row->ms[1] / row->ms[0], row->ms[2] / row->ms[1]);
    for (size_t k = 0; k < kSizeCount; ++k)
        std::printf("delete + undo / reload at %6d: %.2f (%.2f .. %.2f)\n", kSizes[k],
                    undoOverReload[k][0], undoOverReload[k][1], undoOverReload[k][2]);
    for (size_t k = 0; k < kSizeCount; ++k)
    {
        const std::string n = std::to_string(kSizes[k]);
        state.counters["build_ms_" + n] = build.ms[k];
        state.counters["reload_ms_" + n] = reload.ms[k];
        state.counters["delete_undo_ms_" + n] = undo.ms[k];
        state.counters["plugin_load_ms_" + n] = plugin.ms[k];
        state.counters["undo_over_reload_" + n] = undoOverReload[k][0];
    }
}
BENCHMARK(SchematicGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
