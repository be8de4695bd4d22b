#include "components/gui/DeferredRedraw.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "engine/ExternalEvent.h"
#include "schematic/CInstCustom.h"

namespace deferredredraw
{
void Request(CInst* item, ITimerCallback* callback, bool* pending)
{
    CSynth* engine = item->GetSynth();
    if (!engine)
        return;
    if (IsInExternalEvent())
    {
        if (!*pending)
        {
            *pending = true;
            if (CEngineState* state = engine->GetEngineState())
                state->AddTimerCallback(callback);
        }
        return;
    }
    engine->RedrawItem(item, false, nullptr, false, false);
}

void Run(CInst* item, bool* pending)
{
    CSynth* engine = item->GetSynth();
    if (engine && item->GetParent() && engine->GetViewedModule() == item->GetParent())
        engine->RedrawItem(item, false, nullptr, false, false);
    *pending = false;
}

void Cancel(CInst* item, ITimerCallback* callback, bool* pending)
{
    if (!*pending)
        return;
    if (CSynth* engine = item->GetSynth())
        if (CEngineState* state = engine->GetEngineState())
            state->RemoveTimerCallback(callback);
    *pending = false;
}
} // namespace deferredredraw
