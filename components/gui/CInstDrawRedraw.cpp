// The redraw-requesting base of the drawing components (see CInstDrawRedraw.h).
#include "components/gui/CInstDrawRedraw.h"

#include "engine/CSynth.h"
#include "engine/ExternalEvent.h"
#include "platform/app/RunMode.h"

void CInstDrawRedraw::RequestRedraw()
{
    CSynth* engine = GetSynth();
    if (!engine || engine->GetHoldRedrawCount() > 0)
        m_redrawPending = false;
    else if (IsInExternalEvent())
        m_redrawPending = true;
    else
    {
        m_redrawPending = false;
        DoRedraw();
    }
}

void CInstDrawRedraw::OnTick()
{
    if (!m_redrawPending)
        return;
    CSynth* engine = GetSynth();
    const int mode = GetRunMode();
    if (engine && engine->GetHoldRedrawCount() == 0 &&
        (mode == 0 || mode == 1 || engine->IsEditorOpen()))
        DoRedraw();
    m_redrawPending = false;
}
