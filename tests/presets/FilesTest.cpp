// VST program and bank files written by the save component and read back by the load
// component, checked against an independent reader of the public layout
// (tests/fixtures/presets/read_fxp.py); the show-order and text components; and a save that
// fails halfway, which leaves the file that was there.
#include "components/presets/CInstPresetStorageComponents.h"
#include "platform/process/ChildProcess.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

using namespace presettest;

namespace
{
struct FileRig : PresetRig
{
    FileRig()
    {
        gain = Item<CInstPresetFloat>();
        tag = Item<CInstPresetString>();
        Source(gain, 2, kString)->s = "Gain";
        Source(tag, 2, kString)->s = "Tag";
        TestSource* order = Source(tag, 4, kFloat);
        order->f = 1.0f;
        order->Fire();
        TestSource* g = Source(gain, 1, kFloat);
        TestSource* t = Source(tag, 1, kString);
        SetProgramCount(2);
        for (int p = 0; p < 2; ++p)
        {
            manager->SetProgram(p, true, true);
            g->f = 0.5f + static_cast<float>(p);
            g->Fire();
            t->s = p ? "def" : "abc";
            t->Fire();
        }
    }
    // A storage component of type T whose output 0 reaches the items, with sources on the
    // inputs the tests set.
    template <class T> T* Storage()
    {
        T* c = Create<T>(t.root, T::kTypeId);
        Wire(t.root, c, 0, gain, 0);
        Wire(t.root, c, 0, tag, 0);
        return c;
    }
    CInstPresetFloat* gain;
    CInstPresetString* tag;
};

std::string ReadFxp(const std::string& path)
{
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        "/usr/bin/python3", {std::string(KESTRUNE_FIXTURES) + "/presets/read_fxp.py", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(PresetFiles, ABankFileFollowsThePublicLayoutAndLoadsBack)
{
    utilstest::TempFolder dir;
    const std::string path = dir / "sub/bank.fxb";
    FileRig r;
    auto* save = r.Storage<CInstPresetSave>();
    r.Source(save, 0, kString)->s = CString(path);
    r.Source(save, 1, kString)->s = "Soft, Loud";
    r.Source(save, 3, kString)->s = "ab";
    r.Source(save, 4, kInt)->i = 3;
    TestSink* saved = r.Sink(save, 1, kTrigger);
    r.Source(save, 5, kTrigger)->Fire();
    ASSERT_EQ(saved->triggers, 1);

    const std::string json = ReadFxp(path);
    for (const char* field :
         {"\"magic\": \"CcnK\"", "\"kind\": \"FBCh\"", "\"format\": 1", "\"id\": \"ab  \"",
          "\"version\": 3", "\"programs\": 2", "\"tag\": 3", "\"chunk_magic\": \"KtCa\"",
          "\"chunk_version\": 2", "\"index\": 1", "\"names\": [\"Soft\", \"Loud\"]",
          "{\"type\": 0, \"value\": [0.5, 1.5]}", "{\"type\": 2, \"value\": [\"abc\", \"def\"]}",
          "\"rest\": 0"})
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
    // The byte size counts the chunk and 152 header bytes; the chunk length is the rest.
    const std::string bytes = FileBytes(path);
    EXPECT_NE(json.find("\"size\": " + std::to_string(bytes.size() - 8)), std::string::npos);
    EXPECT_NE(json.find("\"chunk_length\": " + std::to_string(bytes.size() - 160)),
              std::string::npos);

    r.gain->L2R_SetNProgs(2, 0, true);
    r.tag->L2R_SetNProgs(2, 0, true);
    auto* load = r.Storage<CInstPresetLoad>();
    r.Source(load, 0, kString)->s = CString(path);
    r.Source(load, 3, kString)->s = "ab";
    TestSink* loaded = r.Sink(load, 2, kTrigger);
    TestSink* names = r.Sink(load, 1, kString);
    TestSink* version = r.Sink(load, 4, kInt);
    TestSource* go = r.Source(load, 6, kTrigger);
    go->Fire();
    ASSERT_EQ(loaded->triggers, 1);
    EXPECT_EQ(r.gain->GetStored(), (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ(r.tag->GetStored(), (std::vector<CString>{"abc", "def"}));
    EXPECT_EQ(r.gain->GetCurrentProgram(), 1);
    EXPECT_EQ(names->PullString(), "Soft\r\nLoud");
    EXPECT_EQ(version->PullInt(), 3);

    // Another plugin's ID, or a version tag outside the bounds, is refused.
    TestSink* refused = r.Sink(load, 3, kTrigger);
    TestSource* low = r.Source(load, 4, kInt);
    low->i = 4;
    go->Fire();
    EXPECT_EQ(refused->triggers, 1);
}

TEST(PresetFiles, AProgramFileCarriesTheProgramsNameAndValues)
{
    utilstest::TempFolder dir;
    const std::string path = dir / "program.fxp";
    FileRig r;
    auto* save = r.Storage<CInstPresetSave>();
    r.Source(save, 0, kString)->s = CString(path);
    r.Source(save, 1, kString)->s = "A name longer than twenty-seven characters";
    r.Source(save, 2, kBoolean)->b = true;
    r.Source(save, 3, kString)->s = "KtPs";
    r.Source(save, 5, kTrigger)->Fire();
    const std::string json = ReadFxp(path);
    for (const char* field :
         {"\"kind\": \"FPCh\"", "\"programs\": 1", "\"name\": \"A name longer than twenty-s\"",
          "\"chunk_magic\": \"KtCc\"", "{\"type\": 0, \"value\": 1.5}", "\"rest\": 0"})
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
}

// A save that cannot write the whole file leaves the file that was there, byte for byte.
TEST(PresetFiles, AFailedSaveLeavesTheOldFile)
{
    utilstest::TempFolder dir;
    const std::string path = dir / "bank.fxb";
    FileRig r;
    auto* save = r.Storage<CInstPresetSave>();
    r.Source(save, 0, kString)->s = CString(path);
    TestSource* go = r.Source(save, 5, kTrigger);
    TestSink* failed = r.Sink(save, 2, kTrigger);
    go->Fire();
    const std::string old = FileBytes(path);
    ASSERT_GT(old.size(), 64u);

    r.Source(save, 1, kString)->s = CString(std::string(4000, 'n'));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    go->Fire();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(failed->triggers, 1);
    EXPECT_EQ(FileBytes(path), old);
}

TEST(PresetStorages, ShowOrderListsTheItemsInEitherOrderAndTheTableGoesOutAndIn)
{
    FileRig r;
    // The string is not automatable: last in parameter order, second by order value.
    auto* gainOrder = r.Source(r.gain, 9, kFloat);
    gainOrder->f = 2.0f;
    gainOrder->Fire();
    auto* show = r.Storage<CInstPresetShowOrder>();
    TestSource* parameterOrder = r.Source(show, 0, kBoolean);
    TestSink* list = r.Sink(show, 1, kString);
    TestSource* go = r.Source(show, 1, kTrigger);
    go->Fire();
    EXPECT_EQ(list->PullString(), "Tag\r\nGain");
    parameterOrder->b = true;
    go->Fire();
    EXPECT_EQ(list->PullString(), "Gain\r\nTag");

    auto* out = r.Storage<CInstPresetToPlainText>();
    r.Source(out, 0, kString)->s = "One,Two";
    TestSink* table = r.Sink(out, 1, kString);
    r.Source(out, 2, kTrigger)->Fire();
    const CString text = table->PullString();
    EXPECT_NE(text.Find("Parameter\tType\tOne\tTwo\r\n"), -1);

    r.gain->L2R_SetNProgs(2, 0, true);
    auto* in = r.Storage<CInstPresetFromPlainText>();
    r.Source(in, 0, kString)->s = text;
    TestSink* applied = r.Sink(in, 2, kTrigger);
    r.Source(in, 3, kTrigger)->Fire();
    EXPECT_EQ(applied->triggers, 1);
    EXPECT_EQ(r.gain->GetStored(), (std::vector<float>{0.5f, 1.5f}));
}
