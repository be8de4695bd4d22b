// A window over Xlib: a child of another program's X11 window (the editor window a plugin host
// hands over) or a titled top-level window of our own (the view window). Each window has its
// own connection to the X server, so nothing here shares a connection with the host or with
// another thread; callers use one window from one thread at a time (the UI loop, or a thread
// that holds the UI lock); only the key-state query may come from another thread. Xlib's
// thread support is switched on before the first connection.
//
// Keys and the keyboard focus are reported from the window's own events only (KeyPress,
// KeyRelease, FocusOut), so nothing typed into another client's window is ever seen. Held keys
// repeat as presses alone (detectable auto-repeat), so a key held down never reads as up.
//
// Pointer grabs (the mouse capture from a button press to its release) are released on every
// way out: an explicit release, unmapping, destruction, an X error on the connection, and the
// window's end, so a component that stops answering cannot keep the desktop's pointer.
//
// The host may destroy its window, and with it ours, before it tells the plugin: the window
// then notices the destruction (or the X server's BadWindow answer) and every later call
// does nothing. X errors on our own connections never reach the host's error handler; errors
// of other connections go on to the handler that was installed before ours.
//
// No X11 header is included here: window ids are plain unsigned longs.
#pragma once

#include "platform/x11/WindowIcon.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _XDisplay;
struct _XGC;
union _XEvent;

namespace kestrune
{
struct SharedFrame;
struct ClipboardOwner;
} // namespace kestrune

namespace kestrune
{
struct X11Event
{
    enum Kind
    {
        kButtonPress,
        kButtonRelease,
        kMotion,
        kLeave,
        kExpose,
        kDestroyed,
        kFocusIn,      // the window got the keyboard focus
        kFocusOut,     // the window lost the keyboard focus
        kKey,          // a key went down or up (keysym, down)
        kCloseRequest, // the window manager asks to close the window (WM_DELETE_WINDOW)
        kUnmapped,     // the window is no longer shown (its pointer grab is gone)
        kResized,      // the window's size changed (x, y: the new width and height)
        kCaptureLost,  // another window of ours took the pointer grab over (HandOverPointerGrab)
    };
    Kind kind;
    int x = 0;
    int y = 0;
    int button = 0;           // 1 left, 2 middle, 3 right, 4 and 5 the wheel
    uint32_t time = 0;        // the server's time of button, motion, crossing and key events (ms)
    unsigned long keysym = 0; // kKey: the key's own (unshifted) symbol
    bool down = false;        // kKey: pressed
    unsigned modifiers = 0;   // kKey, buttons: the modifier keys held (kShift, kControl, kAlt)
    char text[8] = {};        // kKey pressed: the characters it types (Windows-1252), if any
    // kKey, as a Windows key message carries it: the virtual key (0 for a key without one), the
    // X key code, whether the press repeats a key that is still down (the window's auto-repeat
    // is detectable: a held key sends presses alone), and the key message's flags word (the
    // high half of its lParam: scan code = key code - 8 in bits 0 to 7, bit 8 an extended
    // key, bit 13 Alt held, bit 14 the key was down before, bit 15 a release).
    int virtualKey = 0;
    unsigned keycode = 0;
    bool repeat = false;
    unsigned keyFlags = 0;

    static constexpr unsigned kShift = 1;
    static constexpr unsigned kControl = 4;
    static constexpr unsigned kAlt = 8;

    static constexpr unsigned kKeyFlagExtended = 0x0100;
    static constexpr unsigned kKeyFlagAlt = 0x2000;
    static constexpr unsigned kKeyFlagWasDown = 0x4000;
    static constexpr unsigned kKeyFlagRelease = 0x8000;
};

// The key message flags of a key (see X11Event::keyFlags).
unsigned MakeKeyFlags(unsigned keycode, unsigned long keysym, bool down, bool wasDown, bool alt);

class X11Window
{
  public:
    static constexpr unsigned long kKeysymEscape = 0xFF1B; // XK_Escape

    X11Window();
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Creates a mapped child of `parent` at (x, y) of w x h pixels (at least 1 x 1), after
    // destroying any window made before. False without an X server or when the parent does
    // not exist.
    bool Create(unsigned long parent, int x, int y, int w, int h);
    // Creates an unmapped top-level window of w x h pixels (at least 1 x 1) with the title
    // (UTF-8), which asks the window manager for WM_DELETE_WINDOW instead of being killed.
    bool CreateTopLevel(int w, int h, const char* titleUtf8);
    // Creates an unmapped override-redirect window (a menu or list: the window manager leaves
    // it alone) at screen (x, y) of w x h pixels, with the WM_CLASS name and class `wmClass`.
    bool CreatePopup(int x, int y, int w, int h, const char* wmClass);
    // Destroys the window; nothing when it is gone already (also when the host took it).
    void Destroy();
    // Unmaps the window; a child also moves under the root window, out of the host's window.
    void Hide();
    // Maps a top-level or popup window (raised).
    void Show();
    // A child: maps or unmaps it where it is, in its parent (a pane its owner lays out empty);
    // an unmapped child loses its pointer grab.
    void SetChildMapped(bool mapped);
    bool IsShown() const { return m_shown; }
    // Changes the window's size.
    void Resize(int w, int h);
    // Moves the window (a popup: to screen pixels) and changes its size.
    void MoveResize(int x, int y, int w, int h);
    // The screen point of the window's client point; false without a window.
    bool ClientToScreen(int x, int y, int* screenX, int* screenY) const;
    // The deepest shown window under a screen point, of any client (the pointer's input
    // shapes count: a window that takes no input is looked through); 0 for none.
    unsigned long WindowAtScreenPoint(int x, int y) const;
    // The window's shape: the pixels (w x h ARGB words, its size) whose word differs from
    // `clear` are the window, the others are not drawn; the window takes no pointer input
    // (the pointer falls through to what lies under it). False without the shape extension.
    bool SetShapeFromPixels(const uint32_t* pixels, int w, int h, uint32_t clear);
    // The window takes no pointer input; false without the shape extension.
    bool SetInputTransparent();
    // Top-level: the title (WM_NAME and _NET_WM_NAME, UTF-8).
    void SetTitle(const char* titleUtf8);
    // What the server fills the window with where nothing is painted: 0xRRGGBB on the
    // 24-bit true-colour screens this runs on (white until set).
    void SetBackgroundColour(uint32_t rgb);
    // Top-level: the icon. Every picture goes into _NET_WM_ICON (width, height and the ARGB
    // words of each, as many as one request carries; a picture whose words do not match its
    // size is left out); the largest of at most 64 x 64 pixels (else the smallest) also goes
    // into WM_HINTS as a pixmap of the screen's depth with a mask (alpha from 128 shows), for
    // window managers that read only that. No pictures: the window has no icon.
    void SetIcon(const std::vector<WindowIcon>& pictures);
    // The WM_CLASS instance name and class name, which the window manager and the desktop's
    // launcher files (StartupWMClass) know the program's windows by.
    void SetClass(const char* name, const char* className);
    // Top-level: a fixed size asks the window manager for min = max = the current size; else
    // the frame may be resized.
    void SetFixedSize(bool fixed);
    // Top-level: places the window in the middle of its screen.
    void Centre();
    bool HasWindow() const { return m_window != 0; }
    unsigned long GetId() const { return m_window; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    // Shows w x h premultiplied ARGB words at the window's origin, rows `stride` words apart
    // (0: w). The pixels are taken before the call returns (the caller may reuse them at once)
    // and are on their way to the server; Sync waits until it has shown them.
    void PutPixels(const uint32_t* pixels, int w, int h, int stride = 0);
    // The same at the window's point (x, y): a part of the window. Only what falls inside the
    // window (its size as last made or reported) is sent.
    void PutPixelsAt(const uint32_t* pixels, int x, int y, int w, int h, int stride = 0);
    // Whether puts go through memory shared with the server (MIT-SHM) rather than through the
    // connection. Known after the first put; false before it and when the server refused.
    bool PutsThroughSharedMemory() const { return m_shared != nullptr; }
    // Hands every event waiting for the window to `handler`, in order. Keys and buttons that
    // go down or up, and the loss of the keyboard focus, first update the process's key table
    // (what scripts and components ask of the keys: only what our own windows were told, never
    // the server's global key map), then go to the key and focus-out callbacks.
    void PollEvents(const std::function<void(const X11Event&)>& handler);
    // Waits until the server handled every request of the window's connection, so that the
    // events it made for the window are in the connection's queue for the next PollEvents.
    void Sync();

    // Called from PollEvents (the UI loop) for every key that goes down or up on this window:
    // the key's own X keysym (level 0, unshifted: XK_a for A, XK_Control_L) and whether it is
    // down. A key still held when the focus leaves reports no release: the focus-out callback
    // is the moment to forget every key.
    using KeyCallback = std::function<void(unsigned long keysym, bool down)>;
    void SetKeyCallback(KeyCallback callback) { m_keyCallback = std::move(callback); }
    // Called from PollEvents when the window loses the keyboard focus.
    using FocusOutCallback = std::function<void()>;
    void SetFocusOutCallback(FocusOutCallback callback)
    {
        m_focusOutCallback = std::move(callback);
    }

    // The mouse capture: grabs the pointer for the window (events anywhere on the screen come
    // to it, in its own coordinates) until UngrabPointer. `time` is the server time of the
    // press that asks for it (0: now). False when the window is not shown or another client
    // holds the pointer.
    bool GrabPointer(uint32_t time = 0);
    // Releases the pointer grab and the keyboard grab.
    void UngrabPointer();
    bool HasPointerGrab() const { return m_grabbed; }
    // Another window of ours takes the pointer over (a list opened by the press this window
    // holds the pointer for, as a Windows window takes the capture): the grab is released and
    // the next PollEvents reports kCaptureLost before anything else, so the window's mouse
    // handling forgets the press whose release will go to the other window. The press's own
    // (automatic) grab is released too.
    void HandOverPointerGrab();
    // Gives the window the keyboard focus (it must be shown); it reverts to the parent.
    void TakeFocus();
    // Gives the keyboard focus to another window (the host's, which a child was made in).
    void GiveFocusTo(unsigned long window);
    // The window that has the keyboard focus now (0 for none or the pointer's window).
    unsigned long GetInputFocus() const;
    // The window a child was made in (0 for a top-level or popup window).
    unsigned long GetParentId() const { return m_parent; }
    // The pointer shows the text cursor (an I-beam) over the window.
    void SetTextCursor();
    // The pointer shows our picture of a cursor resource of the editor (5000-5025, 32642 and
    // 32643 the diagonal size arrows, 0 or any other id the arrow), from the X cursor font.
    // The same id again changes nothing.
    void SetResourceCursor(int id);
    // The pointer's position in the window's coordinates and, when asked, the buttons held
    // (kButton1Held ...); false when it is on another screen or there is no window.
    static constexpr unsigned kButton1Held = 0x100;
    bool QueryPointer(int* x, int* y, unsigned* buttons = nullptr) const;
    // An open menu or list also takes the keyboard (its keys come to it wherever the focus
    // is) until UngrabPointer, which every way out of the pointer grab calls.
    bool GrabKeyboard(uint32_t time = 0);
    bool HasKeyboardGrab() const { return m_keyboardGrabbed; }
    // The CLIPBOARD selection converted to `target` (a MIME type such as "image/png") for this
    // window: true with the bytes when the owner delivered them within the time limit, in one
    // piece or in increments. At most kMaxClipboardBytes are taken; a larger answer is none.
    // When the owner is a window of this process, the bytes it offers are taken directly (its
    // connection is read by the same loop that waits here, so it could not answer in time).
    static constexpr size_t kMaxClipboardBytes = size_t(64) << 20;
    bool ReadClipboard(const char* target, std::vector<uint8_t>* bytes, int timeoutMs = 2000);
    // Makes the window the owner of the CLIPBOARD selection, offering each target (a MIME
    // type) with its bytes, besides TARGETS and TIMESTAMP. The window answers other programs'
    // requests from PollEvents (the thread that reads its connection), for as long as it
    // lives or until another client takes the selection; data larger than one request may
    // carry goes in increments (INCR). The ownership's time is the server time of the
    // window's last input event. False without a window or when the server did not make it
    // the owner.
    struct ClipboardData
    {
        std::string target;
        std::vector<uint8_t> bytes;
    };
    bool OwnClipboard(std::vector<ClipboardData> data);
    bool OwnsClipboard() const;
    // The largest piece one property change carries (0: what the server's maximum request
    // size allows); tests make it small to send a modest picture in increments.
    void SetClipboardPieceLimit(size_t bytes);

  private:
    bool Open();
    // A CLIPBOARD request, the loss of the selection, or a step of an incremental transfer
    // (events on other clients' windows): handled here, true. Else false.
    bool HandleClipboardEvent(_XEvent* event);
    void AnswerClipboardRequest(_XEvent* event);
    void SendNextPiece(size_t transfer);
    size_t ClipboardPieceLimit() const;
    void DropClipboard();
    // An unmapped window under the parent (0: the root window), after destroying any before.
    bool MakeWindow(unsigned long parent, int x, int y, int w, int h);
    // Waits until the server handled every request; true when none of them failed.
    bool SyncOk();

    // Written only by the owning thread, under the mutex (opening, closing), which the
    // key-state query of another thread holds while it uses the connection.
    _XDisplay* m_display = nullptr;
    std::mutex m_displayMutex;
    unsigned long m_window = 0;
    unsigned long m_parent = 0;
    unsigned long m_deleteAtom = 0; // WM_DELETE_WINDOW of the connection
    int m_width = 0;
    int m_height = 0;
    bool m_topLevel = false;
    bool m_shown = false;
    bool m_grabbed = false;
    int m_resourceCursor = -1;
    bool m_keyboardGrabbed = false;
    bool m_captureHandedOver = false; // kCaptureLost is due
    bool m_popup = false;
    // The key codes held down on this window, for the repeat flag; cleared on focus loss.
    std::array<uint64_t, 4> m_keysDown{};
    bool m_hasFocus = false; // as this window's own focus events last said
    KeyCallback m_keyCallback;
    FocusOutCallback m_focusOutCallback;
    // An image of the window's size in memory shared with the server (MIT-SHM). Every put,
    // whole or small, copies its rows to a free place in it and sends one request that names
    // that place, so no pixels travel on the connection and no put waits for the server, but
    // for one round trip each time the image has been filled. None when the server cannot
    // share memory with us: then the pixels travel through the connection.
    std::unique_ptr<SharedFrame> m_shared;
    std::unique_ptr<ClipboardOwner> m_clipboard;
    uint32_t m_lastEventTime = 0; // of the last button, motion or key event
    bool m_sharedRefused = false;
    // The graphics context of every put, made once per window.
    _XGC* m_gc = nullptr;
    // Rows converted for a screen whose pixel layout is not ours (kept between puts).
    std::vector<uint32_t> m_converted;
    // The WM_HINTS icon's picture and mask (0: none), freed with the window.
    unsigned long m_iconPixmap = 0;
    unsigned long m_iconMask = 0;
    void SetIconPixmap(const WindowIcon* picture);
    void DropIconPixmaps();
    void DropSharedFrame();
    void DropGc();
    void Put(const uint32_t* pixels, int x, int y, int w, int h, size_t rowWords);
    bool PutShared(const uint32_t* pixels, int x, int y, int w, int h, size_t rowWords);
    // The place (x, y) in the shared image for a put of w x h pixels, where the server reads
    // nothing any more; false when it does not fit.
    bool PlaceSharedPut(int w, int h, int* x, int* y);
};
} // namespace kestrune
