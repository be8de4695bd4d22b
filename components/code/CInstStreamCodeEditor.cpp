// The code component's editor window: opening it over the text area, the text as it is typed,
// and the end of an edit, which the editor window records as one undoable change (see
// CInstStreamCode.h).
#include "components/code/CInstStreamCode.h"

#include "components/gui/CMultiLineStateData.h"
#include "components/gui/CodeChangeNotice.h"
#include "components/gui/TextBoxBody.h"
#include "engine/CMouseEventInfo.h"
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
    // A press while the window is open must not load m_text over the text being typed.
    if (m_editor.HasWindow())
        return;
    const TextEditorPlace place = FindTextEditorPlace(*this);
    if (!place.window)
        return;
    CMultiLineStateData state;
    state.m_text = m_text;
    state.m_lineFlags = m_lineFlags;
    state.m_topLine = m_topLine;
    // The state and its colours are loaded before the window exists; if creation fails, the
    // component's own text is untouched.
    m_editor.SetState(state);
    m_editor.Reparse();
    const Gdiplus::RectF area = TextAreaInWindow(*this, *place.module, m_width, m_height);
    if (!m_editor.CreateEditWindow(place.window->GetSystemWindowId(), RoundedPixelRect(area),
                                   kEditorControlId))
        return;
    FocusTextEditor(m_editor, *this, point, place.module->m_zoom);
}

float CInstStreamCode::GetEditorZoom()
{
    return TextEditorZoom(GetParent());
}

// Line flags and first line are taken straight from the window, while the text goes to the
// overload that updates the code text. Clearing m_previewReady makes the next DrawAt load the body
// again. The window is coloured last, once the overload has dealt with the new text.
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
    // Typing has already passed its text through OnEditorTextChanged, so equal texts skip a second
    // assembly here.
    if (m_text != newState.m_text)
        OnEditorTextChanged(newState.m_text);
    m_editor.Hide();
    // The change is sent between hiding and destroying, while the window still exists.
    SendCodeChange(this, oldState, newState, true);
    m_editor.DestroyWindow();
}
