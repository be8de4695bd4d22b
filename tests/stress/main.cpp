// The stress tests run as the plugin (run mode 2), with a private, empty settings folder, and
// take their counts from `--stress-count=N` or KESTRUNE_STRESS_COUNT and `--host-cycles=N` or
// KESTRUNE_HOST_CYCLES (StressCount.h).
#include "StressCount.h"
#include "platform/app/RunMode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
int g_count = kDefaultStressCount;
int g_hostCycles = kDefaultHostCycles;

// A positive count, or 0 for text that is none.
int ParseCount(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value <= 100000000 ? static_cast<int>(value)
                                                                          : 0;
}
} // namespace

int StressCount()
{
    return g_count;
}
void SetStressCount(int count)
{
    g_count = count;
}
int HostCycles()
{
    return g_hostCycles;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    struct Count
    {
        const char* flag;
        const char* env;
        int* value;
    };
    for (const Count& c : {Count{"--stress-count=", "KESTRUNE_STRESS_COUNT", &g_count},
                           Count{"--host-cycles=", "KESTRUNE_HOST_CYCLES", &g_hostCycles}})
    {
        if (const char* env = std::getenv(c.env))
            if (const int n = ParseCount(env))
                *c.value = n;
        const size_t length = std::strlen(c.flag);
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], c.flag, length) == 0)
            {
                const int n = ParseCount(argv[i] + length);
                if (!n)
                {
                    fprintf(stderr, "stress: %s is not a positive count\n", argv[i]);
                    return 2;
                }
                *c.value = n;
            }
    }
    std::string home = (std::filesystem::temp_directory_path() / "kestrune-stress-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return 1;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    SetRunMode(kRunModePlugin);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
