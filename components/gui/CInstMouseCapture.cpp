// The mouse capture component (see CInstMouseCapture.h).
#include "components/gui/CInstMouseCapture.h"

#include "components/gui/MouseCapture.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

CInstMouseCapture::CInstMouseCapture(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y)
{
}
KESTRUNE_STRING_TEXTS(CInstMouseCapture, 23549, 23548)

void CInstMouseCapture::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // Both inputs share this stamp, so one stamp can take or release the capture but not both:
    // whichever trigger arrives first wins.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    CSynth* engine = GetSynth();
    if (inIndex == 1)
    {
        m_captured = true;
        if (engine)
            engine->CaptureMouseToEditor();
        mousecapture::TakeMouseCapture(this);
    }
    else if (inIndex == 2)
    {
        if (engine)
            engine->ReleaseMouseCapture();
        mousecapture::ReleaseMouseCapture(this);
        // Cleared last, so an event reaching L2R_MouseEvent during the two calls above is still
        // translated.
        m_captured = false;
    }
}

void CInstMouseCapture::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int)
{
    if (!event)
        return;
    // While captured, drag events are renamed to the kinds that plain move and left-up components
    // accept; CInstMouseLUp, for one, ignores a capture release. The change is made in the
    // caller's event, so a sender that needs the original kind must save it first, as
    // CInstMouseArea does.
    if (m_captured)
    {
        if (event->m_kind == kMouseCapturedMove)
            event->m_kind = kMouseMove;
        else if (event->m_kind == kMouseCaptureRelease)
            event->m_kind = kMouseLeftUp;
    }
    if (CInstOutput* out = GetOutput(0))
        out->L2R_MouseEvent(stamp, event);
}
