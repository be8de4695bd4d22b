// The edit-box base (see CInstEditBase.h).
#include "components/gui/CInstEditBase.h"

#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/MidiDeviceTables.h"
#include "platform/mfc/CArchive.h"

#include <cmath>

CInstEditBase::CInstEditBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstProperty(typeId, engine, parent, x, y)
{
}

void CInstEditBase::RemoveTimer(CSynth* engine)
{
    if (CEngineState* state = engine->GetEngineState())
        state->RemoveTimerCallback(this);
}

CInstEditBase::~CInstEditBase()
{
    if (m_bRedrawPending)
        if (CSynth* engine = GetSynth())
            RemoveTimer(engine);
}

void CInstEditBase::LoadBinData(CArchive& ar, int16_t version)
{
    if (version >= 4)
    {
        float width = 0.0f;
        ar >> width;
        SetSize(width + 4.0f, 0.0f);
    }
    if (version >= 53)
        ar >> m_bShowProperties;
    if (version >= 54)
    {
        bool hasPanel = false;
        ar >> hasPanel;
        if (hasPanel)
        {
            CreatePanelRecord()->Load(ar, version);
            RegisterWithParentModule();
        }
    }
    else if (version == 53 && m_bShowProperties)
        CreatePanelRecord();
}

void CInstEditBase::SaveBinData(CArchive& ar)
{
    ar << m_editWidth;
    ar << m_bShowProperties;
    ar << (m_pPropertiesPanel != nullptr);
    if (m_pPropertiesPanel)
        m_pPropertiesPanel->Save(ar);
}

// NaN and values below 5 give the narrowest field; outputs sit at its right edge.
void CInstEditBase::SetSize(float width, float)
{
    const float w = width - 4.0f;
    m_editWidth = w >= 1.0f ? w : 1.0f;
    const float edge = std::trunc(m_editWidth + 2.0f);
    const int16_t x = edge < 32767.0f ? static_cast<int16_t>(edge) : int16_t{32767};
    for (CInstOutput* out : m_outputs)
        out->m_offsetX = x;
}

Gdiplus::RectF CInstEditBase::GetRect(float zoom)
{
    if (!m_pSymbol)
        return CInst::GetRect(zoom);
    const Gdiplus::RectF box = m_pSymbol->GetBox();
    return Gdiplus::RectF((box.X + m_x) * zoom, (box.Y + m_y) * zoom, (m_editWidth + 4.0f) * zoom,
                          box.Height * zoom);
}

void CInstEditBase::CreatePropertiesPanel()
{
    FillPanelFromResource(kPanelResourceId);
}

const Gdiplus::RectF* CInstEditBase::EditArea() const
{
    return m_pSymbol ? m_pSymbol->GetNamedArea("editArea") : nullptr;
}

int CInstEditBase::EditHitValue(Gdiplus::PointF point) const
{
    const Gdiplus::RectF* area = EditArea();
    if (!area)
        return -1;
    const bool inside = point.X >= area->X && point.X < area->X + m_editWidth &&
                        point.Y >= area->Y && point.Y < area->Y + area->Height;
    return inside ? 1 : -1;
}

void CInstEditBase::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind == kMouseLeftDown)
        OpenEditArea();
}

void CInstEditBase::OpenEditArea() {}

void CInstEditBase::SendText()
{
    if (m_bSendBlocked)
        return;
    const uint32_t stamp = NewStamp();
    m_triggerStamp = static_cast<int32_t>(stamp);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

void CInstEditBase::SendTextBlocked()
{
    const bool was = m_bSendBlocked;
    m_bSendBlocked = true;
    SendText();
    m_bSendBlocked = was;
}

void CInstEditBase::RequestRedraw()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    if (IsInMidiDelivery())
    {
        if (!m_bRedrawPending)
        {
            m_bRedrawPending = true;
            if (CEngineState* state = engine->GetEngineState())
                state->AddTimerCallback(this);
        }
        return;
    }
    engine->RedrawItem(this, false, nullptr, false, false);
}

// Polled once after a deferred request: redraws and needs no more polling.
bool CInstEditBase::OnTimerCallback()
{
    CSynth* engine = GetSynth();
    if (engine && GetParent() && engine->GetViewedModule() == GetParent())
        engine->RedrawItem(this, false, nullptr, false, false);
    m_bRedrawPending = false;
    return true;
}

void CInstEditBase::UnregisterFromSynth()
{
    CInstProperty::UnregisterFromSynth();
    if (m_bRedrawPending)
    {
        if (CSynth* engine = GetSynth())
            RemoveTimer(engine);
        m_bRedrawPending = false;
    }
}
