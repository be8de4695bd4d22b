/*
 * Implements the export flows' user-facing side with real windows: two modal dialogs, the
 * overwrite question, warnings, the DLL notice and a modeless progress window. RunExportDialog
 * drives both export dialogs from one template; a small struct per dialog supplies the ids, the
 * layout and the copying between state and controls. It builds the controls, opens the window,
 * fills it, reruns the enabling rules after each notification and takes the values back on OK.
 * InstallExportWindows connects this to the module export handler, which posts each request to the
 * UI loop and runs one at a time. The progress window shares a process-wide message pump with the
 * engine's counter, so it must be detached before the window goes.
 */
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
#include <vector>

using kestrune::DialogWindow;
using Kind = DialogWindow::Kind;
using Notify = DialogWindow::Notify;
using Rect = DialogWindow::Rect;

namespace
{
// Holds the hook in a function-local static, so it is built on first use and is one for the whole
// process, whichever ExportWindows opens the progress window.
std::function<void()>& ProgressShownHook()
{
    static std::function<void()> hook;
    return hook;
}

const char kFolderTitle[] = "Please select a folder and press 'OK'.";

// The plugin dialog's controls (template 8800).
enum VstId
{
    // Header ids are formed by adding 0 to 5 to this one, so 8801 to 8806 must stay free for them.
    // The 32-bit and 64-bit ids of a pair must also be neighbours, because AddFolderRows forms the
    // second as the first plus one: 8814 + 1 is kVstFolder64.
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
    // The same id arithmetic holds here, and the icon controls use it too: kAppIcon32 + 1 is 8710,
    // kAppIcon64. Renumbering one member of a pair alone would send clicks and previews to the
    // wrong target.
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
    // Both buttons are 80 wide with 10 between them and 20 to the edge: for w = 420, OK covers x
    // 230 to 310 and Cancel 320 to 400.
    d.Add(Kind::kButton, IDOK, R(w - 190, y, 80, 26), "OK");
    d.Add(Kind::kButton, IDCANCEL, R(w - 100, y, 80, 26), "Cancel");
}

// A label and an edit field beside it.
void AddField(DialogWindow& d, int id, int y, const char* label, int w)
{
    // Labels take id 0, shared by several controls, because no code here reads or changes them
    // after they are added.
    d.Add(Kind::kText, 0, R(20, y + 2, 88, 18), label);
    d.Add(Kind::kEdit, id, R(110, y, w, 20));
}

// The chooser starts at the folder now in the field. When it is cancelled the field keeps its
// text. The new text is picked up by the Enabling call at the end of the dialog's handler.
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

// A file that cannot be opened gives an empty vector, not an error, so the caller sees it as a
// file without bytes.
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
    // The first image in directory order is taken, not the largest or the deepest one.
    const IconImage& image = directory->images.front();
    const uint8_t* data = bytes.data() + image.offset;
    // The outputs are reset only once an image was found. On a false answer they are untouched,
    // which lets ShowIcon call again with the same variables.
    pixels->clear();
    *w = *h = 0;
    static const uint8_t png[4] = {0x89, 'P', 'N', 'G'};
    // An icon image may be a whole PNG file instead of a DIB, told apart by the first four bytes
    // of the PNG signature. The length test comes first so that the comparison has bytes to read.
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
        // True even when the PNG could not be decoded: the pixels are then empty and the size 0 by
        // 0, so the preview is blank and the chosen path is kept.
        return true;
    }
    // The icon directory stores each side in one byte, with 0 standing for 256.
    const int iw = image.width ? image.width : 256, ih = image.height ? image.height : 256;
    // 40 is the size of the DIB's info header, which precedes the pixels. A 32 by 32 image needs
    // 40 + 32 * 32 * 4 = 4136 bytes; a shorter one is not read and leaves the preview empty.
    const size_t need = 40 + size_t(iw) * size_t(ih) * 4;
    if (image.bitCount == 32 && image.bytes >= need)
    {
        *w = iw;
        *h = ih;
        pixels->resize(size_t(iw) * size_t(ih));
        const uint8_t* p = data + 40;
        // Stored rows run from the bottom up, so row 0 of a 32 by 32 image lands at index 31 * 32
        // = 992. The bytes 10 20 30 FF (hex; blue, green, red, alpha) become the pixel FF302010.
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
    // The path is in and out. An empty one stays empty while the default icon can be read, so the
    // state still says "default"; a path that gives no icon is overwritten. If the default icon
    // fails as well, the size is still 0 by 0 and the picture is set empty.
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

// ---- rows both dialogs have ----

// A section's header, `w` wide, at `y`.
void AddHeader(DialogWindow& d, int id, int y, const char* text, int w = 300)
{
    d.Add(Kind::kHeader, id, R(12, y, w, 16), text);
}

// The two columns of check boxes: the left one at x 20, the right one at `rightX`, both `width`
// wide.
struct CheckColumns
{
    int rightX, width;
};

// One check box for AddChecks, kept as a pair so that an id cannot drift away from its caption in
// the calls.
struct Check
{
    int id;
    const char* text;
};

// A row of two check boxes at `y`.
void AddChecks(DialogWindow& d, CheckColumns c, int y, Check left, Check right)
{
    d.Add(Kind::kCheckBox, left.id, R(20, y, c.width, 18), left.text);
    d.Add(Kind::kCheckBox, right.id, R(c.rightX, y, c.width, 18), right.text);
}

// The 32-bit and the 64-bit target's folder fields (ids `folder32` and the next) from `y`,
// `fieldWidth` wide, each with its browse button (`browse32` and the next) beside it.
void AddFolderRows(DialogWindow& d, int folder32, int browse32, int y, int fieldWidth)
{
    // With y = 206 the rows lie at 206 and 232. The browse button starts 6 right of the field: for
    // a width of 250 at 110 + 250 + 6 = 366, ending at 400, which leaves 20 in a dialog 420 wide.
    // The button is 2 taller than the field and starts 1 higher, so the two are centred on each
    // other.
    for (int t = 0; t < 2; ++t)
    {
        const int rowY = y + 26 * t;
        AddField(d, folder32 + t, rowY, t ? "64-bit" : "32-bit", fieldWidth);
        d.Add(Kind::kButton, browse32 + t, R(110 + fieldWidth + 6, rowY - 1, 34, 22), "...");
    }
}

// What the target boxes, the folder fields and the wavetable box hold (the ids as the dialog
// kind names them).
template <class Kind, class State> void TargetsToControls(DialogWindow& d, const State& s)
{
    for (int t = 0; t < 2; ++t)
    {
        d.SetCheck(Kind::kTarget[t], s.records[t].m_export);
        d.SetText(Kind::kFolder[t], s.records[t].m_folder);
    }
    d.SetCheck(Kind::kWavetables, s.createWavetables);
}

// The reverse of TargetsToControls; a field added to one must be added to the other. Kind here is
// the template parameter (VstDialog or AppDialog) and hides the file's alias for the control
// kinds.
template <class Kind, class State> void TargetsFromControls(const DialogWindow& d, State& s)
{
    for (int t = 0; t < 2; ++t)
    {
        s.records[t].m_export = d.GetCheck(Kind::kTarget[t]);
        s.records[t].m_folder = d.GetText(Kind::kFolder[t]);
    }
    s.createWavetables = d.GetCheck(Kind::kWavetables);
}

// ---- the plugin dialog ----

constexpr CheckColumns kVstColumns{210, 180};

// Describes the controls before the window exists. The width w places OK and Cancel and must agree
// with VstDialog::kWidth, with which the window is opened; a new row also has to move the buttons
// and raise kHeight.
void BuildVstDialog(DialogWindow& d)
{
    const int w = 420;
    AddHeader(d, kVstHeaders, 10, "Targets");
    AddChecks(d, kVstColumns, 30, {kVst32, "32-bit plugin"}, {kVst64, "64-bit plugin"});
    AddHeader(d, kVstHeaders + 1, 58, "Plugin");
    AddField(d, kVstName, 78, "Name", 290);
    AddField(d, kVstVendor, 104, "Vendor", 290);
    AddField(d, kVstVersion, 130, "Version", 80);
    AddHeader(d, kVstHeaders + 2, 160, "Type", 90);
    d.Add(Kind::kRadio, kVstEffect, R(110, 158, 90, 18), "Effect");
    d.Add(Kind::kRadio, kVstInstrument, R(210, 158, 120, 18), "Instrument");
    AddHeader(d, kVstHeaders + 3, 186, "Folders");
    AddFolderRows(d, kVstFolder32, kVstBrowse32, 206, 250);
    AddHeader(d, kVstHeaders + 4, 262, "Unique ID");
    d.Add(Kind::kEdit, kVstId, R(110, 282, 80, 20));
    d.Add(Kind::kButton, kVstRandomId, R(200, 281, 80, 22), "Random");
    AddHeader(d, kVstHeaders + 5, 312, "Options");
    AddChecks(d, kVstColumns, 332, {kVstWavetables, "Create wavetable files"},
              {kVstEmbedDlls, "Embed DLLs"});
    AddOkCancel(d, w, 364);
}

// The name, type, vendor, version, id and DLL choice are shared by both targets, so the first
// record stands for both. Any type other than 0 selects the second radio button, Instrument.
void VstOwnToControls(DialogWindow& d, const VstExportDialogState& s)
{
    const VstExportSettings& r = s.records[0];
    d.SetText(kVstName, r.m_name);
    d.SetRadio(kVstEffect, r.m_type != 0 ? 1 : 0);
    d.SetText(kVstVendor, r.m_vendor);
    // Sixteen bytes hold the longest 32-bit int, "-2147483648", with its terminator: 12 characters
    // in all.
    char version[16];
    std::snprintf(version, sizeof version, "%d", r.m_version);
    d.SetText(kVstVersion, version);
    d.SetText(kVstId, r.m_uniqueId);
    d.SetCheck(kVstEmbedDlls, r.m_embedDlls);
}

// Writes the shared values into both records, whether or not their target is checked, so the two
// stay equal and showing the first one again loses nothing.
void VstOwnFromControls(const DialogWindow& d, VstExportDialogState& s)
{
    for (VstExportSettings& r : s.records)
    {
        r.m_name = d.GetText(kVstName);
        r.m_type = d.GetRadio(kVstEffect) == 1 ? 1 : 0;
        r.m_vendor = d.GetText(kVstVendor);
        // Text after the leading digits is ignored and text without any gives 0: "12b" is stored
        // as 12, an empty field as 0.
        r.m_version = std::atoi(d.GetText(kVstVersion).Str().c_str());
        r.m_uniqueId = d.GetText(kVstId);
        r.m_embedDlls = d.GetCheck(kVstEmbedDlls);
    }
}

// ---- the application dialog ----

constexpr CheckColumns kAppColumns{240, 200};

// Like the plugin dialog, this must keep w equal to the width in AppDialog. The icon rows start at
// 126 and 172 and are 40 high, so the second ends at 212, just above the Folders header at 220.
void BuildAppDialog(DialogWindow& d)
{
    const int w = 460;
    AddHeader(d, kAppHeaders, 10, "Targets");
    AddChecks(d, kAppColumns, 30, {kApp32, "32-bit application"}, {kApp64, "64-bit application"});
    AddHeader(d, kAppHeaders + 1, 58, "Application");
    AddField(d, kAppName, 78, "Name", 330);
    AddHeader(d, kAppHeaders + 2, 106, "Icons");
    for (int t = 0; t < 2; ++t)
    {
        const int y = 126 + 46 * t;
        d.Add(Kind::kText, 0, R(20, y + 2, 88, 18), t ? "64-bit" : "32-bit");
        d.Add(Kind::kPicture, kAppIcon32 + t, R(110, y, 40, 40));
        d.Add(Kind::kButton, kAppChooseIcon32 + t, R(160, y, 80, 22), "Choose...");
        d.Add(Kind::kButton, kAppResetIcon32 + t, R(250, y, 70, 22), "Default");
    }
    AddHeader(d, kAppHeaders + 3, 220, "Folders");
    AddFolderRows(d, kAppFolder32, kAppBrowse32, 240, 290);
    AddHeader(d, kAppHeaders + 4, 294, "Window");
    AddChecks(d, kAppColumns, 314, {kAppFullScreen, "Start full screen"},
              {kAppEscQuits, "ESC quits"});
    AddChecks(d, kAppColumns, 336, {kAppRightClickMenu, "Right-click menu"},
              {kAppDevicesMenu, "Devices menu"});
    d.Add(Kind::kCheckBox, kAppDefaultAudio, R(20, 358, 300, 18), "Start the default audio");
    AddHeader(d, kAppHeaders + 5, 386, "Build");
    AddChecks(d, kAppColumns, 406, {kAppLaunch, "Launch on completion"},
              {kAppUpx, "UPX compression"});
    AddChecks(d, kAppColumns, 428, {kAppEmbedDlls, "Embed DLLs"},
              {kAppWavetables, "Create wavetable files"});
    AddOkCancel(d, w, 462);
}

// Ties a check box to the bool it edits through a pointer to member, so that one loop can serve
// every option in either direction.
struct AppOption
{
    int id;
    bool AppExportSettings::*member;
};
// Both copying directions walk this table, so a new option needs a row here and a control in
// BuildAppDialog. The wavetable box is absent because its value lies in the dialog state, not in
// the records; the target rows copy it.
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

// The state is not const because ShowIcon may replace an icon path that yields no icon. The name
// and options are shared and come from the first record, while each target has an icon of its own.
void AppOwnToControls(DialogWindow& d, AppExportDialogState& s)
{
    d.SetText(kAppName, s.records[0].m_name);
    for (const AppOption& o : kAppOptions)
        d.SetCheck(o.id, s.records[0].*o.member);
    for (int t = 0; t < 2; ++t)
        ShowIcon(d, kAppIcon32 + t, &s.records[t].m_iconPath);
}

// The icon paths are not controls: they stay in the state.
void AppOwnFromControls(const DialogWindow& d, AppExportDialogState& s)
{
    for (AppExportSettings& r : s.records)
    {
        r.m_name = d.GetText(kAppName);
        for (const AppOption& o : kAppOptions)
            r.*o.member = d.GetCheck(o.id);
    }
}

// A cancelled chooser, or a name that is no existing file, leaves the old icon. A file that exists
// but holds no icon is stored first and then replaced by the default icon's path in ShowIcon. The
// path goes straight into the state, without waiting for OK.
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
    // Compares addresses and never reads through `module`, so it can be asked about a module that
    // may have been deleted. The search goes depth first and answers at the first match.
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
    // Does not own the window. SetProgress takes range and position together, so each setter has
    // to supply the part it was not given: SetRange reads the position back from the window, and
    // SetPos repeats the range kept here.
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

// Also takes back the process-wide message pump, which holds a plain pointer to the progress
// window.
ExportWindows::~ExportWindows()
{
    CloseProgress();
}

namespace
{
// What the two export dialogs differ in; the modal loop and the rows of the targets are shared.
struct VstDialog
{
    using State = VstExportDialogState;
    static constexpr const char* kTitle = kVstExportTitle;
    // The height leaves 14 below the buttons, which start at 364 and are 26 high: 364 + 26 + 14 =
    // 404.
    static constexpr int kWidth = 420, kHeight = 404;
    static constexpr int kTarget[2] = {kVst32, kVst64};
    static constexpr int kFolder[2] = {kVstFolder32, kVstFolder64};
    static constexpr int kBrowse[2] = {kVstBrowse32, kVstBrowse64};
    static constexpr int kWavetables = kVstWavetables;
    // What a target's box switches on and off besides its folder and browse button.
    static std::vector<int> TargetControls(int) { return {}; }
    static void Build(DialogWindow& d) { BuildVstDialog(d); }
    static void ToControls(DialogWindow& d, State& s) { VstOwnToControls(d, s); }
    static void FromControls(const DialogWindow& d, State& s) { VstOwnFromControls(d, s); }
    static bool CanConfirm(const State& s) { return CanConfirmVstExport(s.records); }
    // Called for clicks other than OK and Cancel, so ids this dialog has no action for must fall
    // through unharmed. The handler runs Enabling afterwards, so the new id is checked without
    // further work here.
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
    static constexpr int kTarget[2] = {kApp32, kApp64};
    static constexpr int kFolder[2] = {kAppFolder32, kAppFolder64};
    static constexpr int kBrowse[2] = {kAppBrowse32, kAppBrowse64};
    static constexpr int kWavetables = kAppWavetables;
    static std::vector<int> TargetControls(int t)
    {
        return {kAppIcon32 + t, kAppChooseIcon32 + t, kAppResetIcon32 + t};
    }
    static void Build(DialogWindow& d) { BuildAppDialog(d); }
    static void ToControls(DialogWindow& d, State& s) { AppOwnToControls(d, s); }
    static void FromControls(const DialogWindow& d, State& s) { AppOwnFromControls(d, s); }
    static bool CanConfirm(const State& s) { return CanConfirmAppExport(s.records); }
    static void Command(DialogWindow& d, State& s, int id)
    {
        for (int t = 0; t < 2; ++t)
            if (id == kAppChooseIcon32 + t)
                ChooseIcon(d, s, t);
            else if (id == kAppResetIcon32 + t)
            {
                // An empty path is how the state says "default icon"; ShowIcon then finds the file
                // for the preview.
                s.records[t].m_iconPath.Empty();
                ShowIcon(d, kAppIcon32 + t, &s.records[t].m_iconPath);
            }
    }
};

// Reads everything the controls hold: the target rows common to both dialogs, then the values of
// the dialog's own. What is not a control, such as the icon paths, keeps the value already in `s`,
// so the state passed in must be a filled one.
template <class Kind> void FromControls(const DialogWindow& d, typename Kind::State& s)
{
    TargetsFromControls<Kind>(d, s);
    Kind::FromControls(d, s);
}

// A target's box switches its folder, its browse button and the kind's own controls of the
// target; OK is enabled while the controls' values could be confirmed.
template <class Kind> void Enabling(DialogWindow& d, const typename Kind::State& s)
{
    for (int t = 0; t < 2; ++t)
    {
        const bool on = d.GetCheck(Kind::kTarget[t]);
        d.Enable(Kind::kFolder[t], on);
        d.Enable(Kind::kBrowse[t], on);
        for (int id : Kind::TargetControls(t))
            d.Enable(id, on);
    }
    // The controls are read into a copy, so that checking them does not change the state and
    // Cancel does not leave half-typed values in it. Clearing the folder of a checked application
    // target, for example, makes CanConfirm false and disables OK.
    typename Kind::State now = s;
    FromControls<Kind>(d, now);
    d.Enable(IDOK, Kind::CanConfirm(now));
}

// Shows the dialog filled from the state and waits for it: OK takes the control values into
// the state. Leaving a folder field trims it, browse buttons pick a folder, and every change
// runs the enabling rules.
template <class Kind> bool RunExportDialog(typename Kind::State& state)
{
    DialogWindow d;
    Kind::Build(d);
    // A window that cannot be opened gives the same answer as Cancel, so the caller does not
    // build.
    if (!d.Open(Kind::kTitle, Kind::kWidth, Kind::kHeight))
        return false;
    TargetsToControls<Kind>(d, state);
    Kind::ToControls(d, state);
    // The handler refers to the local window and the caller's state, which both outlive RunModal.
    // Icon choices change the state at once, the other values on OK, so after a false answer the
    // state may already hold other icon paths.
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
            // The controls are read before EndDialog, and the id given there is what RunModal
            // returns below. The early return skips the enabling rules for a dialog that is
            // ending.
            if (what == Notify::kClicked && (id == IDOK || id == IDCANCEL))
            {
                if (id == IDOK)
                    FromControls<Kind>(d, state);
                d.EndDialog(id);
                return;
            }
            if (what == Notify::kClicked)
                Kind::Command(d, state, id);
            // Runs after trimming, browsing and the dialog's own commands, so that the rules see
            // the text those steps have just set.
            Enabling<Kind>(d, state);
        });
    Enabling<Kind>(d, state);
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

// The box is reported for either answer, so a user can refuse this file and still turn the
// question off. If the window cannot be opened the answer is false and *dontAskAgain is left as it
// was, so the caller must give it a value first.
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
    // One progress window at a time: an earlier one is closed, and its pump removed, before the
    // new one takes over the members. `progress` must live as long as the window, since the Cancel
    // handler keeps its address.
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
                // The window is closed but not destroyed here, because the bar and the message
                // pump still point to it and the build may report progress after the cancel.
                // CloseProgress destroys it later.
                counter->Cancel();
                m_progress->Close();
            }
        });
    // Without a window neither the bar nor the pump is attached, and the hook is not called.
    if (!d.Open(kProgressTitle, 360, 106))
        return;
    m_bar = std::make_unique<ProgressBar>(m_progress.get());
    progress.AttachProgressBar(m_bar.get());
    // While the module saves, the counter pumps: the window's own events first, then the
    // loop's posted messages.
    DialogWindow* window = m_progress.get();
    // The pump is static to ComponentProgress, and its lambda holds a plain window pointer, so it
    // must be taken away before the window is destroyed. Pumping is what lets a click on Cancel
    // arrive while the module saves.
    ComponentProgress::SetMessagePump(
        [window]
        {
            window->Pump();
            return kestrune::UiLoop().RunOnePosted();
        });
    // Called last, when the bar and the pump are in place, so the hook meets a progress window
    // that is fully set up.
    if (const std::function<void()>& hook = ProgressShownHook())
        hook();
}

void ExportWindows::CloseProgress()
{
    // Calling this with no progress window does nothing, which lets OpenProgress and the
    // destructor call it without asking first.
    if (!m_progress)
        return;
    // Must come before the window is destroyed: otherwise the next pump call would use a deleted
    // window.
    ComponentProgress::SetMessagePump(nullptr);
    m_progress->Close();
    m_progress.reset();
    m_bar.reset();
}

// The DLL warning (templates 7500-7508: one per kind): what the target machine needs, and the
// box (control 7509) that silences the kind.
int ExportWindows::ShowDllWarning(int templateId, int kind)
{
    // Where each library comes from: the link opens its maker's pages.
    static const struct
    {
        int kind;
        const char* library;
        const char* address;
    } kLibraries[] = {
        {2, "the Phidgets library (phidget21)", "https://www.phidgets.com/"},
        {4, "XInput 9.1.0 (SDL 2 on Linux)", "https://www.libsdl.org/"},
        {16, "the LabJack UD driver", "https://labjack.com/"},
        {32, "the Ximea camera API (m3api)", "https://www.ximea.com/"},
        {128, "the OWL device libraries", ""},
        {256, "the FTDI D2XX driver", "https://ftdichip.com/"},
    };
    const char* library = "a vendor library";
    const char* address = "";
    // A kind without a row keeps the general wording set above, so an unknown value still produces
    // a readable warning. For kind 16 the text names the LabJack driver.
    for (const auto& row : kLibraries)
        if (row.kind == kind)
        {
            library = row.library;
            address = row.address;
        }
    DialogWindow d;
    d.Add(Kind::kText, templateId, R(12, 12, 396, 54),
          CString("Components of this module need ") + library +
              ". The machine that runs the exported plugin or application must have it "
              "installed.");
    if (*address)
        d.Add(Kind::kLink, kDllWarningLinkId, R(12, 70, 396, 18), address);
    d.Add(Kind::kCheckBox, 7509, R(12, 96, 300, 18), "Don't warn about this again");
    d.Add(Kind::kButton, IDOK, R(328, 124, 80, 26), "OK");
    // Answers 0 when the window cannot be opened, so a warning nobody saw does not silence its
    // kind.
    if (!d.Open(kDllWarningTitle, 420, 162))
        return 0;
    // Either id ends the dialog with the same result, and RunModal's answer is not used: the box
    // alone decides what is returned. It is read before Close.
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

// Replaces the earlier hook for the whole process; an empty function removes it.
void ExportWindows::SetProgressShownHook(std::function<void()> hook)
{
    ProgressShownHook() = std::move(hook);
}

void InstallExportWindows(const ExportFlowOptions& options)
{
    // Never destroyed: the windows may be asked for until the process ends.
    static ExportWindows* windows = new ExportWindows;
    // The options are captured by value here and again in the posted function, because both run
    // after this call has returned and the caller's reference may be gone. `windows` is static and
    // needs no capture.
    SetModuleExportHandler(
        [options](CInstCustom* module, ModuleExportKind kind)
        {
            // The engine is fetched now, while the module is known to exist. The posted function
            // must not read from the module until it has been found in the engine's tree again.
            CSynth* engine = module->GetSynth();
            kestrune::UiLoop().Post(
                [engine, module, kind, options]
                {
                    // One export at a time: the editor stays live under the dialogs, so its
                    // actions could ask for another while one waits or builds.
                    static bool running = false;
                    // The module may have been deleted between the request and this run, so its
                    // address is looked up in the tree before use. A request that arrives during
                    // an export is dropped, not queued. This can happen during a build as well,
                    // since the progress pump also runs posted messages.
                    if (running || !engine || !Contains(engine->GetRootModule(), module))
                        return;
                    running = true;
                    // Clears the flag on every way out, an exception included; if it stayed set,
                    // each later export would be ignored without a word.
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
