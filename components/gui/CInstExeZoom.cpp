#include "components/gui/CInstExeZoom.h"

#include "components/gui/CInstFullScreen.h"
#include "components/strings/StringComponent.h"
#include "engine/IEditorFrame.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"

#include <algorithm>

int32_t ZoomRequestCode(int32_t level)
{
    // INT32_MIN + 6 still fits: no lower bound is applied.
    return IEditorFrame::kZoomLevel0Request + std::min(level, IEditorFrame::kMaxZoomLevel);
}

CInstExeZoom::CInstExeZoom(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

KESTRUNE_STRING_TEXTS(CInstExeZoom, 21655, 21654)

void CInstExeZoom::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    const int mode = GetRunMode();
    if (mode == kRunModeFLStudio || mode == kRunModeFLStudioAlt ||
        (mode == kRunModePlugin && !IsFocusMode()))
        return;
    if (inIndex != 1)
        return; // a new level waits for the next trigger on input 1
    const int32_t code = ZoomRequestCode(kestrune::PullInt(this, 0, stamp));
    if (IEditorFrame* frame = EditorFrameOf(*this))
        frame->OnFrameRequest(code);
}
