// A child window of another program's X11 window (the editor window a plugin host hands over),
// over Xlib. Each window has its own connection to the X server, so nothing here shares a
// connection with the host or with another thread; callers use one window from one thread at
// a time (the editor host uses it under the UI lock); only the key-state query may come from
// another thread. Xlib's thread support is switched on before the first connection.
//
// The host may destroy its window, and with it ours, before it tells the plugin: the window
// then notices the destruction (or the X server's BadWindow answer) and every later call
// does nothing. X errors on our own connections never reach the host's error handler; errors
// of other connections go on to the handler that was installed before ours.
//
// No X11 header is included here: window ids are plain unsigned longs.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct _XDisplay;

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
        kFocusIn, // the window got the keyboard focus
    };
    Kind kind;
    int x = 0;
    int y = 0;
    int button = 0; // 1 left, 2 middle, 3 right, 4 and 5 the wheel
};

class X11Window
{
  public:
    X11Window() = default;
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Creates a mapped child of `parent` at (x, y) of w x h pixels (at least 1 x 1), after
    // destroying any window made before. False without an X server or when the parent does
    // not exist.
    bool Create(unsigned long parent, int x, int y, int w, int h);
    // Destroys the window; nothing when it is gone already (also when the host took it).
    void Destroy();
    // Unmaps the window and moves it under the root window, out of the host's window.
    void Hide();
    // Changes the window's size.
    void Resize(int w, int h);
    bool HasWindow() const { return m_window != 0; }
    unsigned long GetId() const { return m_window; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    // Shows w x h premultiplied ARGB words (row after row) at the window's origin.
    void PutPixels(const uint32_t* pixels, int w, int h);
    // Hands every event waiting for the window to `handler`, in order.
    void PollEvents(const std::function<void(const X11Event&)>& handler);
    // Whether a key that holds the Windows virtual-key code is down now on the window's X
    // server (the server's key state, whichever window has the focus). Any thread; false
    // before the window's first connection.
    bool IsVirtualKeyDown(int virtualKey);
    // The CLIPBOARD selection converted to `target` (a MIME type such as "image/png") for this
    // window: true with the bytes when the owner delivered them within the time limit, in one
    // piece or in increments. At most kMaxClipboardBytes are taken; a larger answer is none.
    static constexpr size_t kMaxClipboardBytes = size_t(64) << 20;
    bool ReadClipboard(const char* target, std::vector<uint8_t>* bytes, int timeoutMs = 2000);

  private:
    bool Open();
    // Waits until the server handled every request; true when none of them failed.
    bool SyncOk();

    // Written only by the owning thread, under the mutex (opening, closing), which the
    // key-state query of another thread holds while it uses the connection.
    _XDisplay* m_display = nullptr;
    std::mutex m_displayMutex;
    unsigned long m_window = 0;
    int m_width = 0;
    int m_height = 0;
};
} // namespace kestrune
