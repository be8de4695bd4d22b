// Pixels put on a window, read back from the X server with XGetImage, under the test main's Xvfb
// (which shares memory with its clients, MIT-SHM) and under a second Xvfb started without
// MIT-SHM, where the pixels travel through the connection: whole frames and parts, parts that
// reach past the window's edges, rows with a stride, hundreds of parts put back to back (more
// than the shared image holds at once, so it is filled again while the server may still be
// reading), and a resized window. And the editor window's repaint of one component: after a
// change, the component's area shows exactly the new pixels and the rest of the window is
// untouched; a full paint afterwards shows the same. And a drag's frames, each put only where
// it changed: the window shows what a whole repaint shows.
// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include "editor/CSchematicWnd.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"
#include "tests/support/SchematicViewSupport.h"
#include "tests/support/UiLoopSupport.h"
#include "tests/support/XWindowPixels.h"
#include "tests/support/XvfbServer.h"

#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// A server of the case's kind: the test main's, or one of its own without MIT-SHM (DISPLAY
// points at it for the case and back at the main's afterwards).
class ServerOfKind
{
  public:
    explicit ServerOfKind(bool shared)
    {
        if (shared)
            return;
        m_before = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        m_server = std::make_unique<testx::XvfbServer>(
            "800x600x24", std::vector<std::string>{"-extension", "MIT-SHM"});
    }
    ~ServerOfKind()
    {
        if (!m_server)
            return;
        m_server.reset();
        setenv("DISPLAY", m_before.c_str(), 1);
    }
    bool IsRunning() const { return !m_server || m_server->IsRunning(); }

  private:
    std::unique_ptr<testx::XvfbServer> m_server;
    std::string m_before;
};

// The host's connection and window, and what a window of ours shows, as 0xFFRRGGBB words.
struct Host
{
    Host()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0,
                                     0xFFFFFF);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~Host()
    {
        if (display)
            XCloseDisplay(display);
    }
    std::vector<uint32_t> Shot(unsigned long w, int width, int height) const
    {
        return testx::ReadWindowPixels(display, w, width, height);
    }
    Display* display = nullptr;
    Window window = 0;
};

// The first pixel where two pictures of `width` columns differ, as text ("" when none).
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                            int width)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
        {
            char text[96];
            std::snprintf(text, sizeof text, "(%d, %d): %08X, expected %08X",
                          int(i % size_t(width)), int(i / size_t(width)), a[i], b[i]);
            return text;
        }
    return "";
}

// What a window of w x h should show: the puts applied to a picture in memory.
struct Expected
{
    Expected(int w, int h, uint32_t background)
        : w(w), h(h), pixels(size_t(w) * size_t(h), background)
    {
    }
    void Put(const uint32_t* from, int x0, int y0, int pw, int ph, int stride)
    {
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                if (x0 + x >= 0 && x0 + x < w && y0 + y >= 0 && y0 + y < h)
                    pixels[size_t(y0 + y) * size_t(w) + size_t(x0 + x)] =
                        from[size_t(y) * size_t(stride) + size_t(x)];
    }
    int w, h;
    std::vector<uint32_t> pixels;
};

// Opaque pixels that differ from put to put and from pixel to pixel.
std::vector<uint32_t> Pattern(int put, int w, int h)
{
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[size_t(y) * size_t(w) + size_t(x)] =
                0xFF000000u | uint32_t((put * 37) & 0xFF) << 16 |
                uint32_t((x * 9 + put) & 0xFF) << 8 | uint32_t((y * 5 + put * 3) & 0xFF);
    return out;
}

class WindowPutTest : public testing::TestWithParam<bool>
{
};

TEST_P(WindowPutTest, PartsShowExactlyTheirPixelsAndLeaveTheRest)
{
    const bool shared = GetParam();
    ServerOfKind server(shared);
    ASSERT_TRUE(server.IsRunning());
    Host host;
    ASSERT_NE(host.display, nullptr);
    kestrune::X11Window window;
    constexpr int kW = 200, kH = 150;
    ASSERT_TRUE(window.Create(host.window, 0, 0, kW, kH));
    Expected expected(kW, kH, 0xFF000000);
    {
        const std::vector<uint32_t> frame(size_t(kW) * size_t(kH), 0xFF204060);
        window.PutPixels(frame.data(), kW, kH);
        expected.Put(frame.data(), 0, 0, kW, kH, kW);
    }
    EXPECT_EQ(window.PutsThroughSharedMemory(), shared);
    struct Part
    {
        int x, y, w, h, stride;
    };
    const Part parts[] = {
        {10, 20, 30, 15, 0},   // inside
        {-5, -7, 20, 20, 0},   // over the top left corner
        {190, 140, 30, 30, 0}, // over the bottom right corner
        {50, 60, 16, 9, 24},   // rows 24 words apart
        {-300, 10, 20, 20, 0}, // wholly outside: nothing
        {0, 149, 200, 1, 0},   // the last row
    };
    int put = 1;
    for (const Part& p : parts)
    {
        const std::vector<uint32_t> pixels = Pattern(put++, p.stride ? p.stride : p.w, p.h);
        window.PutPixelsAt(pixels.data(), p.x, p.y, p.w, p.h, p.stride);
        expected.Put(pixels.data(), p.x, p.y, p.w, p.h, p.stride ? p.stride : p.w);
    }
    window.Sync();
    EXPECT_EQ(FirstDifference(host.Shot(window.GetId(), kW, kH), expected.pixels, kW), "");

    // Many parts back to back, none waited for: far more than fit in the shared image at once.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> at(-10, 190), size(1, 45);
    for (int i = 0; i < 400; ++i)
    {
        const int x = at(random), y = at(random) * kH / kW, w = size(random), h = size(random);
        const std::vector<uint32_t> pixels = Pattern(put++, w, h);
        window.PutPixelsAt(pixels.data(), x, y, w, h);
        expected.Put(pixels.data(), x, y, w, h, w);
    }
    window.Sync();
    EXPECT_EQ(FirstDifference(host.Shot(window.GetId(), kW, kH), expected.pixels, kW), "");

    // A larger window: a whole frame and a part of it.
    constexpr int kW2 = 260, kH2 = 190;
    window.Resize(kW2, kH2);
    Expected larger(kW2, kH2, 0);
    const std::vector<uint32_t> frame = Pattern(put++, kW2, kH2);
    window.PutPixels(frame.data(), kW2, kH2);
    larger.Put(frame.data(), 0, 0, kW2, kH2, kW2);
    const std::vector<uint32_t> part = Pattern(put++, 40, 30);
    window.PutPixelsAt(part.data(), 230, 170, 40, 30);
    larger.Put(part.data(), 230, 170, 40, 30, 40);
    window.Sync();
    EXPECT_EQ(FirstDifference(host.Shot(window.GetId(), kW2, kH2), larger.pixels, kW2), "");
    window.Destroy();
}

// A box that fills its body with a colour of its own.
class ColourBox : public viewtest::Box
{
  public:
    ColourBox(CInstCustom* parent, int x, int y) : Box(parent, x, y, 6, 6, 1, 1) {}
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override
    {
        Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
        // pos is in grid units.
        g->FillRectangle(&brush, Gdiplus::RectF((pos.X + 1) * zoom, (pos.Y + 1) * zoom,
                                                static_cast<float>(w - 2) * zoom,
                                                static_cast<float>(h - 2) * zoom));
    }
    Gdiplus::ARGB colour = 0xFF30A050;
};

using testx::OnUiLoop;

// The editor window of a case at zoom 8 in run mode 0, its engine's root in view, under a
// server of the case's kind in the host's window; the window goes on the UI loop, before the
// engine.
struct EditorInWindow
{
    explicit EditorInWindow(bool shared) : server(shared)
    {
        t->engine.SetViewedModule(t->root);
        t->root->m_zoom = 8.0f;
    }
    ~EditorInWindow()
    {
        OnUiLoop([&] { wnd.reset(); });
    }
    EditorInWindow(const EditorInWindow&) = delete;
    EditorInWindow& operator=(const EditorInWindow&) = delete;
    // Makes the window, w x h in the host's, and paints it once.
    bool Show(unsigned long parent, int w, int h)
    {
        bool made = false;
        OnUiLoop(
            [&]
            {
                wnd->SetEngine(&t->engine);
                made = wnd->CreateEx(parent, 0, 0, w, h);
                wnd->Redraw();
                wnd->ProcessPendingEvents();
            });
        return made;
    }
    // The back buffer's picture as the window would show it.
    std::vector<uint32_t> BackBuffer()
    {
        std::vector<uint32_t> back;
        OnUiLoop(
            [&]
            {
                for (uint32_t word : wnd->GetBackBuffer().GetBitmap()->PremultipliedWords())
                    back.push_back(0xFF000000u | (word & 0xFFFFFF));
            });
        return back;
    }
    ServerOfKind server;
    Host host;
    viewtest::RunModeScope mode{kRunModeEditor};
    std::unique_ptr<modeltest::TestEngine> t = std::make_unique<modeltest::TestEngine>();
    std::unique_ptr<CSchematicWnd> wnd = std::make_unique<CSchematicWnd>();
};

TEST_P(WindowPutTest, ARepaintOfOneComponentShowsItsNewPixelsAndLeavesTheRest)
{
    const bool shared = GetParam();
    EditorInWindow e(shared);
    ASSERT_TRUE(e.server.IsRunning());
    ASSERT_NE(e.host.display, nullptr);
    constexpr int kW = 320, kH = 240;
    const Host& host = e.host;
    auto& t = e.t;
    auto& wnd = e.wnd;
    // Neighbours overlapping the changed box's area, which must keep their pixels.
    ColourBox* changed = nullptr;
    for (int i = 0; i < 4; ++i)
    {
        auto* box = static_cast<ColourBox*>(
            modeltest::Place(t->root, new ColourBox(t->root, 4 + 5 * i, 6 + 2 * i)));
        if (i == 1)
            changed = box;
    }
    std::vector<uint32_t> before, partial, full, back;
    PixelRect area{};
    ASSERT_TRUE(e.Show(host.window, kW, kH));
    EXPECT_EQ(wnd->GetSystemWindow().PutsThroughSharedMemory(), shared);
    before = host.Shot(wnd->GetSystemWindow().GetId(), kW, kH);
    OnUiLoop(
        [&]
        {
            changed->colour = 0xFFD02070;
            area = wnd->GetItemRedrawArea(changed);
            wnd->RedrawItem(changed);
            wnd->GetSystemWindow().Sync();
        });
    partial = host.Shot(wnd->GetSystemWindow().GetId(), kW, kH);
    OnUiLoop(
        [&]
        {
            wnd->Redraw();
            wnd->ProcessPendingEvents();
        });
    back = e.BackBuffer();
    full = host.Shot(wnd->GetSystemWindow().GetId(), kW, kH);
    ASSERT_EQ(before.size(), size_t(kW) * size_t(kH));
    ASSERT_GT(area.right - area.left, 0);
    // The full paint shows the headless render; the repaint showed the same inside the area and
    // left everything outside as it was.
    EXPECT_EQ(FirstDifference(full, back, kW), "");
    int changedInside = 0, wrongInside = 0, wrongOutside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const size_t i = size_t(y) * size_t(kW) + size_t(x);
            const bool inside =
                x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            if (inside)
            {
                changedInside += partial[i] != before[i];
                wrongInside += partial[i] != full[i];
            }
            else
                wrongOutside += partial[i] != before[i] || full[i] != before[i];
        }
    EXPECT_GT(changedInside, 16 * 16);
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
}

// A move of a component among others, its links reaching them, frame by frame: each frame puts
// only what changed. After every frame, and after the release, the window shows what the same
// window shows once its pixels are lost (an exposure) and it paints everything again and puts
// the whole frame; and what it shows is the back buffer's picture.
TEST_P(WindowPutTest, ADragShowsWhatAFullRepaintShows)
{
    EditorInWindow e(GetParam());
    ASSERT_TRUE(e.server.IsRunning());
    ASSERT_NE(e.host.display, nullptr);
    constexpr int kW = 360, kH = 240;
    std::vector<viewtest::Box*> boxes;
    for (int i = 0; i < 6; ++i)
        boxes.push_back(viewtest::PlaceBox(e.t->root, 3 + 7 * i, 4 + 4 * (i % 3), 6, 6, 1, 1));
    viewtest::Box* moved = viewtest::PlaceBox(e.t->root, 18, 16, 6, 6, 1, 1);
    modeltest::Wire(e.t->root, boxes[0], 0, moved, 0);
    modeltest::Wire(e.t->root, moved, 0, boxes[5], 0);
    modeltest::Wire(e.t->root, boxes[1], 0, boxes[4], 0);
    OnUiLoop([&] { e.wnd->GetModifier().SetSelected(CSchematicItem(moved), true); });
    ASSERT_TRUE(e.Show(e.host.window, kW, kH));
    const unsigned long id = e.wnd->GetSystemWindow().GetId();
    ASSERT_NE(id, 0u);
    // What the window shows after a paint, and after a whole repaint in its place.
    auto shown = [&] { return e.host.Shot(id, kW, kH); };
    auto repaintWhole = [&]
    {
        OnUiLoop(
            [&]
            {
                e.wnd->DropDragBackBuffer();
                kestrune::X11Event expose{kestrune::X11Event::kExpose};
                e.wnd->HandleEvent(expose);
                e.wnd->ProcessPendingEvents();
            });
        return shown();
    };
    const int px = 21 * 8, py = 19 * 8;
    OnUiLoop([&] { e.wnd->OnLButtonDown(px, py); });
    ASSERT_TRUE(e.wnd->UsesDragBackBuffer());
    const std::vector<uint32_t> before = shown();
    const int steps[][2] = {{12, 4}, {40, 30}, {-60, 50}, {-90, -100}, {100, 10}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::to_string(step[0]) + ", " + std::to_string(step[1]));
        OnUiLoop(
            [&]
            {
                e.wnd->TrackMouse(px + step[0], py + step[1], true);
                e.wnd->ProcessPendingEvents();
            });
        const std::vector<uint32_t> frame = shown();
        EXPECT_EQ(FirstDifference(frame, e.BackBuffer(), kW), "");
        EXPECT_EQ(FirstDifference(frame, repaintWhole(), kW), "");
    }
    EXPECT_NE(FirstDifference(shown(), before, kW), "") << "the selection moved";
    OnUiLoop(
        [&]
        {
            e.wnd->OnLButtonUp(px + 100, py + 10);
            e.wnd->ProcessPendingEvents();
        });
    EXPECT_FALSE(e.wnd->UsesDragBackBuffer());
    const std::vector<uint32_t> released = shown();
    EXPECT_EQ(FirstDifference(released, e.BackBuffer(), kW), "");
    EXPECT_EQ(FirstDifference(released, repaintWhole(), kW), "");
}

// Another client destroys our window while puts to it are still on their way, and the window
// reads that it was destroyed before their errors (BadDrawable) come back: the errors then
// reach the window's connection as it closes, and must not end the process, as Xlib's default
// handler would (an application whose window was closed from outside ended with exit code 1).
// The host holds the server while the window puts and reads, so the errors come only after;
// the window lives in a child process, whose exit code says how it ended. Puts through the
// connection (a put through shared memory waits for the server, which the host holds).
TEST(WindowPutThroughTheConnection, PutsToAWindowDestroyedFromOutsideDoNotEndTheProcess)
{
    ServerOfKind server(false);
    ASSERT_TRUE(server.IsRunning());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        Host host;
        if (!host.display)
            _exit(3);
        bool destroyed = false;
        {
            kestrune::X11Window window;
            if (!window.Create(host.window, 0, 0, 64, 48))
                _exit(4);
            // A first put finds out how puts go, with a round trip the held server would not
            // answer.
            const std::vector<uint32_t> part(8 * 8, 0xFF102030);
            window.PutPixelsAt(part.data(), 0, 0, 8, 8);
            window.Sync();
            XGrabServer(host.display);
            XDestroyWindow(host.display, window.GetId());
            XSync(host.display, False);
            for (int i = 0; i < 4; ++i)
                window.PutPixelsAt(part.data(), i * 8, i * 8, 8, 8);
            for (int tries = 0; tries < 200 && !destroyed; ++tries)
            {
                window.PollEvents(
                    [&](const kestrune::X11Event& e)
                    { destroyed = destroyed || e.kind == kestrune::X11Event::kDestroyed; });
                usleep(5000);
            }
            XUngrabServer(host.display);
            XFlush(host.display);
        }
        _exit(destroyed ? 0 : 5);
    }
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 1000 && ended == 0; ++waited)
    {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0)
            usleep(10000);
    }
    if (ended == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the window's process did not end within 10 s";
    }
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, WindowPutTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "SharedMemory" : "ThroughTheConnection"; });
} // namespace
