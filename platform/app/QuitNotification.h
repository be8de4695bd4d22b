// The quit notification of an exported application (run mode 1). On Windows the quit
// component sent WM_NOTIFY (wParam 1, lParam pointing to the value 999) to the window that
// owns the editor window, which belongs to the application loading the library. Here the
// application host installs a receiver instead, and the component sends to it synchronously;
// what the host does (the launcher ends its wait and exits) lies outside the library.
#pragma once

#include <cstdint>

namespace kestrune
{
using QuitReceiver = void (*)(uintptr_t wParam, const int32_t* lParam);

// Null removes it. Any thread; the receiver runs on the sending thread.
void SetQuitReceiver(QuitReceiver receiver);
// False (and nothing sent) without a receiver.
bool SendQuitNotification(uintptr_t wParam, const int32_t* lParam);
} // namespace kestrune
