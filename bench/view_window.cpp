// A view window's repaint at 1280 x 960 (its client area): the headless paint of the panel
// into the back buffer and showing it in the X window, against the headless paint alone, in
// the same run. The panel is the drawing benchmark's 100 shapes spread over the window. The
// two are timed round-robin by the wall clock (RoundRobinNs: the X server's work counts, a user
// waits for it); the ratio (the median over the rounds, with its range) is the cost of showing
// the paint. Without
// a DISPLAY the benchmark starts an X server of its own (Xvfb).
#include "bench/NsPerCall.h"
#include "bench/PanelShapes.h"
#include "components/gui/CInstViewWindow.h"
#include "components/gui/CViewWindow.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
using namespace benchpanel;

constexpr int kWidth = 1280;
constexpr int kHeight = 960;

void ViewWindowRepaint(benchmark::State& state)
{
    std::unique_ptr<testx::XvfbServer> server;
    if (!std::getenv("DISPLAY"))
        server = std::make_unique<testx::XvfbServer>("1600x1200x24");
    // The shapes scaled to cover the window (112 x 84 grid units of places at scale 1.4).
    Panel panel(1.4f);
    CInstCustom* root = panel.t.root;
    auto* view = static_cast<CInstViewWindow*>(
        Place(root, CreateComponentById(CInstViewWindow::kTypeId, &panel.t.engine, root, 0, 0)));
    auto* show = Place(root, new TestSource(root, kBoolean));
    auto* width = Place(root, new TestSource(root, kInt));
    auto* height = Place(root, new TestSource(root, kInt));
    show->b = true;
    width->i = kWidth;
    height->i = kHeight;
    Wire(root, show, 0, view, 0);
    Wire(root, width, 0, view, 1);
    Wire(root, height, 0, view, 2);
    Wire(root, view, 0, panel.first, 0);
    show->Fire();
    for (int i = 0; i < 500 && !view->IsWindowVisible(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!view->IsWindowVisible())
    {
        state.SkipWithError("no X server: the view window could not be shown");
        return;
    }
    // The loop's own repaints wait while the benchmark holds the UI lock.
    kestrune::UiLock ui;
    CInstViewWindow::CViewWindow& window = view->GetWindow();
    // A put does not wait for the server: the repaint waits until the frame is shown, so the
    // server's work is timed with it and not with whatever runs next.
    auto repaint = [&]
    {
        window.Repaint();
        window.GetSystemWindow().Sync();
    };
    auto paint = [&] { window.RenderBackBuffer(); };
    RoundRobinOptions options;
    options.rounds = 30;
    options.clock = BenchClock::Wall;
    options.budget = std::chrono::milliseconds(1); // one call per batch
    const RoundRobinResult result =
        ReportRoundRobin(state, "repaint_ns", 1, repaint, paint, options);
    state.counters["repaint_ms"] = result.Ns(0) / 1e6;
    state.counters["paint_ms"] = result.Ns(1) / 1e6;
}
BENCHMARK(ViewWindowRepaint)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
