// The exported application's window carries the icon its export embedded, read back from a
// real X server (Xvfb) through Xlib: _NET_WM_ICON holds every picture of the icon file with
// the pixels the test wrote (the file written by Pillow, PNG-compressed and as bitmaps), the
// WM_HINTS pixmap and mask show the 16 x 16 picture, and WM_CLASS is the application's file
// name. Without an icon the window has none, and still its class.
#include "platform/process/ChildProcess.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct Picture
{
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    bool operator==(const Picture&) const = default;
};

// "WxH:AARRGGBB,..." for the icon writer.
std::string Spec(const Picture& p)
{
    std::string text = std::to_string(p.width) + "x" + std::to_string(p.height) + ":";
    for (size_t i = 0; i < p.argb.size(); ++i)
    {
        char word[10];
        std::snprintf(word, sizeof word, "%s%08X", i ? "," : "", p.argb[i]);
        text += word;
    }
    return text;
}
void PrintTo(const Picture& p, std::ostream* os)
{
    *os << Spec(p);
}

// The pictures of the window's _NET_WM_ICON (width, height, then the pixels, for each).
std::vector<Picture> ReadNetWmIcon(Display* d, Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Picture> pictures;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
        return pictures;
    // Format 32 comes back as longs, 32 bits in each.
    const auto* words = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; data && format == 32 && i + 2 <= count;)
    {
        Picture p{int(words[i]), int(words[i + 1]), {}};
        i += 2;
        for (unsigned long k = 0; k < (unsigned long)(p.width) * p.height && i < count; ++k)
            p.argb.push_back(uint32_t(words[i++]));
        pictures.push_back(std::move(p));
    }
    if (data)
        XFree(data);
    return pictures;
}

// A drawable's pixels (0xRRGGBB) or, for a bitmap, its bits (0 or 1).
std::vector<uint32_t> ReadDrawable(Display* d, Drawable drawable, int w, int h)
{
    std::vector<uint32_t> out;
    XImage* image = XGetImage(d, drawable, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return out;
}

struct ApplicationIconTest : testing::Test
{
    void SetUp() override
    {
        if (!xvfb.IsRunning())
            GTEST_SKIP() << "no Xvfb";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }
    std::string XDoTool(const std::vector<std::string>& args)
    {
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess("xdotool", args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }

    testx::XvfbServer xvfb{"640x480x24"};
    utilstest::TempFolder dir;
    Display* display = nullptr;
};
} // namespace

TEST_F(ApplicationIconTest, TheWindowShowsTheEmbeddedIconAndIsKnownByItsFileName)
{
    // 16 x 16: every alpha from transparent to opaque and colours that differ in each channel;
    // 2 x 2: the primaries and a half-transparent white.
    Picture large{16, 16, {}};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            large.argb.push_back((x * 17) << 24 | (y * 16) << 16 | (255 - x * 16) << 8 |
                                 ((x + y) & 1 ? 0x80 : 0x3C));
    large.argb[0] = 0x00000000;
    large.argb[255] = 0xFFFFFFFF;
    const Picture small{2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF}};

    for (const std::string format : {"png", "bmp", "none"})
    {
        SCOPED_TRACE(format);
        const std::string icon = dir / ("icon-" + format + ".ico");
        std::vector<std::string> exportArgs = {
            "export-app", KESTRUNE_SOURCE_ROOT + "/examples/passthrough.module",
            "-o",         dir / ("icon-app-" + format),
            "--template", KESTRUNE_APP_TEMPLATE,
            "--name",     "Icon App " + format};
        if (format != "none")
        {
            pythonoracle::Run("plugin/write_icon.py", {icon, format, Spec(large), Spec(small)});
            exportArgs.insert(exportArgs.end(), {"--icon", icon});
        }
        const kestrune::ChildProcessResult exported =
            kestrune::RunChildProcess(KESTRUNE_TOOL, exportArgs);
        ASSERT_EQ(exported.exitCode, 0) << exported.output;

        SpawnedProcess process({dir / ("icon-app-" + format)});
        ASSERT_TRUE(process.Started());
        const std::string found =
            XDoTool({"search", "--sync", "--name", "^Icon App " + format + "$"});
        const Window window = std::stoul(found.substr(0, found.find('\n')));
        ASSERT_NE(window, 0u);

        // The properties are set before the window shows, so they are there once it is found.
        XClassHint hint{};
        ASSERT_NE(XGetClassHint(display, window, &hint), 0);
        EXPECT_STREQ(hint.res_name, ("icon-app-" + format).c_str());
        EXPECT_STREQ(hint.res_class, ("icon-app-" + format).c_str());
        XFree(hint.res_name);
        XFree(hint.res_class);

        const std::vector<Picture> pictures = ReadNetWmIcon(display, window);
        XWMHints* hints = XGetWMHints(display, window);
        ASSERT_NE(hints, nullptr);
        const long iconFlags = hints->flags & (IconPixmapHint | IconMaskHint);
        const Pixmap pixmap = hints->icon_pixmap, mask = hints->icon_mask;
        XFree(hints);
        if (format == "none")
        {
            EXPECT_TRUE(pictures.empty());
            EXPECT_EQ(iconFlags, 0);
        }
        else
        {
            // Pillow writes the sizes smallest first.
            EXPECT_EQ(pictures, (std::vector<Picture>{small, large}));
            // The legacy hint: the largest picture of at most 64 pixels, its colours, and a
            // mask that shows what is at least half opaque.
            ASSERT_EQ(iconFlags, IconPixmapHint | IconMaskHint);
            Window root = 0;
            int x = 0, y = 0;
            unsigned w = 0, h = 0, border = 0, depth = 0;
            ASSERT_NE(XGetGeometry(display, pixmap, &root, &x, &y, &w, &h, &border, &depth), 0);
            EXPECT_EQ(w, 16u);
            EXPECT_EQ(h, 16u);
            std::vector<uint32_t> colours, shown;
            for (uint32_t p : large.argb)
            {
                colours.push_back(p & 0xFFFFFF);
                shown.push_back(p >> 24 >= 128 ? 1 : 0);
            }
            EXPECT_EQ(ReadDrawable(display, pixmap, 16, 16), colours);
            EXPECT_EQ(ReadDrawable(display, mask, 16, 16), shown);
        }
        XDoTool({"windowclose", std::to_string(window)});
        int exitCode = -2;
        ASSERT_TRUE(process.WaitExit(&exitCode));
        EXPECT_EQ(exitCode, 0);
    }
}
