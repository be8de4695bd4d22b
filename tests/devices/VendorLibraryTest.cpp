// The vendor libraries' probes and the OWL component, against stand-in libraries built here
// (tests/devices/build.cmake) that the probes find through the "Vendor Library Folder"
// setting. A library that opened stays open for the process, so the tests that need nothing
// loaded run in a process of their own.
#include "platform/dll/VendorLibrary.h"
#include "components/devices/CInstDMX.h"
#include "components/devices/CInstOWL.h"
#include "platform/msgbox/MessageSink.h"
#include "plugin/DllWarning.h"
#include "resources/StringResources.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/support/OwnProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

using namespace devicetest;
namespace fs = std::filesystem;

namespace
{
const std::string kFakes = KESTRUNE_DEVICE_FAKES;

// A fresh empty folder for one test.
std::string EmptyFolder(const char* name)
{
    const fs::path folder = fs::path(::testing::TempDir()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

// A function of a library the program opened, reached on that very image.
template <class F> F FakeCall(const char* library, const char* name)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    F f = reinterpret_cast<F>(dlsym(handle, name));
    dlclose(handle); // only the reference NOLOAD took
    return f;
}

int OwlCalls()
{
    const auto calls = FakeCall<int (*)()>("libtheowl.so", "fake_owl_calls");
    return calls ? calls() : 0;
}
} // namespace

TEST(VendorLibrary, MissingIncompleteAndLateLibraries)
{
    RUN_IN_OWN_PROCESS();
    kestrune::MessageCapture messages;
    const std::string folder = EmptyFolder(("vendor-" + std::to_string(getpid())).c_str());
    ScopedVendorFolder setting(folder);
    // No library at all: one message for the process, however often asked.
    EXPECT_FALSE(CheckOwlLibraries(true, true));
    EXPECT_FALSE(CheckOwlLibraries(true, true));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], LoadResourceString(19211));
    EXPECT_FALSE(CheckOwlLibraries(true, false)); // not only once: shown again
    EXPECT_EQ(messages.Texts().size(), 2u);
    // A library that lacks one of its functions counts as missing.
    fs::copy_file(kFakes + "/incomplete/libtheowl.so", folder + "/libtheowl.so");
    EXPECT_FALSE(CheckOwlLibraries(true, true));
    EXPECT_EQ(OwlLibrary().Symbol("owl_init"), nullptr);
    EXPECT_EQ(messages.Texts().size(), 2u);
    // Put in while the program runs: found at the next probe, no restart.
    fs::remove(folder + "/libtheowl.so");
    fs::copy_file(kFakes + "/libtheowl.so", folder + "/libtheowl.so");
    EXPECT_TRUE(CheckOwlLibraries(true, true));
    EXPECT_EQ(OwlLibrary().LoadedPath(), folder + "/libtheowl.so");
    EXPECT_EQ(messages.Texts().size(), 2u);
    // The second of two libraries missing.
    fs::copy_file(kFakes + "/liblabjackud.so", folder + "/liblabjackud.so");
    EXPECT_FALSE(CheckLabJackLibraries(true, true));
    EXPECT_TRUE(LabJackUdLibrary().Load());
    EXPECT_EQ(messages.Texts().back(), LoadResourceString(19208));
    fs::copy_file(kFakes + "/liblabjackusb.so", folder + "/liblabjackusb.so");
    EXPECT_TRUE(CheckLabJackLibraries(true, true));
    EXPECT_TRUE(CheckFtdiLibrary(true, true));
    EXPECT_FALSE(CheckXimeaLibrary(false, true)); // asked not to show
    EXPECT_EQ(messages.Texts().size(), 3u);
    fs::remove_all(folder);
}

TEST(VendorLibrary, OnlyAnAbsoluteFolderIsSearched)
{
    RUN_IN_OWN_PROCESS();
    // A relative folder (the current one, for one) is never searched.
    const std::string previous = fs::current_path().string();
    fs::current_path(kFakes);
    {
        ScopedVendorFolder setting(".");
        EXPECT_EQ(kestrune::VendorLibraryFolder(), "");
        EXPECT_FALSE(CheckOwlLibraries(false, true));
    }
    fs::current_path(previous);
    ScopedVendorFolder setting(kFakes + "/");
    EXPECT_EQ(kestrune::VendorLibraryFolder(), kFakes);
    EXPECT_TRUE(CheckOwlLibraries(false, true));
}

class Owl : public DeviceTest
{
  protected:
    ScopedVendorFolder vendor{kFakes};
    static void Set(int init, int available, const char* reading)
    {
        const auto set = FakeCall<void (*)(int, int, const char*)>("libtheowl.so", "fake_owl_set");
        ASSERT_NE(set, nullptr);
        set(init, available, reading);
    }
};

TEST_F(Owl, QueryBeforeInitCallsNothing)
{
    RUN_IN_OWN_PROCESS();
    Rig<CInstOWL> rig(1032);
    TestSink* sink = Place(rig.t.root, new TestSink(rig.t.root, kFloat));
    Wire(rig.t.root, rig.c, 4, sink, 0);
    rig.Trigger(1);
    EXPECT_EQ(rig.c->R2L_GetString(0, 1), "Not Started");
    EXPECT_TRUE(rig.c->R2L_GetIntArray(0, 2)->empty());
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_EQ(OwlCalls(), 0); // nothing opened the library, or nothing called it
    EXPECT_EQ(rig.c->GetRequiredLibraries(), 128);
}

TEST_F(Owl, ReadingsSelectTheValueOfAnIdentifier)
{
    Rig<CInstOWL> rig(1032);
    rig.Trigger(0);
    ASSERT_TRUE(rig.c->R2L_GetBoolean(0, 0));
    EXPECT_EQ(rig.c->R2L_GetString(0, 1), "Started");
    Set(1, 1, "2,1,230.5,2,12.75");
    struct Case
    {
        int selected;
        float value;
    };
    for (const Case& k : {Case{2, 12.75f}, Case{0, 230.5f}, Case{7, 0.0f}})
    {
        rig.In(2).i = k.selected;
        rig.Trigger(2);
        EXPECT_EQ(rig.c->R2L_GetString(0, 1), "Connected - Data read successfully");
        EXPECT_EQ(*rig.c->R2L_GetIntArray(0, 2), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(*rig.c->R2L_GetFloatArray(0, 3), (std::vector<float>{230.5f, 12.75f}));
        EXPECT_EQ(rig.c->R2L_GetFloat(0, 4), k.value) << k.selected;
    }
    Set(1, 1, "3,1,1.5,2,2.5");
    rig.Trigger(1);
    EXPECT_EQ(rig.c->R2L_GetIntArray(0, 2)->size(), 2u); // the count says 3, two pairs are there
    Set(1, 1, "0");
    rig.Trigger(1);
    EXPECT_EQ(rig.c->R2L_GetString(0, 1), "Connected - Waiting for OWL data");
    EXPECT_TRUE(rig.c->R2L_GetFloatArray(0, 3)->empty());
    Set(1, 0, "");
    rig.Trigger(1);
    EXPECT_EQ(rig.c->R2L_GetString(0, 1), "Not Connected");
    Set(0, 0, "");
    rig.Trigger(0);
    EXPECT_FALSE(rig.c->R2L_GetBoolean(0, 0));
    EXPECT_EQ(rig.c->R2L_GetString(0, 1), "Not Started");
}

TEST_F(Owl, ExportWarnsOncePerKindAndCheckedBoxesSilence)
{
    Rig<CInstDMX> rig(1064);
    Place(rig.t.root, dynamic_cast<CInst*>(CreateComponent(rig.t.root, 1064, &rig.t.engine, 0, 0)));
    Place(rig.t.root, dynamic_cast<CInst*>(CreateComponent(rig.t.root, 1032, &rig.t.engine, 0, 0)));
    Place(rig.t.root, dynamic_cast<CInst*>(CreateComponent(rig.t.root, 1024, &rig.t.engine, 0, 0)));
    GetAppSettings()->m_hideDllWarning = 0;
    std::vector<int> kinds;
    int stored = -1;
    ShowDllWarnings(
        rig.t.root,
        [&](int, int kind)
        {
            kinds.push_back(kind);
            return kind == 32 ? 1 : 0; // the box checked for the camera's kind only
        },
        [&](int hidden) { stored = hidden; });
    EXPECT_EQ(kinds, (std::vector<int>{256, 128, 32})); // contents order, each kind once
    EXPECT_EQ(stored, 32);
    EXPECT_EQ(GetAppSettings()->m_hideDllWarning, 32);
    kinds.clear();
    ShowDllWarnings(rig.t.root,
                    [&](int, int kind)
                    {
                        kinds.push_back(kind);
                        return 0;
                    });
    EXPECT_EQ(kinds, (std::vector<int>{256, 128})); // unchecked: warned again; silenced: not
    GetAppSettings()->m_hideDllWarning = 0;
}
