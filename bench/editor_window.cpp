// The schematic editor window's two hot paths. Hover: a mouse move in drag mode 0 among 2000
// curved links (the component hit test, then the link under the point), against a bare
// point-to-segment loop over the same routes flattened in advance. Repaint: one component's
// RedrawItem, with its put to the X server and the server's work on it, against RenderBackBuffer
// of the whole window with 1000 components, both on the UI loop under an X server (Xvfb when
// there is no DISPLAY). Move paint: a paint during a move of
// one component among 1000, over the static part painted once at the drag's start, against the
// same paint that renders the static part again. Each pair is timed round-robin in one run; the
// ratios are what the window costs over its reference. Drag frame: a frame of a move of one
// component among 1000 with 2000 links on a 1920 x 1080 window under an X server (the move
// step, the paint over the drag back buffer, the put of what changed and the server's showing
// it), timed round-robin with the full paint of the same schematic (PaintModule) and its
// hand-written Cairo picture (bench/SchematicPaintScene.h): the frame's time, and the full
// paint's ratio to the hand picture.
#include "bench/NsPerCall.h"
#include "bench/RandomLinks.h"
#include "bench/SchematicPaintScene.h"
#include "catalogue/ComponentFactory.h"
#include "editor/CSchematicWnd.h"
#include "engine/CSynth.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"
#include "schematic/CSchematicLink.h"
#include "tests/support/SchematicViewSupport.h"
#include "tests/support/UiLoopSupport.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
using Gdiplus::PointF;

constexpr float kZoom = 8.0f;
// The component a drag frame moves, of the schematic's 1000.
constexpr size_t kMoved = 500;

// The same tolerance as the window's link test: zoom / 8 + 4 pixels.
constexpr float kTolerance = kZoom / 8 + 4;

struct Editor
{
    Editor()
    {
        t.engine.SetViewedModule(t.root);
        t.root->m_zoom = kZoom;
        wnd.SetEngine(&t.engine);
    }
    viewtest::RunModeScope mode{kRunModeEditor};
    modeltest::TestEngine t;
    CSchematicWnd wnd;
};

struct Links : Editor
{
    static constexpr int kLinks = 2000;
    Links()
    {
        benchlinks::RandomLinks r = benchlinks::PlaceRandomLinks(t.root, kLinks, kZoom);
        routes = std::move(r.routes);
        for (const PointF& p : r.points)
            points.emplace_back(static_cast<int>(p.X), static_cast<int>(p.Y));
    }
    std::vector<std::vector<PointF>> routes;
    std::vector<Gdiplus::Point> points;
};

void HoverAmong2000Links(benchmark::State& state)
{
    Links s;
    size_t next = 0;
    int sink = 0;
    auto hover = [&](long n)
    {
        for (long i = 0; i < n; ++i)
        {
            const Gdiplus::Point p = s.points[next++ % s.points.size()];
            s.wnd.TrackMouse(p.X, p.Y, false);
            sink += s.wnd.HasLinkHover();
        }
    };
    auto raw = [&](long n)
    {
        for (long i = 0; i < n; ++i)
        {
            const Gdiplus::Point p = s.points[next++ % s.points.size()];
            const PointF f(static_cast<float>(p.X), static_cast<float>(p.Y));
            for (const std::vector<PointF>& r : s.routes)
                if (benchlinks::PointOnRouteRaw(r, f, kTolerance))
                {
                    ++sink;
                    break;
                }
        }
    };
    auto hit = [&](long n)
    {
        for (long i = 0; i < n; ++i)
        {
            const Gdiplus::Point p = s.points[next++ % s.points.size()];
            CSchematicItem item;
            sink += s.wnd.GetModifier().HitTest(
                PointF(static_cast<float>(p.X), static_cast<float>(p.Y)), &item);
        }
    };
    // The first move after a load indexes the module's components and links; the moves timed
    // below find the index made.
    const double buildStart = WallNs();
    hover(1);
    const double buildMs = (WallNs() - buildStart) / 1e6;
    for (auto _ : state)
    {
        const RoundRobinResult r = RoundRobinBatches(RoundRobinOptions{}, {hover, raw, hit});
        std::printf("of which the component hit test / raw loop = %.2f\n", r.Ratio(2, 1));
        std::printf("the first move, which indexes the module: %.1f ms\n", buildMs);
        state.counters["first_move_ms"] = buildMs;
        state.counters["hover_us"] = r.Ns(0) / 1000;
        state.counters["raw_us"] = r.Ns(1) / 1000;
        state.counters["ratio"] = r.Ratio(0, 1);
        std::printf("hover among %d links: window / raw loop = %.2f (%.2f .. %.2f)\n",
                    Links::kLinks, r.Ratio(0, 1), r.RatioLow(0, 1), r.RatioHigh(0, 1));
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(HoverAmong2000Links)->Iterations(1)->Unit(benchmark::kMillisecond);

void RedrawItemVsRenderBackBuffer(benchmark::State& state)
{
    std::unique_ptr<testx::XvfbServer> server;
    if (!std::getenv("DISPLAY"))
        server = std::make_unique<testx::XvfbServer>("1600x1200x24");
    auto editor = std::make_unique<Editor>();
    Editor& e = *editor;
    std::mt19937 random(1000);
    std::uniform_int_distribution<int> x(0, 150), y(0, 110);
    std::vector<CInst*> boxes;
    for (int i = 0; i < 1000; ++i)
        boxes.push_back(viewtest::PlaceBox(e.t.root, x(random), y(random), 6, 6, 1, 1));
    kestrune::X11Window frame;
    bool made = false;
    {
        kestrune::UiLock ui;
        made = frame.CreateTopLevel(1280, 960, "editor bench") &&
               e.wnd.CreateEx(frame.GetId(), 0, 0, 1280, 960);
        if (made)
            frame.Show();
    }
    if (!made)
    {
        state.SkipWithError("no X server: the editor window could not be made");
        kestrune::UiLock ui;
        editor.reset();
        return;
    }
    size_t next = 0;
    auto one = [&] { e.wnd.RedrawItem(boxes[next++ % boxes.size()]); };
    auto all = [&] { e.wnd.RenderBackBuffer(); };
    // A put does not wait for the server (only a put that starts a new round over the shared
    // image does). Each batch ends by waiting until the server has shown every put, so the
    // server's work is timed too (on the same core when the benchmark starts its own Xvfb under
    // taskset).
    auto shown = [&] { e.wnd.GetSystemWindow().Sync(); };
    RoundRobinOptions options;
    options.rounds = 21;
    options.clock = BenchClock::Wall;
    options.budget = std::chrono::milliseconds(1500);
    auto oneBatch = [&](long n)
    {
        for (long i = 0; i < n; ++i)
            one();
        shown();
    };
    auto allBatch = [&](long n)
    {
        for (long i = 0; i < n; ++i)
            all();
    };
    for (auto _ : state)
    {
        // All rounds run in one task on the UI loop, where the window's repaints run: handing
        // each batch to the loop would time the wake-up of its thread with every batch.
        // The window's first put sets up its shared image; that is once per window size, not
        // part of a repaint, and would make the batches' sizes, fixed from the warm-up, tiny.
        RoundRobinResult r;
        testx::OnUiLoop(
            [&]
            {
                oneBatch(1);
                r = RoundRobinBatches(options, {oneBatch, allBatch});
            });
        state.counters["redraw_item_ms"] = r.Ns(0) / 1e6;
        state.counters["render_ms"] = r.Ns(1) / 1e6;
        state.counters["ratio"] = r.Ratio(0, 1);
        std::printf("RedrawItem of one / RenderBackBuffer of 1000 = %.3f (%.3f .. %.3f)\n",
                    r.Ratio(0, 1), r.RatioLow(0, 1), r.RatioHigh(0, 1));
    }
    // The window's timers run on the loop: it goes under the UI lock.
    kestrune::UiLock ui;
    editor.reset();
    frame.Destroy();
}
BENCHMARK(RedrawItemVsRenderBackBuffer)->Iterations(1)->Unit(benchmark::kMillisecond);

void MovePaintOverTheDragBackBuffer(benchmark::State& state)
{
    Editor e;
    e.wnd.OnSize(1280, 960);
    std::mt19937 random(1000);
    std::uniform_int_distribution<int> x(0, 150), y(0, 110);
    // Primitives of the catalogue (their symbols, names and connector labels), as a user's
    // schematic holds them.
    for (int i = 0; i < 1000; ++i)
        if (CInst* c = CreatePrimitiveIfAllowed(static_cast<int16_t>(i % 2 ? 11 : 236)))
        {
            c->m_x = static_cast<uint16_t>(x(random));
            c->m_y = static_cast<uint16_t>(y(random));
            modeltest::Place(e.t.root, c);
        }
    CInst* moved = viewtest::PlaceBox(e.t.root, 70, 60, 6, 6, 1, 1);
    e.wnd.GetModifier().SetSelected(CSchematicItem(moved), true);
    const int px = static_cast<int>(73 * kZoom), py = static_cast<int>(63 * kZoom);
    e.wnd.OnLButtonDown(px, py);
    int step = 0;
    // Each paint follows a move to the next of two points, as a drag's paints do.
    auto paint = [&](bool fresh)
    {
        step ^= 1;
        e.wnd.TrackMouse(px + 16 + 8 * step, py + 8, true);
        if (fresh)
            e.wnd.DropDragBackBuffer();
        e.wnd.RenderBackBuffer();
    };
    auto reused = [&](long n)
    {
        for (long i = 0; i < n; ++i)
            paint(false);
    };
    auto fresh = [&](long n)
    {
        for (long i = 0; i < n; ++i)
            paint(true);
    };
    RoundRobinOptions options;
    options.rounds = 15;
    options.clock = BenchClock::Wall;
    options.budget = std::chrono::milliseconds(1500);
    for (auto _ : state)
    {
        const RoundRobinResult r = RoundRobinBatches(options, {reused, fresh});
        state.counters["reused_ms"] = r.Ns(0) / 1e6;
        state.counters["fresh_ms"] = r.Ns(1) / 1e6;
        state.counters["ratio"] = r.Ratio(0, 1);
        std::printf("move paint over the drag back buffer / painting it again = %.3f "
                    "(%.3f .. %.3f)\n",
                    r.Ratio(0, 1), r.RatioLow(0, 1), r.RatioHigh(0, 1));
    }
    e.wnd.OnLButtonUp(px + 16, py + 8);
}
BENCHMARK(MovePaintOverTheDragBackBuffer)->Iterations(1)->Unit(benchmark::kMillisecond);
void DragFrameAndFullPaint1000(benchmark::State& state)
{
    using benchpaint::kHeight;
    using benchpaint::kWidth;
    std::unique_ptr<testx::XvfbServer> server;
    if (!std::getenv("DISPLAY"))
        server = std::make_unique<testx::XvfbServer>("1920x1080x24");
    viewtest::RunModeScope mode{kRunModeEditor};
    auto scene = std::make_unique<benchpaint::Schematic>();
    auto wnd = std::make_unique<CSchematicWnd>();
    wnd->SetEngine(&scene->t.engine);
    kestrune::X11Window frame;
    bool made = false;
    {
        kestrune::UiLock ui;
        made = frame.CreateTopLevel(kWidth, kHeight, "editor bench") &&
               wnd->CreateEx(frame.GetId(), 0, 0, kWidth, kHeight);
        if (made)
            frame.Show();
    }
    // The window's timers run on the loop: it goes under the UI lock.
    auto done = [&]
    {
        kestrune::UiLock ui;
        wnd.reset();
        frame.Destroy();
    };
    if (!made)
    {
        state.SkipWithError("no X server: the editor window could not be made");
        done();
        return;
    }
    CInst* moved = scene->components[kMoved];
    const Gdiplus::RectF r = moved->GetRect(benchpaint::kZoom);
    const int px = static_cast<int>(r.X + r.Width / 2), py = static_cast<int>(r.Y + r.Height / 2);
    int step = 0;
    // Each frame follows a move to the next of two points, as a drag's frames do, and ends
    // when the server has shown it.
    auto dragBatch = [&](long n)
    {
        for (long i = 0; i < n; ++i)
        {
            step ^= 1;
            wnd->TrackMouse(px + 16 + 8 * step, py + 8, true);
            wnd->Paint();
            wnd->GetSystemWindow().Sync();
        }
    };
    Gdiplus::Bitmap bitmap(kWidth, kHeight, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics g(&bitmap);
    auto paintBatch = [&](long n)
    {
        for (long i = 0; i < n; ++i)
        {
            scene->view.PaintModule(&g, Gdiplus::RectF(0, 0, kWidth, kHeight));
            benchmark::ClobberMemory();
        }
    };
    benchpaint::HandReference reference(*scene);
    auto handBatch = [&](long n)
    {
        for (long i = 0; i < n; ++i)
            reference();
    };
    RoundRobinOptions options;
    options.rounds = 7;
    options.clock = BenchClock::Wall;
    options.budget = std::chrono::milliseconds(8000);
    options.warmUp = 1;
    for (auto _ : state)
    {
        RoundRobinResult rr;
        bool moving = false;
        // On the UI loop, where the window's paints run. The press, a first paint and a first
        // frame (which paints the static part once) come before the rounds.
        testx::OnUiLoop(
            [&]
            {
                wnd->GetModifier().SetSelected(CSchematicItem(moved), true);
                wnd->Paint();
                wnd->OnLButtonDown(px, py);
                moving = wnd->UsesDragBackBuffer();
                dragBatch(1);
                rr = RoundRobinBatches(options, {dragBatch, paintBatch, handBatch});
                wnd->OnLButtonUp(px + 16, py + 8);
            });
        if (!moving)
        {
            state.SkipWithError("the press did not start a move");
            break;
        }
        const std::vector<double>& frames = rr.rounds[0];
        state.counters["drag_frame_ms"] = rr.Ns(0) / 1e6;
        state.counters["paint_ms"] = rr.Ns(1) / 1e6;
        state.counters["hand_ms"] = rr.Ns(2) / 1e6;
        state.counters["paint_ratio"] = rr.Ratio(1, 2);
        std::printf("drag frame, 1 of %d components moved among %zu links at %d x %d: %.2f ms "
                    "(%.2f .. %.2f)\n",
                    benchpaint::kComponents, scene->t.root->m_pContents->m_links.size(), kWidth,
                    kHeight, rr.Ns(0) / 1e6, *std::min_element(frames.begin(), frames.end()) / 1e6,
                    *std::max_element(frames.begin(), frames.end()) / 1e6);
        std::printf("full paint (PaintModule) / hand Cairo = %.2f (%.2f .. %.2f)\n", rr.Ratio(1, 2),
                    rr.RatioLow(1, 2), rr.RatioHigh(1, 2));
    }
    done();
}
BENCHMARK(DragFrameAndFullPaint1000)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
