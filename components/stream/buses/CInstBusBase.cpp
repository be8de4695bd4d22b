#include "components/stream/buses/CInstBusBase.h"

#include "components/stream/buses/BusElements.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/GridOffset.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cmath>

CInstBusBase::CInstBusBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                           unsigned nameId, bool unpacks)
    : CInst(typeId, engine, parent, x, y), m_nameId(nameId), m_unpacks(unpacks)
{
    m_width = MinimumWidth();
    QueueForAfterLoad();
}

float CInstBusBase::MinimumWidth() const
{
    const float symbolWidth = m_pSymbol ? m_pSymbol->GetBox().Width : 8.0f;
    return symbolWidth - 2;
}

CString CInstBusBase::GetName()
{
    return LoadResourceString(m_nameId);
}
CString CInstBusBase::GetHelp()
{
    return LoadResourceString(m_nameId);
}

void CInstBusBase::EnsureNames()
{
    if (!m_namesValid)
        RefreshNames();
}

bool CInstBusBase::RefreshNames()
{
    const CString text = m_inputs.empty() ? CString() : m_inputs[0]->R2L_GetString(NewStamp());
    m_names.clear();
    m_namesValid = true;
    if (text.IsEmpty())
        return false;
    m_names = bus_elements::SplitNames(text);
    return true;
}

uint8_t CInstBusBase::ReadCountAndWidth(CArchive& ar, int16_t version)
{
    uint8_t count = 0;
    ar >> count;
    if (version > 90)
    {
        float width = 0;
        ar >> width;
        m_width = std::max(width, MinimumWidth());
    }
    return count;
}

void CInstBusBase::WriteCountAndWidth(CArchive& ar, size_t count)
{
    ar << static_cast<uint8_t>(std::min(count, bus_elements::kMaxElements));
    ar << m_width;
}

void CInstBusBase::PlaceOutputs()
{
    for (size_t i = 0; i < m_outputs.size(); ++i)
    {
        m_outputs[i]->m_index = static_cast<uint8_t>(i);
        m_outputs[i]->m_offsetX = SaturateToInt16(std::floor(m_width));
    }
}

void CInstBusBase::SetSize(float w, float)
{
    m_width = std::max(w, MinimumWidth() + 2) - 2;
    PlaceOutputs();
}

Gdiplus::RectF CInstBusBase::GetRect(float zoom)
{
    const int rows = std::max({m_unpacks ? 3 : 2, GetInputCount() + 1, GetOutputCount() + 1});
    return ScaleRect(Gdiplus::RectF(static_cast<float>(m_x) - 1, static_cast<float>(m_y),
                                    m_width + 2, static_cast<float>(2 * rows + 1)),
                     zoom, true);
}

void CInstBusBase::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    EnsureNames();
    const int rows = std::max(GetInputCount(), GetOutputCount());
    if (IsShadowOptionOn())
    {
        DrawStandardBoxShadow(g, pos, zoom, m_width, rows);
        DrawConnectorsAt(g, pos, zoom, 1);
    }
    DrawStandardBox(g, pos, zoom, m_width, rows, GetName());
    bus_elements::DrawElementLabels(g, pos, zoom, m_width, ElementLabels(), m_unpacks);
    DrawConnectorsAt(g, pos, zoom, 0);
    DrawLabelBubble(g, m_caption, Gdiplus::PointF(pos.X, pos.Y - 1.5f), m_width + 2, zoom);
}
