// The application host's quit receiver (see QuitNotification.h).
#include "platform/app/QuitNotification.h"

#include <atomic>

namespace kestrune
{
namespace
{
std::atomic<QuitReceiver> g_receiver{nullptr};
}

void SetQuitReceiver(QuitReceiver receiver)
{
    g_receiver.store(receiver);
}

bool SendQuitNotification(uintptr_t wParam, const int32_t* lParam)
{
    // A single load keeps the null test and the call on the same pointer, even if another thread
    // removes the receiver in between.
    const QuitReceiver receiver = g_receiver.load();
    if (!receiver)
        return false;
    receiver(wParam, lParam);
    return true;
}
} // namespace kestrune
