// The code component's editor window: opening it over the text area, the text as it is typed,
// and the end of an edit, which the editor window records as one undoable change (see
// CInstStreamCode.h).
#include "components/code/CInstStreamCode.h"

#include "components/gui/CMultiLineStateData.h"
#include "components/gui/CodeChangeNotice.h"
#include "components/gui/TextBoxBody.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "schematic/CInstCustom.h"

namespace
{
constexpr int kEditorControlId = 3;
} // namespace

void CInstStreamCode::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind == kMouseLeftDown)
        OpenEditor(Gdiplus::PointF(event.m_x, event.m_y));
}

void CInstStreamCode::OpenEditor(Gdiplus::PointF point)
{
    if (m_editor.HasWindow())
        return;
    CSynth* engine = GetSynth();
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    CInstCustom* module = GetParent();
    if (!window || !module)
        return;
    const float zoom = module->m_zoom;
    Gdiplus::RectF area((static_cast<float>(m_x) + 1.0f) * zoom -
                            static_cast<float>(module->m_scrollX),
                        static_cast<float>(m_y) * zoom - static_cast<float>(module->m_scrollY),
                        m_width * zoom, m_height * zoom);
    CMultiLineStateData state;
    state.m_text = m_text;
    state.m_lineFlags = m_lineFlags;
    state.m_topLine = m_topLine;
    m_editor.SetState(state);
    m_editor.Reparse();
    if (!m_editor.CreateEditWindow(window->GetSystemWindowId(), RoundedPixelRect(area),
                                   kEditorControlId))
        return;
    m_editor.ShowAndFocus();
    if (point.X > 0 && point.Y > 0)
        m_editor.LeftButtonDown(RoundedPixelEdge((point.X - static_cast<float>(m_x) - 1.0f) * zoom),
                                RoundedPixelEdge((point.Y - static_cast<float>(m_y)) * zoom));
}

float CInstStreamCode::GetEditorZoom()
{
    CInstCustom* module = GetParent();
    return module ? module->m_zoom * 2.0f : 16.0f;
}

void CInstStreamCode::OnEditorTextChanged()
{
    CMultiLineStateData state;
    m_editor.GetState(state);
    m_lineFlags = state.m_lineFlags;
    m_topLine = state.m_topLine;
    m_previewReady = false;
    OnEditorTextChanged(state.m_text);
    m_editor.Reparse();
}

void CInstStreamCode::CloseEditor(const CMultiLineStateData& oldState,
                                  const CMultiLineStateData& newState)
{
    m_preview.SetState(newState);
    m_preview.Reparse();
    m_previewReady = m_previewColoured = true;
    m_lineFlags = newState.m_lineFlags;
    m_topLine = newState.m_topLine;
    if (m_text != newState.m_text)
        OnEditorTextChanged(newState.m_text);
    m_editor.Hide();
    SendCodeChange(this, oldState, newState, true);
    m_editor.DestroyWindow();
}
