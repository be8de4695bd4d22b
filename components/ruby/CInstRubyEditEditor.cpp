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
    CInstCustom* module = GetParent();
    return module ? module->m_zoom * 2.0f : 16.0f;
}

bool CInstRubyEdit::OpenEditor(const Gdiplus::PointF* click)
{
    CMultiLineEditor& editor = GetLiveEditor();
    CSynth* engine = GetSynth();
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    CInstCustom* module = GetParent();
    if (editor.HasWindow() || !window || !module)
        return false;
    // The code area in the window's pixels, a pixel in from each edge.
    const float z = module->m_zoom;
    const float x = (float(m_x) + 1.0f) * z - module->m_scrollX;
    const float y = float(m_y) * z - module->m_scrollY;
    const float w = m_codeWidth * z, h = (m_codeHeight - GetStatusHeight()) * z;
    const PixelRect rect{RoundedPixelEdge(x) + 1, RoundedPixelEdge(y) + 1,
                         RoundedPixelEdge(x + w) - 1, RoundedPixelEdge(y + h) - 1};
    if (!(rect.right > rect.left && rect.bottom > rect.top))
        return false; // no area to type in (a zoom of nothing)
    if (m_statusHeight < 2.0f)
        m_bShowSwitchTab = false;
    editor.SetState(CodeState());
    if (!editor.CreateEditWindow(window->GetSystemWindowId(), rect, kLiveEditorControlId))
        return false;
    editor.Reparse();
    editor.ShowAndFocus();
    m_bErrorShownAtOpen = GetErrorText().GetLength() != 0;
    if (click && click->X > 0 && click->Y > 0)
        editor.LeftButtonDown(RoundedPixelEdge((click->X - float(m_x) - 1.0f) * z),
                              RoundedPixelEdge((click->Y - float(m_y)) * z));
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
