/*
 * Takes a module through a whole plugin or application export: starting values, dialog, checks,
 * build and launch. One template, RunExport, holds the sequence, and a small struct per kind
 * supplies the record types, dialog, path and build that differ. The dialog state starts from the
 * program's settings with the module's own values laid over them, and on OK goes back to the
 * settings and the engine before anything is built. Index 0 is the 32-bit target and index 1 the
 * 64-bit one throughout. Dialogs and messages go through IExportUi, so the sequence needs no
 * window of its own.
 */
#include "plugin/ExportFlows.h"

#include "engine/CEngineState.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/ComponentProgress.h"
#include "platform/app/AppFolders.h"
#include "platform/files/PathUtils.h"
#include "platform/text/StringUtils.h"
#include "platform/text/Win1252.h"
#include "plugin/DllWarning.h"
#include "plugin/ExportDialogs.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/ModuleExport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; LaunchApplication passes it on so the child gets
// the same environment.
extern char** environ;

namespace
{
constexpr int kPluginInfoTypeId = 427;
// Input positions on the component; plugin/ExportDialogs.cpp has its own copies of these numbers,
// so a change must be made in both.
constexpr int kInfoName = 1, kInfoFolder = 4;
const char kBuildFailed[] = "Couldn't create VST!";

CString SafeName(const CString& name)
{
    CString safe = name;
    RemoveCharacters(safe, kFileNameCharacters);
    return safe.IsEmpty() ? CString("noname") : safe;
}

CString OutputPath(const CString& folder, const CString& name, bool is64, const char* ending)
{
    // The suffix keeps the targets apart in a shared folder: a plugin named Synth becomes Synth.so
    // and Synth (64).so.
    CString suffix = is64 ? " (64)" : "";
    return AddTrailingBackslash(folder) + SafeName(name) + suffix + ending;
}

// Removes at most two separators, one per call: "/out//" becomes "/out", and "/out///" keeps one.
CString TrimTwoSeparators(CString folder)
{
    for (int i = 0; i < 2; ++i)
        folder = TrimFolderField(folder);
    return folder;
}

CString DefaultTemplate(const ExportFlowOptions& options, bool is64, bool application)
{
    if (options.templatePath)
        return options.templatePath(is64, application);
    return application ? GetExeTemplatePath(is64) : GetVstTemplatePath(is64);
}

// The export-in-progress flag of the module's engine for one scope.
class ExportInProgress
{
  public:
    explicit ExportInProgress(CInstCustom* module)
        : m_state(module->GetSynth() ? module->GetSynth()->GetEngineState() : nullptr)
    {
        if (m_state)
        {
            // The earlier value is kept so that an export inside another leaves the flag set when
            // the inner scope ends.
            m_old = m_state->m_exportInProgress;
            m_state->m_exportInProgress = true;
        }
    }
    ~ExportInProgress()
    {
        if (m_state)
            m_state->m_exportInProgress = m_old;
    }
    ExportInProgress(const ExportInProgress&) = delete;
    ExportInProgress& operator=(const ExportInProgress&) = delete;

  private:
    CEngineState* m_state;
    bool m_old = false;
};

// One build with its progress window: false (and nothing written) when cancelled; a failed
// build says "Couldn't create VST!".
template <class Build>
bool BuildWithProgress(CInstCustom* module, IExportUi& ui, const char* text, Build build)
{
    CSynth* engine = module->GetSynth();
    ComponentProgress progress(engine, 0);
    ui.OpenProgress(text, progress);
    std::vector<CString> notEmbedded;
    const int result = build(&notEmbedded);
    progress.Finish();
    ui.CloseProgress();
    // Tested before the general failure below, so that a cancelled build ends without a library
    // warning or a failure message.
    if (result == kBuildCancelled)
        return false;
    if (!notEmbedded.empty())
    {
        CString names;
        for (const CString& name : notEmbedded)
            names += (names.IsEmpty() ? "" : ", ") + name;
        ui.Warn("These libraries could not be embedded: " + names +
                ". The export goes on without them.");
    }
    if (result != 0)
    {
        ui.Warn(kBuildFailed);
        return false;
    }
    return true;
}
} // namespace

// Later sources override earlier ones, and an empty caption, name or folder overrides nothing. A
// record kept by the engine replaces all of them, and then the information component is not asked.
void FillAppExportRecords(CInstCustom* module, AppExportSettings records[2])
{
    if (CSynth* engine = module->GetSynth())
        if (const AppExportSettings* kept = engine->FindExeExportSettings(module))
        {
            // As for the plugin: the 64-bit target keeps its own box, folder and icon.
            const AppExportSettings own64 = records[1];
            records[0] = records[1] = *kept;
            records[1].m_export = own64.m_export;
            records[1].m_folder = own64.m_folder;
            records[1].m_iconPath = own64.m_iconPath;
            return;
        }
    for (int t = 0; t < 2; ++t)
        if (!module->m_caption.IsEmpty())
            records[t].m_name = module->m_caption;
    CInst* info = module->FindComponentByType(kPluginInfoTypeId);
    if (!info)
        return;
    const uint32_t stamp = info->NewStamp();
    auto text = [&](int k) {
        return k < info->GetInputCount() ? info->m_inputs[size_t(k)]->R2L_GetString(stamp)
                                         : CString();
    };
    const CString name = text(kInfoName);
    const CString folder = text(kInfoFolder);
    for (int t = 0; t < 2; ++t)
    {
        if (!name.IsEmpty())
            records[t].m_name = name;
        if (!folder.IsEmpty())
            records[t].m_folder = folder;
    }
}

bool CanConfirmAppExport(const AppExportSettings records[2])
{
    return CanConfirmExportRecords(records);
}

namespace
{
// What differs between the plugin and the application export.
struct VstKind
{
    using State = VstExportDialogState;
    using Record = VstExportSettings;
    static constexpr bool kApplication = false;
    static constexpr const char* kProgressText = "Creating VST plugin...";
    static Record* SettingsRecords(CAppSettings* s) { return s->m_vstExport; }
    static void Fill(CInstCustom* m, Record r[2]) { FillVstExportRecords(m, r); }
    static void Keep(CSynth* e, CInstCustom* m, const Record& r) { e->SetVstExportSettings(m, r); }
    static bool RunDialog(IExportUi& ui, State& s) { return ui.RunVstDialog(s); }
    static CString Path(const Record& r, bool is64) { return VstExportOutputPath(r, is64); }
    static int Build(CInstCustom* m, const CString& path, const CString& templ, const Record& r,
                     bool compress, std::vector<CString>* notEmbedded)
    {
        return BuildVstPlugin(m, path, templ, r, compress, notEmbedded);
    }
};

struct AppKind
{
    using State = AppExportDialogState;
    using Record = AppExportSettings;
    static constexpr bool kApplication = true;
    static constexpr const char* kProgressText = "Creating standalone application...";
    static Record* SettingsRecords(CAppSettings* s) { return s->m_appExport; }
    static void Fill(CInstCustom* m, Record r[2]) { FillAppExportRecords(m, r); }
    static void Keep(CSynth* e, CInstCustom* m, const Record& r) { e->SetExeExportSettings(m, r); }
    static bool RunDialog(IExportUi& ui, State& s) { return ui.RunAppDialog(s); }
    static CString Path(const Record& r, bool is64) { return AppExportOutputPath(r, is64); }
    static int Build(CInstCustom* m, const CString& path, const CString& templ, const Record& r,
                     bool compress, std::vector<CString>* notEmbedded)
    {
        return BuildApplication(m, path, templ, r, compress, notEmbedded);
    }
};

template <class Kind> typename Kind::State MakeState(CInstCustom* module)
{
    typename Kind::State state;
    state.module = module;
    CAppSettings* settings = GetAppSettings();
    state.createWavetables = settings->m_createWavetableFiles;
    // The settings go in before Fill, which changes only what the module supplies and takes the
    // 64-bit target's own box and folder from these records.
    state.records[0] = Kind::SettingsRecords(settings)[0];
    state.records[1] = Kind::SettingsRecords(settings)[1];
    Kind::Fill(module, state.records);
    return state;
}

template <class Kind> void Store(typename Kind::State& state)
{
    state.records[1].m_folder = TrimTwoSeparators(state.records[1].m_folder);
    // The engine is given the 32-bit record alone; the 64-bit target's own values survive through
    // the settings below, where Fill finds them next time.
    if (CSynth* engine = state.module->GetSynth())
        Kind::Keep(engine, state.module, state.records[0]);
    CAppSettings* settings = GetAppSettings();
    settings->m_createWavetableFiles = state.createWavetables;
    Kind::SettingsRecords(settings)[0] = state.records[0];
    Kind::SettingsRecords(settings)[1] = state.records[1];
}

// Answers how many targets were built, 0 to 2; a cancelled dialog, a refused target or nothing
// checked gives 0.
template <class Kind>
int RunExport(CInstCustom* module, IExportUi& ui, const ExportFlowOptions& options)
{
    typename Kind::State state = MakeState<Kind>(module);
    if (!Kind::RunDialog(ui, state))
        return 0;
    // Stored before the checks below, so the confirmed values are kept even when the export then
    // stops at a refused file.
    Store<Kind>(state);
    ShowDllWarnings(module, [&ui](int templateId, int kind)
                    { return ui.ShowDllWarning(templateId, kind); });
    if constexpr (Kind::kApplication)
    {
        // An icon file is no error of the build: a missing one is left out, one that cannot
        // be used is left out with a warning, and the application goes without.
        for (int t = 0; t < 2; ++t)
        {
            CString& icon = state.records[t].m_iconPath;
            if (icon.IsEmpty() || IsUsableIconFile(icon))
                continue;
            if (state.records[t].m_export && FileExists(icon))
                ui.Warn(DescribeBadIcon(icon));
            // Emptied after Store, so the settings still hold the chosen path and only this run
            // goes without the icon.
            icon.Empty();
        }
    }
    const CString paths[2] = {Kind::Path(state.records[0], false),
                              Kind::Path(state.records[1], true)};
    if (!state.records[0].m_export && !state.records[1].m_export)
        return 0;
    // Both files are checked before either build starts, so refusing the second leaves the first
    // unbuilt too.
    for (int t = 0; t < 2; ++t)
        if (state.records[t].m_export && !CheckExportTarget(paths[t], ui))
            return 0;
    ExportInProgress exporting(module);
    const bool compress = GetAppSettings()->m_fileCompression;
    bool done[2] = {false, false};
    for (int t = 0; t < 2; ++t)
    {
        if (!state.records[t].m_export)
            continue;
        CreateFolderPath(GetFolderOfPath(paths[t]));
        const CString templatePath = DefaultTemplate(options, t == 1, Kind::kApplication);
        // A failed or cancelled target does not stop the loop: with both checked and the first
        // cancelled, the second is still built, and the function answers 1 if that succeeds.
        done[t] = BuildWithProgress(module, ui, Kind::kProgressText,
                                    [&](std::vector<CString>* notEmbedded) {
                                        return Kind::Build(module, paths[t], templatePath,
                                                           state.records[t], compress, notEmbedded);
                                    });
    }
    // Launching waits for both builds, so no new program starts while the other target is still
    // being built.
    if constexpr (Kind::kApplication)
        for (int t = 0; t < 2; ++t)
            if (done[t] && state.records[t].m_launchOnCompletion)
                ui.Launch(paths[t]);
    return int(done[0]) + int(done[1]);
}
} // namespace

VstExportDialogState MakeVstExportDialogState(CInstCustom* module)
{
    return MakeState<VstKind>(module);
}

AppExportDialogState MakeAppExportDialogState(CInstCustom* module)
{
    return MakeState<AppKind>(module);
}

void StoreVstExportDialog(VstExportDialogState& state)
{
    Store<VstKind>(state);
}

void StoreAppExportDialog(AppExportDialogState& state)
{
    Store<AppKind>(state);
}

CString VstExportOutputPath(const VstExportSettings& record, bool is64)
{
    return OutputPath(record.m_folder, record.m_name, is64, ".so");
}

CString AppExportOutputPath(const AppExportSettings& record, bool is64)
{
    return OutputPath(record.m_folder, record.m_name, is64, "");
}

bool ConfirmOverwrite(const CString& path, IExportUi& ui)
{
    CAppSettings* settings = GetAppSettings();
    if (!settings->m_warnOverwrites)
        return true;
    bool dontAskAgain = false;
    const bool ok = ui.AskOverwrite(path, &dontAskAgain);
    // Remembered whatever the answer, so refusing this file with the choice made still lets later
    // ones be replaced without a question.
    if (dontAskAgain)
        settings->m_warnOverwrites = false;
    return ok;
}

// True means the export may write here. A missing file passes at once, one that opens is left to
// ConfirmOverwrite, and one that does not is refused with a warning.
bool CheckExportTarget(const CString& path, IExportUi& ui)
{
    if (!FileExists(path))
        return true;
    bool readable = false;
    try
    {
        // The file can vanish between the existence test and this call, so an exception counts as
        // no file in the way.
        readable = CanOpenFileDenyWrite(path);
    }
    catch (const CString&)
    {
        return true; // gone since
    }
    if (readable)
        return ConfirmOverwrite(path, ui);
    ui.Warn("The file \"" + path + "\" is in use or cannot be replaced.");
    return false;
}

int RunVstExport(CInstCustom* module, IExportUi& ui, const ExportFlowOptions& options)
{
    return RunExport<VstKind>(module, ui, options);
}

int RunAppExport(CInstCustom* module, IExportUi& ui, const ExportFlowOptions& options)
{
    return RunExport<AppKind>(module, ui, options);
}

bool LaunchApplication(const CString& path)
{
    // The path's bytes are Windows-1252, so letters beyond ASCII have to be turned into UTF-8
    // first; an accented e is one byte before and two after.
    const std::string program = kestrune::Win1252ToUtf8(path.Str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    // A child nobody waits for stays a zombie after it ends. The detached thread waits without
    // holding up the caller, and has its own copy of pid because the local one may be gone by
    // then.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

void InstallExportFlows(IExportUi* ui, const ExportFlowOptions& options)
{
    if (!ui)
    {
        SetModuleExportHandler(nullptr);
        return;
    }
    // The handler keeps the bare pointer but a copy of the options, so the ui object must live
    // until the handler is removed by a call with null.
    SetModuleExportHandler(
        [ui, options](CInstCustom* module, ModuleExportKind kind)
        {
            if (kind == ModuleExportKind::VstPlugin)
                RunVstExport(module, *ui, options);
            else
                RunAppExport(module, *ui, options);
        });
}
