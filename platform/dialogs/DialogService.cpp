// The current dialog service and the posting of dialogs to the UI loop.
#include "platform/dialogs/DialogService.h"

#include "platform/dialogs/ZenityDialogs.h"
#include "platform/runloop/RunLoop.h"

#include <atomic>

namespace kestrune
{
namespace
{
// Falls back to zenity while this pointer is null, and wraps a message box with its callback in a
// closure that the UI loop runs later.
std::atomic<IDialogService*> g_service{nullptr};
} // namespace

IDialogService& Dialogs()
{
    static ZenityDialogService zenity;
    IDialogService* installed = g_service.load();
    return installed ? *installed : zenity;
}

IDialogService* SetDialogService(IDialogService* service)
{
    return g_service.exchange(service);
}

void PostDialog(std::function<void()> dialog)
{
    if (dialog)
        UiLoop().Post(std::move(dialog));
}

void ShowMessageBoxLater(MessageBoxRequest request, std::function<void(int answer)> done)
{
    PostDialog(
        [request = std::move(request), done = std::move(done)]
        {
            // The service is looked up when the box runs, not when it was posted, so one installed
            // in between shows it.
            const int answer = Dialogs().RunMessageBox(request);
            if (done)
                done(answer);
        });
}
} // namespace kestrune
