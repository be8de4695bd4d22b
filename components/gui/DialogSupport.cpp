// The dialog components' shared steps: see DialogSupport.h.
#include "components/gui/DialogSupport.h"

#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "platform/dialogs/DialogService.h"
#include "platform/files/CParsePath.h"

#include <atomic>

namespace dialogsupport
{
namespace
{
std::atomic<int> g_pending{0};

// Counts a posted dialog until its answer is handled, also when the loop drops it unrun.
struct PendingDialog
{
    PendingDialog() { ++g_pending; }
    ~PendingDialog() { --g_pending; }
    PendingDialog(const PendingDialog&) = delete;
    PendingDialog& operator=(const PendingDialog&) = delete;
};
} // namespace

int PendingDialogs()
{
    return g_pending.load();
}

unsigned long OwnerWindow(CInst* component)
{
    CSynth* engine = component ? component->GetSynth() : nullptr;
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    return window ? window->GetSystemWindowId() : 0;
}

void PostDialogFor(const LifeToken& life, std::function<void()> dialog,
                   std::function<void()> answer)
{
    kestrune::PostDialog(
        [alive = std::weak_ptr<int>(life), dialog = std::move(dialog), answer = std::move(answer),
         pending = std::make_shared<PendingDialog>()]
        {
            if (alive.expired())
                return;
            dialog();
            if (alive.expired())
                return;
            EngineLock lock;
            if (!alive.expired())
                answer();
        });
}

bool IsLinked(CInst* component, int inIndex)
{
    CInstInput* in = component->GetInput(inIndex);
    return in && in->GetLinkCount() > 0;
}

CString StartFolderText(CInst* component, int inIndex, uint32_t stamp)
{
    const bool linked = IsLinked(component, inIndex);
    CParsePath path(linked ? kestrune::PullString(component, inIndex, stamp) : CString(), true,
                    false);
    if (CSynth* engine = component->GetSynth())
    {
        const CString schematicFolder = engine->GetSchematicFolder();
        if (path.GetDrive().IsEmpty() && path.GetDirectory().Find('\\') != 0)
        {
            // Relative (the empty text too): below the schematic folder, in the same form.
            const CParsePath base(schematicFolder, true, false);
            path.Parse(kestrune::CanonicalizePath(base.GetFolder() + path.GetFolder() +
                                                  path.GetFileName()),
                       true, false);
        }
        if (path.GetFolder().IsEmpty() && linked)
            path.Parse(schematicFolder, true, false);
    }
    return path.GetFolder() + path.GetFileName();
}

void RedrawEditorWindow(CInst* component)
{
    if (CSynth* engine = component->GetSynth())
        engine->RedrawItem(nullptr, false, nullptr, false, false);
}
} // namespace dialogsupport
