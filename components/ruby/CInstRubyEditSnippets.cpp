// The Ruby component's code snippets: the snippet files under the application-data folder's
// "Snippets" folder (subfolders are submenus), the menu the box's snippets button opens, the
// insertion of a snippet as one undoable code change, and the menu's three commands.
#include "components/gui/CMultiLineEditor.h"
#include "components/gui/CMultiLineStateData.h"
#include "components/gui/CodeChangeNotice.h"
#include "components/gui/DialogSupport.h"
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"
#include "engine/ISchematicControlParent.h"
#include "engine/ISchematicWnd.h"
#include "platform/app/AppFolders.h"
#include "platform/dialogs/DialogService.h"
#include "platform/process/ChildProcess.h"
#include "platform/text/Win1252.h"
#include "platform/x11/PopupMenu.h"
#include "schematic/CInstCustom.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace
{
constexpr int kFirstSnippetCommand = 64000;

// The entries of a folder, files and subfolders apart, each in name order (the platform's
// order is no order: sorted, the menu is the same on every machine).
void ListFolder(const fs::path& folder, std::vector<fs::path>* files, std::vector<fs::path>* subs)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        if (it->is_directory(ec))
            subs->push_back(it->path());
        else if (it->path().extension() == ".txt")
            files->push_back(it->path());
    }
    std::sort(files->begin(), files->end());
    std::sort(subs->begin(), subs->end());
}

std::string ToPath(const CString& win1252)
{
    return kestrune::Win1252ToUtf8(win1252.View());
}

CString FromPath(const fs::path& path)
{
    const std::string utf8 = path.string();
    return CString(kestrune::Utf8ToWin1252(utf8).c_str());
}

int CountLineFeeds(const CString& text)
{
    const char* s = text.GetString();
    return int(std::count(s, s + text.GetLength(), '\n'));
}
} // namespace

CString GetSnippetFolder()
{
    return GetAppDataFolder() + "/Snippets";
}

void CInstRubyEdit::LoadSnippets()
{
    const CString folder = GetSnippetFolder();
    std::error_code ec;
    const fs::path root(ToPath(folder));
    if (!fs::exists(root, ec))
    {
        // A first use fills the folder from the installation's (files already there kept).
        fs::create_directories(root, ec);
        const fs::path installed(ToPath(GetInstallFolder() + "/Snippets"));
        if (fs::is_directory(installed, ec))
            fs::copy(installed, root, fs::copy_options::recursive | fs::copy_options::skip_existing,
                     ec);
    }
    m_snippetLabels.clear();
    m_snippetLevels.clear();
    m_snippetTexts.clear();
    // Depth first: a folder's files (one level below the folder), then each subfolder as a
    // heading at its own depth with what it holds; the snippet folder's depth is 0.
    const auto walk = [&](const auto& self, const fs::path& at, int level) -> void
    {
        std::vector<fs::path> files, subs;
        ListFolder(at, &files, &subs);
        for (const fs::path& file : files)
        {
            const CString label = FromPath(file.stem());
            if (label == "{default}")
                continue;
            CString text;
            if (!ReadCodeFile(FromPath(file), &text))
                continue;
            m_snippetLabels.push_back(label);
            m_snippetLevels.push_back(level + 1);
            m_snippetTexts.push_back(text);
        }
        for (const fs::path& sub : subs)
        {
            m_snippetLabels.push_back(FromPath(sub.filename()));
            m_snippetLevels.push_back(level + 1);
            m_snippetTexts.push_back(CString());
            self(self, sub, level + 1);
        }
    };
    walk(walk, root, 0);
}

std::unique_ptr<CPopupMenu> CInstRubyEdit::BuildSnippetsMenu() const
{
    auto root = std::make_unique<CPopupMenu>();
    root->AppendCommand(CPopupMenu::kTitle, 0, "Add Code Snippets");
    root->AppendCommand(CPopupMenu::kSeparator, 0, "");
    // A label followed by a deeper one is a submenu heading (no id); the others are snippets,
    // numbered in menu order.
    std::vector<CPopupMenu*> stack{root.get()};
    int id = kFirstSnippetCommand;
    const size_t n = m_snippetLabels.size();
    for (size_t i = 0; i < n; ++i)
    {
        // Level 1 is the menu itself; a deeper label sits in the submenu above it.
        const int level = std::max(1, m_snippetLevels[i]);
        while (stack.size() > size_t(level))
            stack.pop_back();
        const std::string text = m_snippetLabels[i].GetString();
        if (i + 1 < n && m_snippetLevels[i + 1] > level)
            stack.push_back(&stack.back()->AppendSubmenu(0, text));
        else
            stack.back()->AppendCommand(0, id++, text);
    }
    root->AppendCommand(CPopupMenu::kSeparator, 0, "");
    root->AppendCommand(0, id, "Set Default");
    root->AppendCommand(0, id + 1, "Save Snippet...");
    root->AppendCommand(0, id + 2, "Open Snippets Folder...");
    return root;
}

bool CInstRubyEdit::ShowSnippetsMenu()
{
    CSynth* engine = GetSynth();
    ISchematicControlParent* parent = engine ? engine->GetSchematicControlParent() : nullptr;
    CInstCustom* module = GetParent();
    if (!parent || !module)
        return false;
    const Gdiplus::RectF button =
        GetSnippetsButtonRect(Gdiplus::PointF(float(m_x), float(m_y)), module->m_zoom,
                              Gdiplus::PointF(module->m_scrollX, module->m_scrollY));
    const std::unique_ptr<CPopupMenu> menu = BuildSnippetsMenu();
    m_bSnippetMenuOpen = true;
    return parent->TrackPopupMenu(this, Gdiplus::PointF(button.X, button.Y + button.Height),
                                  menu.get());
}

std::vector<size_t> CInstRubyEdit::SnippetCommandLabels() const
{
    std::vector<size_t> commands;
    const size_t n = m_snippetLabels.size();
    for (size_t i = 0; i < n; ++i)
        if (!(i + 1 < n && m_snippetLevels[i + 1] > m_snippetLevels[i]))
            commands.push_back(i);
    return commands;
}

void CInstRubyEdit::ApplySnippetCommand(int index)
{
    const std::vector<size_t> commands = SnippetCommandLabels();
    const int n = int(commands.size());
    if (index == n)
    {
        // The box waits for the user on the UI loop, not here under the engine lock.
        const bool saved = SaveDefaultCode();
        kestrune::MessageBoxRequest request;
        request.text = saved ? "Default code for Ruby Components has been updated"
                             : "There was a problem updating the default code file";
        request.style = saved ? MB_OK : MB_OK | MB_ICONWARNING;
        request.owner = dialogsupport::OwnerWindow(this);
        dialogsupport::PostDialogFor(
            m_life, [request] { kestrune::Dialogs().RunMessageBox(request); }, [] {});
        return;
    }
    if (index == n + 1)
    {
        SaveSnippet();
        return;
    }
    if (index == n + 2)
    {
        // The folder goes to the desktop's opener as one argument: no shell sees it.
        std::thread([folder = ToPath(GetSnippetFolder())]
                    { kestrune::RunChildProcess("xdg-open", {folder}); })
            .detach();
        return;
    }
    if (index < 0 || index >= n || m_snippetTexts[commands[size_t(index)]].IsEmpty())
        return;
    InsertSnippet(m_snippetTexts[commands[size_t(index)]]);
}

void CInstRubyEdit::InsertSnippet(const CString& snippet)
{
    const CString before = m_code;
    // A blank line between the code and the snippet.
    const CString text = before.IsEmpty() ? snippet : CString("\r\n\r\n") + snippet;
    m_lastSnippetFirstLine = before.IsEmpty() ? 0 : CountLineFeeds(before) + 2;
    m_lastSnippetLineFeeds = CountLineFeeds(text);
    CMultiLineStateData oldState;
    oldState.m_text = before;
    oldState.m_lineFlags = m_lineFlags;
    CMultiLineStateData newState = oldState;
    newState.m_text = before + text;
    m_code = newState.m_text;
    SendCodeChange(this, oldState, newState, false);
    ClearWatches();
    PostRunCode(true, true);
    ShowStateInEditors(newState);
    // The text cursor tells where typing goes next: the live editor opens over the code.
    if (CSynth* engine = GetSynth())
        if (ISchematicWnd* window = engine->GetEditorWindow())
            window->SetCurrentCursor(5000);
    // The live editor opens over the code with the insertion in view and the caret at its
    // start.
    OpenEditor(nullptr);
    CMultiLineEditor& editor = GetLiveEditor();
    if (editor.HasWindow() && !before.IsEmpty())
    {
        const int V = editor.VisibleLineCount(), K = m_lastSnippetLineFeeds;
        const int first = m_lastSnippetFirstLine;
        editor.ScrollToLine(std::max(0, V < K ? first : first + K - V));
        editor.SetSelection({first, 0}, {first, 0});
    }
    R2L_Invalidate(NewStamp(), 0);
}

void CInstRubyEdit::SaveSnippet()
{
    kestrune::FileDialogRequest request;
    request.open = false;
    request.title = "Save Code Snippet";
    request.filter = "Snippet Files (*.txt)|*.txt|";
    request.defaultExtension = "txt";
    request.fileName = "New Snippet";
    request.startFolder = GetSnippetFolder();
    request.owner = dialogsupport::OwnerWindow(this);
    auto path = std::make_shared<CString>();
    auto chosen = std::make_shared<bool>(false);
    // The code as it is when the user picks the command.
    const CString code = m_code;
    dialogsupport::PostDialogFor(
        m_life,
        [request, path, chosen]
        { *chosen = kestrune::Dialogs().RunFileDialog(request, path.get()); },
        [path, chosen, code]
        {
            if (!*chosen)
                return;
            std::FILE* file = std::fopen(ToPath(*path).c_str(), "wb");
            if (!file)
                return;
            const size_t size = size_t(code.GetLength());
            if (size != 0)
                std::fwrite(code.GetString(), 1, size, file);
            std::fclose(file);
        });
}
