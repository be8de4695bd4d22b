// The export flows' windows: the plugin and application dialogs, the overwrite question and the
// progress window as DialogWindows of our own (gui/DialogWindow.h), warnings as message boxes of
// the dialog service, launching as a child process. Control ids are the dialog templates'
// (8800 plugin, 8700 application, 7200 overwrite, 7400 progress); the buttons are IDOK and
// IDCANCEL.
//
// InstallExportWindows puts the flows with these windows behind the editor's "Create VST" and
// "Create Standalone": the command is posted to the UI loop and runs from its top level (the
// editor's mouse handling has returned by then), and only while the module is still in its
// engine's tree.
#pragma once

#include "plugin/ExportFlows.h"

#include <functional>
#include <memory>

namespace kestrune
{
class DialogWindow;
}

class ExportWindows : public IExportUi
{
  public:
    ExportWindows();
    ~ExportWindows() override;

    bool RunVstDialog(VstExportDialogState& state) override;
    bool RunAppDialog(AppExportDialogState& state) override;
    bool AskOverwrite(const CString& path, bool* dontAskAgain) override;
    void Warn(const CString& text) override;
    void OpenProgress(const CString& text, ComponentProgress& progress) override;
    void CloseProgress() override;
    void Launch(const CString& path) override;
    int ShowDllWarning(int templateId, int kind) override;

    // The progress window while it is open (null otherwise).
    kestrune::DialogWindow* GetProgressWindow() const { return m_progress.get(); }

    // Called once the progress window shows, before the build starts; tests hold the build
    // there to press Cancel (null: nothing).
    static void SetProgressShownHook(std::function<void()> hook);

  private:
    class ProgressBar;
    std::unique_ptr<kestrune::DialogWindow> m_progress;
    std::unique_ptr<ProgressBar> m_bar;
};

// The dialog titles.
inline constexpr const char* kVstExportTitle = "Create VST Plugin";
inline constexpr const char* kAppExportTitle = "Create Standalone Application";
inline constexpr const char* kOverwriteTitle = "Confirm Overwrite";
inline constexpr const char* kProgressTitle = "Export";
inline constexpr const char* kDllWarningTitle = "Libraries Needed";
// The libraries warning's link to the library maker's pages.
inline constexpr int kDllWarningLinkId = 7510;

// Runs "Create VST" and "Create Standalone" with the windows (options as InstallExportFlows);
// the windows live as long as the process.
void InstallExportWindows(const ExportFlowOptions& options = {});
