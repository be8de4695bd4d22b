// The end of an edit of a component's text as a code change (see CodeChangeNotice.h).
#include "components/gui/CodeChangeNotice.h"

#include "components/gui/CMultiLineStateData.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"

#include <memory>

void SendCodeChange(CInst* component, const CMultiLineStateData& oldState,
                    const CMultiLineStateData& newState, bool replayClick)
{
    CSynth* engine = component ? component->GetSynth() : nullptr;
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    if (!window)
        return;
    auto notice = std::make_unique<CodeEditorCloseNotification>();
    notice->component = component;
    notice->replayClick = replayClick;
    notice->oldState = oldState.Clone();
    notice->newState = newState.Clone();
    window->OnCodeEditorClosed(std::move(notice));
}
