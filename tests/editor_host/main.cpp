// Test main of the editor host tests: an X server of our own (Xvfb, which picks a free display
// number and reports it through a pipe once it accepts connections), stopped at the end, and
// the picture tests' fonts. Listing the tests starts no server. The process exits normally,
// within a bounded time.
#include "tests/support/TestPaths.h"
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr unsigned kExitSeconds = 20;
pid_t g_server = -1;

bool StartServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // -noreset: the server would otherwise reset, refusing connections for a moment, each
    // time its last client leaves (between two tests).
    const char* argv[] = {"Xvfb",       "-displayfd", "3",   "-screen",  "0",
                          "800x600x24", "-nolisten",  "tcp", "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closing the reading end first: it may be descriptor 3 itself.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    const int failed =
        posix_spawnp(&g_server, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed)
    {
        close(fds[0]);
        return false;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    setenv("FONTCONFIG_FILE", (KESTRUNE_SOURCE_ROOT + "/tests/gdiplus/fonts.conf").c_str(), 1);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    testing::InitGoogleTest(&argc, argv);
    if (!listing && !StartServer())
    {
        std::fprintf(stderr, "editor_host: could not start Xvfb\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    if (g_server > 0)
    {
        kill(g_server, SIGTERM);
        waitpid(g_server, nullptr, 0);
    }
    // The process ends through its exit handlers and the plugin copy's unload hook. Should one
    // of them wait for ever, the alarm ends the process with a signal: a failure, not a hang.
    alarm(kExitSeconds);
    return result;
}
