// The system's dialogs: message boxes, file and folder pickers and the colour picker, behind
// one interface. The production service runs Debian's zenity as a child process (GTK 3 in our
// own process would clash with hosts built on GTK 2 or Qt); tests install a service of their
// own or put a fake zenity first on PATH.
//
// A dialog waits for the user on the UI loop, whose timers keep running meanwhile
// (RunLoop::RunNestedUntil). Whoever asks for one never waits for it: PostDialog hands the
// dialog to the UI loop, which runs it from its top level, where no caller's lock or state is
// held while the user takes their time; the answer comes back through a callback there.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <functional>

// Windows' message-box styles and answers, the values schematics and scripts pass.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
constexpr uint32_t MB_TYPEMASK = 0xF;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFMASK = 0xF00;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

namespace kestrune
{
// Texts and paths are Windows-1252; paths are POSIX paths. `owner` is the X window the dialog
// belongs to (0: none).
struct MessageBoxRequest
{
    CString text;
    CString title;
    uint32_t style = MB_OK;
    unsigned long owner = 0;
};

struct FileDialogRequest
{
    bool open = true; // false: a save dialog, which asks before overwriting
    CString title;
    CString startFolder; // empty: the service's choice
    CString fileName;    // the name offered at first
    // Pairs of description and pattern, each followed by "|" ("Sound|*.wav;*.aif|"); patterns
    // are separated by ";".
    CString filter;
    CString defaultExtension; // without the dot; added to a saved name typed without one
    unsigned long owner = 0;
};

struct FolderDialogRequest
{
    CString title;
    CString startFolder;
    unsigned long owner = 0;
};

struct ColourDialogRequest
{
    uint32_t initial = 0; // a colour reference: red in the low byte
    unsigned long owner = 0;
};

class IDialogService
{
  public:
    virtual ~IDialogService() = default;
    // Each shows its dialog and returns when the user closed it, on the UI loop only. The
    // message box answers IDOK, IDCANCEL ... IDCONTINUE, or 0 when no box could be shown.
    virtual int RunMessageBox(const MessageBoxRequest& request) = 0;
    // True with the chosen path; false when cancelled or when no dialog could be shown.
    virtual bool RunFileDialog(const FileDialogRequest& request, CString* path) = 0;
    virtual bool RunFolderDialog(const FolderDialogRequest& request, CString* path) = 0;
    // True with the chosen colour reference.
    virtual bool RunColourDialog(const ColourDialogRequest& request, uint32_t* colorRef) = 0;
};

// The current service: the one installed last, else the zenity service.
IDialogService& Dialogs();
// Installs a service (not owned; null goes back to zenity) and answers the previous one.
IDialogService* SetDialogService(IDialogService* service);

// Runs `dialog` on the UI loop from its top level, from any thread, and returns at once.
void PostDialog(std::function<void()> dialog);
// Posts a message box; `done` runs on the UI loop with the answer once the box is closed.
void ShowMessageBoxLater(MessageBoxRequest request, std::function<void(int answer)> done);
} // namespace kestrune
