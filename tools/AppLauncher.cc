// The template of an exported application: a copy of this program with an archive appended.
// It runs in run mode 1, loads the schematic its own file carries and, with an X server,
// shows the exported module's front panel in a window of its own (plugin/ApplicationWindow.h),
// with the icon its export embedded and its file name as its WM_CLASS, whose sound goes through
// this system's audio layer (with the default-audio option, a schematic whose output selector
// names no device plays on the first one); it says where the sound goes, or why there is none
// (no JACK server running, no audio device component). Closing the window ends the application
// (exit 0), as does Escape when its option was exported, and a quit component of the schematic.
// Without an X server (DISPLAY unset, or none answers) it runs without a window until it is
// ended. With --check it reports what it loaded and ends.
#include "engine/CSynth.h"
#include "platform/app/QuitNotification.h"
#include "platform/app/RunMode.h"
#include "platform/audio/AudioDevices.h"
#include "platform/jack/JackAsioHost.h"
#include "plugin/ApplicationWindow.h"
#include "plugin/ExportedApplication.h"
#include "plugin/TemplateMark.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <unistd.h>
#include <utility>

namespace
{
std::binary_semaphore g_quit{0};

// The quit component's notification (wParam 1, the value 999), possibly during the load.
void OnQuit(uintptr_t wParam, const int32_t* lParam)
{
    if (wParam == 1 && lParam && *lParam == 999)
        g_quit.release();
}

constexpr int32_t kOptionDefaultAudio = 1 << 2;
constexpr int32_t kOptionEscapeQuits = 1 << 3;

// Says where the sound goes: the JACK ports it plays through, or why there is none and what
// to do, so that a silent application is never a riddle.
void ReportAudio(const ExportedApplicationInfo& info)
{
    const char* name = info.name.GetString();
    if (GetAudioState() == kAudioStateAsio)
    {
        const int outputs = GetAudioDriverLayer() ? GetAudioDriverLayer()->GetAsioOutputCount() : 0;
        std::printf("\"%s\": playing through JACK (Kestrune:out_1 to out_%d)\n", name, outputs);
    }
    else if (GetAudioState() == kAudioStateDirectSound)
        std::printf("\"%s\": playing through ALSA\n", name);
    else if (info.engine->GetAsioOutSelector() || info.engine->GetAsioInSelector())
    {
        const std::string why = kestrune::jackhost::LastOpenFailure();
        if (why.empty())
            std::fprintf(stderr,
                         "\"%s\": no sound: its multichannel output has no driver chosen "
                         "(choose one in the editor before the export)\n",
                         name);
        else
            std::fprintf(stderr,
                         "\"%s\": no sound: %s; start a JACK server (jackd -d alsa, or "
                         "qjackctl) and start the application again\n",
                         name, why.c_str());
    }
    else if (!info.engine->GetDirectSoundOutSelector())
        std::fprintf(stderr,
                     "\"%s\": no sound: the module has no audio device component (a "
                     "multichannel or DirectSound output) to play through\n",
                     name);
    std::fflush(stdout);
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
    if (info.options & kOptionDefaultAudio)
        StartDefaultAudio(info.engine);
    ReportAudio(info);
    std::unique_ptr<ApplicationWindow> window;
    if (std::getenv("DISPLAY"))
    {
        window = std::make_unique<ApplicationWindow>([] { g_quit.release(); });
        ApplicationWindowOptions options;
        options.title = info.name;
        options.width = static_cast<int>(info.width);
        options.height = static_cast<int>(info.height);
        options.fullScreen = info.fullScreen != 0;
        options.escapeQuits = (info.options & kOptionEscapeQuits) != 0;
        options.background = info.backgroundColour;
        options.icon = std::move(info.icon);
        // Instance and class both the application's file name, the name a launcher file's
        // Exec and StartupWMClass give it.
        const char* slash = std::strrchr(self, '/');
        options.wmClass = slash ? slash + 1 : self;
        if (!window->Open(info.engine, info.module, options))
        {
            std::fprintf(stderr, "no window: the X server did not answer\n");
            window.reset();
        }
    }
    g_quit.acquire();
    if (window)
        window->Close();
    // The devices close before the process ends: a JACK server sees the client leave at once
    // instead of timing out a client that is gone.
    info.engine->StopAsio(false);
    info.engine->StopDirectSound(false);
    kestrune::SetQuitReceiver(nullptr);
    return 0;
}
