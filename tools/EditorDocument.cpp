#include "tools/EditorDocument.h"

#include "editor/InfoPaneWindow.h"
#include "editor/NavigatorWindow.h"
#include "editor/ToolboxFrame.h"
#include "editor/ToolboxModel.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/dialogs/DialogService.h"
#include "platform/files/PathUtils.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Win1252.h"
#include "platform/x11/X11Window.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModifierKeys.h"
#include "schematic/ModuleExport.h"
#include "tools/EditorMenuBar.h"

#include <algorithm>

namespace
{
constexpr int kDefaultWidth = 1280, kDefaultHeight = 800;
constexpr int kMinWidth = 640, kMinHeight = 480;
constexpr int kPaneHeight = 80;      // the info pane along the bottom
constexpr int kNavigatorHeight = 80; // the navigator below the schematic
constexpr int kNavigatorSlotWidth = 160;

int ToolboxWidth()
{
    return std::clamp(GetAppSettings()->m_toolboxSize, 160, 640);
}
} // namespace

void ShowEditorError(const CString& text, unsigned long owner)
{
    kestrune::MessageBoxRequest box;
    box.text = text;
    box.title = GetProductName();
    box.style = MB_OK | MB_ICONERROR;
    box.owner = owner;
    kestrune::Dialogs().RunMessageBox(box);
}

EditorDocument::EditorDocument(IEditorSession& session) : m_session(session) {}

EditorDocument::~EditorDocument()
{
    *m_alive = false;
    CloseWindows();
}

void EditorDocument::Later(std::function<void()> work)
{
    std::weak_ptr<bool> alive = m_alive;
    kestrune::UiLoop().Post(
        [alive, work = std::move(work)]
        {
            if (auto a = alive.lock(); a && *a)
                work();
        });
}

void EditorDocument::MakeEmpty()
{
    m_engine = std::make_unique<CSynth>();
    CInstCustom* root = m_engine->GetRootModule();
    m_module = static_cast<CInstCustom*>(CreateComponent(root, 1, m_engine.get(), 10, 10));
    root->m_pContents->AddComponent(m_module);
    m_path = CString();
    StartEngine();
}

void EditorDocument::StartEngine()
{
    m_engine->SetLoaded(true);
    m_engine->RebuildStreams(true);
    m_engine->NotifyAfterLoad();
}

bool EditorDocument::Load(const CString& path, CString* error)
{
    m_engine = std::make_unique<CSynth>();
    m_engine->SetSchematicPath(path);
    m_module = LoadModuleFile(m_engine.get(), path, error);
    if (!m_module)
    {
        if (error->IsEmpty())
            *error = path + ": the file holds no module";
        m_engine.reset();
        return false;
    }
    m_path = path;
    StartEngine();
    return true;
}

bool EditorDocument::OpenWindows()
{
    int w = kDefaultWidth, h = kDefaultHeight;
    WindowPlacement placement;
    if (ReadWindowPlacement(placement) && placement.length == kWindowPlacementSize)
    {
        w = std::clamp(placement.normalRight - placement.normalLeft, kMinWidth, 8192);
        h = std::clamp(placement.normalBottom - placement.normalTop, kMinHeight, 8192);
    }
    m_frame = std::make_unique<kestrune::X11Window>();
    const std::string title = kestrune::Win1252ToUtf8(GetTitleText().Str());
    if (!m_frame->CreateTopLevel(w, h, title.c_str()))
    {
        m_frame.reset();
        return false;
    }
    m_shownTitle = GetTitleText();
    m_frame->SetClass("kestrune", "kestrune");
    m_frame->SetBackgroundColour(0xECECEC);
    m_menuBar = MakeMenuBar();
    m_editor = std::make_unique<CSchematicWnd>();
    m_editor->SetEngine(m_engine.get());
    m_engine->SetViewedModule(m_module);
    m_engine->SetEditorWindow(m_editor.get());
    m_editor->SetOwner(this);
    m_editor->SetFrame(this);
    RefreshToolbox();
    m_navigator = std::make_unique<NavigatorWindow>();
    m_pane = std::make_unique<InfoPaneWindow>();
    m_pane->SetFrame([this](const CString& caption, const CString& message)
                     { m_pane->ShowStatus(caption, message); });
    Layout(w, h);
    m_navigator->Attach(&m_editor->GetModifier());
    m_pane->Attach(&m_editor->GetModifier());
    m_frame->Show();
    m_editor->StartEngineTimer();
    m_editor->Redraw();
    MarkSaved();
    m_timer = kestrune::UiLoop().SetTimer(0, 10, [this](uint32_t, uint32_t) { Tick(); });
    return true;
}

std::unique_ptr<EditorMenuBar> EditorDocument::MakeMenuBar()
{
    using Menu = EditorMenuBar::Menu;
    auto command = [](CPopupMenu& m, int id, const std::string& text, bool enabled = true)
    { m.AppendCommand(enabled ? 0 : CPopupMenu::kGrayed, id, text); };
    auto separator = [](CPopupMenu& m) { m.AppendCommand(CPopupMenu::kSeparator, 0, ""); };
    std::vector<Menu> menus;
    menus.push_back({"File", [this, command, separator]
                     {
                         auto m = std::make_unique<CPopupMenu>();
                         command(*m, kNew, "New\tCtrl+N");
                         command(*m, kOpen, "Open...\tCtrl+O");
                         command(*m, kSave, "Save\tCtrl+S");
                         command(*m, kSaveAs, "Save As...");
                         const std::vector<CString> recent = m_session.RecentFiles();
                         if (!recent.empty())
                         {
                             separator(*m);
                             for (size_t i = 0; i < recent.size(); ++i)
                                 command(*m, kRecentFirst + int(i),
                                         std::to_string(i + 1) + " " + recent[i].Str());
                         }
                         separator(*m);
                         command(*m, kClose, "Close\tCtrl+W");
                         command(*m, kQuit, "Quit\tCtrl+Q");
                         return m;
                     }});
    menus.push_back({"Edit", [this, command]
                     {
                         auto m = std::make_unique<CPopupMenu>();
                         command(*m, kUndo, "Undo\tCtrl+Z", m_editor->GetUndoStack().UndoCount());
                         command(*m, kRedo, "Redo\tCtrl+Y", m_editor->GetUndoStack().RedoCount());
                         command(*m, kDelete, "Delete\tDel",
                                 !m_editor->GetModifier().GetSelection().empty());
                         return m;
                     }});
    menus.push_back({"Export", [command]
                     {
                         auto m = std::make_unique<CPopupMenu>();
                         command(*m, kExportPlugin, "VST Plugin...");
                         command(*m, kExportApplication, "Standalone Application...");
                         return m;
                     }});
    menus.push_back({"Toolbox", [command]
                     {
                         auto m = std::make_unique<CPopupMenu>();
                         command(*m, kRefreshToolbox, "Refresh");
                         return m;
                     }});
    return std::make_unique<EditorMenuBar>(
        std::move(menus), [this](int id) { RunCommand(id); },
        [this](unsigned long keysym, bool down) { OnEditorKey(keysym, down); });
}

void EditorDocument::Layout(int w, int h)
{
    m_width = w;
    m_height = h;
    const unsigned long frame = m_frame->GetId();
    const int top = EditorMenuBar::kHeight;
    const int left = ToolboxWidth();
    const int editorW = std::max(1, w - left);
    const int editorH = std::max(1, h - top - kNavigatorHeight - kPaneHeight);
    m_menuBar->Destroy();
    m_menuBar->Create(frame, 0, 0, w);
    if (m_editor->HasSystemWindow())
    {
        m_editor->GetSystemWindow().MoveResize(left, top, editorW, editorH);
        m_editor->OnSize(editorW, editorH);
    }
    else
        m_editor->CreateEx(frame, left, top, editorW, editorH);
    m_toolbox->Destroy();
    m_toolbox->Create(frame, 0, top, left, h - top - kPaneHeight);
    m_navigator->Destroy();
    m_navigator->Create(frame, left, top + editorH, editorW, kNavigatorHeight,
                        std::max(1, editorW / kNavigatorSlotWidth));
    m_pane->Destroy();
    m_pane->Create(frame, 0, h - kPaneHeight, w, kPaneHeight);
    m_editor->m_bRenderPending = true;
    m_editor->Redraw();
}

void EditorDocument::RefreshToolbox()
{
    // A new model reads the folders and the recent file again, as at start-up; a toolbox on
    // screen is replaced in its place.
    const bool shown = m_toolbox && m_toolbox->GetWindowId() != 0;
    if (m_toolbox)
    {
        m_toolbox->GetModel().AttachEditor(nullptr);
        m_toolbox->Destroy();
    }
    m_toolbox = std::make_unique<ToolboxFrame>();
    ToolboxModel& model = m_toolbox->GetModel();
    model.SetWindowKeyHandler([this](unsigned long keysym) { OnEditorKey(keysym, true); });
    model.LoadModuleFolder(GetUserModulesFolder());
    if (GetModulesFolder() != GetUserModulesFolder())
        model.LoadModuleFolder(GetModulesFolder());
    model.LoadPrimitiveRows();
    model.ReadRecentFile();
    model.Refilter();
    model.AttachEditor(m_editor.get());
    if (shown)
        m_toolbox->Create(m_frame->GetId(), 0, EditorMenuBar::kHeight, ToolboxWidth(),
                          m_height - EditorMenuBar::kHeight - kPaneHeight);
}

void EditorDocument::CloseWindows()
{
    if (!m_frame)
        return;
    if (m_timer)
        kestrune::UiLoop().KillTimer(m_timer);
    m_timer = 0;
    int sx = 0, sy = 0;
    if (m_frame->ClientToScreen(0, 0, &sx, &sy))
    {
        WindowPlacement placement;
        placement.length = kWindowPlacementSize;
        placement.showCmd = 1;
        placement.normalLeft = sx;
        placement.normalTop = sy;
        placement.normalRight = sx + m_width;
        placement.normalBottom = sy + m_height;
        WriteWindowPlacement(placement);
    }
    m_editor->KillEngineTimer();
    m_engine->SetEditorWindow(nullptr);
    m_toolbox->GetModel().AttachEditor(nullptr);
    m_navigator->Destroy();
    m_pane->Destroy();
    m_toolbox->Destroy();
    m_menuBar->Destroy();
    m_editor->SetOwner(nullptr);
    m_editor->SetFrame(nullptr);
    m_editor.reset();
    m_frame->Destroy();
    m_frame.reset();
}

CString EditorDocument::GetDisplayName() const
{
    return m_path.IsEmpty() ? CString("Untitled") : GetFileNameOfPath(m_path);
}

CString EditorDocument::GetTitleText() const
{
    CString title = GetDisplayName();
    if (IsModified())
        title += "*";
    return title + " - " + GetProductName();
}

bool EditorDocument::IsModified() const
{
    if (!m_editor)
        return false;
    const CUndoStack& undo = m_editor->GetUndoStack();
    return undo.GetLastDone() != m_savedTop || undo.UndoCount() != m_savedDepth;
}

bool EditorDocument::IsEmptyUntitled() const
{
    return m_path.IsEmpty() && !IsModified() && m_module && m_module->m_pContents &&
           m_module->m_pContents->m_components.empty();
}

void EditorDocument::MarkSaved()
{
    m_savedTop = m_editor ? m_editor->GetUndoStack().GetLastDone() : nullptr;
    m_savedDepth = m_editor ? m_editor->GetUndoStack().UndoCount() : 0;
    UpdateTitle();
}

void EditorDocument::UpdateTitle()
{
    const CString title = GetTitleText();
    if (m_frame && title != m_shownTitle)
    {
        m_frame->SetTitle(kestrune::Win1252ToUtf8(title.Str()).c_str());
        m_shownTitle = title;
    }
}

void EditorDocument::Tick()
{
    if (m_frame)
        m_frame->PollEvents([this](const kestrune::X11Event& e) { HandleFrameEvent(e); });
    UpdateTitle();
}

void EditorDocument::HandleFrameEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    switch (e.kind)
    {
    case X11Event::kCloseRequest:
        PostCloseRequest();
        break;
    case X11Event::kDestroyed:
        // Destroyed from outside: nothing can be asked any more. The windows go after this
        // event's handling.
        Later(
            [this]
            {
                CloseWindows();
                m_session.DocumentClosed(this);
            });
        break;
    case X11Event::kResized:
        if (m_editor && (e.x != m_width || e.y != m_height))
            Layout(std::max(e.x, 1), std::max(e.y, 1));
        break;
    case X11Event::kKey:
        OnEditorKey(e.keysym, e.down);
        break;
    default:
        break;
    }
}

bool EditorDocument::WriteTo(const CString& path)
{
    CString error;
    bool saved = false;
    {
        EngineLock lock;
        saved = SaveModuleFile(m_module, path, GetAppSettings()->m_fileCompression, &error);
    }
    if (!saved)
    {
        ShowEditorError(error, m_frame ? m_frame->GetId() : 0);
        return false;
    }
    m_path = path;
    m_engine->SetSchematicPath(path);
    MarkSaved();
    m_session.FileUsed(path);
    return true;
}

bool EditorDocument::Save()
{
    return m_path.IsEmpty() ? SaveAs() : WriteTo(m_path);
}

bool EditorDocument::SaveAs()
{
    kestrune::FileDialogRequest request;
    request.open = false;
    request.title = "Save Module As";
    request.fileName = m_path.IsEmpty() ? CString("Untitled.module") : GetFileNameOfPath(m_path);
    request.filter = kModuleFileFilter;
    request.defaultExtension = "module";
    request.owner = m_frame ? m_frame->GetId() : 0;
    CString path;
    if (!kestrune::Dialogs().RunFileDialog(request, &path))
        return false;
    return WriteTo(path);
}

bool EditorDocument::AskToClose()
{
    if (!IsModified())
        return true;
    kestrune::MessageBoxRequest box;
    box.text = "Save the changes to " + GetDisplayName() + "?";
    box.title = GetProductName();
    box.style = MB_YESNOCANCEL | MB_ICONQUESTION;
    box.owner = m_frame ? m_frame->GetId() : 0;
    switch (kestrune::Dialogs().RunMessageBox(box))
    {
    case IDYES:
        return Save();
    case IDNO:
        return true;
    default:
        return false; // Cancel, or no box could be shown: keep the document
    }
}

void EditorDocument::Undo(bool redo)
{
    {
        EngineLock lock;
        if (!m_editor->StepUndo(redo))
            return;
    }
    m_editor->GetModifier().RefreshNavigator(0);
    UpdateTitle();
}

void EditorDocument::Export(bool application)
{
    if (application)
        ExportExecutable(m_module);
    else
        ExportVstPlugin(m_module);
}

void EditorDocument::RunCommand(int command)
{
    switch (command)
    {
    case kNew:
        m_session.NewDocument();
        break;
    case kOpen:
        m_session.OpenDocument(this);
        break;
    case kSave:
        Save();
        break;
    case kSaveAs:
        SaveAs();
        break;
    case kClose:
        PostCloseRequest();
        break;
    case kQuit:
        m_session.QuitProgram();
        break;
    case kUndo:
    case kRedo:
        Undo(command == kRedo);
        break;
    case kDelete:
        m_editor->DeleteSelection();
        break;
    case kExportPlugin:
    case kExportApplication:
        Export(command == kExportApplication);
        break;
    case kRefreshToolbox:
        RefreshToolbox();
        break;
    default:
        if (command >= kRecentFirst)
        {
            const std::vector<CString> recent = m_session.RecentFiles();
            const size_t i = size_t(command - kRecentFirst);
            if (i < recent.size())
                m_session.OpenPath(recent[i], this);
        }
        break;
    }
}

void EditorDocument::OnSchematicNotify(int code)
{
    if (code == CSchematicWnd::kNotifyAfterPush)
        UpdateTitle();
}

void EditorDocument::OnSchematicStatusText(const CString& prompt, const CString& tip)
{
    if (m_pane)
        m_pane->ShowStatus(tip, prompt);
}

void EditorDocument::OnFrameRequest(int32_t) {}

void EditorDocument::PostCloseRequest()
{
    if (m_closing)
        return;
    m_closing = true;
    // From the loop's top level: the question waits for the user, and the windows it may
    // destroy must not be inside their own event handling.
    Later(
        [this]
        {
            m_closing = false;
            if (m_frame && AskToClose())
            {
                CloseWindows();
                m_session.DocumentClosed(this);
            }
        });
}

void EditorDocument::OnEditorKey(unsigned long keysym, bool down)
{
    const ModifierKeys held = ReadModifierKeys();
    if (!down || !held.control || held.alt)
        return;
    int command = 0;
    switch (keysym)
    {
    case 'n':
        command = kNew;
        break;
    case 'o':
        command = kOpen;
        break;
    case 's':
        // Shift+Ctrl+S is the editor window's own (the recursion warnings).
        command = held.shift ? 0 : kSave;
        break;
    case 'w':
        command = kClose;
        break;
    case 'q':
        command = kQuit;
        break;
    case 'z':
        command = held.shift ? kRedo : kUndo;
        break;
    case 'y':
        command = kRedo;
        break;
    default:
        break;
    }
    // Commands that open dialogs or windows run from the loop's top level, after the key's
    // handling has returned.
    if (command)
        Later([this, command] { RunCommand(command); });
}
