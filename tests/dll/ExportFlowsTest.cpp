// The export flows behind "Create VST" and "Create Standalone" on fake dialogs: filling, OK,
// the overwrite question, target names, refused targets, cancel, and a failing archive.
#include "plugin/ExportFlows.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/ComponentProgress.h"
#include "platform/app/CAppSettings.h"
#include "plugin/EmbeddedFileArchive.h"
#include "schematic/ModuleExport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace modeltest;

namespace
{
constexpr int kPluginInfoType = 427;

class FakeExportUi : public IExportUi
{
  public:
    bool RunVstDialog(VstExportDialogState& state) override
    {
        shownVst = state;
        if (editVst)
            editVst(state);
        return dialogOk;
    }
    bool RunAppDialog(AppExportDialogState& state) override
    {
        shownApp = state;
        if (editApp)
            editApp(state);
        return dialogOk;
    }
    bool AskOverwrite(const CString& path, bool* dontAskAgain) override
    {
        asked.push_back(path);
        *dontAskAgain = checkDontAsk;
        return overwriteOk;
    }
    void Warn(const CString& text) override { warnings.push_back(text); }
    void OpenProgress(const CString& text, ComponentProgress& progress) override
    {
        progressTexts.push_back(text);
        if (cancelProgress)
            progress.Cancel();
    }
    void CloseProgress() override { ++closed; }
    void Launch(const CString& path) override { launched.push_back(path); }
    int ShowDllWarning(int templateId, int kind) override
    {
        dllWarnings.push_back({templateId, kind});
        return silenceDllWarnings;
    }
    std::vector<std::pair<int, int>> dllWarnings;
    int silenceDllWarnings = 0;

    bool dialogOk = true;
    bool overwriteOk = true;
    bool checkDontAsk = false;
    bool cancelProgress = false;
    std::function<void(VstExportDialogState&)> editVst;
    std::function<void(AppExportDialogState&)> editApp;
    VstExportDialogState shownVst;
    AppExportDialogState shownApp;
    std::vector<CString> asked, warnings, progressTexts, launched;
    int closed = 0;
};

struct ExportFlowsTest : testing::Test
{
    void SetUp() override
    {
        settings = *GetAppSettings();
        module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
        Place(t.root, module);
        utilstest::WriteFile(Dir() + "/template", "a template binary");
        ::chmod((Dir() + "/template").c_str(), 0755);
        options.templatePath = [this](bool is64, bool)
        { return CString(is64 ? Dir() + "/template" : Dir() + "/no-32-bit-template"); };
        ui.editVst = [this](VstExportDialogState& s)
        {
            s.records[0].m_folder = s.records[1].m_folder = CString(Dir() + "/out");
            s.records[0].m_export = false;
            s.records[1].m_export = true;
        };
        ui.editApp = [this](AppExportDialogState& s)
        {
            s.records[0].m_folder = s.records[1].m_folder = CString(Dir() + "/apps");
            s.records[0].m_export = false;
            s.records[1].m_export = true;
        };
    }
    void TearDown() override { *GetAppSettings() = settings; }
    std::string Dir() const { return env.Root(); }
    std::set<std::string> Tree(const std::string& sub) const
    {
        return testenv::ListTree(Dir() + "/" + sub);
    }
    void Info(int input, const char* text, CInst* info)
    {
        auto* source = Place(module, new TestSource(module, kConnectorTypeString));
        Wire(module, source, 0, info, input);
        source->s = text;
        source->Fire();
    }

    testenv::ScopedSettingsEnv env;
    CAppSettings settings;
    TestEngine t;
    CInstCustom* module = nullptr;
    FakeExportUi ui;
    ExportFlowOptions options;
};
} // namespace

TEST_F(ExportFlowsTest, TheApplicationDialogFillsFromEngineThenCaptionThenInfo)
{
    module->m_caption = "Organ";
    AppExportDialogState state = MakeAppExportDialogState(module);
    EXPECT_EQ(state.records[0].m_name, "Organ");
    EXPECT_EQ(state.records[1].m_name, "Organ");
    CInst* info = Place(module, CreateComponent(module, kPluginInfoType, &t.engine, 2, 2));
    ASSERT_NE(info, nullptr);
    Info(1, "Organ Two", info);
    Info(4, "/opt/apps", info);
    state = MakeAppExportDialogState(module);
    EXPECT_EQ(state.records[0].m_name, "Organ Two");
    EXPECT_EQ(state.records[1].m_folder, "/opt/apps");
    // Once the engine holds settings for the module, they win.
    AppExportSettings kept;
    kept.m_name = "Kept";
    kept.m_escQuits = true;
    t.engine.SetExeExportSettings(module, kept);
    state = MakeAppExportDialogState(module);
    EXPECT_EQ(state.records[0].m_name, "Kept");
    EXPECT_TRUE(state.records[1].m_escQuits);
}

TEST_F(ExportFlowsTest, OkIsEnabledForCheckedTargetsWithNameAndFolder)
{
    AppExportSettings r[2];
    EXPECT_FALSE(CanConfirmAppExport(r));
    r[1].m_export = true;
    r[1].m_name = "n";
    EXPECT_FALSE(CanConfirmAppExport(r)); // no 64-bit folder
    r[1].m_folder = "/f";
    EXPECT_TRUE(CanConfirmAppExport(r)); // the empty 32-bit record does not matter
    r[0].m_export = true;
    EXPECT_FALSE(CanConfirmAppExport(r));
}

TEST_F(ExportFlowsTest, OkStoresIntoTheEngineAndTheSettings)
{
    module->m_caption = "Synth";
    ui.editVst = [this](VstExportDialogState& s)
    {
        s.records[0].m_folder = CString(Dir() + "/out");
        s.records[1].m_folder = CString(Dir() + "/out//");
        s.records[0].m_export = false;
        s.records[1].m_export = true;
        s.records[0].m_vendor = s.records[1].m_vendor = "Ostrevane";
        s.createWavetables = false;
    };
    ASSERT_EQ(RunVstExport(module, ui, options), 1);
    const VstExportSettings* kept = t.engine.FindVstExportSettings(module);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_vendor, "Ostrevane");
    EXPECT_EQ(GetAppSettings()->m_vstExport[1].m_folder, CString(Dir() + "/out"));
    EXPECT_EQ(GetAppSettings()->m_vstExport[1].m_name, "Synth");
    EXPECT_FALSE(GetAppSettings()->m_createWavetableFiles);
    EXPECT_EQ(Tree("out"), (std::set<std::string>{"Synth (64).so"}));
    EXPECT_EQ(ui.progressTexts, (std::vector<CString>{"Creating VST plugin..."}));
    EmbeddedFileArchiveReader reader(CString(Dir() + "/out/Synth (64).so"));
    EXPECT_EQ(reader.TakeMemoryFiles().size(), 1u);
    // The next export's dialog starts from what was stored.
    ui.editVst = nullptr;
    ui.dialogOk = false;
    RunVstExport(module, ui, options);
    EXPECT_EQ(ui.shownVst.records[0].m_vendor, "Ostrevane");
}

// The engine keeps one record per module; the next dialog still shows the 64-bit target as it
// was chosen (its box and folder), not the 32-bit target's in its place.
TEST_F(ExportFlowsTest, TheNextDialogKeepsThe64BitTargetsBoxAndFolder)
{
    ui.editVst = [this](VstExportDialogState& s)
    {
        s.records[0].m_folder = CString(Dir() + "/out32");
        s.records[1].m_folder = CString(Dir() + "/out");
        s.records[0].m_export = false;
        s.records[1].m_export = true;
    };
    ui.editApp = [this](AppExportDialogState& s)
    {
        s.records[0].m_folder = CString(Dir() + "/apps32");
        s.records[1].m_folder = CString(Dir() + "/apps");
        s.records[0].m_export = false;
        s.records[1].m_export = true;
        s.records[0].m_escQuits = s.records[1].m_escQuits = true;
    };
    ASSERT_EQ(RunVstExport(module, ui, options), 1);
    ASSERT_EQ(RunAppExport(module, ui, options), 1);
    ui.editVst = nullptr;
    ui.editApp = nullptr;
    ui.dialogOk = false;
    RunVstExport(module, ui, options);
    RunAppExport(module, ui, options);
    EXPECT_FALSE(ui.shownVst.records[0].m_export);
    EXPECT_EQ(ui.shownVst.records[0].m_folder, CString(Dir() + "/out32"));
    EXPECT_TRUE(ui.shownVst.records[1].m_export);
    EXPECT_EQ(ui.shownVst.records[1].m_folder, CString(Dir() + "/out"));
    EXPECT_FALSE(ui.shownApp.records[0].m_export);
    EXPECT_TRUE(ui.shownApp.records[1].m_export);
    EXPECT_EQ(ui.shownApp.records[1].m_folder, CString(Dir() + "/apps"));
    EXPECT_TRUE(ui.shownApp.records[1].m_escQuits);
}

// A component that needs the Phidgets library (bit 2).
class NeedsPhidgets : public TestSource
{
  public:
    using TestSource::TestSource;
    int GetRequiredLibraries() override { return 2; }
};

// After the dialog's OK the flow warns about the vendor libraries the module needs, once per
// kind, and builds anyway; a checked box silences the kind for the next export.
TEST_F(ExportFlowsTest, TheDialogsOkWarnsAboutNeededLibrariesAndTheBoxSilencesThem)
{
    Place(module, new NeedsPhidgets(module, kConnectorTypeFloat));
    Place(module, new NeedsPhidgets(module, kConnectorTypeFloat));
    GetAppSettings()->m_hideDllWarning = 0;
    ui.silenceDllWarnings = 1;
    EXPECT_EQ(RunVstExport(module, ui, options), 1);
    EXPECT_EQ(ui.dllWarnings, (std::vector<std::pair<int, int>>{{7505, 2}}));
    EXPECT_EQ(GetAppSettings()->m_hideDllWarning, 2);
    ui.dllWarnings.clear();
    ui.overwriteOk = true;
    RunAppExport(module, ui, options);
    EXPECT_TRUE(ui.dllWarnings.empty());
    // A cancelled dialog warns about nothing.
    GetAppSettings()->m_hideDllWarning = 0;
    ui.dialogOk = false;
    RunVstExport(module, ui, options);
    EXPECT_TRUE(ui.dllWarnings.empty());
}

TEST_F(ExportFlowsTest, TargetNames)
{
    VstExportSettings plugin;
    plugin.m_folder = "/p";
    plugin.m_name = "n";
    EXPECT_EQ(VstExportOutputPath(plugin, false), "/p/n.so");
    EXPECT_EQ(VstExportOutputPath(plugin, true), "/p/n (64).so");
    plugin.m_name = "<:*>";
    EXPECT_EQ(VstExportOutputPath(plugin, true), "/p/noname (64).so");
    AppExportSettings app;
    app.m_folder = "/a/";
    app.m_name = "Organ";
    EXPECT_EQ(AppExportOutputPath(app, false), "/a/Organ");
    EXPECT_EQ(AppExportOutputPath(app, true), "/a/Organ (64)");
}

TEST_F(ExportFlowsTest, AReExportAsksFirstUnlessWarningsAreOff)
{
    module->m_caption = "Fx";
    ASSERT_EQ(RunVstExport(module, ui, options), 1);
    EXPECT_TRUE(ui.asked.empty());
    // The answer No keeps the file and builds nothing.
    const std::string before = utilstest::ReadFile(Dir() + "/out/Fx (64).so");
    ui.overwriteOk = false;
    EXPECT_EQ(RunVstExport(module, ui, options), 0);
    EXPECT_EQ(ui.asked, (std::vector<CString>{CString(Dir() + "/out/Fx (64).so")}));
    EXPECT_EQ(utilstest::ReadFile(Dir() + "/out/Fx (64).so"), before);
    // Yes with "don't ask again": built, and the setting goes off.
    ui.overwriteOk = true;
    ui.checkDontAsk = true;
    EXPECT_EQ(RunVstExport(module, ui, options), 1);
    EXPECT_FALSE(GetAppSettings()->m_warnOverwrites);
    EXPECT_EQ(ui.asked.size(), 2u);
    // "Warn Overwrites" off asks nothing.
    EXPECT_EQ(RunVstExport(module, ui, options), 1);
    EXPECT_EQ(ui.asked.size(), 2u);
}

TEST_F(ExportFlowsTest, AnUnreadableTargetWarnsAndBuildsNothing)
{
    module->m_caption = "Fx";
    std::filesystem::create_directories(Dir() + "/out/Fx (64).so"); // a folder in its place
    EXPECT_EQ(RunVstExport(module, ui, options), 0);
    ASSERT_EQ(ui.warnings.size(), 1u);
    EXPECT_NE(ui.warnings[0].Find((Dir() + "/out/Fx (64).so").c_str()), -1);
    EXPECT_TRUE(ui.progressTexts.empty());
    EXPECT_EQ(Tree("out"), (std::set<std::string>{"Fx (64).so/"}));
}

TEST_F(ExportFlowsTest, CancelAnswersFalseAndWritesNothing)
{
    module->m_caption = "Fx";
    ui.dialogOk = false;
    EXPECT_EQ(RunVstExport(module, ui, options), 0);
    EXPECT_TRUE(ui.progressTexts.empty());
    // Cancel in the progress window.
    ui.dialogOk = true;
    ui.cancelProgress = true;
    EXPECT_EQ(RunVstExport(module, ui, options), 0);
    EXPECT_EQ(ui.closed, 1);
    EXPECT_TRUE(ui.warnings.empty());
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/out/Fx (64).so"));
    EXPECT_EQ(RunAppExport(module, ui, options), 0);
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/apps/Fx (64)"));
    // The engine's counter is gone with the build.
    EXPECT_EQ(t.engine.GetProgressCounter(), nullptr);
}

TEST_F(ExportFlowsTest, AFailingArchiveSaysSoAndLeavesNoTemporaries)
{
    module->m_caption = "Fx";
    // The 32-bit target has no template: its build fails, the 64-bit one is still built.
    ui.editVst = [this](VstExportDialogState& s)
    {
        s.records[0].m_folder = s.records[1].m_folder = CString(Dir() + "/out");
        s.records[0].m_export = s.records[1].m_export = true;
    };
    EXPECT_EQ(RunVstExport(module, ui, options), 1);
    EXPECT_EQ(ui.warnings, (std::vector<CString>{"Couldn't create VST!"}));
    EXPECT_EQ(Tree("out"), (std::set<std::string>{"Fx (64).so"}));
    // Nothing is left in the data folder the writer works in.
    for (const std::string& path : Tree("data"))
        EXPECT_EQ(path.find("kestrune-export"), std::string::npos) << path;
}

TEST_F(ExportFlowsTest, AnApplicationIsBuiltRunnableAndLaunchedWhenAsked)
{
    module->m_caption = "Organ";
    ui.editApp = [this](AppExportDialogState& s)
    {
        s.records[0].m_folder = s.records[1].m_folder = CString(Dir() + "/apps");
        s.records[0].m_export = false;
        s.records[1].m_export = true;
        s.records[1].m_launchOnCompletion = true;
    };
    InstallExportFlows(&ui, options);
    ExportExecutable(module);
    InstallExportFlows(nullptr);
    EXPECT_TRUE(ui.warnings.empty()) << ui.warnings[0];
    EXPECT_EQ(Tree("apps"), (std::set<std::string>{"Organ (64)"}));
    struct stat st;
    ASSERT_EQ(::stat((Dir() + "/apps/Organ (64)").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(ui.launched, (std::vector<CString>{CString(Dir() + "/apps/Organ (64)")}));
    EXPECT_EQ(ui.progressTexts, (std::vector<CString>{"Creating standalone application..."}));
}

// An icon is no error of the build: a missing file is left out without a word, a file that
// is no icon with a warning naming it; the application is built either way.
TEST_F(ExportFlowsTest, AnIconThatCannotBeUsedIsLeftOutAndTheApplicationBuilt)
{
    module->m_caption = "Organ";
    utilstest::WriteFile(Dir() + "/broken.ico", "no icon");
    for (const std::string icon : {"/missing.ico", "/broken.ico"})
    {
        ui.warnings.clear();
        ui.editApp = [&](AppExportDialogState& s)
        {
            s.records[0].m_folder = s.records[1].m_folder = CString(Dir() + "/apps");
            s.records[0].m_export = false;
            s.records[1].m_export = true;
            s.records[1].m_launchOnCompletion = false;
            s.records[1].m_iconPath = CString(Dir() + icon);
        };
        InstallExportFlows(&ui, options);
        ExportExecutable(module);
        InstallExportFlows(nullptr);
        const std::vector<CString> warned =
            icon == "/missing.ico"
                ? std::vector<CString>{}
                : std::vector<CString>{CString(Dir() + icon) + " cannot be read or is no icon "
                                                               "file: the application is built "
                                                               "without an icon."};
        EXPECT_EQ(ui.warnings, warned) << icon;
        EXPECT_EQ(Tree("apps"), (std::set<std::string>{"Organ (64)"})) << icon;
        std::filesystem::remove(Dir() + "/apps/Organ (64)");
    }
}

TEST_F(ExportFlowsTest, LaunchingPassesThePathAsOneArgumentWithoutAShell)
{
    // A program whose name a shell would split and run as two commands.
    const std::string program = Dir() + "/my app; touch injected";
    const std::string marker = Dir() + "/ran";
    utilstest::WriteFile(program, "#!/bin/sh\necho \"$0\" > '" + marker + "'\n");
    ::chmod(program.c_str(), 0755);
    ASSERT_TRUE(LaunchApplication(CString(program)));
    for (int i = 0; i < 1000 && utilstest::ReadFile(marker).empty(); ++i)
        ::usleep(10000); // until the child has written its name (bounded)
    EXPECT_EQ(utilstest::ReadFile(marker), program + "\n");
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/injected"));
    EXPECT_FALSE(LaunchApplication(CString(Dir() + "/missing")));
}
