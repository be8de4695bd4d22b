// Deleting 1000 linked components and taking the deletion back: a push of
// CActionDeleteSelected over all of them, then the stack's Undo, against loading the same
// module from its saved record (what reopening the file before the deletion would cost). The
// two are timed round-robin in one run; the ratio (median over the rounds, with its range) is
// delete plus undo over the reload.
#include "bench/NsPerCall.h"
#include "catalogue/ComponentFactory.h"
#include "editor/CSchematicModifier.h"
#include "editor/SelectionActions.h"
#include "editor/UndoStack.h"
#include "schematic/CModuleContents.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/SchematicViewSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
constexpr int kComponents = 1000;
constexpr int kFloatInvType = 305; // one Float input, one Float output

void DeleteAndUndo1000(benchmark::State& state)
{
    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier modifier(&window);
    modifier.AttachSynth(&t.engine);
    auto* module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 2, 2));
    std::vector<CSchematicItem> items;
    for (int i = 0; i < kComponents; ++i)
    {
        items.emplace_back(
            modeltest::Place(module, CreateComponent(module, kFloatInvType, &t.engine,
                                                     4 + 10 * (i % 40), 4 + 6 * (i / 40))));
        if (i > 0)
            items[static_cast<size_t>(i - 1)].CreateLink(1, items.back(), 0, false);
    }
    const std::vector<uint8_t> saved = SaveRecord(module);
    CUndoStack stack;
    const auto deleteAndUndo = [&](long n)
    {
        for (long i = 0; i < n; ++i)
        {
            // The selection is the action's input, set as a whole: what is timed is the push
            // and the undo (choosing the items one by one with SetSelected would add a check
            // of the selection so far per item).
            modifier.m_selection = items;
            stack.Push(std::make_unique<CActionDeleteSelected>(&modifier));
            stack.Undo();
        }
    };
    const auto reload = [&](long n)
    {
        for (long i = 0; i < n; ++i)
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
            t.root->m_pContents->RemoveComponent(copy);
            delete copy;
        }
    };
    for (auto _ : state)
    {
        RoundRobinOptions options;
        options.rounds = 9;
        options.budget = std::chrono::milliseconds(2000);
        const RoundRobinResult r = RoundRobinBatches(options, {deleteAndUndo, reload});
        if (SaveRecord(module) != saved)
        {
            state.SkipWithError("the undo did not give back the saved module");
            return;
        }
        state.counters["delete_undo_ms"] = r.Ns(0) / 1e6;
        state.counters["reload_ms"] = r.Ns(1) / 1e6;
        state.counters["ratio"] = r.Ratio(0, 1);
        std::printf("delete + undo of %d linked components / reload = %.2f (%.2f .. %.2f)\n",
                    kComponents, r.Ratio(0, 1), r.RatioLow(0, 1), r.RatioHigh(0, 1));
    }
}
BENCHMARK(DeleteAndUndo1000)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
