// What the dialog components share: a token that tells a late answer whether its component
// still exists, the owner window of their dialogs, the posting of a dialog to the UI loop with
// its answer handled under the engine lock, and the start folder of the file and folder
// pickers.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <functional>
#include <memory>

class CInst;

namespace dialogsupport
{
// Lives as long as its component; answers hold a weak reference to it.
using LifeToken = std::shared_ptr<int>;
inline LifeToken NewLifeToken()
{
    return std::make_shared<int>(0);
}

// The X window of the engine's editor window, which owns the dialogs; 0 without one.
unsigned long OwnerWindow(CInst* component);

// Posts `dialog` to the UI loop (the caller returns at once); it runs without the engine lock
// while the component lives. Then `answer` runs there under the engine lock, when the
// component still lives.
void PostDialogFor(const LifeToken& life, std::function<void()> dialog,
                   std::function<void()> answer);

// How many posted dialogs have not had their answer handled (or dropped) yet.
int PendingDialogs();

// True when the input has at least one link.
bool IsLinked(CInst* component, int inIndex);

// The folder a file or folder picker starts in, from the start-folder input (its text when
// linked, else empty): a relative path lies below the schematic folder, and an empty one is the
// schematic folder itself. The stored path as the component reads it (backslashes).
CString StartFolderText(CInst* component, int inIndex, uint32_t stamp);

// Repaints the whole editor window, when the component belongs to an engine.
void RedrawEditorWindow(CInst* component);
} // namespace dialogsupport
