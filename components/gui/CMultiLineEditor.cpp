// The code editor (see CMultiLineEditor.h).
#include "components/gui/CMultiLineEditor.h"

#include "code/editor/CodeParser.h"
#include "platform/gdiplus/Gdiplus.h"

#include <cmath>

CMultiLineEditor::CMultiLineEditor(IEmbeddedEditor* owner) : m_pOwner(owner)
{
    SetFont(kFace, 16);
}

// The owner may be half gone: a window that loses its focus on the way out tells nobody.
CMultiLineEditor::~CMultiLineEditor()
{
    m_pOwner = nullptr;
    DestroyViewWindow();
}

bool CMultiLineEditor::CreateEditWindow(unsigned long parent, const PixelRect& rect, int controlId)
{
    if (HasWindow())
        return false;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (!CreateViewWindow(parent, rect.left, rect.top, w, h))
        return false;
    m_controlId = controlId;
    const float z = m_pOwner ? m_pOwner->GetEditorZoom() : 16.0f;
    SetFont(kFace, static_cast<int>(z + 0.5f));
    ShowMargin(w > static_cast<int>(20 * z) && h > static_cast<int>(z));
    // The old state of the edit until the focus comes (it is taken again then).
    GetState(m_state);
    Invalidate();
    return true;
}

void CMultiLineEditor::ShowAndFocus()
{
    if (!HasWindow())
        return;
    Render();
    TakeFocus();
}

void CMultiLineEditor::DrawInto(Gdiplus::Graphics* g, const PixelRect* area, float zoom)
{
    if (HasWindow() || !g || !area)
        return;
    const int w = area->right - area->left, h = area->bottom - area->top;
    ShowMargin(static_cast<float>(w) > 40 * zoom && static_cast<float>(h) > 2 * zoom);
    SetFont(kFace, static_cast<int>(2 * zoom + 0.5f));
    if (w <= 0 || h <= 0 || !(zoom > 0))
    {
        m_bMoreBelow = GetTopLine() < Buffer().GetLineCount();
        return;
    }
    const Gdiplus::GraphicsState saved = g->Save();
    g->ResetTransform();
    // The area is painted as a device context paints it, and as the window paints its frame:
    // whole pixels, edge to edge. The owner's antialiasing (with fills centred on the pixel
    // grid) would half-cover the area's top and left pixels and blend them with what the
    // owner drew there.
    g->SetSmoothingMode(Gdiplus::SmoothingModeNone);
    g->SetPixelOffsetMode(Gdiplus::PixelOffsetModeDefault);
    g->IntersectClip(Gdiplus::RectF(static_cast<float>(area->left), static_cast<float>(area->top),
                                    static_cast<float>(w), static_cast<float>(h)));
    const int fit = Paint(*g, Gdiplus::Rect(area->left, area->top, w, h));
    g->Restore(saved);
    m_bMoreBelow = static_cast<int64_t>(GetTopLine()) + fit < Buffer().GetLineCount();
}

void CMultiLineEditor::SetText(const CString& text)
{
    Buffer().SetText(text);
    SetSelection({0, 0}, {0, 0});
    ScrollToLine(0);
    Invalidate();
}

void CMultiLineEditor::SetState(const CMultiLineStateData& state)
{
    SetText(state.m_text);
    for (const auto& [line, flags] : state.m_lineFlags)
        Buffer().SetLineFlags(line, static_cast<uint32_t>(flags));
    ScrollToLine(state.m_topLine);
}

void CMultiLineEditor::GetState(CMultiLineStateData& state) const
{
    state.m_text = GetText();
    state.m_lineFlags.clear();
    for (int line = 0; line < Buffer().GetLineCount(); ++line)
        if (const uint32_t flags = Buffer().GetLineFlags(line))
            state.m_lineFlags[line] = static_cast<int32_t>(flags);
    state.m_topLine = GetTopLine();
}

void CMultiLineEditor::Reparse()
{
    if (CMultiLineEditorParser* parser = m_pOwner ? m_pOwner->GetParser() : nullptr)
    {
        parser->ParseText(Buffer(), m_lineColours);
        Invalidate();
    }
}

bool CMultiLineEditor::HasMoreBelow() const
{
    if (HasWindow())
        return static_cast<int64_t>(GetTopLine()) + VisibleLineCount() < Buffer().GetLineCount();
    return m_bMoreBelow;
}

// A line with a list is drawn range by range, each in its colour (unless the line has a text
// colour of its own); the lists the parsers make cover their line in ascending order.
void CMultiLineEditor::DrawLineText(Gdiplus::Graphics& g, Gdiplus::PointF origin, int line,
                                    uint32_t lineText)
{
    if (line < 0 || static_cast<size_t>(line) >= m_lineColours.size())
        return TextView::DrawLineText(g, origin, line, lineText);
    for (const ColourRange& r : m_lineColours[static_cast<size_t>(line)])
    {
        // COLORREF (red in the low byte) to ARGB.
        const uint32_t c = r.m_colour;
        const uint32_t argb =
            lineText ? lineText
                     : 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
        DrawLinePart(line, r.m_start, r.m_end, argb);
    }
}

void CMultiLineEditor::TextChanged()
{
    if (m_pOwner)
        m_pOwner->OnEditorTextChanged();
}

void CMultiLineEditor::OnEditOperation(int action, const std::string&)
{
    TextChanged();
    if (action == kActionDelete)
        Invalidate();
}

void CMultiLineEditor::OnFocusGained()
{
    GetState(m_state);
}

void CMultiLineEditor::OnFocusLost()
{
    CMultiLineStateData now;
    GetState(now);
    const CMultiLineStateData opened = m_state;
    if (m_pOwner)
        m_pOwner->CloseEditor(opened, now);
}

// Paste, cut, undo and redo tell the owner whether or not they changed anything (a paste or
// cut may so be heard twice, once as its edit).
void CMultiLineEditor::OnEditPaste()
{
    TextView::OnEditPaste();
    TextChanged();
    Invalidate();
}

void CMultiLineEditor::OnEditCut()
{
    TextView::OnEditCut();
    TextChanged();
    Invalidate();
}

void CMultiLineEditor::OnEditUndo()
{
    TextView::OnEditUndo();
    TextChanged();
    Invalidate();
}

void CMultiLineEditor::OnEditRedo()
{
    TextView::OnEditRedo();
    TextChanged();
    Invalidate();
}
