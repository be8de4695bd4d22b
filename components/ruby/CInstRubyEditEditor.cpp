// The Ruby component's live editor: the code editor's view laid over the code area while the
// user types, the box's own drawing view, and the editor states that undo, redo and the end of
// an edit hand over (see CInstRubyEdit.h). Window thread.
#include "components/gui/CMultiLineEditor.h"
#include "components/gui/CodeChangeNotice.h"
#include "components/gui/TextBoxBody.h"
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "schematic/CInstCustom.h"

namespace
{
// The live editor's control id in the editor window.
constexpr int kLiveEditorControlId = 3;
} // namespace

CMultiLineEditor& CInstRubyEdit::GetLiveEditor()
{
    if (!m_pEditor)
        m_pEditor = std::make_unique<CMultiLineEditor>(this);
    return *m_pEditor;
}

CMultiLineEditor& CInstRubyEdit::GetRenderer()
{
    if (!m_pRenderer)
        m_pRenderer = std::make_unique<CMultiLineEditor>(this);
    return *m_pRenderer;
}

CMultiLineStateData CInstRubyEdit::CodeState()
{
    CMultiLineStateData state;
    state.m_text = m_code;
    state.m_lineFlags = m_lineFlags;
    state.m_topLine = GetRenderer().GetTopLine();
    return state;
}

void CInstRubyEdit::ShowStateInEditors(const CMultiLineStateData& state)
{
    CMultiLineEditor& renderer = GetRenderer();
    renderer.SetState(state);
    renderer.Reparse();
    m_renderedCode = state.m_text;
    m_renderedFlags = state.m_lineFlags;
    CMultiLineEditor& editor = GetLiveEditor();
    editor.SetState(state);
    editor.Reparse();
}

float CInstRubyEdit::GetEditorZoom()
{
    return TextEditorZoom(GetParent());
}

bool CInstRubyEdit::OpenEditor(const Gdiplus::PointF* click)
{
    CMultiLineEditor& editor = GetLiveEditor();
    const TextEditorPlace place = FindTextEditorPlace(*this);
    if (editor.HasWindow() || !place.window)
        return false;
    // The code area in the window's pixels, a pixel in from each edge.
    const Gdiplus::RectF area =
        TextAreaInWindow(*this, *place.module, m_codeWidth, m_codeHeight - GetStatusHeight());
    const PixelRect rect{RoundedPixelEdge(area.X) + 1, RoundedPixelEdge(area.Y) + 1,
                         RoundedPixelEdge(area.X + area.Width) - 1,
                         RoundedPixelEdge(area.Y + area.Height) - 1};
    if (!(rect.right > rect.left && rect.bottom > rect.top))
        return false; // no area to type in (a zoom of nothing)
    if (m_statusHeight < 2.0f)
        m_bShowSwitchTab = false;
    editor.SetState(CodeState());
    if (!editor.CreateEditWindow(place.window->GetSystemWindowId(), rect, kLiveEditorControlId))
        return false;
    editor.Reparse();
    m_bErrorShownAtOpen = GetErrorText().GetLength() != 0;
    FocusTextEditor(editor, *this, click ? *click : Gdiplus::PointF(0, 0), place.module->m_zoom);
    return true;
}

void CInstRubyEdit::OnEditorTextChanged()
{
    CMultiLineStateData state;
    GetLiveEditor().GetState(state);
    m_code = state.m_text;
    m_lineFlags = state.m_lineFlags;
    RestartScript();
    GetLiveEditor().Reparse();
    RedrawStatusPanel();
}

void CInstRubyEdit::CloseEditor(const CMultiLineStateData& oldState,
                                const CMultiLineStateData& newState)
{
    CMultiLineEditor& editor = GetLiveEditor();
    // A window that puts its first text back may not report that as a change: the code is
    // what the window ended with.
    const bool changed = m_code != newState.m_text;
    m_code = newState.m_text;
    m_lineFlags = newState.m_lineFlags;
    CMultiLineEditor& renderer = GetRenderer();
    renderer.SetState(newState);
    renderer.Reparse();
    m_renderedCode = m_code;
    m_renderedFlags = m_lineFlags;
    if (changed)
        RestartScript();
    editor.Hide();
    SendCodeChange(this, oldState, newState, true);
    m_bShowSwitchTab = true;
    editor.DestroyWindow();
}

void CInstRubyEdit::SetData(CStateData* state)
{
    const auto* data = dynamic_cast<const CMultiLineStateData*>(state);
    if (!data)
        return;
    m_code = data->m_text;
    m_lineFlags = data->m_lineFlags;
    ShowStateInEditors(*data);
    OnEditorTextChanged();
}

void CInstRubyEdit::RedrawStatusPanel()
{
    CSynth* engine = GetSynth();
    const float s = GetStatusHeight();
    if (engine && GetParent() && GetParent() == engine->GetViewedModule() && s > 0.5f)
        engine->QueueRedraw(this, Gdiplus::RectF(1.0f, m_codeHeight - s, m_codeWidth, s), true);
}
