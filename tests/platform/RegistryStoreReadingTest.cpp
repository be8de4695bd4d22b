// The registry store's reading: queries answer what the file holds now, through writes of this
// store and of other stores, processes and programs (a model of keys and values followed over
// random operations, with the exact file text), merged duplicate sections, a full-size file
// and a file of one key with many values, and threads querying while others write.
#include "platform/registry/RegistryStore.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using kestrune::kRegNotFound;
using kestrune::kRegOk;
using kestrune::RegistryStore;
using kestrune::RegistryValue;
using testenv::ScopedSettingsEnv;

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Hex(const std::string& data)
{
    std::string out;
    char two[3];
    for (unsigned char c : data)
    {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// What the store should hold, kept the simplest way: lists searched in order.
struct ModelStore
{
    struct Key
    {
        std::string path;
        std::vector<std::pair<std::string, std::string>> values; // binary values
    };
    std::vector<Key> keys;

    Key* Find(const std::string& path)
    {
        for (Key& k : keys)
            if (SameNoCase(k.path, path))
                return &k;
        return nullptr;
    }
    bool Exists(const std::string& path) const
    {
        for (const Key& k : keys)
            if (SameNoCase(k.path, path) ||
                (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
                 SameNoCase(k.path.substr(0, path.size()), path)))
                return true;
        return false;
    }
    void Create(const std::string& path)
    {
        if (!Exists(path))
            keys.push_back({path, {}});
    }
    bool Set(const std::string& path, const std::string& name, const std::string& data)
    {
        if (!Exists(path))
            return false;
        Key* k = Find(path);
        if (!k)
            k = &keys.emplace_back(Key{path, {}});
        for (auto& [n, d] : k->values)
            if (SameNoCase(n, name))
            {
                d = data;
                return true;
            }
        k->values.emplace_back(name, data);
        return true;
    }
    const std::string* Get(const std::string& path, const std::string& name)
    {
        if (Key* k = Find(path))
            for (auto& [n, d] : k->values)
                if (SameNoCase(n, name))
                    return &d;
        return nullptr;
    }
    std::string Text() const
    {
        std::string out = "KESTRUNE-REGISTRY 1\n";
        for (const Key& k : keys)
        {
            out += "[" + k.path + "]\n";
            for (auto& [n, d] : k.values)
                out += n + "=binary:" + Hex(d) + "\n";
        }
        return out + "END\n";
    }
};

// Every key and value of the model answers through a fresh store, and so do the spellings in
// the pools that the model does not hold.
void ExpectStoreHolds(ModelStore& model, const std::vector<std::string>& paths,
                      const std::vector<std::string>& names)
{
    RegistryStore store(HKEY_CURRENT_USER);
    for (const std::string& path : paths)
    {
        ASSERT_EQ(store.CheckKey(path), model.Exists(path) ? kRegOk : kRegNotFound) << path;
        for (const std::string& name : names)
        {
            RegistryValue v;
            const std::string* expected = model.Get(path, name);
            ASSERT_EQ(store.QueryValue(path, name, v), expected ? kRegOk : kRegNotFound)
                << path << " " << name;
            if (expected)
            {
                ASSERT_EQ(v.data, *expected) << path << " " << name;
            }
        }
    }
}

// The file is changed underneath the store by another program: written in place (same inode)
// or replaced.
void RewriteInPlace(const std::string& path, const std::string& text)
{
    testenv::WriteFile(path, text);
}
void ReplaceByRename(const std::string& path, const std::string& text)
{
    testenv::WriteFile(path + ".new", text);
    std::filesystem::rename(path + ".new", path);
}

class RegistryStoreReading : public ::testing::Test
{
  protected:
    ScopedSettingsEnv m_env;
    RegistryStore m_store{HKEY_CURRENT_USER};
};
} // namespace

TEST_F(RegistryStoreReading, QueriesFollowEveryWriteOverRandomOperations)
{
    const std::vector<std::string> paths = {"A",       "a",          "A\\B",         "a\\b",
                                            "A\\B\\C", "A\\b\\c\\D", "AB",           "A\\C",
                                            "Zed\\Qx", "zed",        "ZED\\QX\\Deep"};
    const std::vector<std::string> names = {"v", "V", "Value", "VALUE", "", "w", "x", "y"};
    std::mt19937 rng(20261215);
    ModelStore model;
    for (int step = 0; step < 600; ++step)
    {
        const std::string& path = paths[rng() % paths.size()];
        const std::string& name = names[rng() % names.size()];
        RegistryStore store(HKEY_CURRENT_USER); // a new one, or the fixture's
        RegistryStore& writer = rng() % 2 ? store : m_store;
        if (rng() % 4 == 0)
        {
            ASSERT_EQ(writer.CreateKey(path, false), kRegOk);
            model.Create(path);
        }
        else
        {
            std::string data(rng() % 5, '\0');
            for (char& c : data)
                c = static_cast<char>(rng());
            const bool set = model.Set(path, name, data);
            ASSERT_EQ(writer.SetValue(path, name, {REG_BINARY, data}, false),
                      set ? kRegOk : kRegNotFound);
        }
        if (step % 20 == 0)
        {
            ExpectStoreHolds(model, paths, names);
            if (std::filesystem::exists(m_env.UserStoreFile()))
            {
                ASSERT_EQ(testenv::ReadFile(m_env.UserStoreFile()), model.Text()) << step;
            }
        }
    }
    ExpectStoreHolds(model, paths, names);
    ASSERT_EQ(testenv::ReadFile(m_env.UserStoreFile()), model.Text());
}

TEST_F(RegistryStoreReading, ChangesByOtherProgramsAreSeenByTheNextQuery)
{
    // Each change right after the previous query: written in place with the same size (the
    // change a file's times could miss), with another size, replaced, removed, and keys taken
    // away by a program that writes the file itself.
    const std::string file = m_env.UserStoreFile();
    auto text = [](const char* keys)
    { return std::string("KESTRUNE-REGISTRY 1\n") + keys + "END\n"; };
    struct Change
    {
        const char* name;
        void (*write)(const std::string&, const std::string&);
        std::string text;
        const char* key;
        int32_t result;
        std::string data;
    };
    const Change changes[] = {
        {"first", RewriteInPlace, text("[K]\nv=binary:01\n"), "K", kRegOk, "\x01"},
        {"same size in place", RewriteInPlace, text("[K]\nv=binary:02\n"), "K", kRegOk, "\x02"},
        {"same size in place again", RewriteInPlace, text("[J]\nv=binary:03\n"), "J", kRegOk,
         "\x03"},
        {"longer in place", RewriteInPlace, text("[J]\nv=binary:0405\n"), "J", kRegOk, "\x04\x05"},
        {"replaced", ReplaceByRename, text("[J]\nv=binary:06\n[K]\n"), "J", kRegOk, "\x06"},
        {"key taken away", ReplaceByRename, text("[K]\n"), "J", kRegNotFound, ""},
        {"damaged", RewriteInPlace, text("[K]\nv=binary:0\n"), "K", kRegNotFound, ""},
        {"mended", RewriteInPlace, text("[K]\nv=binary:07\n"), "K", kRegOk, "\x07"},
        {"removed",
         [](const std::string& path, const std::string&) { std::filesystem::remove(path); }, "",
         "K", kRegNotFound, ""},
        {"back", ReplaceByRename, text("[k]\nV=binary:08\n"), "K", kRegOk, "\x08"},
    };
    for (int round = 0; round < 2; ++round)
        for (const Change& c : changes)
        {
            SCOPED_TRACE(c.name);
            c.write(file, c.text);
            RegistryValue v;
            ASSERT_EQ(m_store.QueryValue(c.key, "v", v), c.result);
            EXPECT_EQ(v.data, c.data);
            EXPECT_EQ(RegistryStore(HKEY_CURRENT_USER).CheckKey(c.key), c.result);
        }
}

TEST_F(RegistryStoreReading, ASettledFileThatAnotherProcessReplacesIsReadAgain)
{
    // The file's last change lies more than two seconds back, so the store keeps what it read;
    // a writer in another process (which shares nothing with this one) replaces the file.
    ASSERT_EQ(m_store.CreateKey("Settled", false), kRegOk);
    ASSERT_EQ(m_store.SetValue("Settled", "v", {REG_BINARY, "old"}, false), kRegOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    RegistryValue v;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(m_store.QueryValue("Settled", "v", v), kRegOk);
        EXPECT_EQ(v.data, "old");
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        RegistryStore other(HKEY_CURRENT_USER);
        bool ok = other.SetValue("Settled", "v", {REG_BINARY, "new"}, false) == kRegOk &&
                  other.CreateKey("Settled\\Below", false) == kRegOk;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(m_store.QueryValue("Settled", "v", v), kRegOk);
    EXPECT_EQ(v.data, "new");
    EXPECT_EQ(m_store.CheckKey("settled\\below"), kRegOk);
}

TEST_F(RegistryStoreReading, RepeatedSectionsAndNamesMergeIntoTheFirstAsTheyAlwaysDid)
{
    testenv::WriteFile(m_env.UserStoreFile(), "KESTRUNE-REGISTRY 1\n"
                                              "[Alpha]\nx=binary:01\nY=binary:02\n"
                                              "[Beta]\n"
                                              "[ALPHA]\nz=binary:03\ny=binary:04\n"
                                              "[alpha\\Sub]\n"
                                              "[beta]\nX=binary:05\n"
                                              "END\n");
    RegistryValue v;
    ASSERT_EQ(m_store.QueryValue("alpha", "y", v), kRegOk);
    EXPECT_EQ(v.data, "\x04");
    ASSERT_EQ(m_store.SetValue("Gamma", "n", {REG_BINARY, "\x06"}, false), kRegNotFound);
    ASSERT_EQ(m_store.SetValue("BETA", "n", {REG_BINARY, "\x06"}, false), kRegOk);
    EXPECT_EQ(testenv::ReadFile(m_env.UserStoreFile()), "KESTRUNE-REGISTRY 1\n"
                                                        "[Alpha]\nx=binary:01\nY=binary:04\n"
                                                        "z=binary:03\n"
                                                        "[Beta]\nX=binary:05\nn=binary:06\n"
                                                        "[alpha\\Sub]\n"
                                                        "END\n");
}

TEST_F(RegistryStoreReading, AFullSizeFileReadsAndWritesBackExactly)
{
    // Just under the 16 MiB the store reads: some 70000 keys of six values, and one key of
    // 60000 values (searched by name through its index).
    std::string text = "KESTRUNE-REGISTRY 1\n";
    auto line = [&](const std::string& name, unsigned v)
    {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", v);
        text += name + "=binary:" + hex + "\n";
    };
    text += "[Many]\n";
    for (unsigned i = 0; i < 60000; ++i)
        line("Value " + std::to_string(i), i);
    int keys = 0;
    while (text.size() < (16u << 20) - 4096)
    {
        text += "[Software\\Ostrevane\\Kestrune\\Key " + std::to_string(keys) + "]\n";
        for (unsigned v = 0; v < 6; ++v)
            line("v" + std::to_string(v), static_cast<unsigned>(keys) * 8 + v);
        ++keys;
    }
    text += "END\n";
    testenv::WriteFile(m_env.UserStoreFile(), text);
    auto be = [](unsigned v)
    {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    RegistryValue v;
    for (int k : {0, 1, keys / 2, keys - 1})
        for (unsigned n : {0u, 5u})
        {
            const std::string key = "software\\ostrevane\\kestrune\\KEY " + std::to_string(k);
            ASSERT_EQ(m_store.QueryValue(key, "V" + std::to_string(n), v), kRegOk) << key;
            EXPECT_EQ(v.data, be(static_cast<unsigned>(k) * 8 + n));
        }
    for (unsigned i : {0u, 1u, 30000u, 59999u})
    {
        ASSERT_EQ(m_store.QueryValue("many", "value " + std::to_string(i), v), kRegOk);
        EXPECT_EQ(v.data, be(i));
    }
    EXPECT_EQ(m_store.QueryValue("Many", "Value 60000", v), kRegNotFound);
    EXPECT_EQ(m_store.CheckKey("Software\\Ostrevane"), kRegOk);
    EXPECT_EQ(m_store.CheckKey("Software\\Ostrevane\\Kestrune\\Key " + std::to_string(keys)),
              kRegNotFound);
    EXPECT_EQ(m_store.CheckKey("Software\\Ostrevane\\Kestrune\\Key"), kRegNotFound);

    // A write changes exactly its line.
    ASSERT_EQ(m_store.SetValue("MANY", "VALUE 30000", {REG_BINARY, be(0xabcdef01)}, false), kRegOk);
    const std::string before = "Value 30000=binary:00007530\n";
    text.replace(text.find(before), before.size(), "Value 30000=binary:abcdef01\n");
    EXPECT_TRUE(testenv::ReadFile(m_env.UserStoreFile()) == text);
    ASSERT_EQ(m_store.QueryValue("many", "value 30000", v), kRegOk);
    EXPECT_EQ(v.data, be(0xabcdef01));
}

TEST_F(RegistryStoreReading, ThreadsQueryWhileOthersWrite)
{
    ASSERT_EQ(m_store.CreateKey("Shared", false), kRegOk);
    constexpr int kWriters = 2, kValues = 30;
    std::vector<std::thread> threads;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back(
            [w]
            {
                RegistryStore store(HKEY_CURRENT_USER);
                for (int i = 0; i < kValues; ++i)
                    store.SetValue("Shared", "w" + std::to_string(w),
                                   {REG_BINARY, std::to_string(i)}, false);
            });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back(
            [&]
            {
                while (!done)
                {
                    RegistryValue v;
                    RegistryStore store(HKEY_CURRENT_USER);
                    if (store.CheckKey("Shared") != kRegOk)
                        ++wrong;
                    if (store.QueryValue("Shared", "w0", v) == kRegOk && v.data.size() > 2)
                        ++wrong;
                }
            });
    for (int w = 0; w < kWriters; ++w)
        threads[static_cast<size_t>(w)].join();
    done = true;
    for (size_t t = kWriters; t < threads.size(); ++t)
        threads[t].join();
    EXPECT_EQ(wrong, 0);
    for (int w = 0; w < kWriters; ++w)
    {
        RegistryValue v;
        ASSERT_EQ(m_store.QueryValue("Shared", "w" + std::to_string(w), v), kRegOk);
        EXPECT_EQ(v.data, std::to_string(kValues - 1));
    }
}
