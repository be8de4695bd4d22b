// The code component in the schematic: its box, the text area and what lies under a point, and
// the editor states that undo and redo hand back (see CInstStreamCode.h). Grid units, relative
// to the component: the text area is (1, 0) to (width + 1, height).
#include "components/code/CInstStreamCode.h"

#include "components/gui/CMultiLineStateData.h"
#include "components/gui/TextBoxBody.h"
#include "engine/CInstOutput.h"
#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Gdiplus.h"
#include "resources/BitmapResources.h"

namespace
{
constexpr Gdiplus::ARGB kAssemblerBody = 0xFF006000;
constexpr Gdiplus::ARGB kDspBody = 0xFF000060;
constexpr int32_t kTextItemKind = 1;
} // namespace

Gdiplus::RectF CInstStreamCode::GetRect(float zoom)
{
    return ScaleRect(
        Gdiplus::RectF(float(m_x) - 1.0f, float(m_y) - 1.0f, m_width + 4.0f, m_height + 2.0f), zoom,
        true);
}

HitRecord* CInstStreamCode::HitTest(Gdiplus::PointF p)
{
    if (!(p.X >= 1.0f && p.X < m_width + 1.0f && p.Y >= 0.0f && p.Y < m_height))
        return nullptr;
    m_textItem.kind = kTextItemKind;
    return reinterpret_cast<HitRecord*>(&m_textItem);
}

void CInstStreamCode::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g || !(zoom > 0))
        return;
    if (!m_previewReady)
    {
        CMultiLineStateData state;
        state.m_text = m_text;
        state.m_lineFlags = m_lineFlags;
        state.m_topLine = m_topLine;
        m_preview.SetState(state);
        m_previewReady = true;
        m_previewColoured = false;
    }
    if (!m_previewColoured)
    {
        m_preview.Reparse();
        m_previewColoured = true;
    }
    const TextBoxLook look{m_width, m_height, m_mode == 1 ? kDspBody : kAssemblerBody,
                           HasErrorFlag() ? kBitmapErrorBorder : 0};
    DrawTextBoxBody(*this, g, pos, zoom, look, m_preview);
}

void CInstStreamCode::SetData(CStateData* state)
{
    const auto* data = dynamic_cast<const CMultiLineStateData*>(state);
    if (!data)
        return;
    m_text = data->m_text;
    m_lineFlags = data->m_lineFlags;
    m_topLine = data->m_topLine;
    UpdateCodeText();
    m_preview.SetState(*data);
    m_previewReady = true;
    m_previewColoured = false; // at the next draw

    if (m_editor.HasWindow())
    {
        m_editor.SetState(*data);
        m_editor.Reparse();
    }
    if (!GetSynth())
        return;
    // The listing follows the translation at once, then the code assembled from it.
    if (m_mode == 1)
        m_outputs[0]->L2R_TriggerId(NewStamp());
    Recompile(true);
    m_outputs[0]->L2R_TriggerId(NewStamp());
}
