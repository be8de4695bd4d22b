// The engine root: what construction leaves behind (root module, first values), the order of
// destruction (the host's voices, then the poly start points', released under the engine lock
// before the schematic goes), module ids with the wrap-around search, statistics, export
// settings that leave with their module, the schematic folder per run mode, the teaching goals
// with their texts, and the goal list of saved schematics (bytes written with Python's struct
// module), plain or zipped by Python's zipfile.
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/CSynthStreams.h"
#include "engine/EngineListeners.h"
#include "engine/EngineLoading.h"
#include "platform/app/AppFolders.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/zip/SingleEntryZip.h"
#include "tests/engine_root/HostRecorder.h"
#include "tests/support/LockProbes.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

using namespace modeltest;

namespace
{
bool IsFLMode(int mode)
{
    return mode == kRunModeFLStudio || mode == kRunModeFLStudioAlt;
}

// What the engine looked like when something was told to release its voices while closing,
// and who was told, in order.
struct ClosingView
{
    bool closing = false, silenced = false, lockHeld = false, rootAlive = false;
};

struct ClosingRecord
{
    void Look(const char* who, CSynth* engine)
    {
        order.push_back(who);
        ClosingView& v = views[who];
        v.closing = engine->IsShuttingDown();
        v.silenced = engine->IsSilenced();
        v.lockHeld = EngineLockHeldElsewhere();
        v.rootAlive = engine->GetRootModule() != nullptr && sinkAlive;
    }
    std::vector<std::string> order;
    std::map<std::string, ClosingView> views;
    bool sinkAlive = false;
};

struct ClosingProbe : IPolyStreamStartPoint
{
    ClosingProbe(CSynth* engine, ClosingRecord* record)
        : IPolyStreamStartPoint(engine), m_record(record)
    {
    }
    void RebuildEndPoints(uint32_t) override {}
    void RefreshEndPoints(uint32_t) override {}
    void ReleaseVoices() override { m_record->Look("poly start", m_pSynth); }
    void SetVoiceFloat(int, float) override {}
    bool HasVoiceProcess(CSoundProcess*) override { return false; }
    ClosingRecord* m_record;
};

// The host's voice component, as the FL voices are to the engine.
struct HostVoicesProbe : IHostVoices
{
    HostVoicesProbe(CSynth* engine, ClosingRecord* record) : m_engine(engine), m_record(record) {}
    void ReleaseAllVoices() override { m_record->Look("host voices", m_engine); }
    void AttachVoice(CSoundProcess*, int, int32_t) override {}
    int VoiceCount() const override { return 0; }
    int StolenVoiceCount() const override { return 0; }
    CSynth* m_engine;
    ClosingRecord* m_record;
};

struct TrackedSink : TestSink
{
    TrackedSink(CInstCustom* parent, bool* alive) : TestSink(parent), m_alive(alive)
    {
        *alive = true;
    }
    ~TrackedSink() override { *m_alive = false; }
    bool* m_alive;
};
} // namespace

TEST(EngineRoot, ConstructionCreatesTheRootModuleAndFirstValues)
{
    CSynth engine;
    ASSERT_NE(engine.GetRootModule(), nullptr);
    EXPECT_EQ(engine.GetViewedModule(), engine.GetRootModule());
    EXPECT_EQ(engine.GetRootModule()->GetTypeId(), CInstCustom::kTypeId);
    EXPECT_EQ(engine.GetRootModule()->GetParent(), nullptr);
    EXPECT_EQ(engine.GetRootModule()->GetSynth(), &engine);
    EXPECT_EQ(engine.GetRootModule()->GetX(), 10);
    EXPECT_EQ(engine.GetRootModule()->GetY(), 10);
    EXPECT_EQ(CSynthRooms::Document(engine).m_fileVersion, 156);
    EXPECT_TRUE(engine.IsEditorOpen());
    EXPECT_TRUE(engine.IsLoaded());
    EXPECT_FALSE(engine.IsSilenced());
    EXPECT_EQ(CSynthRooms::Runner(engine).m_lastRelinkStamp, -1);
    EXPECT_EQ(CSynthRooms::Devices(engine).m_sampleRate, 44100);
    EXPECT_EQ(CSynthRooms::Core(engine).m_stampCounter, 0u);
    EXPECT_EQ(CSynthRooms::Document(engine).m_nextModuleId, 1);
    EXPECT_NE(engine.GetScheduler(), nullptr);
    EXPECT_NE(engine.GetEngineState(), nullptr);
}

TEST(EngineRoot, DestructionReleasesVoicesUnderTheLockBeforeTheSchematicGoes)
{
    ClosingRecord record;
    auto* engine = new CSynth;
    Place(engine->GetRootModule(), new TrackedSink(engine->GetRootModule(), &record.sinkAlive));
    ClosingProbe probe(engine, &record);
    probe.Register();
    HostVoicesProbe host(engine, &record);
    engine->SetHostVoices(&host);
    delete engine;
    // The host's voices first, then the poly start points, each once.
    EXPECT_EQ(record.order, (std::vector<std::string>{"host voices", "poly start"}));
    for (const auto& [who, view] : record.views)
    {
        SCOPED_TRACE(who);
        EXPECT_TRUE(view.closing);
        EXPECT_TRUE(view.silenced);
        EXPECT_TRUE(view.lockHeld);
        EXPECT_TRUE(view.rootAlive);
    }
    EXPECT_FALSE(record.sinkAlive); // the root module took the schematic with it
}

// ---- module ids ----

struct ModuleIdCase
{
    const char* name;
    int16_t counter;
    bool wrapped;
    std::vector<int16_t> taken;
    std::vector<int16_t> expected;
};

class ModuleIds : public ::testing::TestWithParam<ModuleIdCase>
{
};

TEST_P(ModuleIds, HandsOutTheNextFreeId)
{
    const ModuleIdCase& c = GetParam();
    TestEngine t;
    // Every second taken id sits one level deeper: the search covers the whole tree.
    CInstCustom* parent = t.root;
    for (size_t i = 0; i < c.taken.size(); ++i)
    {
        auto* module = Place(parent, new CInstCustom(&t.engine, parent, 0, 0));
        module->m_moduleId = c.taken[i];
        if (i % 2 == 0)
            parent = module;
    }
    CSynthRooms::Document(t.engine).m_nextModuleId = c.counter;
    CSynthRooms::Document(t.engine).m_moduleIdsWrapped = c.wrapped;
    std::vector<int16_t> got;
    for (size_t i = 0; i < c.expected.size(); ++i)
        got.push_back(t.engine.AllocateModuleId());
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    EngineRoot, ModuleIds,
    ::testing::Values(ModuleIdCase{"fresh", 1, false, {}, {1, 2, 3}},
                      // Before the wrap taken ids are not looked at.
                      ModuleIdCase{"unwrapped", 5, false, {5, 6}, {5, 6, 7}},
                      // After 32766 the counter wraps to 1 and searches from there on.
                      ModuleIdCase{"wraps", 32766, false, {1, 2}, {32766, 3, 4}},
                      ModuleIdCase{"wrappedAhead", 5, true, {5, 6, 7}, {8, 9}},
                      // Nothing free up to 32766: the search goes round to 1.
                      ModuleIdCase{"wrappedRound", 32765, true, {32765, 32766, 1}, {2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineRoot, ClearModuleIdsReachesEveryModule)
{
    TestEngine t;
    t.root->m_moduleId = 4;
    auto* child = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    auto* grandChild = Place(child, new CInstCustom(&t.engine, child, 0, 0));
    child->m_moduleId = 7;
    grandChild->m_moduleId = 9;
    t.engine.ClearModuleIds();
    EXPECT_EQ(t.root->m_moduleId, 0);
    EXPECT_EQ(child->m_moduleId, 0);
    EXPECT_EQ(grandChild->m_moduleId, 0);
}

TEST(EngineRoot, CountSchematicItemsStartsFromZero)
{
    TestEngine t;
    auto* child = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    Place(child, new TestSink(child));
    Place(t.root, new TestSink(t.root));
    SchematicCounts counts;
    counts.modules = 50;
    counts.primitives = 50;
    counts.wirelessReceivers = 50;
    EXPECT_EQ(t.engine.CountSchematicItems(&counts, false, false, false, false, false), &counts);
    EXPECT_EQ(counts.modules, 0);
    EXPECT_EQ(counts.primitives, 0);
    EXPECT_EQ(counts.wirelessReceivers, 0);

    counts.modules = 50;
    t.engine.CountSchematicItems(&counts, true, true, false, true, false);
    EXPECT_EQ(counts.modules, 1);
    EXPECT_EQ(counts.primitives, 2);
    EXPECT_FALSE(t.engine.GetEngineState()->m_panelBuilding);
}

TEST(EngineRoot, RefreshPresetManagersTellsTheFlHostOnly)
{
    for (int mode : {kRunModeEditor, kRunModePlugin, kRunModeFLStudio, kRunModeFLStudioAlt})
    {
        CSynth engine;
        HostRecorder host;
        host.Attach(engine, true);
        SetRunMode(mode);
        engine.RefreshPresetManagers();
        SetRunMode(kRunModeEditor);
        EXPECT_EQ(host.codes, IsFLMode(mode) ? std::vector<int>{2} : std::vector<int>{}) << mode;
        EXPECT_EQ(engine.GetHoldRedrawCount(), 0);
    }
}

// ---- export settings ----

TEST(EngineRoot, ExportSettingsLeaveWithTheirModule)
{
    TestEngine t;
    auto* module = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    EXPECT_EQ(t.engine.FindExeExportSettings(module), nullptr);
    EXPECT_EQ(t.engine.FindVstExportSettings(module), nullptr);
    AppExportSettings app;
    app.m_name = "Player";
    VstExportSettings vst;
    vst.m_uniqueId = "Ab12";
    vst.m_version = 3;
    t.engine.SetExeExportSettings(module, app);
    t.engine.SetVstExportSettings(module, vst);
    vst.m_version = 4; // the engine keeps a copy
    ASSERT_NE(t.engine.FindVstExportSettings(module), nullptr);
    EXPECT_EQ(t.engine.FindVstExportSettings(module)->m_version, 3);
    EXPECT_EQ(t.engine.FindVstExportSettings(module)->m_uniqueId, CString("Ab12"));
    EXPECT_EQ(t.engine.FindExeExportSettings(module)->m_name, CString("Player"));
    EXPECT_EQ(t.engine.FindExeExportSettings(t.root), nullptr);

    t.root->m_pContents->RemoveComponent(module);
    delete module;
    EXPECT_TRUE(CSynthRooms::Document(t.engine).m_exeExportSettings.empty());
    EXPECT_TRUE(CSynthRooms::Document(t.engine).m_vstExportSettings.empty());
}

TEST(EngineRoot, SchematicFolderFollowsTheRunMode)
{
    struct Case
    {
        int runMode;
        const char* schematicPath;
        CString expected;
    };
    SetPluginPath("/opt/plugins/Synth.so");
    const Case cases[] = {
        {kRunModePlugin, "/home/u/a.kts", "/opt/plugins"},
        {kRunModeApplication, "", "/opt/plugins"},
        {kRunModeEditor, "/home/u/songs/a.kts", "/home/u/songs"},
        {kRunModeEditor, "", GetInstallFolder()},
    };
    for (const Case& c : cases)
    {
        SetRunMode(c.runMode);
        CSynth engine;
        CSynthRooms::Document(engine).m_schematicPath = c.schematicPath;
        EXPECT_EQ(engine.GetSchematicFolder(), c.expected) << c.runMode << " " << c.schematicPath;
    }
    SetRunMode(kRunModeEditor);
    SetPluginPath("");
}

// ---- teaching goals ----

namespace
{
struct FakeGoal : ITeachingGoal
{
    FakeGoal(const char* caption, bool completed, int32_t seconds)
        : caption(caption), completed(completed), seconds(seconds)
    {
    }
    CString GetGoalCaption() override { return caption; }
    bool IsGoalCompleted() override { return completed; }
    void ClearGoalCompleted() override { completed = false; }
    int32_t GetCompletionSeconds() override { return seconds; }
    CString caption;
    bool completed;
    int32_t seconds;
};

struct FakeProgress : IGoalProgress
{
    void Update() override { ++updates; }
    int updates = 0;
};
} // namespace

TEST(EngineRoot, GoalTextsNameEachGoalAndItsCompletionTime)
{
    CSynth engine;
    FakeGoal open("Find the filter", false, 0);
    FakeGoal unnamedDone("", true, 3725);
    FakeGoal unnamedOpen("", false, 0);
    FakeGoal longDone("Marathon", true, 100 * 3600 + 59 * 60 + 59);
    for (ITeachingGoal* g :
         std::initializer_list<ITeachingGoal*>{&open, &unnamedDone, &unnamedOpen, &longDone})
        engine.AddTeachingGoal(g);
    const CStringArray expected = {"Find the filter", "Goal2, Completed in 01:02:05", "Goal3",
                                   "Marathon, Completed in 100:59:59"};
    EXPECT_EQ(engine.GetGoalTexts(), expected);
    EXPECT_EQ(engine.CountCompletedGoals(), 2);
    engine.ClearCompletedGoals();
    EXPECT_EQ(engine.CountCompletedGoals(), 0);
}

TEST(EngineRoot, GoalListChangesRefreshTheProgressUnlessLoading)
{
    CSynth engine;
    FakeProgress progress, other;
    FakeGoal a("a", true, 1), b("b", false, 0);
    engine.SetGoalProgress(&progress);
    engine.AddTeachingGoal(&a);
    engine.AddTeachingGoal(&a); // listed once
    engine.AddTeachingGoal(&b);
    EXPECT_EQ(CSynthRooms::Document(engine).m_goals.size(), 2u);
    EXPECT_EQ(progress.updates, 3);

    engine.GetEngineState()->m_loading = true;
    engine.RemoveTeachingGoal(&a);
    engine.UpdateGoalProgress();
    EXPECT_EQ(progress.updates, 3);
    engine.GetEngineState()->m_loading = false;
    EXPECT_EQ(CSynthRooms::Document(engine).m_goals, std::vector<ITeachingGoal*>{&b});

    engine.ForgetGoalProgress(&other); // not the stored one
    engine.UpdateGoalProgress();
    EXPECT_EQ(progress.updates, 4);
    engine.ForgetGoalProgress(&progress);
    engine.UpdateGoalProgress();
    EXPECT_EQ(progress.updates, 4);
}

// ---- the goal list of a saved schematic ----

namespace
{
struct GoalListCase
{
    const char* name;
    std::vector<uint8_t> bytes; // by Python's struct: version word, count, goals
    CStringArray expected;
    bool complete; // false: the stream ends inside the list
};

class GoalList : public ::testing::TestWithParam<GoalListCase>
{
};

std::string WriteTemp(const char* name, const std::vector<uint8_t>& bytes)
{
    const std::string path = ::testing::TempDir() + "goals_" + name + ".kts";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A zipped document made by Python's zipfile: the file's bytes as the one deflated entry.
void ZipWithPython(const std::string& plain, const std::string& zip,
                   const std::string& entry = "schematic.qtv")
{
    utilstest::RunPython("import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    z.writestr(sys.argv[3], open(sys.argv[1], 'rb').read())\n",
                         {plain, zip, entry});
}

CStringArray GoalsOf(const std::string& path)
{
    return CSynth::ReadGoalDataFromFile(CString(path.c_str()));
}
} // namespace

TEST_P(GoalList, ReadsTheVersionWordAndTheGoals)
{
    const GoalListCase& c = GetParam();
    CMemFile memory(c.bytes.data(), c.bytes.size());
    CArchive ar(&memory, CArchive::load);
    if (c.complete)
        EXPECT_EQ(CSynth::ReadGoalList(ar), c.expected);
    else
        EXPECT_THROW(CSynth::ReadGoalList(ar), CArchiveException);

    const std::string path = WriteTemp(c.name, c.bytes);
    EXPECT_EQ(GoalsOf(path), c.complete ? c.expected : CStringArray{});
    // The same stream as a zipped document.
    const std::string zip = path + ".zip";
    ZipWithPython(path, zip);
    EXPECT_EQ(GoalsOf(zip), c.complete ? c.expected : CStringArray{});
    std::remove(path.c_str());
    std::remove(zip.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    EngineRoot, GoalList,
    ::testing::Values(
        // 5136 stands for 136; A of kind 1 carries its value, A of kind 2 does not.
        GoalListCase{"v5136",
                     {0x10, 0x14, 0x02, 0x00, 0x00, 0x00, 0x01, 0x41, 0x01, 0x00, 0x00,
                      0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x41, 0x02, 0x00, 0x00, 0x00},
                     {"A,1,3", "A,2"},
                     true},
        GoalListCase{"v136",
                     {0x88, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x52, 0x65, 0x61, 0x63, 0x68,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xf9, 0xff, 0xff,
                      0xff, 0x04, 0x43, 0x61, 0x66, 0xe9, 0x05, 0x00, 0x00, 0x00},
                     {"Reach,0", ",1,-7", "Caf\xe9,5"},
                     true},
        // Before version 136 there is no goal list, whatever follows.
        GoalListCase{"v135", {0x87, 0x00, 0x01, 0x00, 0x00, 0x00}, {}, true},
        GoalListCase{"v5135", {0x0f, 0x14, 0x01, 0x00, 0x00, 0x00}, {}, true},
        GoalListCase{"v156zero", {0x9c, 0x00, 0x00, 0x00, 0x00, 0x00}, {}, true},
        GoalListCase{"truncated",
                     {0x88, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x41, 0x00, 0x00, 0x00, 0x00},
                     {},
                     false},
        // A corrupt count runs into the end of the stream, not into memory.
        GoalListCase{"hugeCount", {0x9c, 0x00, 0xff, 0xff, 0xff, 0x7f}, {}, false},
        GoalListCase{"versionOnly", {0x88}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Any first entry is the stream; a zip that does not unpack whole gives no goals.
TEST(EngineRoot, GoalDataOfZippedDocuments)
{
    utilstest::TempFolder tmp;
    const std::vector<uint8_t> stream{0x10, 0x14, 0x01, 0x00, 0x00, 0x00, 0x01, 0x41,
                                      0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    utilstest::WriteFile(tmp / "plain", std::string(stream.begin(), stream.end()));
    ZipWithPython(tmp / "plain", tmp / "other.zip", "another name.bin");
    EXPECT_EQ(GoalsOf(tmp / "other.zip"), (CStringArray{"A,1,3"}));

    ZipWithPython(tmp / "plain", tmp / "whole.zip");
    const std::string zip = utilstest::ReadFile(tmp / "whole.zip");
    utilstest::WriteFile(tmp / "cut.zip", zip.substr(0, zip.size() / 2));
    EXPECT_TRUE(GoalsOf(tmp / "cut.zip").empty());
    utilstest::WriteFile(tmp / "junk.zip", "PK but no zip at all");
    EXPECT_TRUE(GoalsOf(tmp / "junk.zip").empty());
    // Damaged data (after the 30-byte local header and the entry's name): the inflater or the
    // check sum fails.
    std::string damaged = zip;
    damaged[30 + 13 + 3] = static_cast<char>(damaged[30 + 13 + 3] ^ 0x55);
    utilstest::WriteFile(tmp / "damaged.zip", damaged);
    EXPECT_TRUE(GoalsOf(tmp / "damaged.zip").empty());

    const size_t previous = kestrune::SetMaxUnpackedZipBytes(stream.size() - 1);
    EXPECT_TRUE(GoalsOf(tmp / "whole.zip").empty()); // unpacks to more than the limit
    kestrune::SetMaxUnpackedZipBytes(previous);
    EXPECT_EQ(GoalsOf(tmp / "whole.zip"), (CStringArray{"A,1,3"}));
}

TEST(EngineRoot, GoalDataOfAMissingFileIsEmpty)
{
    EXPECT_TRUE(
        CSynth::ReadGoalDataFromFile(CString((::testing::TempDir() + "no-such.kts").c_str()))
            .empty());
    EXPECT_TRUE(
        CSynth::ReadGoalDataFromFile(CString(::testing::TempDir().c_str())).empty()); // a folder
}

// ---- the scoped guards ----

TEST(EngineScopes, ALoadScopeSetsTheFlagAndPutsThePreviousValueBack)
{
    TestEngine t;
    EXPECT_FALSE(t.engine.IsLoadingPlugin());
    {
        ModuleLoadScope loading(&t.engine);
        EXPECT_TRUE(t.engine.IsLoadingPlugin());
        EXPECT_TRUE(AnyEngineLoading());
        {
            // A built-in module read inside a plugin's load clears the flag for its read.
            ModuleLoadScope cleared(&t.engine, false);
            EXPECT_FALSE(t.engine.IsLoadingPlugin());
            EXPECT_FALSE(AnyEngineLoading());
        }
        EXPECT_TRUE(t.engine.IsLoadingPlugin());
        EXPECT_TRUE(AnyEngineLoading());
    }
    EXPECT_FALSE(t.engine.IsLoadingPlugin());
    EXPECT_FALSE(AnyEngineLoading());
    ModuleLoadScope nothing(nullptr); // no engine: nothing happens
    EXPECT_FALSE(AnyEngineLoading());
}

TEST(EngineScopes, ALoadThatThrowsLeavesTheFlagAsItFoundIt)
{
    TestEngine t;
    for (bool before : {false, true})
    {
        ModuleLoadScope outer(&t.engine, before);
        EXPECT_THROW(
            {
                ModuleLoadScope loading(&t.engine);
                throw CArchiveException(CArchiveException::endOfFile);
            },
            CArchiveException);
        EXPECT_EQ(t.engine.IsLoadingPlugin(), before);
        EXPECT_EQ(AnyEngineLoading(), before);
    }
    EXPECT_FALSE(AnyEngineLoading());
}

TEST(EngineScopes, AnEngineDestroyedWhileLoadingNoLongerCounts)
{
    auto* engine = new CSynth;
    // A scope that is never ended (its engine goes first): the union does not destroy it.
    union Abandoned
    {
        explicit Abandoned(CSynth* e) : scope(e) {}
        ~Abandoned() {}
        ModuleLoadScope scope;
    } abandoned(engine);
    EXPECT_TRUE(AnyEngineLoading());
    delete engine;
    EXPECT_FALSE(AnyEngineLoading());
}

TEST(EngineScopes, AFanOutScopeCountsNestedSendsAndNeverGoesBelowZero)
{
    TestEngine t;
    EXPECT_FALSE(t.engine.IsFanningOut());
    {
        FanOutScope outer(&t.engine);
        {
            FanOutScope inner(&t.engine);
            EXPECT_EQ(CSynthRooms::Core(t.engine).m_fanOutDepth, 2);
        }
        EXPECT_TRUE(t.engine.IsFanningOut());
        CSynthRooms::Core(t.engine).m_fanOutDepth = 0; // reset under the scope
    }
    EXPECT_EQ(CSynthRooms::Core(t.engine).m_fanOutDepth, 0);
    FanOutScope nothing(nullptr);
    EXPECT_FALSE(t.engine.IsFanningOut());
}
