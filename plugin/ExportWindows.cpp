#include "plugin/ExportWindows.h"

#include "engine/CSynth.h"
#include "engine/ComponentProgress.h"
#include "gui/DialogWindow.h"
#include "platform/app/AppFolders.h"
#include "platform/dialogs/DialogService.h"
#include "platform/files/PathUtils.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/ExportDialogs.h"
#include "plugin/IconFile.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModuleExport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

using kestrune::DialogWindow;
using Kind = DialogWindow::Kind;
using Notify = DialogWindow::Notify;
using Rect = DialogWindow::Rect;

namespace
{
std::function<void()>& ProgressShownHook()
{
    static std::function<void()> hook;
    return hook;
}

const char kFolderTitle[] = "Please select a folder and press 'OK'.";

// The plugin dialog's controls (template 8800).
enum VstId
{
    kVstHeaders = 8801, // 8801-8806
    kVst32 = 8807,
    kVst64 = 8808,
    kVstName = 8809,
    kVstEffect = 8810, // the type's radio group: effect, then instrument (8811)
    kVstInstrument = 8811,
    kVstVendor = 8812,
    kVstVersion = 8813,
    kVstFolder32 = 8814,
    kVstFolder64 = 8815,
    kVstBrowse32 = 8816,
    kVstBrowse64 = 8817,
    kVstId = 8818,
    kVstRandomId = 8819,
    kVstWavetables = 8820,
    kVstEmbedDlls = 8821,
};

// The application dialog's controls (template 8700).
enum AppId
{
    kAppHeaders = 8701, // 8701-8706
    kApp32 = 8707,
    kApp64 = 8708,
    kAppIcon32 = 8709,
    kAppIcon64 = 8710,
    kAppChooseIcon32 = 8711,
    kAppChooseIcon64 = 8712,
    kAppResetIcon32 = 8713,
    kAppResetIcon64 = 8714,
    kAppFolder32 = 8715,
    kAppFolder64 = 8716,
    kAppBrowse32 = 8717,
    kAppBrowse64 = 8718,
    kAppName = 8719,
    kAppFullScreen = 8720,
    kAppEscQuits = 8721,
    kAppRightClickMenu = 8722,
    kAppLaunch = 8723,
    kAppUpx = 8724,
    kAppEmbedDlls = 8725,
    kAppDevicesMenu = 8726,
    kAppWavetables = 8727,
    kAppDefaultAudio = 8728,
};

enum OtherId
{
    kOverwritePath = 7201,
    kOverwriteDontAsk = 7202,
    kProgressText = 7401,
    kProgressBar = 7402,
};

Rect R(int x, int y, int w, int h)
{
    return Rect{x, y, w, h};
}

// OK and Cancel at the bottom right of a dialog `w` wide, at `y`.
void AddOkCancel(DialogWindow& d, int w, int y)
{
    d.Add(Kind::kButton, IDOK, R(w - 190, y, 80, 26), "OK");
    d.Add(Kind::kButton, IDCANCEL, R(w - 100, y, 80, 26), "Cancel");
}

// A label and an edit field beside it.
void AddField(DialogWindow& d, int id, int y, const char* label, int w)
{
    d.Add(Kind::kText, 0, R(20, y + 2, 88, 18), label);
    d.Add(Kind::kEdit, id, R(110, y, w, 20));
}

void BrowseFolder(DialogWindow& d, int field)
{
    kestrune::FolderDialogRequest request;
    request.title = kFolderTitle;
    request.startFolder = d.GetText(field);
    request.owner = d.GetWindowId();
    CString chosen;
    if (kestrune::Dialogs().RunFolderDialog(request, &chosen))
        d.SetText(field, chosen);
}

// Leaving a folder field takes one trailing separator off.
void TrimFolder(DialogWindow& d, int field)
{
    const CString text = d.GetText(field);
    const CString trimmed = TrimFolderField(text);
    if (trimmed != text)
        d.SetText(field, trimmed);
}

std::vector<uint8_t> ReadBytes(const CString& path)
{
    std::ifstream in(path.Str(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The first image of an icon file as ARGB pixels: a PNG image, or a 32-bit DIB (bottom-up,
// blue first); false when the file holds no icon. Other depths show an empty box.
bool FirstIconPixels(const CString& path, std::vector<uint32_t>* pixels, int* w, int* h)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::optional<IconDirectory> directory = ParseIconFile(bytes);
    if (!directory || directory->images.empty())
        return false;
    const IconImage& image = directory->images.front();
    const uint8_t* data = bytes.data() + image.offset;
    pixels->clear();
    *w = *h = 0;
    static const uint8_t png[4] = {0x89, 'P', 'N', 'G'};
    if (image.bytes >= 8 && std::equal(png, png + 4, data))
    {
        std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromBytes(data, image.bytes));
        if (bitmap && bitmap->GetLastStatus() == Gdiplus::Ok)
        {
            *w = int(bitmap->GetWidth());
            *h = int(bitmap->GetHeight());
            pixels->resize(size_t(*w) * size_t(*h));
            for (int y = 0; y < *h; ++y)
                for (int x = 0; x < *w; ++x)
                {
                    Gdiplus::Color c;
                    bitmap->GetPixel(x, y, &c);
                    (*pixels)[size_t(y) * size_t(*w) + size_t(x)] = c.GetValue();
                }
        }
        return true;
    }
    const int iw = image.width ? image.width : 256, ih = image.height ? image.height : 256;
    const size_t need = 40 + size_t(iw) * size_t(ih) * 4;
    if (image.bitCount == 32 && image.bytes >= need)
    {
        *w = iw;
        *h = ih;
        pixels->resize(size_t(iw) * size_t(ih));
        const uint8_t* p = data + 40;
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x, p += 4)
                (*pixels)[size_t(ih - 1 - y) * size_t(iw) + size_t(x)] =
                    uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    return true;
}

// The icon preview of a target: the file's first icon; an empty path stands for the default
// icon, and a file that yields no icon is replaced by the default icon's path.
void ShowIcon(DialogWindow& d, int picture, CString* path)
{
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    const CString shown = path->IsEmpty() ? GetDefaultIconPath() : *path;
    if (!FirstIconPixels(shown, &pixels, &w, &h))
    {
        *path = GetDefaultIconPath();
        FirstIconPixels(*path, &pixels, &w, &h);
    }
    d.SetPicture(picture, std::move(pixels), w, h);
}

// ---- the plugin dialog ----

void BuildVstDialog(DialogWindow& d)
{
    const int w = 420;
    d.Add(Kind::kHeader, kVstHeaders, R(12, 10, 300, 16), "Targets");
    d.Add(Kind::kCheckBox, kVst32, R(20, 30, 180, 18), "32-bit plugin");
    d.Add(Kind::kCheckBox, kVst64, R(210, 30, 180, 18), "64-bit plugin");
    d.Add(Kind::kHeader, kVstHeaders + 1, R(12, 58, 300, 16), "Plugin");
    AddField(d, kVstName, 78, "Name", 290);
    AddField(d, kVstVendor, 104, "Vendor", 290);
    AddField(d, kVstVersion, 130, "Version", 80);
    d.Add(Kind::kHeader, kVstHeaders + 2, R(12, 160, 90, 16), "Type");
    d.Add(Kind::kRadio, kVstEffect, R(110, 158, 90, 18), "Effect");
    d.Add(Kind::kRadio, kVstInstrument, R(210, 158, 120, 18), "Instrument");
    d.Add(Kind::kHeader, kVstHeaders + 3, R(12, 186, 300, 16), "Folders");
    AddField(d, kVstFolder32, 206, "32-bit", 250);
    d.Add(Kind::kButton, kVstBrowse32, R(366, 205, 34, 22), "...");
    AddField(d, kVstFolder64, 232, "64-bit", 250);
    d.Add(Kind::kButton, kVstBrowse64, R(366, 231, 34, 22), "...");
    d.Add(Kind::kHeader, kVstHeaders + 4, R(12, 262, 300, 16), "Unique ID");
    d.Add(Kind::kEdit, kVstId, R(110, 282, 80, 20));
    d.Add(Kind::kButton, kVstRandomId, R(200, 281, 80, 22), "Random");
    d.Add(Kind::kHeader, kVstHeaders + 5, R(12, 312, 300, 16), "Options");
    d.Add(Kind::kCheckBox, kVstWavetables, R(20, 332, 180, 18), "Create wavetable files");
    d.Add(Kind::kCheckBox, kVstEmbedDlls, R(210, 332, 180, 18), "Embed DLLs");
    AddOkCancel(d, w, 364);
}

void VstToControls(DialogWindow& d, const VstExportDialogState& s)
{
    const VstExportSettings& r = s.records[0];
    d.SetCheck(kVst32, s.records[0].m_export);
    d.SetCheck(kVst64, s.records[1].m_export);
    d.SetText(kVstName, r.m_name);
    d.SetRadio(kVstEffect, r.m_type != 0 ? 1 : 0);
    d.SetText(kVstVendor, r.m_vendor);
    char version[16];
    std::snprintf(version, sizeof version, "%d", r.m_version);
    d.SetText(kVstVersion, version);
    d.SetText(kVstFolder32, s.records[0].m_folder);
    d.SetText(kVstFolder64, s.records[1].m_folder);
    d.SetText(kVstId, r.m_uniqueId);
    d.SetCheck(kVstWavetables, s.createWavetables);
    d.SetCheck(kVstEmbedDlls, r.m_embedDlls);
}

void VstFromControls(const DialogWindow& d, VstExportDialogState& s)
{
    s.records[0].m_export = d.GetCheck(kVst32);
    s.records[1].m_export = d.GetCheck(kVst64);
    s.records[0].m_folder = d.GetText(kVstFolder32);
    s.records[1].m_folder = d.GetText(kVstFolder64);
    s.createWavetables = d.GetCheck(kVstWavetables);
    for (VstExportSettings& r : s.records)
    {
        r.m_name = d.GetText(kVstName);
        r.m_type = d.GetRadio(kVstEffect) == 1 ? 1 : 0;
        r.m_vendor = d.GetText(kVstVendor);
        r.m_version = std::atoi(d.GetText(kVstVersion).Str().c_str());
        r.m_uniqueId = d.GetText(kVstId);
        r.m_embedDlls = d.GetCheck(kVstEmbedDlls);
    }
}

void VstEnabling(DialogWindow& d, const VstExportDialogState& s)
{
    for (const auto& [box, folder, browse] : {std::tuple{kVst32, kVstFolder32, kVstBrowse32},
                                              std::tuple{kVst64, kVstFolder64, kVstBrowse64}})
    {
        d.Enable(folder, d.GetCheck(box));
        d.Enable(browse, d.GetCheck(box));
    }
    VstExportDialogState now = s;
    VstFromControls(d, now);
    d.Enable(IDOK, CanConfirmVstExport(now.records));
}

// ---- the application dialog ----

void BuildAppDialog(DialogWindow& d)
{
    const int w = 460;
    d.Add(Kind::kHeader, kAppHeaders, R(12, 10, 300, 16), "Targets");
    d.Add(Kind::kCheckBox, kApp32, R(20, 30, 200, 18), "32-bit application");
    d.Add(Kind::kCheckBox, kApp64, R(240, 30, 200, 18), "64-bit application");
    d.Add(Kind::kHeader, kAppHeaders + 1, R(12, 58, 300, 16), "Application");
    AddField(d, kAppName, 78, "Name", 330);
    d.Add(Kind::kHeader, kAppHeaders + 2, R(12, 106, 300, 16), "Icons");
    for (int t = 0; t < 2; ++t)
    {
        const int y = 126 + 46 * t;
        d.Add(Kind::kText, 0, R(20, y + 2, 88, 18), t ? "64-bit" : "32-bit");
        d.Add(Kind::kPicture, kAppIcon32 + t, R(110, y, 40, 40));
        d.Add(Kind::kButton, kAppChooseIcon32 + t, R(160, y, 80, 22), "Choose...");
        d.Add(Kind::kButton, kAppResetIcon32 + t, R(250, y, 70, 22), "Default");
    }
    d.Add(Kind::kHeader, kAppHeaders + 3, R(12, 220, 300, 16), "Folders");
    AddField(d, kAppFolder32, 240, "32-bit", 290);
    d.Add(Kind::kButton, kAppBrowse32, R(406, 239, 34, 22), "...");
    AddField(d, kAppFolder64, 266, "64-bit", 290);
    d.Add(Kind::kButton, kAppBrowse64, R(406, 265, 34, 22), "...");
    d.Add(Kind::kHeader, kAppHeaders + 4, R(12, 294, 300, 16), "Window");
    d.Add(Kind::kCheckBox, kAppFullScreen, R(20, 314, 200, 18), "Start full screen");
    d.Add(Kind::kCheckBox, kAppEscQuits, R(240, 314, 200, 18), "ESC quits");
    d.Add(Kind::kCheckBox, kAppRightClickMenu, R(20, 336, 200, 18), "Right-click menu");
    d.Add(Kind::kCheckBox, kAppDevicesMenu, R(240, 336, 200, 18), "Devices menu");
    d.Add(Kind::kCheckBox, kAppDefaultAudio, R(20, 358, 300, 18), "Start the default audio");
    d.Add(Kind::kHeader, kAppHeaders + 5, R(12, 386, 300, 16), "Build");
    d.Add(Kind::kCheckBox, kAppLaunch, R(20, 406, 200, 18), "Launch on completion");
    d.Add(Kind::kCheckBox, kAppUpx, R(240, 406, 200, 18), "UPX compression");
    d.Add(Kind::kCheckBox, kAppEmbedDlls, R(20, 428, 200, 18), "Embed DLLs");
    d.Add(Kind::kCheckBox, kAppWavetables, R(240, 428, 200, 18), "Create wavetable files");
    AddOkCancel(d, w, 462);
}

struct AppOption
{
    int id;
    bool AppExportSettings::*member;
};
const AppOption kAppOptions[] = {
    {kAppFullScreen, &AppExportSettings::m_fullScreen},
    {kAppEscQuits, &AppExportSettings::m_escQuits},
    {kAppRightClickMenu, &AppExportSettings::m_rightClickMenu},
    {kAppLaunch, &AppExportSettings::m_launchOnCompletion},
    {kAppUpx, &AppExportSettings::m_upxCompression},
    {kAppEmbedDlls, &AppExportSettings::m_embedDlls},
    {kAppDevicesMenu, &AppExportSettings::m_devicesMenu},
    {kAppDefaultAudio, &AppExportSettings::m_defaultAudio},
};

void AppToControls(DialogWindow& d, AppExportDialogState& s)
{
    d.SetCheck(kApp32, s.records[0].m_export);
    d.SetCheck(kApp64, s.records[1].m_export);
    d.SetText(kAppName, s.records[0].m_name);
    d.SetText(kAppFolder32, s.records[0].m_folder);
    d.SetText(kAppFolder64, s.records[1].m_folder);
    for (const AppOption& o : kAppOptions)
        d.SetCheck(o.id, s.records[0].*o.member);
    d.SetCheck(kAppWavetables, s.createWavetables);
    for (int t = 0; t < 2; ++t)
        ShowIcon(d, kAppIcon32 + t, &s.records[t].m_iconPath);
}

// The icon paths are not controls: they stay in the state.
void AppFromControls(const DialogWindow& d, AppExportDialogState& s)
{
    s.records[0].m_export = d.GetCheck(kApp32);
    s.records[1].m_export = d.GetCheck(kApp64);
    s.records[0].m_folder = d.GetText(kAppFolder32);
    s.records[1].m_folder = d.GetText(kAppFolder64);
    s.createWavetables = d.GetCheck(kAppWavetables);
    for (AppExportSettings& r : s.records)
    {
        r.m_name = d.GetText(kAppName);
        for (const AppOption& o : kAppOptions)
            r.*o.member = d.GetCheck(o.id);
    }
}

void AppEnabling(DialogWindow& d, const AppExportDialogState& s)
{
    for (int t = 0; t < 2; ++t)
    {
        const bool on = d.GetCheck(kApp32 + t);
        for (int id : {kAppFolder32 + t, kAppBrowse32 + t, kAppIcon32 + t, kAppChooseIcon32 + t,
                       kAppResetIcon32 + t})
            d.Enable(id, on);
    }
    AppExportDialogState now = s;
    AppFromControls(d, now);
    d.Enable(IDOK, CanConfirmAppExport(now.records));
}

void ChooseIcon(DialogWindow& d, AppExportDialogState& s, int t)
{
    kestrune::FileDialogRequest request;
    request.open = true;
    request.title = "Select an icon for your application";
    request.fileName = "myicon.ico";
    request.filter = "Icon Files (*.ico)|*.ico||";
    request.defaultExtension = "ico";
    request.owner = d.GetWindowId();
    CString chosen;
    if (kestrune::Dialogs().RunFileDialog(request, &chosen) && FileExists(chosen))
    {
        s.records[t].m_iconPath = chosen;
        ShowIcon(d, kAppIcon32 + t, &s.records[t].m_iconPath);
    }
}

// Whether `module` is still in the tree below `root`.
bool Contains(CInstCustom* root, CInstCustom* module)
{
    if (root == module)
        return true;
    if (!root || !root->m_pContents)
        return false;
    for (CInst* c : root->m_pContents->m_components)
        if (c && c->IsModule())
            if (auto* child = dynamic_cast<CInstCustom*>(c); child && Contains(child, module))
                return true;
    return false;
}
} // namespace

// The progress window's bar, driven by the engine's progress counter.
class ExportWindows::ProgressBar : public IProgressBar
{
  public:
    explicit ProgressBar(DialogWindow* window) : m_window(window) {}
    void SetRange(int low, int high) override
    {
        m_low = low;
        m_high = high;
        m_window->SetProgress(kProgressBar, m_low, m_high,
                              m_window->GetProgressPosition(kProgressBar));
    }
    void SetPos(int position) override
    {
        m_window->SetProgress(kProgressBar, m_low, m_high, position);
    }

  private:
    DialogWindow* m_window;
    int m_low = 0, m_high = 100;
};

ExportWindows::ExportWindows() = default;

ExportWindows::~ExportWindows()
{
    CloseProgress();
}

namespace
{
// What the two export dialogs differ in; the modal loop is shared.
struct VstDialog
{
    using State = VstExportDialogState;
    static constexpr const char* kTitle = kVstExportTitle;
    static constexpr int kWidth = 420, kHeight = 404;
    static constexpr int kFolder[2] = {kVstFolder32, kVstFolder64};
    static constexpr int kBrowse[2] = {kVstBrowse32, kVstBrowse64};
    static void Build(DialogWindow& d) { BuildVstDialog(d); }
    static void ToControls(DialogWindow& d, State& s) { VstToControls(d, s); }
    static void FromControls(const DialogWindow& d, State& s) { VstFromControls(d, s); }
    static void Enabling(DialogWindow& d, const State& s) { VstEnabling(d, s); }
    static void Command(DialogWindow& d, State&, int id)
    {
        if (id == kVstRandomId)
            d.SetText(kVstId, MakeRandomUniqueId(RandomUniqueIdSeedNow()));
    }
};

struct AppDialog
{
    using State = AppExportDialogState;
    static constexpr const char* kTitle = kAppExportTitle;
    static constexpr int kWidth = 460, kHeight = 502;
    static constexpr int kFolder[2] = {kAppFolder32, kAppFolder64};
    static constexpr int kBrowse[2] = {kAppBrowse32, kAppBrowse64};
    static void Build(DialogWindow& d) { BuildAppDialog(d); }
    static void ToControls(DialogWindow& d, State& s) { AppToControls(d, s); }
    static void FromControls(const DialogWindow& d, State& s) { AppFromControls(d, s); }
    static void Enabling(DialogWindow& d, const State& s) { AppEnabling(d, s); }
    static void Command(DialogWindow& d, State& s, int id)
    {
        for (int t = 0; t < 2; ++t)
            if (id == kAppChooseIcon32 + t)
                ChooseIcon(d, s, t);
            else if (id == kAppResetIcon32 + t)
            {
                s.records[t].m_iconPath.Empty();
                ShowIcon(d, kAppIcon32 + t, &s.records[t].m_iconPath);
            }
    }
};

// Shows the dialog filled from the state and waits for it: OK takes the control values into
// the state. Leaving a folder field trims it, browse buttons pick a folder, and every change
// runs the enabling rules.
template <class Kind> bool RunExportDialog(typename Kind::State& state)
{
    DialogWindow d;
    Kind::Build(d);
    if (!d.Open(Kind::kTitle, Kind::kWidth, Kind::kHeight))
        return false;
    Kind::ToControls(d, state);
    d.SetHandler(
        [&](int id, Notify what)
        {
            for (int t = 0; t < 2; ++t)
            {
                if (what == Notify::kLeft && id == Kind::kFolder[t])
                    TrimFolder(d, id);
                if (what == Notify::kClicked && id == Kind::kBrowse[t])
                    BrowseFolder(d, Kind::kFolder[t]);
            }
            if (what == Notify::kClicked && (id == IDOK || id == IDCANCEL))
            {
                if (id == IDOK)
                    Kind::FromControls(d, state);
                d.EndDialog(id);
                return;
            }
            if (what == Notify::kClicked)
                Kind::Command(d, state, id);
            Kind::Enabling(d, state);
        });
    Kind::Enabling(d, state);
    const bool ok = d.RunModal() == IDOK;
    d.Close();
    return ok;
}
} // namespace

bool ExportWindows::RunVstDialog(VstExportDialogState& state)
{
    return RunExportDialog<VstDialog>(state);
}

bool ExportWindows::RunAppDialog(AppExportDialogState& state)
{
    return RunExportDialog<AppDialog>(state);
}

bool ExportWindows::AskOverwrite(const CString& path, bool* dontAskAgain)
{
    DialogWindow d;
    d.Add(Kind::kHeader, kOverwritePath, R(12, 12, 416, 16), path);
    d.Add(Kind::kText, 0, R(12, 36, 416, 18), "This file exists already. Replace it?");
    d.Add(Kind::kCheckBox, kOverwriteDontAsk, R(12, 62, 300, 18), "Don't ask again");
    AddOkCancel(d, 440, 94);
    if (!d.Open(kOverwriteTitle, 440, 132))
        return false;
    const bool ok = d.RunModal() == IDOK;
    *dontAskAgain = d.GetCheck(kOverwriteDontAsk);
    d.Close();
    return ok;
}

void ExportWindows::Warn(const CString& text)
{
    kestrune::MessageBoxRequest request;
    request.text = text;
    request.title = "Kestrune";
    request.style = MB_OK | MB_ICONWARNING;
    kestrune::Dialogs().RunMessageBox(request);
}

void ExportWindows::OpenProgress(const CString& text, ComponentProgress& progress)
{
    CloseProgress();
    m_progress = std::make_unique<DialogWindow>();
    DialogWindow& d = *m_progress;
    d.Add(Kind::kText, kProgressText, R(12, 12, 336, 18), text);
    d.Add(Kind::kProgress, kProgressBar, R(12, 38, 336, 18));
    d.Add(Kind::kButton, IDCANCEL, R(268, 68, 80, 26), "Cancel");
    // Cancel flags the counter, which the build reads after the stream is written, and closes
    // the window.
    ComponentProgress* counter = &progress;
    d.SetHandler(
        [this, counter](int id, Notify what)
        {
            if (id == IDCANCEL && what == Notify::kClicked)
            {
                counter->Cancel();
                m_progress->Close();
            }
        });
    if (!d.Open(kProgressTitle, 360, 106))
        return;
    m_bar = std::make_unique<ProgressBar>(m_progress.get());
    progress.AttachProgressBar(m_bar.get());
    // While the module saves, the counter pumps: the window's own events first, then the
    // loop's posted messages.
    DialogWindow* window = m_progress.get();
    ComponentProgress::SetMessagePump(
        [window]
        {
            window->Pump();
            return kestrune::UiLoop().RunOnePosted();
        });
    if (const std::function<void()>& hook = ProgressShownHook())
        hook();
}

void ExportWindows::CloseProgress()
{
    if (!m_progress)
        return;
    ComponentProgress::SetMessagePump(nullptr);
    m_progress->Close();
    m_progress.reset();
    m_bar.reset();
}

// The DLL warning (templates 7500-7508: one per kind): what the target machine needs, and the
// box (control 7509) that silences the kind.
int ExportWindows::ShowDllWarning(int templateId, int kind)
{
    static const struct
    {
        int kind;
        const char* library;
    } kLibraries[] = {
        {2, "the Phidgets library (phidget21)"}, {4, "XInput 9.1.0"},
        {16, "the LabJack UD driver"},           {32, "the Ximea camera API (m3api)"},
        {128, "the OWL device libraries"},       {256, "the FTDI D2XX driver"},
    };
    const char* library = "a vendor library";
    for (const auto& row : kLibraries)
        if (row.kind == kind)
            library = row.library;
    DialogWindow d;
    d.Add(Kind::kText, templateId, R(12, 12, 396, 54),
          CString("Components of this module need ") + library +
              ". The machine that runs the exported plugin or application must have it "
              "installed.");
    d.Add(Kind::kCheckBox, 7509, R(12, 72, 300, 18), "Don't warn about this again");
    d.Add(Kind::kButton, IDOK, R(328, 100, 80, 26), "OK");
    if (!d.Open(kDllWarningTitle, 420, 138))
        return 0;
    d.SetHandler(
        [&d](int id, Notify what)
        {
            if (what == Notify::kClicked && (id == IDOK || id == IDCANCEL))
                d.EndDialog(IDOK);
        });
    d.RunModal();
    const int silence = d.GetCheck(7509) ? 1 : 0;
    d.Close();
    return silence;
}

void ExportWindows::Launch(const CString& path)
{
    if (!LaunchApplication(path))
        Warn("The application \"" + path + "\" could not be started.");
}

void ExportWindows::SetProgressShownHook(std::function<void()> hook)
{
    ProgressShownHook() = std::move(hook);
}

void InstallExportWindows(const ExportFlowOptions& options)
{
    // Never destroyed: the windows may be asked for until the process ends.
    static ExportWindows* windows = new ExportWindows;
    SetModuleExportHandler(
        [options](CInstCustom* module, ModuleExportKind kind)
        {
            CSynth* engine = module->GetSynth();
            kestrune::UiLoop().Post(
                [engine, module, kind, options]
                {
                    // One export at a time: the editor stays live under the dialogs, so its
                    // actions could ask for another while one waits or builds.
                    static bool running = false;
                    if (running || !engine || !Contains(engine->GetRootModule(), module))
                        return;
                    running = true;
                    struct Done
                    {
                        ~Done() { running = false; }
                    } done;
                    if (kind == ModuleExportKind::VstPlugin)
                        RunVstExport(module, *windows, options);
                    else
                        RunAppExport(module, *windows, options);
                });
        });
}
