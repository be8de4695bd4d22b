// The in-place rename of the schematic window (see CSchematicWnd.h): an edit box over a
// component's name or a connector's label; Enter, Escape, Tab or a click elsewhere end it, and
// its text becomes a rename on the undo stack. Tab goes on to the next name (Shift: the one
// before).
#include "editor/CSchematicWnd.h"

#include "components/gui/CInPlaceEdit.h"
#include "editor/ConnectorActions.h"
#include "gui/DrawingFunctions.h"
#include "platform/x11/X11Window.h"
#include "schematic/ModifierKeys.h"

#include <cmath>

// The rename box: its one end hands the text to the window.
class CLabelEdit : public CInPlaceEdit
{
  public:
    explicit CLabelEdit(CSchematicWnd* owner) : m_owner(owner) {}
    void EndEdit(bool byTab, bool byClick) override
    {
        const CString text = GetWindowText();
        if (m_bEnded)
            return;
        CInPlaceEdit::EndEdit(byTab, byClick); // sets m_bEnded and destroys the window
        m_owner->CommitLabelEdit(text, byTab, byClick);
    }

  private:
    CSchematicWnd* m_owner;
};

CSchematicWnd::LabelEditHolder::LabelEditHolder() = default;
CSchematicWnd::LabelEditHolder::~LabelEditHolder() = default;

void CSchematicWnd::CloseLabelEdit()
{
    m_labelItem = CSchematicItem();
    m_labelEdit.retired = std::move(m_labelEdit.edit);
    m_labelEdit.retired.reset(); // its end finds no label item and renames nothing
}

bool CSchematicWnd::IsLabelEditOpen() const
{
    return m_labelEdit.edit && m_labelEdit.edit->HasWindow();
}

CInPlaceEdit* CSchematicWnd::GetLabelEdit()
{
    return m_labelEdit.edit.get();
}

PixelRect CSchematicWnd::GetLabelEditRect()
{
    const float z = Zoom();
    Gdiplus::RectF r;
    if (m_labelConnector != -1)
    {
        if (!m_modifier.IsSelected(m_labelItem))
        {
            m_modifier.SetSelected(m_labelItem, true);
            Redraw();
        }
        r = m_modifier.GetConnectorLabelRect(m_labelItem, m_labelConnector);
    }
    else
        r = m_labelItem.GetLabelRect(GetMeasuringGraphics(), z);
    r = m_modifier.SchematicRectToClient(r);
    const Gdiplus::RectF dummy =
        MeasureStringWithFontName(GetMeasuringGraphics(), "Dummy", "Arial", 1.1f * z, 0, 1000);
    r.Y += r.Height * 0.3f / 1.4f;
    r.Height = dummy.Height;
    const int zi = static_cast<int>(z);
    const int below = static_cast<int>(8 / z) > 1 ? static_cast<int>(8 / z) : 1;
    PixelRect p{static_cast<int32_t>(std::lround(r.X)), static_cast<int32_t>(std::lround(r.Y)),
                static_cast<int32_t>(std::lround(r.X + r.Width)),
                static_cast<int32_t>(std::lround(r.Y + r.Height))};
    const int shift = 1 + zi / 8;
    p.left += shift;
    p.right += shift - zi / 3;
    p.bottom += below - zi / 9;
    return p;
}

void CSchematicWnd::BeginLabelEdit()
{
    if (IsLabelEditOpen() || m_labelItem.IsNone())
        return;
    const PixelRect rect = GetLabelEditRect();
    m_bLabelHover = true;
    MarkDirty();
    if (!m_window->HasWindow())
        return;
    m_labelEdit.edit = std::make_unique<CLabelEdit>(this);
    CInPlaceEdit& edit = *m_labelEdit.edit;
    if (!edit.Create(CInPlaceEdit::kStyleSingleLine, rect, m_window->GetId(), 2, nullptr))
    {
        m_labelEdit.edit.reset();
        return;
    }
    edit.SetWindowText(m_labelConnector != -1 ? m_labelItem.GetConnectorLabel(m_labelConnector)
                                              : m_labelItem.GetEditName());
    edit.SetFocus();
    edit.SetSel(0, -1);
}

void CSchematicWnd::CommitLabelEdit(const CString& text, bool next, bool replayClick)
{
    const CSchematicItem item = m_labelItem;
    const int connector = m_labelConnector;
    // The box is gone by now; it is freed once this call has left it.
    if (m_labelEdit.edit)
        m_labelEdit.retired = std::move(m_labelEdit.edit);
    if (item.IsNone())
        return;
    const CString old = connector != -1 ? item.GetConnectorLabel(connector) : item.GetEditName();
    if (text != old)
    {
        if (connector != -1)
            PushAction(
                std::make_unique<CActionRenameConnector>(&m_modifier, item, connector, text));
        else
            PushAction(std::make_unique<CActionRenameComponent>(&m_modifier, item, text));
    }
    // The push forgets the label item: the edit goes on from the one it named.
    m_labelItem = item;
    m_labelConnector = connector;
    const bool back = ReadModifierKeys().shift;
    if (connector != -1)
    {
        m_mouseItem = CSchematicItem();
        if (next)
        {
            const int n = item.GetConnectorCount();
            m_labelConnector = back ? (connector == 0 ? n - 1 : connector - 1)
                                    : (connector + 1 >= n ? 0 : connector + 1);
            Redraw();
            BeginLabelEdit();
        }
        else
        {
            m_labelConnector = -1;
            m_bLabelHover = false;
            Redraw();
        }
        return;
    }
    if (next)
    {
        m_mouseItem = CSchematicItem();
        m_labelItem =
            back ? m_modifier.GetPreviousComponent(item) : m_modifier.GetNextComponent(item);
        Redraw();
        BeginLabelEdit();
        return;
    }
    m_labelItem = CSchematicItem();
    m_bLabelHover = false;
    Redraw();
    if (replayClick)
    {
        m_mouseItem = CSchematicItem();
        RefreshHover();
        ReplayClickLater();
    }
}
