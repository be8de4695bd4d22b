// The right button of the schematic window (see CSchematicWnd.h): during a move it links the
// proposals; on a connector whose type may change it opens the connector popup (a window of
// its own over the popup's model, editor/ConnectorPopup.h); on a link the link menu; on a
// selected module's panel area the panel-order menu; on a component that takes the press the
// press goes to it; on any other item the selection menu (the module actions offered for the
// selection); on empty space the background menu (the toolbox's favourite and recent rows,
// inserted at the press point) or, with "Right-click Out of Module", the way up to the parent
// module. The menus go through the control parent's popup-menu layer.
#include "editor/CSchematicWnd.h"

#include "editor/ActionBar.h"
#include "editor/CGOToolboxItem.h"
#include "editor/ConnectorActions.h"
#include "editor/ConnectorPopup.h"
#include "editor/GuiItemActions.h"
#include "editor/LinkActions.h"
#include "engine/CSynth.h"
#include "engine/ISchematicControlParent.h"
#include "gui/CFlickerFreeDC.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Window.h"
#include "schematic/ModifierKeys.h"

#include <algorithm>
#include <utility>

using Gdiplus::Point;
using Gdiplus::PointF;

// The connector popup's window: an override-redirect window of the model's size beside the
// pointer, holding the pointer while it is open; its events come on the schematic window's tick.
class ConnectorPopupHost : public IConnectorPopupOwner, public IConnectorPopupWindow
{
  public:
    ConnectorPopupHost(CSchematicWnd* owner, const CSchematicItem& item, int connector)
        : m_owner(owner), m_model(item, connector)
    {
    }

    bool Open(Point screen)
    {
        m_model.Attach(this, this);
        int32_t sw = 0, sh = 0;
        kestrune::GetScreenSize(&sw, &sh);
        const Gdiplus::Rect r = m_model.GetWindowRect(screen, ClientSize{sw, sh});
        if (!m_window.CreatePopup(r.X, r.Y, r.Width, r.Height, "kestrune-connector-popup"))
            return false;
        m_window.Show();
        m_window.GrabPointer();
        m_window.GrabKeyboard();
        RepaintNow();
        return true;
    }

    // The popup's events; false once it closed.
    bool Poll()
    {
        m_window.PollEvents([this](const kestrune::X11Event& e) { Handle(e); });
        return !m_model.IsClosed();
    }

    void Handle(const kestrune::X11Event& e)
    {
        using kestrune::X11Event;
        if (m_model.IsClosed())
            return;
        const PointF p(static_cast<float>(e.x), static_cast<float>(e.y));
        switch (e.kind)
        {
        case X11Event::kExpose:
            RepaintNow();
            break;
        case X11Event::kButtonPress:
            if (e.button == 1)
            {
                const bool inside =
                    e.x >= 0 && e.y >= 0 && e.x < m_window.GetWidth() && e.y < m_window.GetHeight();
                if (!inside)
                    Close();
                else
                    m_model.OnLButtonDown(p);
            }
            break;
        case X11Event::kButtonRelease:
            if (e.button == 1)
                m_model.OnLButtonUp(p);
            break;
        case X11Event::kMotion:
            m_model.OnMouseMove(p);
            break;
        case X11Event::kLeave:
            m_model.OnMouseLeave();
            break;
        case X11Event::kKey:
            if (e.down)
            {
                const int key = e.virtualKey == 0x09   ? CIOModifierWnd::kKeyTab
                                : e.virtualKey == 0x0D ? CIOModifierWnd::kKeyReturn
                                : e.virtualKey == 0x1B ? CIOModifierWnd::kKeyEscape
                                                       : e.virtualKey;
                m_model.OnKeyDown(key);
            }
            break;
        case X11Event::kCaptureLost:
        case X11Event::kUnmapped:
            Close();
            break;
        default:
            break;
        }
    }

    const CIOModifierWnd& Model() const { return m_model; }
    kestrune::X11Window& Window() { return m_window; }

    // ---- the owner: the schematic window runs the edits ----
    void ChangeConnectorType(const CSchematicItem& item, int connector, int type) override
    {
        m_owner->PushAction(std::make_unique<CActionChangeConnectorType>(&m_owner->GetModifier(),
                                                                         item, connector, type));
    }
    void RunConnectorCommand(const CString& command, const CSchematicItem& item,
                             int connector) override
    {
        m_owner->RunConnectorCommand(command, item, connector);
    }
    void Repaint() override { m_owner->Redraw(); }

    // ---- the window ----
    void RepaintNow() override
    {
        const int w = m_window.GetWidth(), h = m_window.GetHeight();
        if (w <= 0 || h <= 0)
            return;
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        {
            Gdiplus::Graphics target(pixels.data(), w, h, w * 4);
            CFlickerFreeDC dc(&target, nullptr, 0xFFD8D8D8);
            m_model.Paint(dc.GetGraphics());
        }
        m_window.PutPixels(pixels.data(), w, h);
    }
    void Close() override
    {
        m_window.UngrabPointer();
        m_window.Destroy();
        m_closed = true;
    }
    void ShowToolTip(const CString&, const Gdiplus::RectF&) override {}
    void HideToolTip() override {}
    void SendStatusText(const CString& caption, const CString& message) override
    {
        m_owner->SetStatusText(message, caption);
    }
    void TrackMouseLeave() override {}
    bool IsClosed() const { return m_closed || m_model.IsClosed(); }

  private:
    CSchematicWnd* m_owner;
    CIOModifierWnd m_model;
    kestrune::X11Window m_window;
    bool m_closed = false;
};

// A menu of the window itself: its picks come back as commands of the window.
class WindowMenuReceiver : public ITrackPopupMenu
{
  public:
    explicit WindowMenuReceiver(CSchematicWnd* owner) : m_owner(owner) {}
    void OnPopupMenuCommand(int index) override
    {
        m_owner->PostWindowMenuCommand(kFirstMenuCommand + index);
    }

  private:
    CSchematicWnd* m_owner;
};

CSchematicWnd::RightPressHolder::RightPressHolder() = default;
CSchematicWnd::RightPressHolder::~RightPressHolder() = default;

bool CSchematicWnd::IsConnectorPopupOpen() const
{
    return m_rightPress.popup && !m_rightPress.popup->IsClosed();
}

ClientSize CSchematicWnd::GetConnectorPopupSize() const
{
    return m_rightPress.popup ? m_rightPress.popup->Model().GetClientSize() : ClientSize{};
}

unsigned long CSchematicWnd::GetConnectorPopupWindow() const
{
    return IsConnectorPopupOpen() ? m_rightPress.popup->Window().GetId() : 0;
}

void CSchematicWnd::PollConnectorPopup(bool sync)
{
    if (!m_rightPress.popup)
        return;
    if (sync)
        m_rightPress.popup->Window().Sync();
    if (!m_rightPress.popup->Poll() || m_rightPress.popup->IsClosed())
    {
        m_rightPress.popup->Window().Destroy();
        m_rightPress.popup.reset();
    }
}

bool CSchematicWnd::OpenConnectorPopup(const CSchematicItem& item, int connector, Point client)
{
    m_rightPress.popup.reset();
    int sx = client.X, sy = client.Y;
    m_window->ClientToScreen(client.X, client.Y, &sx, &sy);
    auto popup = std::make_unique<ConnectorPopupHost>(this, item, connector);
    if (!popup->Open(Point(sx, sy)))
        return false;
    m_rightPress.popup = std::move(popup);
    return true;
}

void CSchematicWnd::RunConnectorCommand(const CString& command, const CSchematicItem& item,
                                        int connector)
{
    const bool join = command.Find('$') >= 0;
    if (command.Find("*Delete") == 0)
        PushAction(std::make_unique<CActionDeleteConnector>(&m_modifier, item, connector, join));
    else if (command.Find("*Add") == 0)
        PushAction(std::make_unique<CActionAddConnector>(&m_modifier, item, connector, join));
    else if (command.Find("*MoveUp") == 0 || command.Find("*MoveDn") == 0)
    {
        const bool up = command.Find("*MoveUp") == 0;
        if (item.CanMoveConnector(connector, up))
            PushAction(std::make_unique<CActionMoveConnector>(&m_modifier, item, connector, up));
    }
    else if (command.Find("*Name") == 0)
    {
        m_labelItem = item;
        m_labelConnector = connector;
        BeginLabelEdit();
    }
}

void CSchematicWnd::OnRButtonDown(int x, int y)
{
    const Point p(x, y);
    if (m_dragMode == kDragMove && m_bEditSchematic)
    {
        AcceptProposedLinks();
        return;
    }
    if (m_dragMode == kDragLink || m_dragMode == kDragResize || !m_mouseItem.IsNone())
        return;
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    m_mousePoint = p;
    CSchematicItem item;
    if (m_modifier.HitTest(sp, &item))
    {

        HideTooltip();
        const int c = item.HitTestConnector(sp, z);
        if (c >= 0 && item.CanChangeConnectorType(c) && m_bEditSchematic && !m_bSyncPainter)
        {
            UpdateCursor(p);
            HideRing(m_hoverRing, true);
            OpenConnectorPopup(item, c, p);
            return;
        }
        bool panelTook = false;
        if (m_bEditSchematic && !m_bSyncPainter && item.HasRules() && !item.AllowsGuiEdit() &&
            m_modifier.IsSelected(item) && CPanelEditArea::InitFromItem(item).HitTestArea(sp, z))
            panelTook = PanelContextMenu(item, p);
        const bool hit = item.HitTestComponent(sp, z) != nullptr;
        if (!hit && m_bEditSchematic && !panelTook &&
            !item.LabelContains(GetMeasuringGraphics(), sp, z))
        {
            if (ReadModifierKeys().shift)
                m_modifier.SelectAt(static_cast<int>(sp.X), static_cast<int>(sp.Y), true);
            else if (!m_modifier.IsSelected(item))
            {
                ClearSelectionAndLinks();
                m_modifier.SetSelected(item, true);
            }
            Redraw();
        }
        if (hit && !panelTook && !m_bSyncPainter)
        {
            if (m_mouseItem.IsNone())
                m_mouseItem = item;
            EngineLock lock;
            m_mouseItem.SendRButtonDown(sp, z);
        }
        else if (m_bEditSchematic && !panelTook)
            OpenSelectionMenu(p);
        return;
    }
    if (!m_bEditSchematic)
        return;
    if (m_bLinkHover && !m_bSyncPainter)
        OpenLinkMenu(p);
    else if (GetAppSettings()->m_rightClickOutOfModule)
        LeaveModule();
    else
        OpenBackgroundMenu(p);
}

void CSchematicWnd::OpenSelectionMenu(Point p)
{
    Redraw();
    const std::vector<CSchematicItem>& selection = m_modifier.GetSelection();
    int menuId = kMenuSelection;
    if (selection.size() == 1)
        menuId = selection.front().GetWirelessType() ? kMenuWireless
                 : selection.front().HasRules()      ? kMenuModule
                                                     : kMenuComponent;
    // The module actions the action bar offers, under the bar's names: a pick runs the action
    // as its button does, through the same gates.
    CPopupMenu menu;
    for (const int16_t id : m_modifier.GetModuleActionIds())
        menu.AppendCommand(0, kFirstMenuCommand + id, GetModuleActionName(id).Str());
    m_mousePoint = p;
    ShowWindowMenu(menuId, menu, kCommandFirstModuleAction, p);
}

void CSchematicWnd::OpenBackgroundMenu(Point p)
{
    std::vector<CGOToolboxItem*> favourites, recent;
    if (m_toolbox)
    {
        m_toolbox->GetFavourites(&favourites);
        recent = m_toolbox->GetRecentRows();
    }
    // The entries' ids are their commands (kCommandFirstRecentRow is kFirstMenuCommand).
    const auto fill = [](CPopupMenu& submenu, const std::vector<CGOToolboxItem*>& rows, int first)
    {
        if (rows.empty())
            submenu.AppendCommand(CPopupMenu::kGrayed, 0, "(empty)");
        const size_t n = std::min(rows.size(), static_cast<size_t>(kMaxMenuRows));
        for (size_t i = 0; i < n; ++i)
            submenu.AppendCommand(0, first + static_cast<int>(i), rows[i]->GetName().Str());
    };
    CPopupMenu menu;
    fill(menu.AppendSubmenu(0, "Favourites"), favourites, kCommandFirstFavouriteRow);
    fill(menu.AppendSubmenu(0, "Recent"), recent, kCommandFirstRecentRow);
    m_modifier.SetInsertionPoint(PointF(static_cast<float>(p.X), static_cast<float>(p.Y)));
    ShowWindowMenu(kMenuBackground, menu, kCommandFirstRecentRow, p);
}

void CSchematicWnd::OpenLinkMenu(Point p)
{
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    m_bLinkHover = false;
    m_menuLink = m_hoverLink;
    const bool onBend = m_hoverLink.HitTestBendPoint(sp, z * 0.5f, z, nullptr) != -1;
    const bool bends = m_hoverLink.HasBendPoints();
    CPopupMenu menu;
    // The entries' ids are the commands' offsets from the menu's first command.
    const auto add = [&](int command, bool enabled, const char* text, bool checked = false)
    {
        menu.AppendCommand((enabled ? 0u : CPopupMenu::kGrayed) |
                               (checked ? CPopupMenu::kChecked : 0u),
                           kFirstMenuCommand + command - kCommandLinkAddBendPoint, text);
    };
    add(kCommandLinkAddBendPoint, !onBend, "Add Bend Point");
    add(kCommandLinkDeleteBendPoint, onBend, "Delete Bend Point");
    add(kCommandLinkStraighten, bends, "Straighten");
    add(kCommandLinkToggleCurved, bends, "Curved", bends && !m_hoverLink.IsStraight());
    add(kCommandLinkDelete, true, "Delete Link");
    ShowWindowMenu(kMenuLink, menu, kCommandLinkAddBendPoint, p);
}

bool CSchematicWnd::PanelContextMenu(const CSchematicItem& module, Point p)
{
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    m_panelEditArea.LoadModule(module);
    if (!m_panelEditArea.SelectGuiComponentAt(sp, z))
        return false;
    Redraw();
    const GuiItemRef& target = m_panelEditArea.GetOrderTarget();
    CPopupMenu menu;
    const auto add = [&](int command, bool enabled, const char* text)
    {
        menu.AppendCommand(enabled ? 0u : CPopupMenu::kGrayed,
                           kFirstMenuCommand + command - kCommandPanelItemForward, text);
    };
    add(kCommandPanelItemToFront, target.CanMoveForward(), "Bring to Front");
    add(kCommandPanelItemForward, target.CanMoveForward(), "Bring Forward");
    add(kCommandPanelItemBackward, target.CanMoveBack(), "Send Backward");
    add(kCommandPanelItemToBack, target.CanMoveBack(), "Send to Back");
    ShowWindowMenu(kMenuPanelOrder, menu, kCommandPanelItemForward, p);
    return true;
}

void CSchematicWnd::ShowWindowMenu(int menuId, const CPopupMenu& menu, int firstCommand, Point p)
{
    if (!m_rightPress.receiver)
        m_rightPress.receiver = std::make_unique<WindowMenuReceiver>(this);
    m_windowMenuId = menuId;
    m_windowMenuFirstCommand = firstCommand;
    m_rightPress.menu = menu.Clone();
    m_bMenuOpen = true;
    if (HasSystemWindow())
        m_menu.Request(m_rightPress.receiver.get(), &menu, m_window.get(),
                       PointF(static_cast<float>(p.X), static_cast<float>(p.Y)));
}

int CSchematicWnd::GetWindowMenuCommand(int entryId) const
{
    return m_windowMenuFirstCommand + entryId - kFirstMenuCommand;
}

void CSchematicWnd::PickWindowMenuEntry(int entryId)
{
    OnCommand(GetWindowMenuCommand(entryId));
}

// The menu layer hands the pick over under the engine lock; the command runs from the UI
// loop without it, as an action button's does (an export's dialogs must not hold the lock).
void CSchematicWnd::PostWindowMenuCommand(int entryId)
{
    const int command = GetWindowMenuCommand(entryId);
    std::shared_ptr<bool> alive = m_alive;
    kestrune::UiLoop().Post(
        [this, alive, command]
        {
            if (*alive)
                OnCommand(command);
        });
}

void CSchematicWnd::OnCommand(int id)
{
    const float z = Zoom();
    const bool menuOpen = std::exchange(m_bMenuOpen, false);
    if (id >= kCommandFirstRecentRow)
    {
        if (menuOpen && m_toolbox)
        {
            if (id < kCommandFirstFavouriteRow)
                m_toolbox->InsertRecent(id - kCommandFirstRecentRow, 1);
            else
                m_toolbox->InsertFavourite(id - kCommandFirstFavouriteRow, 1);
        }
        return;
    }
    if (id >= kCommandFirstModuleAction && id <= kCommandFirstModuleAction + kActionFocusMode)
    {
        // The action runs only while the selection still offers it.
        const std::vector<int16_t> ids = m_modifier.GetModuleActionIds();
        const auto at = std::find(ids.begin(), ids.end(), id - kCommandFirstModuleAction);
        if (at != ids.end())
            RunModuleAction(static_cast<int>(at - ids.begin()));
        return;
    }
    if (id >= kCommandPanelItemForward && id <= kCommandPanelItemToBack)
    {
        const GuiItemRef& target = m_panelEditArea.GetOrderTarget();
        const int n = target.GetOrderIndex();
        int to = 0;
        if (id == kCommandPanelItemForward)
            to = n + 1;
        else if (id == kCommandPanelItemToFront)
            to = target.GetTopIndex();
        else if (id == kCommandPanelItemBackward)
            to = n - 1;
        PushAction(std::make_unique<CActionReorderGuiItem>(&m_modifier, target, to));
        Redraw();
        return;
    }
    CSchematicLink link = m_menuLink;
    if (!link.m_pLink)
        return;
    const PointF sp = m_modifier.ClientPointToSchematic(m_mousePoint);
    const std::vector<PointF> before = link.GetBendPoints(z);
    switch (id)
    {
    case kCommandLinkAddBendPoint:
        if (link.AddBendPoint(sp, z) != -1)
        {
            std::vector<PointF> after = link.GetBendPoints(z);
            link.SetBendPoints(before, z);
            PushAction(std::make_unique<CActionChangeLinkPoints>(&m_modifier, link, before,
                                                                 std::move(after)));
        }
        break;
    case kCommandLinkToggleCurved:
        if (link.HasBendPoints())
            link.ToggleStraight();
        break;
    case kCommandLinkDelete:
    {
        const LinkEnds ends = link.GetEnds();
        if (!ends.m_source.IsNone() && !ends.m_target.IsNone())
            PushAction(std::make_unique<CActionDeleteLink>(
                &m_modifier, ends.m_source, ends.m_nSourceIndex - ends.m_source.GetInputCount(),
                ends.m_target, ends.m_nTargetIndex));
        m_bLinkHover = false;
        m_hoverLink = CSchematicLink();
        break;
    }
    case kCommandLinkDeleteBendPoint:
    {
        const int b = link.HitTestBendPoint(sp, z * 0.5f, z, nullptr);
        if (b == -1)
            return; // nothing at all
        link.DeleteBendPoint(b);
        std::vector<PointF> after = link.GetBendPoints(z);
        link.SetBendPoints(before, z);
        PushAction(
            std::make_unique<CActionChangeLinkPoints>(&m_modifier, link, before, std::move(after)));
        break;
    }
    case kCommandLinkStraighten:
        if (link.HasBendPoints())
            PushAction(std::make_unique<CActionChangeLinkPoints>(&m_modifier, link, before,
                                                                 std::vector<PointF>{}));
        break;
    default:
        return;
    }
    m_menuLink = CSchematicLink();
    Redraw();
    m_modifier.RefreshNavigator(1);
}
