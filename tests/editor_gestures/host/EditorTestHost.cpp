// The editor test host: a top-level X window holding the schematic editor window over an
// engine with one module record loaded (a fixture of tests/fixtures/modules/), in run mode 0
// with both edit flags set or in run mode 2 with none. A driver types commands on its standard
// input, one a line, and reads one answer line for each on its standard output:
//   window               the editor window's and the frame's X window ids ("<editor> <frame>")
//   rect I               component I of the module in view: its client rectangle "x y w h"
//   save PATH            writes the module's record to PATH: "ok"
//   mode                 the drag mode
//   selection            the count, then the selected components' indices
//   stack                the undo stack's count of done actions
//   undo                 takes back the newest action: "ok" or "none"
//   zoom                 the zoom of the module in view
//   timers               "crash-check engine" timers running: two 0/1 flags
//   dialog               the title of the last message box the window asked for ("none")
//   count                the number of components of the module in view
//   lastkey              what the key-down component (type 210) last saw: "key repeat flags"
//   render PATH          paints the window headless (RenderBackBuffer) and writes it as PNG
//   cursor               the cursor resource the window chose last (0 the arrow)
//   place KIND X Y       adds a 4 x 4 test component at grid (X, Y) of the module in view:
//                        KIND "stream-source" (a Stream output), "float-source" (a Float
//                        output) or "float-sink" (a Float
//                        input) or "retype-sink" (an input that may be Float or Int), or
//                        "module" (a module with a MIDI input and two Stream outputs), or
//                        a catalogue component of its standard size: "ruby" (the Ruby
//                        component) or "dll" (the external-DLL component); answers its index
//   conncount I          component I's connector counts: "<inputs> <outputs>"
//   rubyoff I            whether Ruby component I has its interpreter switched off: "1"/"0"
//   code I               Ruby component I's code, line breaks as "|"
//   liveeditor I         Ruby component I's live editor: its X window id and caret line
//                        "<window> <line>", or "none" while it is closed
//   grip I               the client centre "x y" of external-DLL component I's grip
//   menu                 whether a popup menu of the window is open: "1"/"0"
//   windowmenu           the last menu of the window's own: its id (0 none) and its
//                        entries' texts, '|' between them
//   popup                the connector popup: "<window> <width> <height>", or "none"
//   conntype I C         the type of component I's connector C
//   typeid I             component I's type id
//   name I               component I's name (its rename text), "-" when empty
//   labelrect I          the client rectangle "x y w h" of component I's name label
//   connector I C        the client centre "x y" of component I's connector C (inputs first)
//   linked I J           whether input J of component I has a link: "1" or "0"
//   clipping             the last selection image: its client rectangle "left top right
//                        bottom" and the clipping file it was saved as ("-" for none), or
//                        "none"
//   toolbox              the toolbox's item list window and its number of rows
//   row I                row I of the toolbox: its module file's path ("-" for none)
//   navigator            the navigator's window, its number of entries and the first shown:
//                        "<window> <count> <first>"
//   navrender PATH       writes the navigator's last picture as PNG
//   pane                 the info pane: "<window> <slider position> <empty 0/1> <meter text>"
//   panetexts            the texts it shows: "<caption>|<message>"
//   panecontrol K        where its control K is (0 header, 1 content, 2-4 the fixed ones,
//                        5-6 the state-following ones): "x y w h"
//   panerender PATH      writes its last picture as PNG
//   postinfo C|M         the pane posts caption C and message M to the frame
//   paneattach 0/1       detaches it from the editor's view model or attaches it again
//   panemeter V          sets its percentage meter
//   rowrect I            shown row I of the toolbox's list: its client rectangle "x y w h"
//   starrect I           its favourite star's client rectangle; "favourite I": "1" or "0"
//   dragimage            the drag image: "<window> <x> <y> <width> <height> <shown>" (screen
//                        pixels), or "none"
//   actionbutton ID      the client centre "x y" of the selection's action button ID, or
//                        "none"
//   dialogs              the dialog window in front: "<window> <title>", or "none"
//   control ID           a control of that dialog: its client rectangle "x y w h"
//   enabled ID, checked ID, text ID   its state: "1"/"0", or its text ("-" when empty)
//   triggerlimit         the engine's trigger limit
//   answerfile PATH, answerfolder PATH   the next file or folder dialog answers PATH (else
//                        they cancel); "picker": the last such dialog's title
//   holdprogress         the next export's progress window holds the build until its Cancel
//                        is pressed or "releaseprogress" comes
//   viewed               the module in view: its depth below the loaded module and its
//                        index in its parent ("0 -1" for the loaded module)
//   idle                 answers once every X event the server had for the window is handled
//   toolboxframe         the toolbox frame's panes: "<frame> <search bar> <tag bar> <filter
//                        pane> <list>" (X window ids) and the list's rectangle in the frame
//   addrow NAME [TAG]    adds a module row (no file) with the name (underscores for spaces)
//                        and a tag; "addprimitive ID" a primitive row; both answer the count
//   shown                the shown rows: their count, then their names ('|' between them)
//   filter               the model's filter: "<search text>|<tags>|<kind mask>|<types>"
//   searchfield          the search bar's field: its client rectangle "x y w h"
//   tagbutton I          tag bar button I (the "Clear" button after the last): "x y w h text"
//   kindbutton I, typebutton I, addtypes   filter pane buttons: "x y w h" (client)
//   showtagbar 0|1       the frame's SetShowTagBar: answers the tag bar's width after it
//   placement            the frame's layout: the tag bar's width and the filter pane's height
//   current              the list's current row's name ("-" for none) and its insert count
//   addtagrect I         shown row I's add-tag button: its client rectangle "x y w h"
//   tagentry             the add-tag entry's window id, or "none"
//   tags I               shown row I's tags, '|' between them ("-" for none)
//   quit                 ends the host
// The toolbox frame (search bar, tag bar, filter pane, item list) sits right of the editor
// window in the host's window, the module navigator (four entries of 160 x 80 pixels) below
// the editor, the info pane (960 x 80) at the bottom; the frame's status area is the info
// pane.
// Usage: editor_test_host MODULE_FILE RUN_MODE
// With KESTRUNE_PLUGIN_TEMPLATE and KESTRUNE_APP_TEMPLATE set, the module actions "Create VST"
// and "Create Standalone" run the export windows with those templates (64-bit targets).
#include "catalogue/ComponentFactory.h"
#include "components/gui/CMultiLineEditor.h"
#include "components/host/CInstExternalDll.h"
#include "components/ruby/CInstRubyEdit.h"
#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/CSchematicWnd.h"
#include "editor/CToolboxItemsWnd.h"
#include "editor/ConnectorPopup.h"
#include "editor/DragImage.h"
#include "editor/InfoPaneWindow.h"
#include "editor/NavigatorWindow.h"
#include "editor/ToolboxFrame.h"
#include "editor/ToolboxModel.h"
#include "engine/CInstConnector.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "gui/CVXBitmap.h"
#include "gui/DialogWindow.h"
#include "platform/app/RunMode.h"
#include "platform/dialogs/DialogService.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/X11Window.h"
#include "plugin/ExportWindows.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModuleExport.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/TypedTestComponents.h"
#include "tests/support/UiLoopSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace
{
// A sink whose input may be Float or Int (the connector popup offers both: 53 x 31 pixels).
class RetypeSink : public modeltest::TypedSink
{
  public:
    using TypedSink::TypedSink;
    bool CanChangeInputType(int) override { return true; }
    std::vector<int> GetInputTypeChoices(int) override
    {
        return {kConnectorTypeFloat, kConnectorTypeInt};
    }
};

// Dialogs answer at once: message boxes Yes, the others cancel; the host tells the last title.
class AnsweringDialogs : public kestrune::IDialogService
{
  public:
    int RunMessageBox(const kestrune::MessageBoxRequest& request) override
    {
        lastTitle = std::string(request.title.GetString());
        return IDYES;
    }
    // File and folder dialogs cancel unless the driver gave an answer for the next one.
    bool RunFileDialog(const kestrune::FileDialogRequest& request, CString* path) override
    {
        return Answer(request.title, &fileAnswer, path);
    }
    bool RunFolderDialog(const kestrune::FolderDialogRequest& request, CString* path) override
    {
        return Answer(request.title, &folderAnswer, path);
    }
    bool Answer(const CString& title, std::string* answer, CString* path)
    {
        lastPickerTitle = title.Str();
        if (answer->empty())
            return false;
        *path = CString(answer->c_str());
        answer->clear();
        return true;
    }
    std::string fileAnswer, folderAnswer, lastPickerTitle = "none";
    bool RunColourDialog(const kestrune::ColourDialogRequest&, uint32_t*) override { return false; }
    std::string lastTitle = "none";
};

// The frame shows the editor window's status texts in the info pane (tip as caption).
class StatusFrame : public ISchematicWndOwner
{
  public:
    explicit StatusFrame(InfoPaneWindow& pane) : m_pane(pane) {}
    void OnSchematicNotify(int) override {}
    void OnSchematicStatusText(const CString& prompt, const CString& tip) override
    {
        m_pane.ShowStatus(tip, prompt);
    }

  private:
    InfoPaneWindow& m_pane;
};

using testx::OnUiLoop;

// A module with a MIDI input and two Stream outputs (a plugin's shape: action 10 offers it).
CInst* MakeSynthShapedModule(CInstCustom* parent, CSynth* engine)
{
    auto* m = static_cast<CInstCustom*>(CreateComponent(parent, 1, engine, 0, 0));
    if (!m)
        return nullptr;
    m->AddNewComponent(0, 3, CInstAllIn::kTypeId, 1.0f)->SetOutputType(0, kConnectorTypeMidi);
    for (int y : {3, 6})
        m->AddNewComponent(20, y, CInstAllOut::kTypeId, 1.0f)
            ->SetInputType(0, kConnectorTypeStream);
    m->UpdateInOuts();
    m->SyncInputTypes();
    m->SyncOutputTypes();
    return m;
}

CInstCustom* LoadModule(CSynth& engine, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 2)
        return nullptr;
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    if (ar.ReadValue<int16_t>() != 1)
        return nullptr;
    CInstCustom* root = engine.GetRootModule();
    auto* module = static_cast<CInstCustom*>(CreateComponent(root, 1, &engine, 0, 0));
    root->m_pContents->AddComponent(module);
    ModuleLoadScope loading(&engine);
    module->LoadBin(ar, 156);
    engine.ResolveWirelessPaths();
    return module;
}
} // namespace

// The toolbox frame's commands (see the list above); false for any other command.
static bool HandleToolboxCommand(const std::string& command, std::istringstream& in,
                                 ToolboxFrame& frame, std::ostringstream& out)
{
    ToolboxModel& model = frame.GetModel();
    CToolboxItemsWnd* list = frame.GetList();
    auto rect = [&](const Gdiplus::RectF& r)
    { out << r.X << ' ' << r.Y << ' ' << r.Width << ' ' << r.Height; };
    auto shownRow = [&]() -> CGOToolboxItem*
    {
        size_t i = 0;
        in >> i;
        return i < list->GetRows().size() ? list->GetRows()[i] : nullptr;
    };
    if (command == "toolboxframe")
    {
        out << frame.GetWindowId() << ' ' << frame.GetSearchBar().Window().GetId() << ' '
            << frame.GetTagBar().Window().GetId() << ' ' << frame.GetFilterPane().Window().GetId()
            << ' ' << list->GetSystemWindowId() << ' ';
        rect(frame.GetPlacement().list);
    }
    else if (command == "addrow" || command == "addprimitive")
    {
        std::string name, tag;
        in >> name >> tag;
        CGOToolboxItem* row = nullptr;
        if (command == "addprimitive")
        {
            if (CInst* sample =
                    CreatePrimitiveIfAllowed(static_cast<int16_t>(std::atoi(name.c_str()))))
                row = new CGOToolboxItem(&model, sample);
        }
        else
        {
            std::replace(name.begin(), name.end(), '_', ' ');
            auto* entry = new CModule(CString(name.c_str()), "Other", nullptr);
            entry->m_bInfoValid = 1;
            if (!tag.empty())
                entry->AddTag(CString(tag.c_str()));
            row = new CGOToolboxItem(&model, entry);
        }
        if (row)
            model.AddPrimitiveRow(row); // joins the list without a file
        model.Refilter();
        frame.GetTagBar().RebuildButtons();
        frame.Relayout();
        out << model.GetAllRows().size();
    }
    else if (command == "shown")
    {
        out << list->GetRows().size();
        const char* between = " ";
        for (CGOToolboxItem* row : list->GetRows())
        {
            out << between << row->GetName().GetString();
            between = "|";
        }
    }
    else if (command == "filter")
    {
        const ToolboxFilter& f = model.m_filter;
        out << f.m_text.GetString() << '|';
        for (size_t i = 0; i < f.m_tags.size(); ++i)
            out << (i ? "," : "") << f.m_tags[i].GetString();
        out << '|' << f.m_kindMask << '|';
        for (size_t i = 0; i < f.m_types.size(); ++i)
            out << (i ? "," : "") << f.m_types[i];
    }
    else if (command == "searchfield")
        rect(frame.GetSearchBar().GetFieldRect());
    else if (command == "tagbutton")
    {
        size_t i = 0;
        in >> i;
        const auto& buttons = frame.GetTagBar().GetButtons();
        CGOToolboxTextBtn* b = i < buttons.size()    ? buttons[i].get()
                               : i == buttons.size() ? frame.GetTagBar().GetTail()
                                                     : nullptr;
        if (b)
        {
            rect(b->GetRect());
            out << ' ' << b->m_text.GetString();
        }
        else
            out << "none";
    }
    else if (command == "kindbutton" || command == "typebutton" || command == "addtypes")
    {
        size_t i = 0;
        in >> i;
        ToolboxFilterPane& pane = frame.GetFilterPane();
        if (command == "addtypes")
            rect(pane.m_addButton.GetRect());
        else if (command == "kindbutton" && i < pane.m_firstRow.size())
            rect(pane.m_firstRow[i]->GetRect());
        else if (command == "typebutton" && i < pane.m_filterButtons.size())
            rect(pane.m_filterButtons[i]->GetRect());
        else
            out << "none";
    }
    else if (command == "showtagbar")
    {
        int show = 1;
        in >> show;
        frame.SetShowTagBar(show != 0);
        out << frame.GetPlacement().tagBar.Width;
    }
    else if (command == "placement")
        out << frame.GetPlacement().tagBar.Width << ' ' << frame.GetPlacement().filterPane.Height;
    else if (command == "current")
        out << (list->m_pCurrent ? list->m_pCurrent->GetName().GetString() : "-") << ' '
            << list->m_insertCount;
    else if (command == "addtagrect")
    {
        if (CGOToolboxItem* row = shownRow())
        {
            Gdiplus::RectF r = row->m_addTagBtn.GetRect();
            r.Y += std::trunc(list->m_offset);
            rect(r);
        }
        else
            out << "none";
    }
    else if (command == "tagentry")
    {
        if (list->GetTagEntry() && list->GetTagEntry()->HasWindow())
            out << list->GetTagEntry()->GetId();
        else
            out << "none";
    }
    else if (command == "tags")
    {
        if (CGOToolboxItem* row = shownRow())
        {
            const std::vector<CString> tags = row->GetTags();
            for (size_t i = 0; i < tags.size(); ++i)
                out << (i ? "|" : "") << tags[i].GetString();
            if (tags.empty())
                out << '-';
        }
        else
            out << "none";
    }
    else
        return false;
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: editor_test_host MODULE_FILE RUN_MODE\n");
        return 2;
    }
    SetRunMode(std::atoi(argv[2]));
    AnsweringDialogs dialogs;
    kestrune::SetDialogService(&dialogs);
    modeltest::EnsureTypedTestComponents();
    CSynth engine;
    CInstCustom* module = LoadModule(engine, argv[1]);
    if (!module)
    {
        std::fprintf(stderr, "the module record does not load\n");
        return 2;
    }
    // A key-down component in the root module hears every key the window hands the engine.
    CInst* keyDown = CreateComponent(engine.GetRootModule(), 210, &engine, 1, 1);
    if (keyDown)
    {
        engine.GetRootModule()->m_pContents->AddComponent(keyDown);
        engine.AddKeyDownListener(keyDown);
    }
    const char* pluginTemplate = std::getenv("KESTRUNE_PLUGIN_TEMPLATE");
    const char* appTemplate = std::getenv("KESTRUNE_APP_TEMPLATE");
    if (pluginTemplate && appTemplate)
    {
        ExportFlowOptions options;
        options.templatePath = [plugin = CString(pluginTemplate),
                                app = CString(appTemplate)](bool is64, bool application) {
            return !is64 ? CString() : application ? app : plugin;
        };
        InstallExportWindows(options);
    }
    bool holdProgress = false, progressReleased = false;
    ExportWindows::SetProgressShownHook(
        [&]
        {
            if (!holdProgress)
                return;
            holdProgress = false;
            progressReleased = false;
            kestrune::UiLoop().RunNestedUntil(
                [&]
                {
                    const auto& open = kestrune::DialogWindow::OpenDialogs();
                    return progressReleased || open.empty() ||
                           open.back()->GetTitle() != CString(kProgressTitle);
                });
        });
    kestrune::X11Window frame;
    ToolboxFrame toolboxFrame;
    ToolboxModel& toolbox = toolboxFrame.GetModel();
    NavigatorWindow navigator;
    InfoPaneWindow pane;
    StatusFrame statusFrame(pane);
    pane.SetFrame([&](const CString& caption, const CString& message)
                  { pane.ShowStatus(caption, message); });
    auto wnd = std::make_unique<CSchematicWnd>();
    bool made = false;
    OnUiLoop(
        [&]
        {
            engine.SetViewedModule(module);
            wnd->SetEngine(&engine);
            engine.SetEditorWindow(wnd.get());
            if (GetRunMode() != kRunModeEditor)
                wnd->m_bEditSchematic = wnd->m_bEditPanel = false;
            made = frame.CreateTopLevel(960, 640, "editor test host") &&
                   wnd->CreateEx(frame.GetId(), 0, 0, 640, 480) &&
                   toolboxFrame.Create(frame.GetId(), 640, 0, 320, 560) &&
                   navigator.Create(frame.GetId(), 0, 480, 640, 80, 4) &&
                   pane.Create(frame.GetId(), 0, 560, 960, 80);
            navigator.Attach(&wnd->GetModifier());
            pane.Attach(&wnd->GetModifier());
            wnd->SetOwner(&statusFrame);
            toolbox.AttachEditor(wnd.get());
            if (made)
                frame.Show();
            wnd->Redraw();
        });
    if (!made)
    {
        std::fprintf(stderr, "no X window\n");
        return 2;
    }
    const CSchematicModifier& view = wnd->GetModifier();
    // Every X event the server had for our windows, the dialogs' too (a copy: a click may close
    // one).
    const auto processPending = [&]
    {
        wnd->ProcessPendingEvents();
        toolboxFrame.ProcessPendingEvents();
        navigator.ProcessPendingEvents();
        pane.ProcessPendingEvents();
        const std::vector<kestrune::DialogWindow*> open = kestrune::DialogWindow::OpenDialogs();
        for (kestrune::DialogWindow* d : open)
        {
            const auto& now = kestrune::DialogWindow::OpenDialogs();
            if (std::find(now.begin(), now.end(), d) != now.end())
                d->ProcessPendingEvents();
        }
    };
    for (std::string line; std::getline(std::cin, line);)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::ostringstream out;
        // An event handled here may post work to the loop (a menu pick runs its command that
        // way); the answer comes from a second pass, which the loop runs after that work.
        if (command == "idle")
            OnUiLoop(processPending);
        OnUiLoop(
            [&]
            {
                if (command == "window")
                    out << wnd->GetSystemWindowId() << ' ' << frame.GetId();
                else if (command == "rect")
                {
                    size_t i = 0;
                    in >> i;
                    const std::vector<CInst*>& list = module->m_pContents->m_components;
                    if (i < list.size())
                    {
                        const Gdiplus::RectF r = view.SchematicRectToClient(
                            CSchematicItem(list[i]).GetRect(view.GetZoom()));
                        out << r.X << ' ' << r.Y << ' ' << r.Width << ' ' << r.Height;
                    }
                    else
                        out << "none";
                }
                else if (command == "save")
                {
                    std::string path;
                    in >> path;
                    const std::vector<uint8_t> bytes = SaveRecord(module);
                    std::ofstream file(path, std::ios::binary);
                    file.write(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<std::streamsize>(bytes.size()));
                    out << (file.good() ? "ok" : "failed");
                }
                else if (command == "mode")
                    out << wnd->m_dragMode;
                else if (command == "selection")
                {
                    out << view.GetSelection().size();
                    for (const CSchematicItem& item : view.GetSelection())
                        out << ' ' << item.GetInst()->m_index;
                }
                else if (command == "stack")
                    out << wnd->GetUndoStack().UndoCount();
                else if (command == "undo")
                {
                    EngineLock lock;
                    out << (wnd->GetUndoStack().Undo() ? "ok" : "none");
                    wnd->Redraw();
                }
                else if (command == "render")
                {
                    std::string path;
                    in >> path;
                    wnd->RenderBackBuffer();
                    Gdiplus::CLSID png{};
                    const Gdiplus::Bitmap* picture = wnd->GetBackBuffer().GetBitmap();
                    out << (picture && FindImageEncoderClsid(L"image/png", &png) >= 0 &&
                                    picture->Save(path.c_str(), &png) == Gdiplus::Ok
                                ? "ok"
                                : "failed");
                }
                else if (command == "timers")
                    out << wnd->HasCrashCheckTimer() << ' ' << wnd->HasEngineTimer();
                else if (command == "dialog")
                    out << dialogs.lastTitle;
                else if (command == "count")
                    out << module->m_pContents->m_components.size();
                else if (command == "lastkey")
                {
                    if (keyDown)
                        out << keyDown->R2L_GetInt(0, 0) << ' ' << keyDown->R2L_GetInt(0, 1) << ' '
                            << keyDown->R2L_GetInt(0, 2);
                    else
                        out << "none";
                }
                else if (command == "zoom")
                    out << view.GetZoom();
                else if (command == "cursor")
                    out << wnd->GetCursorId();
                else if (command == "place")
                {
                    std::string kind;
                    int x = 0, y = 0;
                    in >> kind >> x >> y;
                    CInst* c = nullptr;
                    if (kind == "stream-source" || kind == "float-source")
                        c = new modeltest::TypedSource(module);
                    else if (kind == "float-sink")
                        c = new modeltest::TypedSink(module);
                    else if (kind == "retype-sink")
                        c = new RetypeSink(module);
                    else if (kind == "module")
                        c = MakeSynthShapedModule(module, &engine);
                    else if (kind == "ruby" || kind == "dll")
                        c = CreateComponent(module,
                                            kind == "ruby" ? CInstRubyEdit::kTypeId
                                                           : CInstExternalDll::kTypeId,
                                            &engine, x, y);
                    if (c)
                    {
                        if (kind == "stream-source")
                            c->GetOutput(0)->SetType(kConnectorTypeStream);
                        c->m_x = static_cast<uint16_t>(x);
                        c->m_y = static_cast<uint16_t>(y);
                        EngineLock lock;
                        module->m_pContents->AddComponent(c);
                        wnd->Redraw();
                        out << module->m_pContents->m_components.size() - 1;
                    }
                    else
                        out << "unknown";
                }
                else if (command == "conncount" || command == "rubyoff" || command == "code" ||
                         command == "grip" || command == "liveeditor")
                {
                    size_t i = 0;
                    in >> i;
                    const std::vector<CInst*>& list = module->m_pContents->m_components;
                    CInst* c = i < list.size() ? list[i] : nullptr;
                    auto* ruby = dynamic_cast<CInstRubyEdit*>(c);
                    auto* dll = dynamic_cast<CInstExternalDll*>(c);
                    if (c && command == "conncount")
                        out << c->GetInputCount() << ' ' << c->GetOutputCount();
                    else if (ruby && command == "rubyoff")
                        out << ruby->IsInterpreterOff();
                    else if (ruby && command == "code")
                    {
                        std::string code = ruby->GetCode().GetString();
                        std::replace(code.begin(), code.end(), '\r', '|');
                        code.erase(std::remove(code.begin(), code.end(), '\n'), code.end());
                        out << code;
                    }
                    else if (ruby && command == "liveeditor")
                    {
                        const CMultiLineEditor& editor = ruby->GetLiveEditor();
                        if (editor.HasWindow())
                            out << editor.GetWindowId() << ' ' << editor.GetCaret().line;
                        else
                            out << "none";
                    }
                    else if (dll && command == "grip")
                    {
                        const Gdiplus::RectF grip = dll->GetGripRect();
                        const float z = view.GetZoom();
                        const Gdiplus::PointF p = view.SchematicToClient(
                            Gdiplus::PointF((float(dll->m_x) + grip.X + grip.Width / 2) * z,
                                            (float(dll->m_y) + grip.Y + grip.Height / 2) * z));
                        out << static_cast<int>(p.X) << ' ' << static_cast<int>(p.Y);
                    }
                    else
                        out << "none";
                }
                else if (command == "menu")
                    out << wnd->IsPopupMenuOpen();
                else if (command == "windowmenu")
                {
                    out << wnd->GetWindowMenuId();
                    char between = ' ';
                    if (const CPopupMenu* menu = wnd->GetWindowMenu())
                        for (const CPopupMenu::Item& item : menu->Items())
                        {
                            out << between << item.text;
                            between = '|';
                        }
                }
                else if (command == "popup")
                {
                    if (wnd->IsConnectorPopupOpen())
                        out << wnd->GetConnectorPopupWindow() << ' '
                            << wnd->GetConnectorPopupSize().width << ' '
                            << wnd->GetConnectorPopupSize().height;
                    else
                        out << "none";
                }
                else if (command == "name" || command == "labelrect" || command == "linked" ||
                         command == "connector" || command == "conntype" || command == "typeid")
                {
                    size_t i = 0;
                    int j = 0;
                    in >> i >> j;
                    const std::vector<CInst*>& list = module->m_pContents->m_components;
                    if (i >= list.size())
                        out << "none";
                    else if (command == "name")
                    {
                        const CString name = CSchematicItem(list[i]).GetEditName();
                        out << (name.IsEmpty() ? "-" : name.GetString());
                    }
                    else if (command == "linked")
                        out << CSchematicItem(list[i]).IsInputLinked(j);
                    else if (command == "typeid")
                        out << list[i]->GetTypeId();
                    else if (command == "conntype")
                        out << CSchematicItem(list[i]).GetConnectorType(j);
                    else if (command == "connector")
                    {
                        const Gdiplus::PointF p = view.SchematicToClient(
                            CSchematicItem(list[i]).GetConnectorCentre(j, view.GetZoom()));
                        out << static_cast<int>(p.X) << ' ' << static_cast<int>(p.Y);
                    }
                    else
                    {
                        const Gdiplus::RectF r = view.SchematicRectToClient(
                            CSchematicItem(list[i]).GetLabelRect(nullptr, view.GetZoom()));
                        out << r.X << ' ' << r.Y << ' ' << r.Width << ' ' << r.Height;
                    }
                }
                else if (command == "clipping")
                {
                    const PixelRect& r = wnd->GetSelectionImageRect();
                    if (wnd->GetSelectionImage())
                        out << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom << ' '
                            << (wnd->GetLastClippingPath().IsEmpty()
                                    ? "-"
                                    : wnd->GetLastClippingPath().GetString());
                    else
                        out << "none";
                }
                else if (command == "toolbox")
                    out << toolbox.GetList()->GetSystemWindowId() << ' '
                        << toolbox.GetAllRows().size();
                else if (command == "row")
                {
                    size_t i = 0;
                    in >> i;
                    const std::vector<CGOToolboxItem*>& rows = toolbox.GetAllRows();
                    const CModule* entry = i < rows.size() ? rows[i]->m_pModuleEntry : nullptr;
                    out << (entry && !entry->m_path.IsEmpty() ? entry->m_path.GetString() : "-");
                }
                else if (command == "navigator")
                {
                    const CModuleNavigator* n = navigator.GetNavigator();
                    out << navigator.GetWindowId() << ' ' << (n ? n->GetEntryCount() : 0) << ' '
                        << (n ? n->GetFirstShown() : 0);
                }
                else if (command == "navrender")
                {
                    std::string path;
                    in >> path;
                    out << (navigator.SaveFrame(path) ? "ok" : "failed");
                }
                else if (command == "pane")
                    out << pane.GetWindowId() << ' ' << pane.GetPane()->GetSliderPosition() << ' '
                        << pane.GetPane()->IsEmptyState() << ' '
                        << pane.GetPane()->GetMeterText().GetString();
                else if (command == "panetexts")
                    out << pane.GetCaption().GetString() << '|' << pane.GetMessage().GetString();
                else if (command == "panecontrol")
                {
                    size_t k = 0;
                    in >> k;
                    CInfoPane& p = *pane.GetPane();
                    const PaneControl* controls[] = {
                        &p.m_header,   &p.m_content,      &p.m_fixed[0],    &p.m_fixed[1],
                        &p.m_fixed[2], &p.m_followers[0], &p.m_followers[1]};
                    if (k < std::size(controls))
                        out << controls[k]->placed.X << ' ' << controls[k]->placed.Y << ' '
                            << controls[k]->placed.Width << ' ' << controls[k]->placed.Height;
                    else
                        out << "none";
                }
                else if (command == "panerender" || command == "postinfo" ||
                         command == "paneattach" || command == "panemeter")
                {
                    std::string rest;
                    std::getline(in >> std::ws, rest);
                    const size_t bar = rest.find('|');
                    if (command == "panerender")
                        out << (pane.SaveFrame(rest) ? "ok" : "failed");
                    else if (command == "postinfo" && bar != std::string::npos)
                        pane.GetPane()->PostInfo(rest.substr(bar + 1).c_str(),
                                                 rest.substr(0, bar).c_str());
                    else if (command == "paneattach")
                        pane.Attach(rest == "1" ? &wnd->GetModifier() : nullptr);
                    else if (command == "panemeter")
                        out << pane.SetMeterValue(std::strtof(rest.c_str(), nullptr));
                    if (command != "panerender" && command != "panemeter")
                        out << "ok";
                }
                else if (command == "rowrect" || command == "starrect" || command == "favourite")
                {
                    size_t i = 0;
                    in >> i;
                    const std::vector<CGOToolboxItem*>& rows = toolbox.GetList()->GetRows();
                    if (i < rows.size() && command == "favourite")
                        out << rows[i]->m_favouriteBtn.IsSelected();
                    else if (i < rows.size())
                    {
                        const Gdiplus::RectF r = command == "rowrect"
                                                     ? rows[i]->GetRect()
                                                     : rows[i]->m_favouriteBtn.GetRect();
                        out << r.X << ' ' << r.Y + std::trunc(toolbox.GetList()->m_offset) << ' '
                            << r.Width << ' ' << r.Height;
                    }
                    else
                        out << "none";
                }
                else if (command == "dragimage")
                {
                    const DragImage* image = wnd->GetDragImage();
                    if (image && image->IsDragging())
                        out << image->GetWindowId() << ' ' << image->GetPosition().X << ' '
                            << image->GetPosition().Y << ' ' << image->GetWidth() << ' '
                            << image->GetHeight() << ' ' << image->IsShown();
                    else
                        out << "none";
                }
                else if (command == "actionbutton")
                {
                    int id = -1;
                    in >> id;
                    const std::vector<int16_t> ids = view.GetModuleActionIds();
                    const auto at = std::find(ids.begin(), ids.end(), id);
                    if (at == ids.end())
                        out << "none";
                    else
                    {
                        const Gdiplus::RectF r =
                            view.GetActionButtonRect(static_cast<int>(at - ids.begin()));
                        out << static_cast<int>(r.X + r.Width / 2) << ' '
                            << static_cast<int>(r.Y + r.Height / 2);
                    }
                }
                else if (command == "dialogs" || command == "control" || command == "enabled" ||
                         command == "checked" || command == "text")
                {
                    const auto& open = kestrune::DialogWindow::OpenDialogs();
                    int id = 0;
                    in >> id;
                    kestrune::DialogWindow::Rect r;
                    if (open.empty())
                        out << "none";
                    else if (command == "dialogs")
                        out << open.back()->GetWindowId() << ' '
                            << open.back()->GetTitle().GetString();
                    else if (!open.back()->GetControlRect(id, &r))
                        out << "none";
                    else if (command == "control")
                        out << r.x << ' ' << r.y << ' ' << r.w << ' ' << r.h;
                    else if (command == "enabled")
                        out << open.back()->IsEnabled(id);
                    else if (command == "checked")
                        out << open.back()->GetCheck(id);
                    else
                    {
                        const CString text = open.back()->GetText(id);
                        out << (text.IsEmpty() ? "-" : text.GetString());
                    }
                }
                else if (command == "viewed")
                {
                    int depth = 0;
                    CInstCustom* v = engine.GetViewedModule();
                    for (CInstCustom* m = v; m && m != module; m = m->GetParent())
                        ++depth;
                    out << depth << ' ' << (v == module || !v ? -1 : v->m_index);
                }
                else if (command == "answerfile" || command == "answerfolder")
                {
                    std::string path;
                    in >> path;
                    (command == "answerfile" ? dialogs.fileAnswer : dialogs.folderAnswer) = path;
                    out << "ok";
                }
                else if (command == "picker")
                    out << dialogs.lastPickerTitle;
                else if (command == "triggerlimit")
                    out << engine.GetEngineState()->GetTriggerLimit();
                else if (command == "holdprogress")
                {
                    holdProgress = true;
                    out << "ok";
                }
                else if (command == "releaseprogress")
                {
                    progressReleased = true;
                    out << "ok";
                }
                else if (command == "idle")
                {
                    processPending();
                    out << "idle";
                }
                else if (HandleToolboxCommand(command, in, toolboxFrame, out))
                {
                }
                else if (command == "quit")
                    out << "bye";
                else
                    out << "unknown";
            });
        std::cout << out.str() << std::endl;
        if (command == "quit")
            break;
    }
    OnUiLoop(
        [&]
        {
            engine.SetEditorWindow(nullptr);
            toolbox.AttachEditor(nullptr);
            navigator.Destroy();
            wnd->SetOwner(nullptr);
            pane.Destroy();
            toolboxFrame.Destroy();
            if (keyDown)
                engine.RemoveKeyDownComponent(keyDown);
            wnd.reset();
            frame.Destroy();
        });
    ExportWindows::SetProgressShownHook(nullptr);
    SetModuleExportHandler(nullptr);
    kestrune::ShutdownUiLoop();
    kestrune::SetDialogService(nullptr);
    return 0;
}
