// The front-panel edit control's member editor (see CVXGuiEdit.h).
#include "components/gui/CVXGuiEdit.h"

#include "engine/CSynth.h"
#include "platform/runloop/RunLoop.h"

// An opening posted from another thread checks the flag and runs under the engine lock: it
// is either over or sees the editor gone.
CVXGuiEdit::~CVXGuiEdit()
{
    EngineLock engine;
    *m_alive = false;
}

void CVXGuiEdit::RunOnWindowThread(const std::function<void()>& work)
{
    kestrune::RunLoop& loop = kestrune::UiLoop();
    if (loop.IsLoopThread())
    {
        work();
        return;
    }
    loop.Post(
        [alive = std::weak_ptr<bool>(m_alive), work]
        {
            EngineLock engine;
            if (const std::shared_ptr<bool> live = alive.lock(); live && *live)
                work();
        });
}

int CVXGuiEdit::OnCreate()
{
    const int result = CInPlaceEdit::OnCreate();
    m_bCommitted = false;
    return result;
}

// The destruction of the window takes the focus and enters here again; that call reports
// nothing (m_bCommitted) and the base sends no second notice (m_bEnded).
void CVXGuiEdit::EndEdit(bool byTab, bool byClick)
{
    const CString text = GetWindowText();
    ReportEnd(m_initialText, text, byTab);
    CInPlaceEdit::EndEdit(byTab, byClick);
}

std::unique_ptr<GuiEditWindow> MakeGuiEditWindow(CInstGuiEdit* owner)
{
    return std::make_unique<CVXGuiEdit>(owner);
}
