// The front panel's mouse capture (see MouseCapture.h).
#include "components/gui/MouseCapture.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"

namespace mousecapture
{
// Keeps two records of a capture in step: the engine's, and the flags along the path from input 0.
// The component is dereferenced unchecked, so it must not be null.
void EnlistMouseCapture(CInst* component)
{
    if (CSynth* engine = component->GetSynth())
    {
        engine->SetMouseCaptureComponent(component);
        engine->AddMouseCapture(component);
    }
}

void FlagMouseCapturePath(CInst* component)
{
    if (CInstInput* mouse = component->GetInput(0))
        mouse->R2L_SetMouseCapture(component->NewStamp(), nullptr);
}

void TakeMouseCapture(CInst* component)
{
    EnlistMouseCapture(component);
    FlagMouseCapturePath(component);
}

void ReleaseMouseCapture(CInst* component)
{
    if (CSynth* engine = component->GetSynth())
    {
        // Cleared whichever component held it, while the list loses only this component's entries.
        engine->SetMouseCaptureComponent(nullptr);
        engine->RemoveMouseCapture(component);
    }
    // Outside the engine test, so a path flagged without an engine is cleared too.
    if (CInstInput* mouse = component->GetInput(0))
        mouse->R2L_ClearMouseCapture(component->NewStamp());
}
} // namespace mousecapture
