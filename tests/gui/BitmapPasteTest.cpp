// Pasting into the bitmap file component: from a window that hands out an image (and from
// none), and from the CLIPBOARD of an X server of its own (xvfb-run), on which xclip offers a
// PNG written in Python, read through the editor window's connection.
#include "components/gui/CInstBitmapFile.h"
#include "editor/CSchematicWnd.h"
#include "gui/CVXBitmap.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/NullSchematicWnd.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/values/ValuesTestSupport.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace valuestest;

namespace
{
struct ClipboardWnd : NullSchematicWnd
{
    bool ReadClipboardImage(std::vector<uint8_t>* out) override
    {
        *out = bytes;
        return !bytes.empty();
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> MakePng(utilstest::TempFolder& tmp, const char* w, const char* h)
{
    const std::string path = tmp / "clip.png";
    pythonoracle::Run("bitmaps/bitmap_files.py", {"png", path, w, h, "3"});
    const std::string s = utilstest::ReadFile(path);
    return {s.begin(), s.end()};
}
} // namespace

TEST(BitmapPaste, AWindowsClipboardImageBecomesAnEntryAndFiresTheOutputs)
{
    utilstest::TempFolder tmp;
    TestEngine t;
    auto* c = Make<CInstBitmapFile>(t, 105);
    TestSink* out = Drain(t, c, 2, kInt);
    c->L2R_TriggerId(c->NewStamp(), 2); // no editor window: nothing
    EXPECT_EQ(c->m_pEntry, nullptr);
    ClipboardWnd window;
    t.engine.SetEditorWindow(&window);
    c->L2R_TriggerId(c->NewStamp(), 2); // an empty clipboard: nothing
    EXPECT_EQ(out->triggers, 0);
    window.bytes = MakePng(tmp, "6", "5");
    c->L2R_TriggerId(c->NewStamp(), 2);
    ASSERT_NE(c->m_pEntry, nullptr);
    EXPECT_EQ(out->triggers, 1);
    EXPECT_EQ(c->R2L_GetInt(0, 1), 6);
    EXPECT_EQ(c->R2L_GetInt(0, 2), 5);
    ASSERT_NE(c->m_pEntry->m_pSource, nullptr);
    EXPECT_EQ(c->m_pEntry->m_pSource->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
    // A second paste of the same pixels shares the entry.
    auto* d = Make<CInstBitmapFile>(t, 105);
    d->L2R_TriggerId(d->NewStamp(), 2);
    EXPECT_EQ(d->m_pEntry, c->m_pEntry);
    EXPECT_EQ(c->m_pEntry->m_nUseCount, 2);
    window.bytes = {1, 2, 3}; // no image: the old entry is released, nothing new
    c->L2R_TriggerId(c->NewStamp(), 2);
    EXPECT_EQ(c->m_pEntry, nullptr);
    EXPECT_EQ(out->triggers, 1);
    t.engine.SetEditorWindow(nullptr);
}

TEST(BitmapPaste, TheXClipboardIsReadThroughTheEditorWindow)
{
    if (!std::getenv("KESTRUNE_PASTE_UNDER_XVFB"))
    {
        ::setenv("KESTRUNE_PASTE_UNDER_XVFB", "1", 1);
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
            "xvfb-run", {"-a", std::filesystem::read_symlink("/proc/self/exe").string(),
                         "--gtest_filter=BitmapPaste.TheXClipboardIsReadThroughTheEditorWindow"});
        ::unsetenv("KESTRUNE_PASTE_UNDER_XVFB");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
        return;
    }
    utilstest::TempFolder tmp;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    TestEngine t;
    std::unique_ptr<CSchematicWnd> window;
    {
        kestrune::UiLock ui;
        window = std::make_unique<CSchematicWnd>();
        window->SetEngine(&t.engine);
        ASSERT_TRUE(window->CreateEx(DefaultRootWindow(display), 0, 0, 40, 30));
        t.engine.SetEditorWindow(window.get()); // as the editor host does
    }
    auto* c = Make<CInstBitmapFile>(t, 105);
    c->L2R_TriggerId(c->NewStamp(), 2); // nobody owns the clipboard yet
    EXPECT_EQ(c->m_pEntry, nullptr);

    // A small image and a larger one (both come in one piece: xclip hands out increments only
    // beyond about 1 MB on this server).
    for (const char* side : {"7", "400"})
    {
        const std::vector<uint8_t> png = MakePng(tmp, side, side);
        const std::string path = tmp / "clip.png";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            ::execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i",
                     path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // xclip owns the selection once it answers a conversion; try until it does.
        std::vector<uint8_t> read;
        for (int attempt = 0; attempt < 50 && read.empty(); ++attempt)
        {
            ::usleep(100 * 1000);
            kestrune::UiLock ui;
            window->ReadClipboardImage(&read);
        }
        EXPECT_EQ(read, png) << side;
        {
            kestrune::UiLock ui;
            c->L2R_TriggerId(c->NewStamp(), 2);
        }
        ASSERT_NE(c->m_pEntry, nullptr) << side;
        EXPECT_EQ(c->R2L_GetInt(0, 1), std::atoi(side));
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    {
        kestrune::UiLock ui;
        t.engine.SetEditorWindow(nullptr);
        window.reset();
    }
    XCloseDisplay(display);
}
