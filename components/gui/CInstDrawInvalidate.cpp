// The whole-view redraw element (see CInstDrawInvalidate.h).
#include "components/gui/CInstDrawInvalidate.h"

#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

#include <mutex>

bool ReadImmediateInput(CInst* component, int index, uint32_t stamp)
{
    CInstInput* in = component->GetInput(index);
    return in && in->GetLinkCount() > 0 && in->R2L_GetBoolean(stamp);
}

CInstDrawInvalidate::CInstDrawInvalidate(int typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstDrawRedraw(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawInvalidate::GetName()
{
    return LoadResourceString(21444);
}
CString CInstDrawInvalidate::GetHelp()
{
    return LoadResourceString(21443);
}

void CInstDrawInvalidate::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == kImmediate)
        m_immediate = ReadImmediateInput(this, kImmediate, stamp);
    else if (inIndex == kTrigger)
    {
        if (m_immediate)
            DoRedraw();
        else
            RequestRedraw();
    }
}

void CInstDrawInvalidate::InputUnlinked(int index)
{
    CInstDrawRedraw::InputUnlinked(index);
    if (index == kImmediate)
        m_immediate = ReadImmediateInput(this, kImmediate, NewStamp());
}

void CInstDrawInvalidate::ReLinkStreamInputs()
{
    CInstDrawRedraw::ReLinkStreamInputs();
    m_immediate = ReadImmediateInput(this, kImmediate, NewStamp());
}

void CInstDrawInvalidate::DoRedraw()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    std::lock_guard lock(engine->RedrawMutex());
    if (CInstInput* view = GetInput(0))
        view->R2L_Invalidate(NewStamp());
}
