// The message box component. The box is shown on the UI loop (the trigger returns at once);
// its answer, and the output, follow there. Without an editor window no box is shown.
#include "components/gui/CInstMsgBox.h"

#include "components/strings/StringComponent.h"
#include "engine/CSynth.h"
#include "platform/app/AppFolders.h"
#include "platform/dialogs/DialogService.h"
#include "resources/StringResources.h"

namespace
{
constexpr int kTextInput = 1;
constexpr int kTitleInput = 2;
constexpr int kIconInput = 3;
constexpr int kButtonsInput = 4;
} // namespace

uint32_t MessageBoxStyle(int icon, int buttons)
{
    // The button set and the icon are separate parts of one style word, so they combine freely:
    // icon 3 with buttons 2 gives MB_YESNO | MB_ICONWARNING. An icon number outside 1 to 4 gives a
    // box without an icon.
    uint32_t style = buttons == 1 ? MB_OKCANCEL : buttons == 2 ? MB_YESNO : MB_OK;
    switch (icon)
    {
    case 1:
        return style | MB_ICONINFORMATION;
    case 2:
        return style | MB_ICONQUESTION;
    case 3:
        return style | MB_ICONWARNING;
    case 4:
        return style | MB_ICONERROR;
    default:
        return style;
    }
}

CInstMsgBox::CInstMsgBox(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstMsgBox::GetName()
{
    return LoadResourceString(23597);
}

CString CInstMsgBox::GetHelp()
{
    return LoadResourceString(23596);
}

void CInstMsgBox::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CSynth* engine = GetSynth();
    if (inIndex != 0 || !engine)
        return;
    // All inputs are pulled now, not when the box opens, so it shows the values of the moment it
    // was triggered.
    kestrune::MessageBoxRequest request;
    request.text = kestrune::PullString(this, kTextInput, NewStamp());
    request.title = kestrune::PullString(this, kTitleInput, NewStamp());
    const int icon = kestrune::PullInt(this, kIconInput, NewStamp());
    const int buttons = kestrune::PullInt(this, kButtonsInput, NewStamp());
    // The product name stands in only for an unlinked title input; a linked input that delivers an
    // empty text keeps its empty title.
    if (request.title.IsEmpty() && !dialogsupport::IsLinked(this, kTitleInput))
        request.title = GetProductName();
    request.style = MessageBoxStyle(icon, buttons);
    if (!engine->GetEditorWindow())
    {
        // The output still fires, at once, and reads the answer of the last box.
        kestrune::TriggerOutput(this, 0, stamp);
        return;
    }
    request.owner = dialogsupport::OwnerWindow(this);
    // The box function holds only copies of the request and this shared answer, not the component,
    // so it does not touch the component while the box is open.
    auto answer = std::make_shared<int>(0);
    dialogsupport::PostDialogFor(
        m_life, [request, answer] { *answer = kestrune::Dialogs().RunMessageBox(request); },
        [this, answer, stamp]
        {
            // The answer is stored before the output fires, so receivers read the new one.
            m_result = *answer;
            kestrune::TriggerOutput(this, 0, stamp);
        });
}

bool CInstMsgBox::R2L_GetBoolean(uint32_t, int)
{
    return m_result == IDOK || m_result == IDYES;
}
