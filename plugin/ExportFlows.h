// The export flows behind a module's "Create VST" and "Create Standalone": the dialog (filled
// from the engine's per-module settings, else from the module), the checks of the targets, and
// the builds with a progress window that can cancel. The user-facing parts (dialogs, the
// overwrite question, warnings, the progress window, launching) go through IExportUi, which the
// application implements with windows and tests with fakes.
//
// Linux forms: a plugin target is "<folder>/<name>.so" (64-bit) or "<name> (64).so" beside the
// 32-bit form "<name>.so"; an application has no ending. No 32-bit template is built, so a
// 32-bit target fails its build with "Couldn't create VST!". Launching an application runs it
// as a child process with its path as the one argument, never through a shell.
#pragma once

#include "platform/app/CAppSettings.h"
#include "platform/mfc/CString.h"

#include <functional>

class CInstCustom;
class ComponentProgress;

struct VstExportDialogState
{
    CInstCustom* module = nullptr;
    bool createWavetables = true;
    VstExportSettings records[2]; // [0] 32-bit target, [1] 64-bit target
};

struct AppExportDialogState
{
    CInstCustom* module = nullptr;
    bool createWavetables = true;
    AppExportSettings records[2];
};

class IExportUi
{
  public:
    virtual ~IExportUi() = default;
    // The modal dialogs, on a state already filled: true for OK (the state then holds the
    // chosen values).
    virtual bool RunVstDialog(VstExportDialogState& state) = 0;
    virtual bool RunAppDialog(AppExportDialogState& state) = 0;
    // The overwrite question for an existing file: true for OK; *dontAskAgain set when its box
    // was checked.
    virtual bool AskOverwrite(const CString& path, bool* dontAskAgain) = 0;
    virtual void Warn(const CString& text) = 0;
    // The modeless progress window with its text; Cancel there calls progress.Cancel().
    virtual void OpenProgress(const CString& text, ComponentProgress& progress) = 0;
    virtual void CloseProgress() = 0;
    virtual void Launch(const CString& path) = 0;
    // The warning about a kind of vendor library the module's components need on the target
    // machine (the dialog template of the kind): the value of its "don't warn again" box (above
    // 0 silences the kind). Without a window nothing is shown.
    virtual int ShowDllWarning(int /*templateId*/, int /*kind*/) { return 0; }
};

// Fills the application dialog's records: the engine's settings for the module when it has
// them; else the module's caption as the name, then the texts on inputs 1 (name) and 4 (folder)
// of its plugin-information component (type 427).
void FillAppExportRecords(CInstCustom* module, AppExportSettings records[2]);
// OK is enabled when at least one target is checked and each checked one has a name and folder.
bool CanConfirmAppExport(const AppExportSettings records[2]);
// Fills a dialog state from the settings and the module.
VstExportDialogState MakeVstExportDialogState(CInstCustom* module);
AppExportDialogState MakeAppExportDialogState(CInstCustom* module);
// OK of the dialogs: up to two trailing separators leave the 64-bit folder, the records go into
// the engine (for the module) and into the settings with the wavetable flag.
void StoreVstExportDialog(VstExportDialogState& state);
void StoreAppExportDialog(AppExportDialogState& state);

// The target's file: "<folder>/<name><suffix><ending>" with the file-name characters removed
// ("noname" when nothing is left); the suffix is " (64)" for the 64-bit target.
CString VstExportOutputPath(const VstExportSettings& record, bool is64);
CString AppExportOutputPath(const AppExportSettings& record, bool is64);

// True at once while "Warn Overwrites" is off; else the question's answer (its box turns the
// setting off, in memory).
bool ConfirmOverwrite(const CString& path, IExportUi& ui);
// True when nothing is at the path; for a readable file the overwrite question; otherwise (a
// folder, a file that cannot be read) a warning naming the path and false.
bool CheckExportTarget(const CString& path, IExportUi& ui);

struct ExportFlowOptions
{
    // The template of a target (plugin or application); the install folder's by default.
    std::function<CString(bool is64, bool application)> templatePath;
};

// The flows (after the dialog's OK they warn about the vendor libraries the module needs, which
// stops nothing). Each answers how many targets were built (0 when the dialog was cancelled, no
// target was chosen, a target was refused, or every build failed or was cancelled).
int RunVstExport(CInstCustom* module, IExportUi& ui, const ExportFlowOptions& options = {});
int RunAppExport(CInstCustom* module, IExportUi& ui, const ExportFlowOptions& options = {});

// Starts a built application as a process of its own (launch on completion): the path is its
// one argument vector entry, no shell reads it; the process is not waited for, and it is
// reaped by a thread of its own when it ends. False when it could not be started.
bool LaunchApplication(const CString& path);

// Makes "Create VST" and "Create Standalone" run the flows with `ui` (null removes them).
void InstallExportFlows(IExportUi* ui, const ExportFlowOptions& options = {});
