// The load and save progress counter (see ComponentProgress.h).
#include "engine/ComponentProgress.h"

#include "engine/WindowsTimer.h"
#include "platform/app/RunMode.h"
#include "platform/runloop/RunLoop.h"
#include "schematic/CModuleContents.h"

#include <algorithm>

namespace
{
std::function<bool()>& ProgressPump()
{
    static std::function<bool()> pump;
    return pump;
}

int CountItems(CSynth* engine)
{
    if (!engine)
        return 0;
    SchematicCounts counts;
    engine->CountSchematicItems(&counts, true, true, false, false, false);
    return counts.modules + counts.primitives + counts.panelModules + counts.panelPrimitives;
}
} // namespace

ComponentProgress::ComponentProgress(CSynth* engine, int total)
    : m_total(total > 0 ? total : CountItems(engine)), m_pEngine(engine)
{
    if (m_pEngine)
        m_pEngine->SetProgressCounter(this);
}

ComponentProgress::~ComponentProgress()
{
    if (m_pEngine && m_pEngine->GetProgressCounter() == this)
        Detach();
}

void ComponentProgress::Detach()
{
    if (m_pEngine)
        m_pEngine->SetProgressCounter(nullptr);
}

void ComponentProgress::SetMessagePump(std::function<bool()> pumpOne)
{
    ProgressPump() = std::move(pumpOne);
}

void ComponentProgress::Step(bool pump)
{
    m_position = std::min(m_position + 1, m_total);
    if (!pump)
        return;
    if (!IsFLStudioMode())
    {
        auto& pumpOne = ProgressPump();
        while (pumpOne ? pumpOne() : GetWindowsTimerLoop().RunOnePosted())
        {
        }
    }
    if (m_pBar)
        m_pBar->SetPos(m_position);
}

void ComponentProgress::Finish()
{
    m_position = m_total;
    if (m_pBar)
        m_pBar->SetPos(m_position);
}

void ComponentProgress::AttachProgressBar(IProgressBar* bar)
{
    m_pBar = bar;
    if (m_pBar)
    {
        m_pBar->SetRange(0, m_total);
        m_pBar->SetPos(0);
    }
}
