// The multi-line text view (see CMultiLineEditor.h).
#include "components/gui/CMultiLineEditor.h"

#include "components/gui/CInPlaceEdit.h"
#include "platform/gdiplus/Gdiplus.h"

#include <cmath>

namespace
{
constexpr Gdiplus::ARGB kTextColour = 0xFF000000;
// The code editor's face; fontconfig gives the metric-compatible mono face.
constexpr const char* kFace = "Courier New";

// The edit window of production: a multi-line in-place edit. Its end goes to the view once,
// before the window goes; the view may destroy the window from inside that call.
class CodeEditWindow final : public CInPlaceEdit, public IMultiLineEditWindow
{
  public:
    bool Create(unsigned long parent, const PixelRect& rect, int controlId, const CString& text,
                float fontSize) override
    {
        if (!CInPlaceEdit::Create(kStyleMultiLine, rect, parent, controlId, nullptr))
            return false;
        m_loading = true;
        SetTextFont(kFace, 0, fontSize);
        SetWindowText(text);
        m_loading = false;
        return true;
    }
    bool HasWindow() const override { return CInPlaceEdit::HasWindow(); }
    CString GetText() const override { return GetWindowText(); }
    void ShowAndFocus() override { SetFocus(); }
    // The window goes right after; it keeps its place until then.
    void Hide() override {}
    void Destroy() override { DestroyWindow(); }
    void LeftButtonDown(int x, int y) override
    {
        if (!CInPlaceEdit::HasWindow())
            return;
        const int at = static_cast<int>(GetWidget().PositionAt(x, y));
        SetSel(at, at);
    }
    void EndEdit(bool byTab, bool byClick) override
    {
        if (!CInPlaceEdit::HasWindow())
            return;
        if (!m_bEnded)
        {
            m_text = GetWindowText();
            m_bEnded = true;
            if (onEnded)
                onEnded();
        }
        CInPlaceEdit::EndEdit(byTab, byClick);
    }

  protected:
    void OnChange() override
    {
        if (!m_loading && onTextChanged)
            onTextChanged();
    }

  private:
    bool m_loading = false;
};

std::unique_ptr<IMultiLineEditWindow> MakeCodeEditWindow()
{
    return std::make_unique<CodeEditWindow>();
}
} // namespace

std::vector<CString> SplitTextLines(const CString& text)
{
    std::vector<CString> lines;
    const char* s = text.GetString();
    const int n = text.GetLength();
    int start = 0;
    for (int i = 0; i < n; ++i)
    {
        if (s[i] != '\r' && s[i] != '\n')
            continue;
        lines.emplace_back(CString(s + start, i - start));
        if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.emplace_back(CString(s + start, n - start));
    return lines;
}

CMultiLineEditor::CMultiLineEditor(IEmbeddedEditor* owner)
    : m_owner(owner), m_makeWindow(MakeCodeEditWindow)
{
}

// The owner may be half gone: a window that ends its edit on the way out tells nobody.
CMultiLineEditor::~CMultiLineEditor()
{
    m_owner = nullptr;
    DestroyWindow();
}

bool CMultiLineEditor::CreateEditWindow(unsigned long parent, const PixelRect& rect, int controlId)
{
    if (HasWindow() || !m_makeWindow)
        return false;
    std::unique_ptr<IMultiLineEditWindow> window = m_makeWindow();
    if (!window)
        return false;
    window->onTextChanged = [this] { OnWindowTextChanged(); };
    window->onEnded = [this] { OnWindowEnded(); };
    const float fontSize = FontSize(m_owner ? m_owner->GetEditorZoom() * 0.5f : 8.0f);
    if (!window->Create(parent, rect, controlId, m_text, fontSize))
        return false;
    GetState(m_openedState);
    m_window = std::move(window);
    return true;
}

bool CMultiLineEditor::HasWindow() const
{
    return m_window && m_window->HasWindow();
}

void CMultiLineEditor::ShowAndFocus()
{
    if (HasWindow())
        m_window->ShowAndFocus();
}

void CMultiLineEditor::Hide()
{
    if (HasWindow())
        m_window->Hide();
}

// The window object stays until the next window or the view's end: the call may come from
// inside the window's own end of edit.
void CMultiLineEditor::DestroyWindow()
{
    if (HasWindow())
        m_window->Destroy();
}

void CMultiLineEditor::LeftButtonDown(int x, int y)
{
    if (HasWindow())
        m_window->LeftButtonDown(x, y);
}

void CMultiLineEditor::SetState(const CMultiLineStateData& state)
{
    m_text = state.m_text;
    m_lineFlags.clear();
    for (const auto& [line, flag] : state.m_lineFlags)
        if (flag != 0)
            m_lineFlags[line] = flag;
    m_topLine = state.m_topLine > 0 ? state.m_topLine : 0;
}

void CMultiLineEditor::GetState(CMultiLineStateData& state) const
{
    state.m_text = m_text;
    state.m_lineFlags = m_lineFlags;
    state.m_topLine = m_topLine;
}

void CMultiLineEditor::OnWindowTextChanged()
{
    if (!m_window)
        return;
    m_text = m_window->GetText();
    if (m_owner)
        m_owner->OnEditorTextChanged();
}

void CMultiLineEditor::OnWindowEnded()
{
    if (!m_window)
        return;
    m_text = m_window->GetText();
    CMultiLineStateData now;
    GetState(now);
    const CMultiLineStateData opened = m_openedState;
    if (m_owner)
        m_owner->CloseEditor(opened, now);
}

void CMultiLineEditor::DrawTo(Gdiplus::Graphics* g, const PixelRect& rect, float zoom)
{
    const float lineHeight = LineHeight(zoom);
    const int height = rect.bottom - rect.top;
    const std::vector<CString> lines = SplitTextLines(m_text);
    const int visible = lineHeight > 0 && height > 0 ? static_cast<int>(height / lineHeight) : 0;
    const int64_t first = m_topLine;
    m_linesBelow = static_cast<int64_t>(lines.size()) > first + visible;
    if (!g || rect.right <= rect.left || height <= 0 || !(zoom > 0))
        return;
    const Gdiplus::GraphicsState saved = g->Save();
    g->ResetTransform();
    const Gdiplus::RectF box(static_cast<float>(rect.left), static_cast<float>(rect.top),
                             static_cast<float>(rect.right - rect.left),
                             static_cast<float>(height));
    g->IntersectClip(box);
    Gdiplus::Font font(kFace, FontSize(zoom), Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush brush{Gdiplus::Color(kTextColour)};
    const float left = box.X + 0.25f * zoom;
    for (int row = 0; row <= visible && first + row < static_cast<int64_t>(lines.size()); ++row)
    {
        const CString& line = lines[static_cast<size_t>(first + row)];
        if (line.IsEmpty())
            continue;
        g->DrawString(line.GetString(), line.GetLength(), &font,
                      Gdiplus::PointF(left, box.Y + static_cast<float>(row) * lineHeight), nullptr,
                      &brush);
    }
    g->Restore(saved);
}
