// Our X windows as owners of the CLIPBOARD, read by another program (xclip): TARGETS names
// what is offered, a small value comes in one piece, a value larger than the piece limit in
// increments (INCR) and still byte for byte, a target not offered is refused, a window of ours
// reads its own clipboard without the owner's loop answering, and the selection ends with the
// window.
#include "platform/process/ChildProcess.h"
#include "platform/x11/X11Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// xclip's output for the target (standard output alone) while the owner's loop runs here: the
// owner answers from its PollEvents, as the window's own tick would.
kestrune::ChildProcessResult ReadWithXclip(kestrune::X11Window& owner, const char* target)
{
    kestrune::ChildProcessResult result;
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            kestrune::ChildProcessOptions options;
            options.captureStandardError = false;
            options.timeout = std::chrono::seconds(20);
            result = kestrune::RunChildProcess(
                "xclip", {"-selection", "clipboard", "-t", target, "-o"}, options);
            done = true;
        });
    while (!done)
    {
        owner.PollEvents([](const kestrune::X11Event&) {});
        std::this_thread::yield();
    }
    reader.join();
    return result;
}

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    uint32_t x = 12345;
    for (uint8_t& b : bytes)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}
} // namespace

TEST(ClipboardOwner, XclipReadsTargetsAPieceAndIncrementsAndTheSelectionEndsWithTheWindow)
{
    kestrune::X11Window owner;
    ASSERT_TRUE(owner.CreateTopLevel(20, 20, "clipboard owner"));
    // 64 KiB pieces: the large value takes 31 increments.
    owner.SetClipboardPieceLimit(64 * 1024);
    const std::vector<uint8_t> small = Pattern(1000);
    const std::vector<uint8_t> large = Pattern(2'000'000);
    ASSERT_TRUE(owner.OwnClipboard({{"image/png", large}, {"image/bmp", small}}));
    EXPECT_TRUE(owner.OwnsClipboard());

    const kestrune::ChildProcessResult targets = ReadWithXclip(owner, "TARGETS");
    ASSERT_EQ(targets.exitCode, 0) << targets.output;
    std::vector<std::string> names;
    std::istringstream lines(targets.output);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    EXPECT_EQ(names, (std::vector<std::string>{"TARGETS", "TIMESTAMP", "image/png", "image/bmp"}));

    const kestrune::ChildProcessResult one = ReadWithXclip(owner, "image/bmp");
    ASSERT_EQ(one.exitCode, 0);
    EXPECT_EQ(std::vector<uint8_t>(one.output.begin(), one.output.end()), small);
    const kestrune::ChildProcessResult pieces = ReadWithXclip(owner, "image/png");
    ASSERT_EQ(pieces.exitCode, 0);
    EXPECT_EQ(pieces.output.size(), large.size());
    EXPECT_TRUE(std::vector<uint8_t>(pieces.output.begin(), pieces.output.end()) == large);
    EXPECT_NE(ReadWithXclip(owner, "text/plain").exitCode, 0);

    // Another window of ours reads it at once, with nobody polling the owner.
    kestrune::X11Window reader;
    ASSERT_TRUE(reader.CreateTopLevel(20, 20, "clipboard reader"));
    std::vector<uint8_t> read;
    EXPECT_TRUE(reader.ReadClipboard("image/bmp", &read, 100));
    EXPECT_EQ(read, small);

    owner.Destroy();
    EXPECT_FALSE(owner.OwnsClipboard());
    EXPECT_FALSE(reader.ReadClipboard("image/bmp", &read, 100));
    EXPECT_NE(ReadWithXclip(reader, "image/bmp").exitCode, 0);
}
