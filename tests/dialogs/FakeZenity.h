// A zenity of the test's own, first on PATH while it lives: it writes the arguments it was
// given (NUL after each) to a file, marks that it started, waits while a hold file exists,
// prints the answer it was told and exits with the status it was told. The dialogs' answers
// then run on the UI loop, where the tests wait for them.
#pragma once

#include "platform/runloop/RunLoop.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dialogtest
{
namespace fs = std::filesystem;

class FakeZenity
{
  public:
    FakeZenity()
    {
        const fs::path script = m_folder.Path() / "zenity";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "d=$(dirname \"$0\")\n"
                                 "printf '%s\\0' \"$@\" > \"$d/args\"\n"
                                 ": > \"$d/started\"\n"
                                 "while [ -e \"$d/hold\" ]; do sleep 0.01; done\n"
                                 "[ -e \"$d/answer\" ] && cat \"$d/answer\"\n"
                                 "exit $(cat \"$d/code\" 2>/dev/null || echo 0)\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        setenv("PATH", (m_folder.Path().string() + ":" + m_oldPath).c_str(), 1);
        const char* display = std::getenv("DISPLAY");
        m_hadDisplay = display && *display;
        if (!m_hadDisplay)
            setenv("DISPLAY", ":424242", 1); // the fake needs none, the service asks for one
    }
    ~FakeZenity()
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        if (!m_hadDisplay)
            unsetenv("DISPLAY");
    }
    FakeZenity(const FakeZenity&) = delete;
    FakeZenity& operator=(const FakeZenity&) = delete;

    // What the next dialog answers: its output and exit status.
    void Answer(const std::string& output, int code = 0)
    {
        std::ofstream(m_folder.Path() / "answer", std::ios::binary) << output;
        std::ofstream(m_folder.Path() / "code") << code;
        fs::remove(m_folder.Path() / "started");
        fs::remove(m_folder.Path() / "args");
    }
    // The next dialog stays open until Release.
    void Hold() { std::ofstream(m_folder.Path() / "hold") << ""; }
    void Release() { fs::remove(m_folder.Path() / "hold"); }
    bool Started() const { return fs::exists(m_folder.Path() / "started"); }

    // The arguments of the last dialog, one element each.
    std::vector<std::string> Arguments() const
    {
        std::ifstream in(m_folder.Path() / "args", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> out;
        std::string one;
        for (char c : all.str())
        {
            if (c == '\0')
            {
                out.push_back(one);
                one.clear();
            }
            else
                one += c;
        }
        return out;
    }

  private:
    utilstest::TempFolder m_folder;
    std::string m_oldPath;
    bool m_hadDisplay = false;
};

// Waits (twenty seconds at most, so a broken test fails rather than hangs) for the condition,
// checked under the UI lock, that is between two deliveries of the UI loop.
template <class Condition> bool WaitFor(Condition condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        {
            kestrune::UiLock ui;
            if (condition())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs `work` on the UI loop and waits until it has run.
template <class Work> void OnUiLoop(Work work)
{
    bool done = false;
    kestrune::UiLoop().Post(
        [&]
        {
            work();
            done = true;
        });
    EXPECT_TRUE(WaitFor([&] { return done; }));
}
} // namespace dialogtest
