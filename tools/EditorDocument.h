// One document of `kestrune edit`: a module file (or a new, empty module) in an engine of its
// own, shown in a top-level window that holds the schematic editor window with both edit flags
// set, the toolbox frame, the module navigator, the info pane (the status texts) and a menu
// bar. The engine runs as the editor's run mode gives it: the schematic's own audio and MIDI
// devices, the computer keyboard as MIDI input 0, stream code rebuilt as links change; the
// document whose window has the keyboard focus owns the audio devices.
//
// Files are the module files `kestrune export` takes: the format version, then the module's
// record, plain or zipped. A save replaces the file whole or leaves it as it was. The document
// is modified while its undo stack differs from what it was at the last save or load.
//
// Everything here runs on the UI loop.
#pragma once

#include "editor/CSchematicWnd.h"
#include "engine/IEditorFrame.h"
#include "platform/mfc/CString.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class CSynth;
class CInstCustom;
class CAction;
class ToolboxFrame;
class NavigatorWindow;
class InfoPaneWindow;
class EditorMenuBar;

namespace kestrune
{
class X11Window;
struct X11Event;
} // namespace kestrune

// What the file dialogs of the editor offer.
inline constexpr const char* kModuleFileFilter = "Module files|*.module;*.hom|All files|*|";

// An error message box of the editor (over `owner`'s window when it has one).
void ShowEditorError(const CString& text, unsigned long owner = 0);

// What a document asks of the program that holds every open document.
class IEditorSession
{
  public:
    virtual ~IEditorSession() = default;
    virtual void NewDocument() = 0;
    // Asks for a module file and opens it; `from` is the document the command came from (an
    // empty, untouched, unnamed one gives its place to the opened file).
    virtual void OpenDocument(class EditorDocument* from) = 0;
    virtual void OpenPath(const CString& path, class EditorDocument* from) = 0;
    virtual void QuitProgram() = 0;
    // The document closed its windows: the program drops it.
    virtual void DocumentClosed(class EditorDocument* document) = 0;
    // A file was opened or saved: it goes to the front of the recent files.
    virtual void FileUsed(const CString& path) = 0;
    virtual std::vector<CString> RecentFiles() const = 0;
};

class EditorDocument : public ISchematicWndOwner, public IEditorFrame
{
  public:
    // The menu commands.
    enum Command
    {
        kNew = 1,
        kOpen,
        kSave,
        kSaveAs,
        kClose,
        kQuit,
        kUndo = 20,
        kRedo,
        kDelete,
        kExportPlugin = 30,
        kExportApplication,
        kRefreshToolbox = 40,
        kRecentFirst = 100, // kRecentFirst + i: recent file i
    };

    explicit EditorDocument(IEditorSession& session);
    ~EditorDocument() override;
    EditorDocument(const EditorDocument&) = delete;
    EditorDocument& operator=(const EditorDocument&) = delete;

    // A new, empty module, or the module file at `path` (false with the reason when it does
    // not load: the document then holds nothing and is dropped).
    void MakeEmpty();
    bool Load(const CString& path, CString* error);
    // Makes and shows the windows; false without an X server.
    bool OpenWindows();

    // Saves to the document's path (asks for one when it has none); false when nothing was
    // saved (cancelled, or the write failed, which a message says).
    bool Save();
    bool SaveAs();
    // Whether the document may close: true once its changes are saved or given up, false when
    // the user keeps it open.
    bool AskToClose();
    void CloseWindows();

    bool IsModified() const;
    bool IsEmptyUntitled() const;
    const CString& GetPath() const { return m_path; }
    // "Untitled" or the file's name; the title adds the mark of unsaved changes.
    CString GetDisplayName() const;
    CString GetTitleText() const;
    void RunCommand(int command);

    // ---- ISchematicWndOwner ----
    void OnSchematicNotify(int code) override;
    void OnSchematicStatusText(const CString& prompt, const CString& tip) override;
    // ---- IEditorFrame ----
    void OnFrameRequest(int32_t code) override;
    void PostCloseRequest() override;
    void OnEditorKey(unsigned long keysym, bool down) override;

  private:
    void StartEngine();
    void Tick();
    void HandleFrameEvent(const kestrune::X11Event& event);
    void Layout(int w, int h);
    void UpdateTitle();
    void MarkSaved();
    bool WriteTo(const CString& path);
    void Undo(bool redo);
    void Export(bool application);
    void RefreshToolbox();
    std::unique_ptr<EditorMenuBar> MakeMenuBar();

    IEditorSession& m_session;
    std::unique_ptr<CSynth> m_engine;
    CInstCustom* m_module = nullptr;
    CString m_path;
    // The undo stack as the last save or load left it.
    const CAction* m_savedTop = nullptr;
    size_t m_savedDepth = 0;
    CString m_shownTitle;

    std::unique_ptr<kestrune::X11Window> m_frame;
    std::unique_ptr<EditorMenuBar> m_menuBar;
    std::unique_ptr<CSchematicWnd> m_editor;
    std::unique_ptr<ToolboxFrame> m_toolbox;
    std::unique_ptr<NavigatorWindow> m_navigator;
    std::unique_ptr<InfoPaneWindow> m_pane;
    uint32_t m_timer = 0;
    bool m_closing = false;
    int m_width = 0, m_height = 0; // the frame's client size the panes were laid out for
    // Work posted for later runs only while the document is alive.
    void Later(std::function<void()> work);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
