// Paints an exported application's front panel headless, as its window shows it: in run mode
// 1, the application loaded from its file with an audio layer that opens nothing, an editor
// window of the header's size with the panel's view (ApplicationWindow::ShowModulePanel), one
// render (RenderBackBuffer) written as a PNG file.
// Usage: app_panel_render APPLICATION PNG
#include "editor/CSchematicWnd.h"
#include "engine/CSynth.h"
#include "gui/CVXBitmap.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/ApplicationWindow.h"
#include "plugin/ExportedApplication.h"
#include "tests/support/SilentAudioLayer.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: app_panel_render APPLICATION PNG\n");
        return 2;
    }
    SetRunMode(kRunModeApplication);
    SilentAudioLayer silent;
    SetAudioDriverLayer(&silent);
    ExportedApplicationInfo info;
    CString error;
    if (!LoadExportedApplication(CString(argv[1]), &info, &error))
    {
        std::fprintf(stderr, "%s\n", error.GetString());
        return 2;
    }
    bool saved = false;
    {
        kestrune::UiLock lock;
        CSchematicWnd wnd;
        ApplicationWindow::ShowModulePanel(wnd, info.engine, info.module);
        info.engine->SetEditorWindow(&wnd);
        wnd.OnSize(static_cast<int>(info.width), static_cast<int>(info.height));
        wnd.RenderBackBuffer();
        Gdiplus::CLSID png{};
        const Gdiplus::Bitmap* picture = wnd.GetBackBuffer().GetBitmap();
        saved = picture && FindImageEncoderClsid(L"image/png", &png) >= 0 &&
                picture->Save(argv[2], &png) == Gdiplus::Ok;
        info.engine->SetEditorWindow(nullptr);
    }
    if (!saved)
        std::fprintf(stderr, "the render was not written\n");
    kestrune::ShutdownUiLoop();
    return saved ? 0 : 1;
}
