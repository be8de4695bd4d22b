// The module-load fuzz target's findings that were mended, replayed the way the target reads
// them (tests/support/ModuleLoadInput.h): every file of tests/fixtures/fuzz/module_load/ (the
// format version, then one component record) loads and saves without a crash. scripts/fuzz
// seeds the target's corpus with the same files.
//   module-gui-view-area-cycle.bin  a module whose module GUI (type 1191) links output 0 to its
//                                   own input 0: the view-area push came back over the link
//                                   until the stack overflowed.
#include "tests/support/ModuleLoadInput.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TypedTestComponents.h"

#include "engine/WindowsTimer.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<std::filesystem::path> Findings()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KESTRUNE_FIXTURES) + "/fuzz/module_load"))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzFindings, EveryMendedModuleLoadInputLoadsAndSaves)
{
    modeltest::EnsureTypedTestComponents();
    modeltest::EnsureWirelessTestComponents();
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    SetWindowsTimerLoop(&loop);
    kestrune::MessageCapture messages;
    const auto files = Findings();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files)
    {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(modeltest::LoadModuleInput(bytes.data(), bytes.size()));
    }
    SetWindowsTimerLoop(nullptr);
}

// The first finding, byte for byte: 92 bytes, version 156, one module record.
TEST(FuzzFindings, TheModuleGuiCycleIsTheRecordedInput)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) +
                         "/fuzz/module_load/module-gui-view-area-cycle.bin",
                     std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size(), 92u);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 156);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1);
}
} // namespace
