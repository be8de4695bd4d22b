// The superseded module GUI (see CInstModuleGuiSupersed.h).
#include "components/gui/CInstModuleGuiSupersed.h"

#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"

CInstModuleGuiSupersed::CInstModuleGuiSupersed(int typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y)
    : CInstModuleGui(static_cast<int16_t>(typeId), engine, parent, x, y, false)
{
    if (typeId == kPropertiesTypeId)
    {
        m_moduleWidth = 20.0f;
        m_moduleHeight = 8.0f;
    }
    // Registered only now, so that the module asks this class whether it is a properties
    // panel and sizes itself from the kind's default size.
    if (parent)
        parent->AddModuleGui(this);
}

bool CInstModuleGuiSupersed::IsPropertiesPanel()
{
    return GetTypeId() == kPropertiesTypeId;
}

bool CInstModuleGuiSupersed::PassesMouseMoves()
{
    const int input = IsPropertiesPanel() ? 3 : 4;
    CInstInput* in = GetInput(input);
    if (in && in->GetLinkCount() > 0)
        return in->R2L_GetBoolean(NewStamp());
    return m_movesDefault;
}

bool CInstModuleGuiSupersed::ShowsBackground()
{
    return IsPropertiesPanel() || !kestrune::PullBoolean(this, 3, NewStamp());
}

void CInstModuleGuiSupersed::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // The origin moves without a redraw request: the panel shows it at its next paint.
    if (inIndex == 1)
        m_panelX = kestrune::PullFloat(this, 1, stamp);
    else if (inIndex == 2)
        m_panelY = kestrune::PullFloat(this, 2, stamp);
}

float CInstModuleGuiSupersed::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex == 1)
        return m_panelWidth;
    if (outIndex == 2)
        return m_panelHeight;
    return 0.0f;
}

void CInstModuleGuiSupersed::AnnounceSize()
{
    CSynth* engine = GetSynth();
    if (!engine || !engine->IsLoaded())
        return;
    kestrune::TriggerOutput(this, 1, NewStamp());
    kestrune::TriggerOutput(this, 2, NewStamp());
}

void CInstModuleGuiSupersed::SetBodyRect(Gdiplus::RectF rect, bool notify)
{
    CInstModuleGui::SetBodyRect(rect, notify);
    if (notify)
        AnnounceSize();
}

void CInstModuleGuiSupersed::Refresh()
{
    CInstModuleGui::Refresh();
    AnnounceSize();
}
