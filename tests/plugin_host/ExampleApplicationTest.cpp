// The bundled examples with a front panel as stand-alone applications, exported by the tool as
// a user exports them and started under an X server of the test's own, on a machine whose
// settings name no multichannel driver: with a JACK server running (the dummy backend, the
// default server of the application's environment) each shows its panel (the window reads
// back the face of each knob's dial) and plays through the server (its client's ports are
// there, and it says so); without one it says on standard error that no JACK server is running
// and what to do.
#include "platform/process/ChildProcess.h"
#include "tests/support/JackServer.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XWindowPixels.h"
#include "tests/support/XvfbServer.h"

#include <X11/Xlib.h>
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t kFace = 0xFF464650; // examples/make_examples.py: a dial's face (70, 70, 80)
constexpr int kZoom = 8;               // the window's pixels per panel unit

struct Example
{
    const char* module;
    const char* name;                       // the application's, its module's caption
    int width, height;                      // the panel in units
    std::vector<std::pair<int, int>> dials; // the centre of each dial, in panel units
    std::vector<const char*> ports;         // its JACK client's ports
};

const std::vector<Example>& Examples()
{
    static const std::vector<Example> examples = {
        {"parameter_gain", "Parameter gain", 12, 14, {{6, 7}}, {"in_1", "in_2", "out_1", "out_2"}},
        {"poly_synth", "Poly synth", 23, 14, {{6, 7}, {17, 7}}, {"out_1", "out_2"}},
    };
    return examples;
}

// The application's output, standard error with it, line by line.
struct Application
{
    explicit Application(const std::string& path)
        : process({"/bin/sh", "-c", "exec \"$0\" 2>&1", path})
    {
    }
    // The first line that holds `text`, else empty (after 20 s or at the end of the output).
    std::string LineWith(const std::string& text)
    {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end &&
               process.ReadLine(&line, std::chrono::seconds(20)))
            if (line.find(text) != std::string::npos)
                return line;
        return {};
    }
    // What it wrote after the lines read so far.
    std::string Rest()
    {
        std::string rest, line;
        while (process.ReadLine(&line, std::chrono::milliseconds(200)))
            rest += line + "\n";
        return rest;
    }
    SpawnedProcess process;
};

class ExampleApplication : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!xvfb.IsRunning())
            GTEST_SKIP() << "no Xvfb";
    }
    std::string Export(const Example& e)
    {
        const std::string app = dir / e.module;
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
            KESTRUNE_TOOL,
            {"export-app", KESTRUNE_SOURCE_ROOT + "/examples/" + e.module + ".module", "-o", app,
             "--template", KESTRUNE_APP_TEMPLATE});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
        return app;
    }
    // The application's window, once it shows (20 s at most); 0 without one.
    static unsigned long WindowOf(const char* name)
    {
        const kestrune::ChildProcessResult r =
            kestrune::RunChildProcess("xdotool", {"search", "--sync", "--name", name});
        return r.exitCode == 0 ? std::stoul(r.output) : 0;
    }

    utilstest::TempFolder dir;
    testx::XvfbServer xvfb{"640x480x24"};
    // No driver in the machine's settings: the one driver is the default JACK server.
    testenv::ScopedEnvVar machine{"KESTRUNE_MACHINE_CONFIG_HOME", dir.Path().c_str()};
};
} // namespace

TEST_F(ExampleApplication, ShowsItsPanelAndPlaysThroughTheJackServer)
{
    JackServer server(JackServer::NameFor("app"), 44100);
    if (!server.IsUp() && server.RegistryWasFull())
        GTEST_SKIP() << "JACK's registry of servers is full";
    ASSERT_TRUE(server.IsUp()) << "jackd did not come up";
    server.MakeDefault();
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(
        "kt-examples-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
        &status, server.Name().c_str());
    ASSERT_NE(probe, nullptr);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (const Example& e : Examples())
    {
        SCOPED_TRACE(e.module);
        Application app(Export(e));
        ASSERT_TRUE(app.process.Started());
        EXPECT_NE(app.LineWith("playing through JACK"), "");
        for (const char* port : e.ports)
            EXPECT_NE(jack_port_by_name(probe, (std::string("Kestrune:") + port).c_str()), nullptr)
                << port;
        const unsigned long window = WindowOf(e.name);
        ASSERT_NE(window, 0u);
        // The window paints on its first ticks.
        std::vector<uint32_t> pixels;
        const int w = e.width * kZoom, h = e.height * kZoom;
        for (int tries = 0; tries < 50; ++tries)
        {
            pixels = testx::ReadWindowPixels(display, window, w, h);
            if (!pixels.empty() && pixels[size_t(7 * kZoom * w + 6 * kZoom)] == kFace)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(pixels.size(), size_t(w) * size_t(h)) << "the panel is " << w << "x" << h;
        for (auto [x, y] : e.dials)
            EXPECT_EQ(pixels[size_t(y * kZoom * w + x * kZoom)], kFace) << x << "," << y;
        // Closed, it ends and its client leaves the server, before the next one comes.
        kestrune::RunChildProcess("xdotool", {"windowclose", std::to_string(window)});
        int exitCode = -1;
        EXPECT_TRUE(app.process.WaitExit(&exitCode));
        EXPECT_EQ(exitCode, 0);
        for (int tries = 0; tries < 100 && jack_port_by_name(probe, "Kestrune:out_1"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(jack_port_by_name(probe, "Kestrune:out_1"), nullptr);
    }
    XCloseDisplay(display);
    jack_client_close(probe);
}

TEST_F(ExampleApplication, SaysThatNoJackServerIsRunning)
{
    // A name of the pool that this process holds (the one the application tests start their
    // servers under), with no server running under it now.
    testenv::ScopedEnvVar server{"JACK_DEFAULT_SERVER", JackServer::NameFor("app").c_str()};
    for (const Example& e : Examples())
    {
        SCOPED_TRACE(e.module);
        Application app(Export(e));
        ASSERT_TRUE(app.process.Started());
        const std::string line = app.LineWith("no sound");
        EXPECT_EQ(line, std::string("\"") + e.name +
                            "\": no sound: no JACK server is running; start a JACK server (jackd "
                            "-d alsa, or qjackctl) and start the application again");
        const unsigned long window = WindowOf(e.name);
        EXPECT_NE(window, 0u) << "the panel shows all the same";
        kestrune::RunChildProcess("xdotool", {"windowclose", std::to_string(window)});
        int exitCode = -1;
        EXPECT_TRUE(app.process.WaitExit(&exitCode));
        EXPECT_EQ(exitCode, 0) << app.Rest();
    }
}
