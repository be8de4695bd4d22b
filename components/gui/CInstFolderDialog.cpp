// The folder picker: as the file picker, with a title and a start folder.
#include "components/gui/CInstFolderDialog.h"

#include "components/strings/StringComponent.h"
#include "platform/dialogs/DialogService.h"
#include "platform/files/CParsePath.h"
#include "resources/StringResources.h"

#include <optional>

namespace
{
constexpr int kTitleInput = 1;
constexpr int kStartFolderInput = 2;
} // namespace

CInstFolderDialog::CInstFolderDialog(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInstPathDialog(typeId, nullptr, parent, x, y)
{
}

CString CInstFolderDialog::GetName()
{
    return LoadResourceString(20036);
}

CString CInstFolderDialog::GetHelp()
{
    return LoadResourceString(20037);
}

// Every call makes a new state object with the present path in it.
CStateData* CInstFolderDialog::GetData()
{
    return new CFolderDialogStateData(m_path);
}

// Pulls title and start folder during the trigger, then posts the dialog with a copy of the
// request, so the dialog callback does not need the component.
void CInstFolderDialog::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    kestrune::FolderDialogRequest request;
    request.title = LoadResourceString(20038);
    // A linked title replaces the default even when its text is empty.
    if (dialogsupport::IsLinked(this, kTitleInput))
        request.title = kestrune::PullString(this, kTitleInput, stamp);
    request.startFolder =
        kestrune::StoredPathToPosix(dialogsupport::StartFolderText(this, kStartFolderInput, stamp));
    request.owner = dialogsupport::OwnerWindow(this);
    // Shared by the two callbacks below. It gets a value only when the dialog reports success;
    // otherwise Answer receives null, fires Cancel and keeps the old path.
    auto chosen = std::make_shared<std::optional<CString>>();
    dialogsupport::PostDialogFor(
        m_life,
        [request, chosen]
        {
            CString path;
            if (kestrune::Dialogs().RunFolderDialog(request, &path))
                *chosen = path;
        },
        [this, chosen]
        { Answer(chosen->has_value() ? new CFolderDialogStateData(**chosen) : nullptr); });
}
