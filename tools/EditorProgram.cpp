/*
 * Runs the editor as a program: RunEditCommand reads the arguments, sets up audio, MIDI and the
 * export windows, and then waits on a semaphore while the UI loop does the work. EditorSession
 * owns the open documents and answers their requests to open, close and quit. The semaphore is
 * released when the last document goes, on Quit, or when a window cannot be opened and no document
 * is left. The set-up has to precede the posted Start, and the last CloseAll has to run before the
 * loop is shut down.
 */
#include "tools/EditorProgram.h"

#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/SystemAudioLayer.h"
#include "platform/dialogs/DialogService.h"
#include "platform/midi/ProcessMidiSystem.h"
#include "platform/registry/CRegistryAccess.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunOnUiLoop.h"
#include "platform/text/Win1252.h"
#include "platform/x11/X11Desktop.h"
#include "plugin/ExportWindows.h"
#include "tools/EditorDocument.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

const char* const kEditUsage =
    "usage: kestrune edit [FILE.module...]\n"
    "\n"
    "Opens the schematic editor: each module file in a window of its own, or an empty module.\n"
    "Place components from the toolbox on the left (drag a row, or type in its search field\n"
    "and press Return) or with their shortcut letters under the mouse, and draw links from\n"
    "connector to connector. The File menu opens and saves module files (the ones\n"
    "`kestrune export` takes), Export writes a VST plugin or a standalone application.\n"
    "The schematic plays through its own audio device components while it is edited.\n"
    "Needs an X server (DISPLAY).\n"
    "\n"
    "keys:\n"
    "  Ctrl+N new   Ctrl+O open   Ctrl+S save   Ctrl+W close   Ctrl+Q quit\n"
    "  Ctrl+Z undo  Ctrl+Y (or Shift+Ctrl+Z) redo   Delete  delete the selection\n"
    "  a letter     places the component whose shortcut it is, under the pointer\n"
    "  + / -        zoom   Home  reset the view   Page Up / Page Down  leave / enter a module\n"
    "  Shift+Ctrl+K the computer keyboard as MIDI input (on / off)\n";

namespace
{
constexpr const char* kRecentKey = "\\Recent File List";

class EditorSession : public IEditorSession
{
  public:
    explicit EditorSession(std::binary_semaphore& quit) : m_quit(quit) {}

    // A path that fails to load adds no document, so a command line of bad paths ends with one
    // empty document, just like a command line without paths.
    void Start(const std::vector<CString>& paths)
    {
        for (const CString& path : paths)
            OpenPath(path, nullptr);
        if (m_documents.empty())
            NewDocument();
    }

    void NewDocument() override
    {
        auto document = std::make_unique<EditorDocument>(*this);
        document->MakeEmpty();
        Show(std::move(document));
    }

    void OpenDocument(EditorDocument* from) override
    {
        kestrune::FileDialogRequest request;
        request.open = true;
        request.title = "Open Module";
        request.filter = kModuleFileFilter;
        // The dialog starts in the folder of the document it was called from; without a document,
        // or with one that has no path yet, startFolder keeps its default.
        if (from && !from->GetPath().IsEmpty())
            request.startFolder = GetFolderOfPath(from->GetPath());
        CString path;
        if (kestrune::Dialogs().RunFileDialog(request, &path))
            OpenPath(path, from);
    }

    void OpenPath(const CString& path, EditorDocument* from) override
    {
        for (const auto& open : m_documents)
            if (open->GetPath() == path)
                return; // already open: no second copy to edit beside it
        auto document = std::make_unique<EditorDocument>(*this);
        CString error;
        if (!document->Load(path, &error))
        {
            ShowEditorError(error);
            std::fprintf(stderr, "kestrune edit: %s\n",
                         kestrune::Win1252ToUtf8(error.Str()).c_str());
            return;
        }
        FileUsed(path);
        // The old document is given up only after the new one has its windows, so a failure up to
        // here leaves the user's document open.
        if (!Show(std::move(document)))
            return;
        // An empty, untouched, unnamed document gives its place to the file.
        if (from && from->IsEmptyUntitled())
        {
            from->CloseWindows();
            DocumentClosed(from);
        }
    }

    void QuitProgram() override
    {
        // Every document is asked before a window closes: with three documents, a refusal at the
        // second leaves all three open.
        for (const auto& document : m_documents)
            if (!document->AskToClose())
                return;
        CloseAll();
        m_quit.release();
    }

    void DocumentClosed(EditorDocument* document) override
    {
        // Dropped from the loop's top level: the caller may still be inside the document.
        kestrune::UiLoop().Post(
            [this, document]
            {
                // Looked up again when the posted call runs, because the document may have left
                // the list by then. A second request for it finds nothing and does not release the
                // semaphore again.
                auto at = std::find_if(m_documents.begin(), m_documents.end(),
                                       [&](const auto& d) { return d.get() == document; });
                if (at == m_documents.end())
                    return;
                m_documents.erase(at);
                if (m_documents.empty())
                    m_quit.release();
            });
    }

    void FileUsed(const CString& path) override
    {
        std::vector<CString> files = RecentFiles();
        // Taking the path out first moves a known file to the top instead of listing it twice: A,
        // B, C becomes B, A, C when B is used.
        files.erase(std::remove(files.begin(), files.end(), path), files.end());
        files.insert(files.begin(), path);
        // The size from the settings is held to 0..16, the number of values stored; 0 empties the
        // list.
        const size_t limit = size_t(std::clamp(GetAppSettings()->m_mruListSize, 0, 16));
        if (files.size() > limit)
            files.resize(limit);
        CRegistryAccess registry;
        if (!registry.OpenKey(GetRegistryKeyPath() + kRecentKey, true))
            return;
        // All 16 values are written, with empty text past the end of the list, so entries of a
        // longer list do not linger. RecentFiles skips the empty ones.
        for (size_t i = 0; i < 16; ++i)
            registry.WriteString(Name(i), i < files.size() ? files[i] : CString());
    }

    std::vector<CString> RecentFiles() const override
    {
        std::vector<CString> files;
        CRegistryAccess registry;
        if (!registry.OpenKey(GetRegistryKeyPath() + kRecentKey, true))
            return files;
        for (size_t i = 0; i < 16; ++i)
        {
            const CString path = registry.ReadString(Name(i), CString());
            if (!path.IsEmpty())
                files.push_back(path);
        }
        return files;
    }

    void CloseAll()
    {
        for (const auto& document : m_documents)
            document->CloseWindows();
        m_documents.clear();
    }

  private:
    // The values count from 1: index 0 is File1 and index 15 is File16.
    static CString Name(size_t i)
    {
        CString name;
        name.Format("File%d", int(i) + 1);
        return name;
    }

    // Takes the document over: it joins m_documents only when its windows open and is destroyed on
    // return otherwise. If no other document is open then, the wait in RunEditCommand is ended,
    // since there is no window left to quit from.
    bool Show(std::unique_ptr<EditorDocument> document)
    {
        if (!document->OpenWindows())
        {
            std::fprintf(stderr, "kestrune edit: no window: the X server did not answer\n");
            if (m_documents.empty())
                m_quit.release();
            return false;
        }
        m_documents.push_back(std::move(document));
        return true;
    }

    std::binary_semaphore& m_quit;
    std::vector<std::unique_ptr<EditorDocument>> m_documents;
};

bool XServerAnswers()
{
    int32_t w = 0, h = 0;
    // The size itself is not used; getting one shows that a server answers. It is asked for only
    // when DISPLAY is set.
    return std::getenv("DISPLAY") && kestrune::GetScreenSize(&w, &h);
}
} // namespace

int RunEditCommand(int argc, char** argv)
{
    std::vector<CString> paths;
    for (int i = 0; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
        {
            std::fputs(kEditUsage, stdout);
            return 0;
        }
        // A lone "-" has no second character, so it is taken as a path and not as an option.
        if (argv[i][0] == '-' && argv[i][1])
        {
            std::fprintf(stderr, "kestrune edit: unknown option %s\n\n%s", argv[i], kEditUsage);
            return 2;
        }
        paths.emplace_back(kestrune::Utf8ToWin1252(argv[i]).c_str());
    }
    if (!XServerAnswers())
    {
        std::fprintf(stderr, "kestrune edit: no X server answers (is DISPLAY set?)\n");
        return 1;
    }
    SetRunMode(kRunModeEditor);
    // The editor plays through this system's audio devices and MIDI ports, as an application.
    if (!GetAudioDriverLayer())
        InstallSystemAudioLayer();
    InstallProcessMidiSystem();
    InstallExportWindows();
    std::binary_semaphore quit{0};
    EditorSession session(quit);
    // The lambda may hold references to locals, because this function waits below until the
    // session is over.
    kestrune::UiLoop().Post([&] { session.Start(paths); });
    quit.acquire();
    // The remaining windows are closed on the loop that ran them, so this comes before
    // ShutdownUiLoop. After Quit the list is already empty and nothing is left to do.
    kestrune::RunOnUiLoop([&] { session.CloseAll(); });
    ExportWindows::SetProgressShownHook(nullptr);
    kestrune::ShutdownUiLoop();
    return 0;
}
