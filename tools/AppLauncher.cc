// The template of an exported application: a copy of this program with an archive appended.
// It runs in run mode 1, loads the schematic its own file carries and keeps running until it
// is ended (audio devices come with the audio-device support). With --check it reports what
// it loaded and ends. A quit component of the schematic ends the wait: the application exits 0.
#include "platform/app/QuitNotification.h"
#include "platform/app/RunMode.h"
#include "plugin/ExportedApplication.h"
#include "plugin/TemplateMark.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <semaphore>
#include <unistd.h>

namespace
{
std::binary_semaphore g_quit{0};

// The quit component's notification (wParam 1, the value 999), possibly during the load.
void OnQuit(uintptr_t wParam, const int32_t* lParam)
{
    if (wParam == 1 && lParam && *lParam == 999)
        g_quit.release();
}
} // namespace

// The export refuses a template without this text (plugin/TemplateMark.h).
[[gnu::used]] static const char kTemplateMark[] = KESTRUNE_TEMPLATE_MARK("application");

int main(int argc, char** argv)
{
    SetRunMode(kRunModeApplication);
    kestrune::SetQuitReceiver(OnQuit);
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
    {
        std::fprintf(stderr, "cannot find the application's own file\n");
        return 1;
    }
    ExportedApplicationInfo info;
    CString error;
    if (!LoadExportedApplication(CString(self), &info, &error))
    {
        std::fprintf(stderr, "%s\n", error.GetString());
        return 1;
    }
    if (argc > 1 && !std::strcmp(argv[1], "--check"))
    {
        std::printf("loaded \"%s\": %d components, %d modules, %gx%g\n", info.name.GetString(),
                    info.componentCount, info.moduleCount, double(info.width), double(info.height));
        return 0;
    }
    g_quit.acquire();
    kestrune::SetQuitReceiver(nullptr);
    return 0;
}
