// The registry store's file: its exact text, byte-exact round trips of every name and data
// byte, damaged files, atomic replacement and concurrent writers in several processes.
#include "platform/registry/RegistryStore.h"
#include "platform/msgbox/Log.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using kestrune::RegistryStore;
using kestrune::RegistryValue;
using testenv::ScopedSettingsEnv;

// gtest builds a new fixture for each test. Members are constructed in declaration order, so the
// settings environment is in place before the store is built and is torn down after it.
class RegistryStoreTest : public ::testing::Test
{
  protected:
    ScopedSettingsEnv m_env;
    RegistryStore m_store{HKEY_CURRENT_USER};
};

TEST_F(RegistryStoreTest, TheFileIsReadableTextInAFixedForm)
{
    EXPECT_EQ(m_store.FilePath(), m_env.UserStoreFile());
    ASSERT_EQ(m_store.CreateKey("Software\\Ostrevane\\Kestrune", false), 0);
    // Strings that hold zero bytes carry an explicit length, since a plain literal would end at
    // the first zero. An ASSERT inside the lambda leaves just the lambda, so the later values are
    // still set after a failure.
    auto set = [&](const char* name, RegistryValue v)
    { ASSERT_EQ(m_store.SetValue("Software\\Ostrevane\\Kestrune", name, v, false), 0) << name; };
    set("Show Toolbox", {REG_BINARY, std::string("\x01\0\0\0", 4)});
    set("Exe Folder", {REG_SZ, std::string("/home/J\xF6rg/100%\0", 16)});
    set("a=b#[c", {REG_EXPAND_SZ, std::string("line\r\nnext\0", 11)});
    set("", {REG_DWORD, std::string("\x2A\0\0\0", 4)});
    set("raw text", {REG_SZ, "no terminator"});
    set("inner\tzero", {REG_SZ, std::string("a\0b\0", 4)});
    ASSERT_EQ(m_store.CreateKey("Software\\Other", false), 0);

    // A text with its terminating zero is written as sz or expand_sz without that zero. A text
    // that lacks it falls back to hex(1), so the difference survives a reload. The byte F6 becomes
    // UTF-8 C3 B6, and = # [ in a name or % in a text become % escapes. The value with the empty
    // name is the line that starts with =.
    EXPECT_EQ(testenv::ReadFile(m_env.UserStoreFile()),
              "KESTRUNE-REGISTRY 1\n"
              "[Software\\Ostrevane\\Kestrune]\n"
              "Show Toolbox=binary:01000000\n"
              "Exe Folder=sz:/home/J\xC3\xB6rg/100%25\n"
              "a%3Db%23%5Bc=expand_sz:line%0D%0Anext\n"
              "=hex(4):2a000000\n"
              "raw text=hex(1):6e6f207465726d696e61746f72\n"
              "inner%09zero=sz:a%00b\n"
              "[Software\\Other]\n"
              "END\n");
}

TEST_F(RegistryStoreTest, EveryByteOfNamesAndDataComesBack)
{
    // Data runs through all 256 byte values, but the name leaves out zero: the damaged-lines test
    // expects a file with %00 in a name to be refused.
    std::string allBytes, nameBytes;
    for (int b = 0; b < 256; ++b)
    {
        allBytes += static_cast<char>(b);
        if (b != 0)
            nameBytes += static_cast<char>(b);
    }
    std::string key = "Key \xE9\xFF%[]=#";
    ASSERT_EQ(m_store.CreateKey(key, false), 0);
    for (uint32_t type : {REG_BINARY, REG_SZ, REG_EXPAND_SZ, REG_DWORD, 0xFFFFFFFFu, REG_NONE})
    {
        SCOPED_TRACE(type);
        // For the string types these are a text without its terminator, the same with one, no
        // bytes at all, and the terminator alone. REG_DWORD gets them too, so data whose length
        // does not fit the type must be kept as well.
        for (const std::string& data :
             {allBytes, allBytes + '\0', std::string(), std::string(1, '\0')})
        {
            ASSERT_EQ(m_store.SetValue(key, nameBytes, {type, data}, false), 0);
            RegistryValue back;
            // A second store object does the reading, so a value held only inside m_store would
            // not pass.
            RegistryStore fresh(HKEY_CURRENT_USER);
            ASSERT_EQ(fresh.QueryValue(key, nameBytes, back), 0);
            EXPECT_EQ(back.type, type);
            EXPECT_EQ(back.data, data);
        }
    }
}

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    ASSERT_EQ(m_store.CreateKey("Software\\Case", false), 0);
    ASSERT_EQ(m_store.SetValue("Software\\Case", "Mixed Name", {REG_BINARY, "1"}, false), 0);
    // Key and name differ from the line above in case alone, so this must replace the data and add
    // no second entry.
    ASSERT_EQ(m_store.SetValue("SOFTWARE\\case", "MIXED name", {REG_BINARY, "2"}, false), 0);
    RegistryValue v;
    ASSERT_EQ(m_store.QueryValue("software\\CASE", "mixed NAME", v), 0);
    EXPECT_EQ(v.data, "2");
    std::string text = testenv::ReadFile(m_env.UserStoreFile());
    // 32 is the hex form of the character 2. END right after the line shows that a single value is
    // left, under the spelling of the first write.
    EXPECT_NE(text.find("[Software\\Case]\nMixed Name=binary:32\nEND"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, AStrayHugeFileReadsAsEmpty)
{
    testenv::WriteFile(m_env.UserStoreFile(), "KESTRUNE-REGISTRY 1\n[A]\n");
    // 17u << 20 is 17 MiB. resize_file fills the added space with zero bytes, so the file still
    // starts with a valid header and key A, yet A must not be found.
    std::filesystem::resize_file(m_env.UserStoreFile(), 17u << 20);
    EXPECT_EQ(m_store.CheckKey("A"), kestrune::kRegNotFound);
}

TEST_F(RegistryStoreTest, DamagedLinesMakeTheWholeFileUnreadable)
{
    // Among these are an odd number of hex digits, a cut escape (%4), a type number one past 32
    // bits (4294967296), a key path with .. or an empty part, and a zero byte in a name.
    const std::string lines[] = {
        "Show=binary:0",       "Show=binary:zz", "Show=text:abc",  "Show=sz:%4",
        "Show=sz:%G1",         "Show=hex():00",  "Show=hex(x):00", "Show=hex(4294967296):00",
        "no equals sign here", "[..\\escape]",   "[A\\\\B]",       "[unclosed",
        "Na%00me=binary:00",
    };
    for (const std::string& line : lines)
    {
        SCOPED_TRACE(line);
        // The good value stands before the damaged line. A reader that kept what it had parsed so
        // far would still find it, so not found proves that the whole file is dropped.
        testenv::WriteFile(m_env.UserStoreFile(),
                           "KESTRUNE-REGISTRY 1\n[A]\nGood=binary:01\n" + line + "\nEND\n");
        RegistryValue v;
        EXPECT_EQ(m_store.QueryValue("A", "Good", v), kestrune::kRegNotFound);
    }
    // Blank lines, comments and CRLF line ends are fine.
    testenv::WriteFile(m_env.UserStoreFile(),
                       "KESTRUNE-REGISTRY 1\r\n# note\r\n\r\n[A]\r\nGood=binary:01\r\nEND\r\n");
    RegistryValue v;
    // The same m_store has just refused the damaged texts, so it must look at the file again and
    // not hold on to an earlier result.
    EXPECT_EQ(m_store.QueryValue("A", "Good", v), 0);
    EXPECT_EQ(v.data, "\x01");
}

TEST_F(RegistryStoreTest, WritesLeaveNoTemporaryFiles)
{
    ASSERT_EQ(m_store.CreateKey("K", true), 0);
    // i % 2 alternates the last argument of SetValue, so both ways of writing are covered.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(m_store.SetValue("K", "v" + std::to_string(i), {REG_BINARY, "x"}, i % 2 == 0), 0);
    EXPECT_EQ(testenv::ListTree(m_env.StoreFolder()),
              (std::set<std::string>{"user.registry", "user.registry.lock"}));
}

// Process 2, thread 1, value 17 gives "2.1.17". The parent rebuilds the same names to check what
// the children wrote.
std::string ValueName(int process, int thread, int i)
{
    return std::to_string(process) + "." + std::to_string(thread) + "." + std::to_string(i);
}

TEST_F(RegistryStoreTest, ConcurrentWritersInSeveralProcessesLoseNothing)
{
    constexpr int kProcesses = 6, kThreads = 2, kValues = 40;
    // The key exists before the first fork, so the children have nothing to do but add values: 6 *
    // 2 * 40 = 480 in all.
    ASSERT_EQ(m_store.CreateKey("Shared", false), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            bool ok = true;
            auto writer = [&ok, p](int t)
            {
                // Each thread opens its own store object, so the writers meet only at the file.
                RegistryStore store(HKEY_CURRENT_USER);
                for (int i = 0; i < kValues; ++i)
                {
                    std::string name = ValueName(p, t, i);
                    if (store.SetValue("Shared", name, {REG_SZ, name + '\0'}, false) != 0)
                        ok = false;
                }
            };
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back(writer, t);
            for (auto& th : threads)
                th.join();
            // _exit ends the child here. A return would run the rest of the test and the fixture's
            // destructors a second time, in a copy of the parent.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children)
    {
        int status = 0;
        // All children must have ended before the parent reads, or values still on their way would
        // count as lost.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kValues; ++i)
            {
                std::string name = ValueName(p, t, i);
                RegistryValue v;
                // A writer that saved over another's change from an older copy of the file would
                // show up here as a value that is not found.
                ASSERT_EQ(m_store.QueryValue("Shared", name, v), 0) << name;
                EXPECT_EQ(v.data, name + '\0');
            }
}

TEST_F(RegistryStoreTest, AStoreWithoutAFileRefusesEverything)
{
    RegistryStore none(static_cast<HKEY>(HKEY_CURRENT_CONFIG));
    EXPECT_EQ(none.FilePath(), "");
    RegistryValue v;
    EXPECT_EQ(none.CheckKey("A"), kestrune::kRegNotFound);
    EXPECT_EQ(none.CheckKey(""), kestrune::kRegNotFound);
    // Reads on a store without a file answer not found, while writes answer access denied, so a
    // caller can tell that nothing was kept.
    EXPECT_EQ(none.CreateKey("A", false), kestrune::kRegAccessDenied);
    EXPECT_EQ(none.QueryValue("", "x", v), kestrune::kRegNotFound);
    EXPECT_EQ(none.SetValue("", "x", v, false), kestrune::kRegAccessDenied);
}

TEST_F(RegistryStoreTest, AFolderInThePlaceOfTheStoreIsAFailureNotACrash)
{
    // This makes a directory at the very path of the store file. A write must report an error and
    // leave the directory alone.
    std::filesystem::create_directories(m_env.UserStoreFile());
    EXPECT_EQ(m_store.CheckKey("A"), kestrune::kRegNotFound);
    EXPECT_NE(m_store.CreateKey("A", false), 0);
    EXPECT_TRUE(std::filesystem::is_directory(m_env.UserStoreFile()));
}
} // namespace
