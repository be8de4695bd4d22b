/*
 * Sends window requests from triggers to the frame that hosts the editor window. Both components
 * first check the run mode and focus mode, then look up the frame at each trigger and do nothing
 * if there is none. Full screen goes out as a frame request, closing as a posted close request.
 */
#include "components/gui/CInstFullScreen.h"

#include "components/strings/StringComponent.h"
#include "engine/CSynth.h"
#include "engine/IEditorFrame.h"
#include "engine/ISchematicWnd.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"

IEditorFrame* EditorFrameOf(CInst& component)
{
    CSynth* engine = component.GetSynth();
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    return window ? window->GetFrame() : nullptr;
}

CInstFullScreen::CInstFullScreen(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

KESTRUNE_STRING_TEXTS(CInstFullScreen, 22148, 22147)

void CInstFullScreen::L2R_TriggerId(uint32_t, int)
{
    // Either condition is enough here, while closing below needs both.
    if (GetRunMode() != kRunModeApplication && !IsFocusMode())
        return;
    if (IEditorFrame* frame = EditorFrameOf(*this))
        frame->OnFrameRequest(IEditorFrame::kFullScreenRequest);
}

CInstFocusMode::CInstFocusMode(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

KESTRUNE_STRING_TEXTS(CInstFocusMode, 22087, 22086)

void CInstFocusMode::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 0 || !IsFocusMode() || GetRunMode() != kRunModeApplication)
        return;
    // The standalone application's main window is the editor window's frame.
    if (IEditorFrame* frame = EditorFrameOf(*this))
        frame->PostCloseRequest();
}

// Together with the input check in the trigger this leaves input 0 as the only way to ask for
// closing.
bool CInstFocusMode::TriggersOnInput(int)
{
    return false;
}
