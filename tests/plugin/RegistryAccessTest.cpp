// CRegistryAccess over the settings store: root keys, opening and creating keys, key paths that
// would leave the store, the typed reads and writes and their size rules.
#include "platform/msgbox/Log.h"
#include "platform/registry/CRegistryAccess.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using testenv::ScopedSettingsEnv;

// Checks CRegistryAccess against real store files: a test opens or creates a key, writes typed
// values and reads them back, in places through a second object so that the result has to come
// from the store and not from the writer's own state. Two tests also go around the class, one by
// deleting the store file behind an open key, one by storing raw values with RegistryStore. The
// fixture member m_env is built before a test body runs and outlives the body's local objects, so
// the private folder is there for as long as a test needs it.
class RegistryAccessTest : public ::testing::Test
{
  protected:
    ScopedSettingsEnv m_env;
};

TEST_F(RegistryAccessTest, AcceptsOnlyTheFourRootKeys)
{
    CRegistryAccess r;
    EXPECT_EQ(r.GetRootKey(), HKEY_CURRENT_USER);
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_USER})
        EXPECT_TRUE(r.SetRootKey(root));
    // The loop above ends on HKEY_CURRENT_USER, which is also the starting value. Another root is
    // set here, so that a refusal which reset the object to its default would show.
    ASSERT_TRUE(r.SetRootKey(HKEY_USERS));
    for (uint32_t refused : {0x80000005u, 0x80000004u, 0x80000006u, 0u, 1u})
    {
        EXPECT_FALSE(r.SetRootKey(static_cast<HKEY>(refused))) << refused;
        EXPECT_EQ(r.GetRootKey(), HKEY_USERS);
    }
}

TEST_F(RegistryAccessTest, OpensOnlyExistingKeysUnlessAskedToCreate)
{
    CRegistryAccess r;
    EXPECT_TRUE(r.IsLazy());
    // A failed open without the create flag leaves no trace: the path stays empty and not even an
    // empty store file appears.
    EXPECT_FALSE(r.OpenKey("Software\\Test"));
    EXPECT_EQ(r.GetLastResult(), kestrune::kRegNotFound);
    EXPECT_EQ(r.GetKeyPath(), "");
    EXPECT_FALSE(std::filesystem::exists(m_env.UserStoreFile()));

    EXPECT_TRUE(r.OpenKey("Software\\Test\\Deep", true));
    EXPECT_EQ(r.GetKeyPath(), "Software\\Test\\Deep");
    // A second object finds the key at once, although the first one is still alive and lazy, so a
    // created key does not wait for its creator to go away.
    CRegistryAccess other;
    EXPECT_TRUE(other.OpenKey("Software\\Test\\Deep"));
    EXPECT_TRUE(other.OpenKey("Software\\Test"));       // the keys above were created with it
    EXPECT_TRUE(other.OpenKey("SOFTWARE\\test\\dEEP")); // names compare without case
    // "Dee" is only the beginning of the existing "Deep"; a key name has to match whole.
    EXPECT_FALSE(other.OpenKey("Software\\Test\\Dee"));
    EXPECT_EQ(other.GetKeyPath(), "SOFTWARE\\test\\dEEP"); // a failed open keeps the path
    // The empty path is the root key itself. It opens without the create flag and replaces the
    // path kept from before.
    EXPECT_TRUE(other.OpenKey(""));
    EXPECT_EQ(other.GetKeyPath(), "");
}

TEST_F(RegistryAccessTest, KeyPathsCannotLeaveTheStore)
{
    // The entries break these rules: no "." or ".." component, no empty component (a leading,
    // trailing or doubled backslash), no forward slash, no line feed or zero byte, no component
    // over 255 bytes. The length 9 is given for "Soft\0ware" because the constructor would
    // otherwise stop at the zero and leave the valid name "Soft".
    const std::string refused[] = {
        "..",
        "..\\..\\etc",
        "Software\\..\\..\\x",
        "Software\\.",
        "\\Software",
        "Software\\",
        "Software\\\\x",
        "/etc/passwd",
        "Software/../../x",
        "Soft\nware",
        std::string("Soft\0ware", 9),
        "Software\\" + std::string(256, 'k'),
    };
    for (const std::string& path : refused)
    {
        SCOPED_TRACE(testing::PrintToString(path));
        // With create on, the path must be refused before anything is made. With create off, none
        // of these keys exists, so the invalid-parameter result also has to win over not-found.
        for (bool create : {true, false})
        {
            CRegistryAccess r;
            EXPECT_FALSE(r.OpenKey(CString(path), create));
            EXPECT_EQ(r.GetLastResult(), kestrune::kRegInvalidParameter);
            EXPECT_EQ(r.GetKeyPath(), "");
        }
    }
    // Nothing was created anywhere in the test's folders.
    EXPECT_EQ(testenv::ListTree(m_env.Root()), (std::set<std::string>{"home/", "config/"}));
    // A component of 255 bytes is still a key.
    CRegistryAccess r;
    EXPECT_TRUE(r.OpenKey(CString("Software\\" + std::string(255, 'k')), true));
}

TEST_F(RegistryAccessTest, WritesNeverCreateTheKey)
{
    CRegistryAccess r;
    ASSERT_TRUE(r.OpenKey("Software\\Gone", true));
    // Deleting the file takes the key away while r still holds its path. Each write must therefore
    // notice that the key is gone, and must not bring the file back.
    std::filesystem::remove(m_env.UserStoreFile());
    EXPECT_FALSE(r.WriteInt("x", 1));
    EXPECT_EQ(r.GetLastResult(), kestrune::kRegNotFound);
    EXPECT_FALSE(r.WriteString("s", "t"));
    EXPECT_FALSE(r.WriteDouble("d", 1.0));
    EXPECT_FALSE(std::filesystem::exists(m_env.UserStoreFile()));
}

TEST_F(RegistryAccessTest, TypedValuesKeepTheirTypesAndSizes)
{
    CRegistryAccess r;
    ASSERT_TRUE(r.OpenKey("Software\\Types", true));
    EXPECT_TRUE(r.WriteInt("int", -123456));
    EXPECT_TRUE(r.WriteDouble("double", -0.1));
    EXPECT_TRUE(r.WriteString("text", "caf\xE9 = 100%"));
    EXPECT_TRUE(r.WriteString("empty", ""));
    // Numbers are stored as plain bytes, so the type alone cannot tell an int from a double. Only
    // the size does, which is why ReadInt on "double" and ReadDouble on "int" below fall back to
    // their defaults.
    EXPECT_EQ(r.GetValueType("int"), REG_BINARY);
    EXPECT_EQ(r.GetValueType("double"), REG_BINARY);
    EXPECT_EQ(r.GetValueType("text"), REG_SZ);
    EXPECT_EQ(r.GetValueType("missing"), REG_NONE);

    CRegistryAccess back;
    ASSERT_TRUE(back.OpenKey("software\\types"));
    EXPECT_EQ(back.ReadInt("int", 0), -123456);
    EXPECT_EQ(back.ReadBool("INT", 0), -123456); // the stored int, as it is
    EXPECT_EQ(back.ReadDouble("double", 0), -0.1);
    EXPECT_EQ(back.ReadString("text", "-"), "caf\xE9 = 100%");
    // An empty string is a stored value, so the default "-" must not take its place.
    EXPECT_EQ(back.ReadString("empty", "-"), "");
    EXPECT_EQ(back.ReadInt("missing", 42), 42);
    // Sizes and types that do not fit give the default.
    EXPECT_EQ(back.ReadInt("double", 7), 7);
    EXPECT_EQ(back.ReadDouble("int", 7.5), 7.5);
    EXPECT_EQ(back.ReadString("int", "d"), "d");
    EXPECT_EQ(back.ReadInt("text", 9), 9);
}

TEST_F(RegistryAccessTest, StringsFollowThe255ByteRule)
{
    kestrune::LogCapture log;
    CRegistryAccess r;
    ASSERT_TRUE(r.OpenKey("Software\\Strings", true));
    // The limit of 255 bytes counts the closing zero: 254 characters and the zero make 255 and
    // fit, 255 characters make 256 and are refused.
    EXPECT_TRUE(r.WriteString("254", CString('a', 254)));
    EXPECT_FALSE(r.WriteString("255", CString('a', 255)));
    EXPECT_EQ(r.GetValueType("255"), REG_NONE);
    // The capture has run since before the first write, so the single text belongs to the refused
    // write and the accepted one logged nothing.
    EXPECT_EQ(log.Texts().size(), 1u);
    EXPECT_EQ(r.ReadString("254", "").GetLength(), 254);

    // Values another writer stored: a string type is needed, and at most 255 bytes.
    kestrune::RegistryStore store(HKEY_CURRENT_USER);
    std::string key = "Software\\Strings";
    // 255 letters and the zero are 256 bytes, one more than a read accepts, so the default comes
    // back and not a shortened string.
    ASSERT_EQ(store.SetValue(key, "long", {REG_SZ, std::string(255, 'b') + '\0'}, false), 0);
    // The length 8 takes in the closing zero, which the read drops again to give the 7 characters
    // "$HOME/x".
    ASSERT_EQ(store.SetValue(key, "expand", {REG_EXPAND_SZ, std::string("$HOME/x\0", 8)}, false),
              0);
    // The explicit length keeps the three zero bytes. Read with the low byte first, 05 00 00 00 is
    // 5.
    ASSERT_EQ(store.SetValue(key, "dword", {REG_DWORD, std::string("\x05\0\0\0", 4)}, false), 0);
    ASSERT_EQ(store.SetValue(key, "unterminated", {REG_SZ, "abc"}, false), 0);
    EXPECT_EQ(r.ReadString("long", "default"), "default");
    EXPECT_EQ(r.ReadString("expand", ""), "$HOME/x"); // not expanded
    EXPECT_EQ(r.GetValueType("expand"), REG_EXPAND_SZ);
    EXPECT_EQ(r.ReadInt("dword", 0), 5); // 4 bytes are read whatever the type
    EXPECT_EQ(r.ReadString("unterminated", ""), "abc");
}

TEST_F(RegistryAccessTest, EachRootKeyHasItsOwnStore)
{
    struct Case
    {
        HKEY root;
        std::string file;
    } cases[] = {
        {HKEY_CURRENT_USER, m_env.UserStoreFile()},
        {HKEY_CLASSES_ROOT, m_env.StoreFolder() + "/classes.registry"},
        {HKEY_USERS, m_env.StoreFolder() + "/users.registry"},
        {HKEY_LOCAL_MACHINE, m_env.MachineStoreFile()},
    };
    for (const Case& c : cases)
    {
        CRegistryAccess r;
        ASSERT_TRUE(r.SetRootKey(c.root));
        r.SetLazy(false); // flushed writes work the same
        ASSERT_TRUE(r.OpenKey("Software\\Root", true));
        ASSERT_TRUE(r.WriteInt("root", static_cast<int32_t>(c.root)));
        EXPECT_TRUE(std::filesystem::exists(c.file)) << c.file;
    }
    // Reading starts only after all four stores are written, and each holds a different number. If
    // two roots shared a store, the later write would have replaced the earlier one and a read
    // here would show it.
    for (const Case& c : cases)
    {
        CRegistryAccess r;
        r.SetRootKey(c.root);
        ASSERT_TRUE(r.OpenKey("Software\\Root", false, true));
        EXPECT_EQ(r.ReadInt("root", 0), static_cast<int32_t>(c.root));
    }
    // The machine store is readable by everyone, the user's own ones by the user alone.
    auto modeOf = [](const std::string& f) { return std::filesystem::status(f).permissions(); };
    using std::filesystem::perms;
    // The permissions are compared whole, 0644 here and 0600 below, so one bit too many fails just
    // as one too few does.
    EXPECT_EQ(modeOf(m_env.MachineStoreFile()),
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    EXPECT_EQ(modeOf(m_env.UserStoreFile()), perms::owner_read | perms::owner_write);
}

TEST_F(RegistryAccessTest, ValuesAtTheRootKeyNeedNoOpenKey)
{
    CRegistryAccess r;
    // A new object has the empty path, which stands for the root key, and that key needs no
    // creating even though writes never create one.
    EXPECT_TRUE(r.WriteInt("top", 3));
    EXPECT_EQ(r.ReadInt("top", 0), 3);
    ASSERT_TRUE(r.OpenKey("Software", true));
    // Values are looked up in the open key alone. "top" sits in the key above, so the default
    // comes back.
    EXPECT_EQ(r.ReadInt("top", 0), 0);
}
} // namespace
