// The editor's mouse in the schematic window (see CSchematicWnd.h): the left button starts and
// ends the drags (pan 1, move 2, link 3, bend point 4, band 5, resize 6, the panel drags 7 to
// 10), the moves between follow them. Presses on a component's interactive part go to the
// component. Points are client pixels; the view model converts them.
#include "editor/CSchematicWnd.h"

#include "editor/CGOToolboxItem.h"
#include "editor/CToolboxItemsWnd.h"
#include "editor/DragImage.h"
#include "editor/GuiItemActions.h"
#include "editor/ItemCopies.h"
#include "editor/LinkActions.h"
#include "editor/ModuleActions.h"
#include "editor/SelectionActions.h"
#include "editor/ToolboxModel.h"
#include "engine/CSynth.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/GuiItemSelection.h"
#include "schematic/ModifierKeys.h"

#include <cmath>
#include <utility>

using Gdiplus::Point;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// Windows virtual-key codes of the space bar and the left Alt key. Space turns a left press
// anywhere into a pan; left Alt does so where the press meets neither an item nor a link.
constexpr int kVkSpace = 0x20, kVkLMenu = 0xA4;

PointF ToF(Point p)
{
    return PointF(static_cast<float>(p.X), static_cast<float>(p.Y));
}

} // namespace

// One grid unit is as many schematic pixels as the zoom, so a point is rounded to the nearest
// multiple of it: at zoom 8, 21 becomes round(2.625) * 8 = 24. The zoom must not be zero.
PointF CSchematicWnd::SnapToGrid(PointF p) const
{
    const float z = Zoom();
    return PointF(std::round(p.X / z) * z, std::round(p.Y / z) * z);
}

bool CSchematicWnd::FindLinkAt(PointF p, CSchematicLink* out) const
{
    // The hovered link is tried before the general search, so where links cross or overlap the
    // press takes the one already marked as hovered. Both tests get the same reach, z / 8 + 4,
    // which is 5 at zoom 8.
    const float z = Zoom();
    if (m_bLinkHover && m_hoverLink.IsOnLink(p, z / 8 + 4, z, nullptr))
    {
        *out = m_hoverLink;
        return true;
    }
    return m_modifier.FindLinkAt(p, z / 8 + 4, out);
}

// A press is offered in a fixed order: space-pan, action bar, item under the point, link, and last
// the empty background (pan or rubber band). The first taker returns, so moving a branch changes
// what wins where things overlap.
void CSchematicWnd::OnLButtonDown(int x, int y)
{
    const Point p(x, y);
    // The menu-open byte lasts to the next left press: a toolbox row command after it is no
    // pick of the background menu.
    if (std::exchange(m_bMenuOpen, false))
        Redraw();
    if (m_window->IsShown())
        m_window->TakeFocus();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    const float z = Zoom();
    m_bButtonDown = true;
    // Both points start equal, so the first move measures its step from the press itself.
    m_pressPoint = m_mousePoint = p;
    const ModifierKeys keys = ReadModifierKeys();
    // The return lies outside the edit test: with space held, the press is used up even when
    // neither edit mode lets the pan begin.
    if (kestrune::ProcessKeyStateTable().IsVirtualKeyDown(kVkSpace))
    {
        if (m_bEditSchematic || m_bEditPanel)
            BeginPan();
        return;
    }
    // The button index is kept until the release, where OnLButtonUp runs it if no drag has begun.
    // In panel-only mode the action bar is not tested and the index is -1.
    m_hoverAction = m_modifier.IsPanelOnlyMode() ? -1 : m_modifier.HitTestActionBar(x, y);
    if (m_hoverAction != -1)
        return; // the release runs the action
    CSchematicItem item;
    if (m_modifier.HitTest(sp, &item))
    {
        // Read before this press changes the selection. The panel area and the connector labels
        // react to an item that was selected already, so the click that selects it does not also
        // start editing inside it.
        const bool selected = m_modifier.IsSelected(item);
        bool inPanelArea = false;
        if (item.HasRules() && !item.AllowsGuiEdit() && selected)
            inPanelArea = CPanelEditArea::InitFromItem(item).HitTestArea(sp, z);
        // The size handle goes before connectors and the panel area: where they overlap, neither a
        // link drag nor a panel drag starts.
        const bool onHandle = item.HitTestSizeHandle(sp, z);
        if (!onHandle && !m_bSyncPainter && !m_modifier.IsPanelOnlyMode() && m_bEditSchematic)
        {
            const int c = item.HitTestConnector(sp, z);
            if (item.IsOutputIndex(c))
                BeginLinkDrag(m_modifier.SchematicToClient(item.GetConnectorCentre(c, z)), p);
            else if (item.IsValidInputIndex(c) && item.IsInputLinked(c))
            {
                // A press on a linked input picks up its top link: the fixed end is the link's
                // source and the loose end follows the pointer. An input without a link starts no
                // link drag, so the press goes on to the steps below.
                const CSchematicLink top = item.GetTopInputLink(c);
                BeginLinkDrag(m_modifier.SchematicToClient(top.GetSourcePoint(z)), p);
            }
        }
        if (m_dragMode != kDragLink && inPanelArea && !onHandle && !m_bSyncPainter)
        {
            m_panelEditArea.SetModule(item);
            PanelMouseDown(m_panelEditArea.GetModule(), p);
        }
        // Reached with the press still free: BeginLinkDrag has set no link mode and PanelMouseDown
        // has not raised m_bPanelPressed.
        if (m_dragMode != kDragLink && m_dragMode != kDragBendPoint && !m_bPanelPressed)
        {
            // Whether an interactive part of the component lies under the point. If so, the
            // component gets the press, and selection, rename, resize and move are all skipped.
            const bool hit = item.HitTestComponent(sp, z) != nullptr;
            const int label = HitTestLabel(item, sp, selected);
            if (label != kNoLabel && m_bEditSchematic && !m_modifier.IsPanelOnlyMode() && !hit)
            {
                // The rename box takes the pointer: the press starts no move.
                m_labelItem = item;
                m_labelConnector = label;
                BeginLabelEdit();
                return;
            }
            if (!hit)
            {
                // Shift passes the point to SelectAt. Without Shift an unselected item replaces
                // the selection, while one already selected leaves it as it is, so that a whole
                // group can be dragged by any of its items.
                if (keys.shift)
                    m_modifier.SelectAt(static_cast<int>(sp.X), static_cast<int>(sp.Y), true);
                else if (!selected)
                {
                    ClearSelectionAndLinks();
                    m_modifier.SetSelected(item, true);
                }
                Redraw();
            }
            if (hit)
            {
                // m_mouseItem now owns the mouse: while it is set, TrackMouse and OnLButtonUp send
                // moves and the release to it and start or end no drag. An item already held there
                // is kept and receives the press.
                if (m_mouseItem.IsNone())
                    m_mouseItem = item;
                EngineLock lock;
                m_mouseItem.SendLButtonDown(sp, z);
            }
            else if (m_bEditSchematic)
            {
                // The handle resizes when exactly one item is selected; with several, a press on
                // it moves the group. The move asks for the selection again because a Shift press
                // may have left this item unselected.
                if (onHandle && m_modifier.GetSelection().size() == 1)
                    BeginResize();
                else if (m_modifier.IsSelected(item))
                {
                    // A copy, so the toolbox drop and the drag picture work from the items held at
                    // the press, even if the selection changes later.
                    m_draggedItems = m_modifier.GetSelection();
                    BeginSelectionMove(p);
                }
            }
        }
        return;
    }
    CSchematicLink link;
    if (!m_bSyncPainter && m_bEditSchematic && FindLinkAt(sp, &link))
    {
        // Control alone deletes the link, Shift alone removes its bend points; with both or
        // neither the press drags a bend point.
        if (keys.control && !keys.shift)
        {
            // Link ends number a component's connectors with the inputs first, but the delete
            // action wants the output counted from zero. With 3 inputs, source connector 4 is
            // output 4 - 3 = 1.
            const LinkEnds ends = link.GetEnds();
            if (!ends.m_source.IsNone() && !ends.m_target.IsNone())
                PushAction(std::make_unique<CActionDeleteLink>(
                    &m_modifier, ends.m_source, ends.m_nSourceIndex - ends.m_source.GetInputCount(),
                    ends.m_target, ends.m_nTargetIndex));
        }
        else if (keys.shift && !keys.control)
        {
            // A link that is already straight pushes nothing, which keeps an empty step off the
            // undo stack.
            const std::vector<PointF> before = link.GetBendPoints(z);
            if (!before.empty())
                PushAction(std::make_unique<CActionChangeLinkPoints>(&m_modifier, link, before,
                                                                     std::vector<PointF>{}));
        }
        else
            BeginBendPointDrag(link, p);
        return;
    }
    if (m_bEditSchematic && kestrune::ProcessKeyStateTable().IsVirtualKeyDown(kVkLMenu))
        BeginPan();
    else if (!m_bSyncPainter && (m_bEditSchematic || m_bEditPanel))
        BeginRubberBand(p);
}

// The label under the point: -1 the item's name (when it has one, or with Ctrl), else the
// first connector label of a selected item with user connectors; kNoLabel for none.
int CSchematicWnd::HitTestLabel(const CSchematicItem& item, PointF sp, bool selected)
{
    // Control makes empty labels hittable too, so that a component or connector without a name can
    // be given one. The -1 for the item's name is also what m_labelConnector uses for it, so the
    // caller stores the result unchanged; kNoLabel has to differ from it and from connector 0.
    const bool control = ReadModifierKeys().control;
    if (item.LabelContains(GetMeasuringGraphics(), sp, Zoom()) &&
        (!item.GetName().IsEmpty() || control))
        return -1;
    // Connector labels are tried after the name, so the name wins where they overlap.
    if (selected && item.HasUserConnectors())
        for (int c = 0; c < item.GetConnectorCount(); ++c)
            if (m_modifier.GetConnectorLabelRect(item, c).Contains(sp.X, sp.Y) &&
                (!item.GetConnectorLabel(c).IsEmpty() || control))
                return c;
    return kNoLabel;
}

// The release goes to the component that took the press, else to the panel drag, else to the drag
// mode's own end; each end pushes its change on the undo stack at most once per gesture, apart
// from link actions collected during a move.
void CSchematicWnd::OnLButtonUp(int x, int y)
{
    const Point p(x, y);
    m_window->UngrabPointer();
    m_prevMousePoint = m_mousePoint;
    m_mousePoint = p;
    m_bButtonDown = false;
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    const float z = Zoom();
    // A component that took the press gets the release as well, and none of the drag endings below
    // run for it.
    if (!m_mouseItem.IsNone())
    {
        {
            // Capture release, button up and the engine's own release of captures happen under one
            // hold of the engine lock, so no other holder of the lock sees the mouse half
            // released.
            EngineLock lock;
            m_mouseItem.SendCaptureRelease(sp, z);
            m_mouseItem.SendLButtonUp(sp, z);
            m_mouseItem = CSchematicItem();
            if (m_engine)
                m_engine->ReleaseMouseCaptures();
        }
        return; // the component repaints itself
    }
    // Asked before the switch because the panel's drag modes have no case there: they would land
    // in the default and could run an action button.
    if (m_bPanelPressed)
        PanelMouseUp(p);
    else
        switch (m_dragMode)
        {
        case kDragMove:
            EndSelectionMove(p);
            break;
        case kDragBand:
            EndRubberBand();
            break;
        case kDragLink:
            EndLinkDrag(p);
            break;
        case kDragResize:
            EndResize(p);
            break;
        case kDragBendPoint:
            EndBendPointDrag();
            break;
        default:
            if (m_hoverAction != -1)
                RunModuleAction(m_hoverAction);
            break;
        }
    // Called after each kind of drag; it drops the pan snapshot and, if no pan was running, does
    // nothing more.
    EndPan();
    if (m_hoverAction == -1)
        ClearLinkProposals();
    if (!m_modifier.IsPanelOnlyMode())
    {
        m_modifier.RefreshNavigator(0);
        Redraw();
    }
}

// Follows the pointer for whatever the press began: the component holding the mouse comes first,
// then a panel drag, then the window's drag modes. With no drag running, the move feeds the hover
// steps.
void CSchematicWnd::TrackMouse(int x, int y, bool onlyIfMoved)
{
    const Point p(x, y);
    // The last point is the window's own: another window's moves never drop one here.
    if (onlyIfMoved && p.X == m_lastTrackPoint.X && p.Y == m_lastTrackPoint.Y)
        return;
    m_lastTrackPoint = p;
    // The previous point must be shifted before the new one is stored; the resize and the move
    // take their step from the pair.
    m_prevMousePoint = m_mousePoint;
    m_mousePoint = p;
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    const float z = Zoom();
    if (!m_mouseItem.IsNone())
    {
        EngineLock lock;
        m_mouseItem.SendMouseMove(sp, z);
        return;
    }
    if (m_bPanelPressed)
    {
        TrackPanelDrag(m_prevMousePoint, p);
        return;
    }
    switch (m_dragMode)
    {
    case kDragPan:
    {
        // The signs are reversed because the view scrolls against the pointer: a pull 10 pixels to
        // the right gives -10. An axis on which the whole extent fits is not scrolled: at zoom 1
        // the 1024 units fit a client area 1200 wide, so dx is passed as 0.
        const float dx = static_cast<float>(m_pressPoint.X - p.X);
        const float dy = static_cast<float>(m_pressPoint.Y - p.Y);
        const PixelRect client = GetClientRect();
        const float extent = z * CSchematicModifier::kExtentUnits;
        m_modifier.ScrollBy(static_cast<float>(client.right) > extent ? 0.0f : dx,
                            static_cast<float>(client.bottom) > extent ? 0.0f : dy);
        // The press point moves along, so the next step scrolls by the new distance alone and not
        // by the whole pull again.
        m_pressPoint = p;
        Redraw();
        m_modifier.RefreshNavigator(1);
        break;
    }
    case kDragMove:
    {
        UpdateCursor(p);
        // Modules over the toolbox: their picture follows the pointer, the schematic shows
        // them where the move began.
        if (!m_bPlacingItems && m_modifier.IsModuleSelected() && IsOverToolbox(p))
        {
            PutBackDraggedOut();
            ShowDragImageAt(p);
            break;
        }
        // Back over the schematic: the picture is hidden and the flag cleared, so that the next
        // visit to the toolbox puts the items back once more. The offset is zero by then, and the
        // code below applies the full one again.
        if (m_dragImage)
            m_dragImage->Show(false);
        m_bDraggedOut = false;
        // What the move shows is the selection moved live; the release puts it back and pushes
        // the whole move once.
        const float dx = static_cast<float>(p.X - m_prevMousePoint.X);
        const float dy = static_cast<float>(p.Y - m_prevMousePoint.Y);
        if (dx == 0 && dy == 0)
            break;
        // m_grabOffset is the offset now on show. The new one is measured from the press and
        // clamped as a whole, so steps lost at the extent's edge do not add up and the items meet
        // the pointer again when it returns.
        const PointF before = m_grabOffset;
        const PointF total = ClampSelectionMove(PointF(static_cast<float>(p.X - m_pressPoint.X),
                                                       static_cast<float>(p.Y - m_pressPoint.Y)));
        if (GetAppSettings()->m_enableAutoLink)
            SetStatusText("Auto link by holding connectors opposite each other. Right-click to "
                          "create the link immediately",
                          "");
        // Pushing further against the extent's edge leaves the clamped offset as it was, so there
        // is nothing to move or repaint.
        if (total.X == before.X && total.Y == before.Y)
            break;
        // The shown offset is taken back before the new one is applied, always counting from the
        // start position: from 30 to 34 means -30, then +34.
        m_modifier.OffsetSelection(-before.X, -before.Y, false);
        m_modifier.OffsetSelection(total.X, total.Y, false);
        m_grabOffset = total;
        // Link proposals are restarted for a single dragged item, not for a group.
        if (m_draggedItems.size() == 1)
            RestartLinkProposals();
        Redraw();
        break;
    }
    case kDragLink:
        TrackLinkDrag(ToF(p));
        break;
    case kDragBendPoint:
        // The index is negative while no bend point is held.
        if (m_bendIndex >= 0)
            m_editedLink.MoveBendPoint(m_bendIndex, sp, z);
        Redraw();
        break;
    case kDragBand:
    {
        // The start corner is converted anew from the client press point on each move. The band
        // keeps its signed width and height, since the sign of the width chooses the kind of
        // selection below.
        const PointF start = m_modifier.ClientPointToSchematic(m_pressPoint);
        m_bandRect = RectF(start.X, start.Y, sp.X - start.X, sp.Y - start.Y);
        // The selection is rebuilt on each move: cleared, filled with the items the band started
        // from, then extended by the band. Items drop out again when the band shrinks away from
        // them.
        m_modifier.ClearSelection(false);
        for (const CSchematicItem& item : m_bandItems)
            m_modifier.SetSelected(item, true);
        const bool add = ReadModifierKeys().shift;
        // Drawn to the right, or with no width, the band takes items lying inside it; drawn to the
        // left it takes those it touches.
        if (m_bandRect.Width >= 0)
            m_modifier.SelectItemsInsideRect(NormalizeRect(m_bandRect), add);
        else
            m_modifier.SelectItemsTouchingRect(NormalizeRect(m_bandRect), add);
        Redraw();
        break;
    }
    case kDragResize:
    {
        // Both points are snapped first, so the size changes when the pointer crosses into another
        // grid step: at zoom 8, going from 10 to 14 snaps to 8 and 16 and resizes by 8, while
        // going from 14 to 17 changes nothing.
        const PointF a = SnapToGrid(m_modifier.ClientPointToSchematic(m_prevMousePoint));
        const PointF b = SnapToGrid(sp);
        if (a.X != b.X || a.Y != b.Y)
        {
            m_modifier.ResizeSelection(b.X - a.X, b.Y - a.Y);
            Redraw();
        }
        break;
    }
    default:
        RunHoverSteps(p);
        break;
    }
}

void CSchematicWnd::BeginPan()
{
    if (!m_bEditSchematic && !m_bEditPanel)
        return;
    // Grabbed here and released by OnLButtonUp; EndPan itself does not let go of the pointer.
    m_window->GrabPointer();
    m_dragMode = kDragPan;
    // The snapshot holds the whole extent, so its side grows with the zoom: at zoom 4 and 1024
    // units it is 8 + 4096 = 4104 pixels. Above that zoom the pan runs without one.
    if (!m_panSnapshot && Zoom() <= 4)
        CreatePanSnapshot();
}

void CSchematicWnd::CreatePanSnapshot()
{
    const float z = Zoom();
    // Two grid units more than the extent, at the present zoom; the picture is valid for that zoom
    // alone.
    const int side = static_cast<int>(z * 2 + z * CSchematicModifier::kExtentUnits);
    if (side <= 0)
        return;
    auto snapshot = std::make_unique<Gdiplus::Bitmap>(side, side, Gdiplus::PixelFormat32bppPARGB);
    // On failure m_panSnapshot stays empty and the pan goes on without a picture.
    if (snapshot->GetLastStatus() != Gdiplus::Ok)
        return;
    {
        // The inner block ends the Graphics and the engine lock before the bitmap is handed to
        // m_panSnapshot.
        Gdiplus::Graphics g(snapshot.get());
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighSpeed);
        EngineLock lock;
        m_modifier.PaintWholeExtent(&g);
    }
    m_panSnapshot = std::move(snapshot);
}

void CSchematicWnd::DrawPanSnapshot(Gdiplus::Graphics* g, const Gdiplus::RectF& rect)
{
    // Needs a snapshot to exist. Grey fills the whole rectangle first, and the part of the
    // snapshot in view is copied over it, so grey remains where the view reaches past the picture.
    Gdiplus::SolidBrush grey{Gdiplus::Color(0xFFD8D8D8)};
    g->FillRectangle(&grey, rect);
    const PointF origin = m_modifier.GetViewOrigin();
    const float x = std::max(origin.X, 0.0f), y = std::max(origin.Y, 0.0f);
    // Limited to what the picture still has beyond the origin: with a picture 1026 wide and the
    // view at 900, 126 pixels are copied even if the rectangle is 800 wide.
    const float w = std::min(rect.Width, static_cast<float>(m_panSnapshot->GetWidth()) - x);
    const float h = std::min(rect.Height, static_cast<float>(m_panSnapshot->GetHeight()) - y);
    if (w <= 1.1920929e-7f || h <= 1.1920929e-7f)
        return;
    // Source and target have the same size, so the picture is copied without scaling.
    g->DrawImage(m_panSnapshot.get(), Gdiplus::RectF(rect.X, rect.Y, w, h), x, y, w, h,
                 Gdiplus::UnitPixel);
}

void CSchematicWnd::EndPan()
{
    // Dropped before the mode test, so a snapshot never outlives the gesture, whichever drag has
    // just ended.
    m_panSnapshot.reset();
    if (m_dragMode != kDragPan)
        return;
    m_dragMode = kDragNone;
    const PointF origin = m_modifier.GetViewOrigin();
    // Rounding leaves the view on whole pixels once the pan is over.
    m_modifier.SetViewOrigin(PointF(std::round(origin.X), std::round(origin.Y)));
    Redraw();
}

// ---- move ----

void CSchematicWnd::BeginSelectionMove(Point p)
{
    if (!m_bEditSchematic)
        return;
    m_window->GrabPointer();
    m_dragMode = kDragMove;
    DropDragBackBuffer(); // the schematic may have changed since the last drag
    m_pressPoint = p;
    // Nothing has been moved yet; from here on this holds the offset already applied to the items
    // on screen.
    m_grabOffset = PointF(0, 0);
    // Taken once, before the first live move. ClampSelectionMove adds the total offset to it, so a
    // rectangle read later, with the items already moved, would count the offset twice.
    m_moveStartRect = m_modifier.GetSelectionRect(true, false, false);
    UpdateCursor(p);
}

// The offset of a move kept inside the module's extent: the selection's rectangle at the
// start, moved by it, stays within 0 .. 1024 units each way.
PointF CSchematicWnd::ClampSelectionMove(PointF total) const
{
    // Example at zoom 1: a selection at X 1000, 20 wide, pulled by 10 would end at 1030, so the
    // offset is cut to 1024 - 1000 - 20 = 4. The far edge is checked last and wins if the
    // selection is larger than the extent.
    const float m = static_cast<float>(CSchematicModifier::kExtentUnits) * Zoom();
    const RectF& r = m_moveStartRect;
    PointF t = total;
    if (r.X + t.X < 0)
        t.X = -r.X;
    if (r.X + r.Width + t.X > m)
        t.X = m - r.X - r.Width;
    if (r.Y + t.Y < 0)
        t.Y = -r.Y;
    if (r.Y + r.Height + t.Y > m)
        t.Y = m - r.Y - r.Height;
    return t;
}

bool CSchematicWnd::BeginToolboxDrag(CGOToolboxItem* row, int screenX, int screenY,
                                     const std::function<void()>& releasePointer)
{
    // Starts a move in this window from a drag that began in the toolbox: the item is created at
    // the pointer at once and then dragged like a selection. It returns false, with no drag begun,
    // when the pointer is outside the client area, the entry cannot be placed or another drag is
    // running.
    int ox = 0, oy = 0;
    if (!row || !CanEditSchematic() || m_dragMode != kDragNone || !m_window ||
        !m_window->ClientToScreen(0, 0, &ox, &oy))
        return false;
    // The screen position of client point 0, 0 turns the pointer's screen point into a client
    // point.
    const Point p(screenX - ox, screenY - oy);
    const PixelRect c = GetClientRect();
    if (p.X < c.left || p.Y < c.top || p.X >= c.right || p.Y >= c.bottom)
        return false;
    const ToolboxEntry entry = row->MakeToolboxEntry();
    if (m_modifier.CanPlaceToolboxItem(entry) == 0)
        return false;
    CSchematicItem item;
    {
        // The item exists in the schematic from here on, though no undo step knows of it.
        // EndPlacingItems later either pushes it as a drop or deletes it. Creating, relinking and
        // renaming share one hold of the engine lock.
        EngineLock lock;
        item = m_modifier.CreateAtPoint(m_modifier.ClientPointToSchematic(p), entry);
        if (item.IsNone())
            return false;
        item.ReLinkStreamInputs();
        if (item.HasRules() && !item.HasCollapsibleGui())
            item.SetEditName(CString());
        RenewModuleIds({item});
    }
    // The source lets go of the pointer after the item has been made, so a refused drag leaves its
    // grab alone, and before BeginSelectionMove grabs it for this window.
    if (releasePointer)
        releasePointer();
    m_draggedItems = {item};
    // Sends the release to EndPlacingItems and keeps TrackMouse from treating the toolbox below
    // the pointer as a drop target.
    m_bPlacingItems = true;
    m_modifier.ClearSelection(false);
    m_modifier.SetSelected(item, true);
    // This window saw no press, so all tracked points are set to the entry point; otherwise the
    // first move would measure from an old position.
    m_mousePoint = m_prevMousePoint = m_lastTrackPoint = p;
    m_bButtonDown = true;
    BeginSelectionMove(p);
    Redraw();
    return true;
}

void CSchematicWnd::EndSelectionMove(Point p)
{
    m_window->UngrabPointer();
    // The final offset is worked out from the release point with the same clamp as the live move,
    // so it holds even if no move event came for that last point.
    const PointF total = ClampSelectionMove(
        PointF(static_cast<float>(p.X - m_pressPoint.X), static_cast<float>(p.Y - m_pressPoint.Y)));
    const float dx = total.X, dy = total.Y;
    if (m_bPlacingItems)
    {
        EndPlacingItems(p, total);
        return;
    }
    // Put back what was shown, then push the move once; modules dropped on the toolbox stay
    // where they were and join it.
    const bool toToolbox = !m_bPlacingItems && m_modifier.IsModuleSelected() && IsOverToolbox(p);
    m_modifier.OffsetSelection(-m_grabOffset.X, -m_grabOffset.Y, false);
    m_grabOffset = PointF(0, 0);
    // A move shorter than one grid unit on both axes pushes nothing: at zoom 8, 7 pixels give
    // trunc(0.875) = 0, and the items are back where they began.
    const float z = Zoom();
    if (toToolbox)
    {
        if (m_dragImage)
            m_dragImage->Show(false);
        if (m_toolbox)
            m_toolbox->AddModulesFromSelection(m_draggedItems);
    }
    else if (std::trunc(dx / z) != 0 || std::trunc(dy / z) != 0)
        PushAction(std::make_unique<CActionOffsetSelected>(&m_modifier, dx, dy));
    // Links made during the drag are already in effect. Each is undone and then pushed, so the
    // undo stack applies it once, and they come after the move so that undoing takes the links off
    // first.
    std::vector<std::unique_ptr<CAction>> pending = std::move(m_pendingLinkActions);
    m_pendingLinkActions.clear();
    for (std::unique_ptr<CAction>& action : pending)
    {
        action->Undo();
        PushAction(std::move(action));
    }
    EndSelectionDrag();
}

void CSchematicWnd::EndPlacingItems(Point p, PointF total)
{
    // Ends the placing of new items. Inside the window the drop becomes undo steps; outside,
    // everything made since the drag began is taken back and nothing is pushed.
    std::vector<std::unique_ptr<CAction>> pending = std::move(m_pendingLinkActions);
    m_pendingLinkActions.clear();
    const PixelRect c = GetClientRect();
    const std::vector<CSchematicItem> items = m_draggedItems;
    m_bPlacingItems = false;
    if (p.X < c.left || p.Y < c.top || p.X >= c.right || p.Y >= c.bottom)
    {
        // Released outside: the new items go again.
        for (std::unique_ptr<CAction>& action : pending)
            action->Undo();
        // The link actions are freed before the items they may refer to are deleted.
        pending.clear();
        // Held over both detaching and deleting, so no other holder of the lock meets an item that
        // is detached but not yet deleted.
        EngineLock lock;
        m_modifier.DetachItems(items);
        for (const CSchematicItem& item : items)
            item.DeleteComponent();
    }
    else
    {
        // Unlike an ordinary move, the items are not put back: they are shifted by what is still
        // missing, for instance by 4 when 30 is shown and 34 is final.
        m_modifier.OffsetSelection(total.X - m_grabOffset.X, total.Y - m_grabOffset.Y, false);
        m_grabOffset = PointF(0, 0);
        // The offset is zero because the items already stand at their final place; the action
        // records their arrival.
        PushAction(std::make_unique<CActionDropItems>(&m_modifier, 0.0f, 0.0f, items));
        m_modifier.ClearSelection(false);
        for (const CSchematicItem& item : items)
            m_modifier.SetSelected(item, true);
        // The links follow the drop on the stack, so undoing removes them before the items they
        // join.
        for (std::unique_ptr<CAction>& action : pending)
        {
            action->Undo();
            PushAction(std::move(action));
        }
        if (m_toolbox)
            m_toolbox->GetList()->Redraw();
    }
    EndSelectionDrag();
}

void CSchematicWnd::EndSelectionDrag()
{
    // Shared end of moves and placings. The drag picture is dropped here, so the next drag draws
    // its own.
    m_dragImage.reset();
    m_bDraggedOut = false;
    m_draggedItems.clear();
    m_dragMode = kDragNone;
}

bool CSchematicWnd::IsOverToolbox(Point p) const
{
    // The toolbox is another window, so the point goes through screen coordinates to find which
    // window lies there. If the conversion fails, the point counts as not over the toolbox.
    int sx = 0, sy = 0;
    return m_window->ClientToScreen(p.X, p.Y, &sx, &sy) &&
           CToolboxItemsWnd::IsItemListWindow(m_window->WindowAtScreenPoint(sx, sy));
}

void CSchematicWnd::PutBackDraggedOut()
{
    // Runs once for each visit to the toolbox; TrackMouse clears the flag when the pointer leaves
    // it.
    if (m_bDraggedOut)
        return;
    m_modifier.OffsetSelection(-m_grabOffset.X, -m_grabOffset.Y, false);
    // Zero matches what is now shown, so a release over the toolbox subtracts nothing a second
    // time.
    m_grabOffset = PointF(0, 0);
    m_bDraggedOut = true;
    Redraw();
}

void CSchematicWnd::ShowDragImageAt(Point p)
{
    int sx = 0, sy = 0;
    if (!m_window->ClientToScreen(p.X, p.Y, &sx, &sy))
        return;
    // The picture is built on first use and then kept for the rest of the drag, moved and shown or
    // hidden as needed.
    if (!m_dragImage)
    {
        // The modules among the dragged items, drawn as the schematic shows them.
        const float z = Zoom();
        RectF r;
        bool any = false, first = true;
        for (const CSchematicItem& item : m_draggedItems)
        {
            // The rectangle spans all dragged items, modules or not, by joining in two opposite
            // corners of each. The first item sets it, as a union with the empty start rectangle
            // would pull in the origin.
            const RectF ir = item.GetRect(z);
            r = first ? ir
                      : UnionRectWithPoint(UnionRectWithPoint(r, PointF(ir.X, ir.Y)),
                                           PointF(ir.X + ir.Width, ir.Y + ir.Height));
            first = false;
            any = any || item.HasRules();
        }
        // No module among the items means there is nothing to draw, so no picture is made.
        if (!any)
            return;
        Gdiplus::Bitmap picture(static_cast<int>(r.Width + z), static_cast<int>(r.Height + z),
                                Gdiplus::PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics g(&picture);
            g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            for (const CSchematicItem& item : m_draggedItems)
                if (item.HasRules())
                    item.DrawTranslated(&g, z, PointF(r.X, r.Y));
        }
        // The grip is the press point relative to the picture's corner: a press at 120 with the
        // corner at 100 grips it 20 pixels in. That fits because PutBackDraggedOut has returned
        // the items to where they were at the press.
        const PointF press = m_modifier.ClientPointToSchematic(m_pressPoint);
        m_dragImage = std::make_unique<DragImage>(&picture);
        if (!m_dragImage->BeginDrag(Point(static_cast<int>(std::round(press.X - r.X)),
                                          static_cast<int>(std::round(press.Y - r.Y))),
                                    Point(sx, sy)))
            return;
    }
    m_dragImage->DragMove(Point(sx, sy));
    m_dragImage->Show(true);
}

// ---- rubber band ----

void CSchematicWnd::BeginRubberBand(Point p)
{
    if (!m_bEditSchematic && !m_bEditPanel)
        return;
    // Without Shift the old selection goes before it is copied into m_bandItems below, so the band
    // starts from nothing; with Shift the band adds to it.
    if (!ReadModifierKeys().shift && !m_modifier.GetSelection().empty())
    {
        ClearSelectionAndLinks();
        Redraw();
    }
    m_window->GrabPointer();
    m_dragMode = kDragBand;
    m_bandItems = m_modifier.GetSelection();
    const PointF start = m_modifier.ClientPointToSchematic(p);
    m_bandRect = RectF(start.X, start.Y, 0, 0);
    // A component still held here would receive the moves instead of the band.
    m_mouseItem = CSchematicItem();
}

void CSchematicWnd::EndRubberBand()
{
    // The selection made by the last move stands; a band changes nothing that needs an undo step.
    m_window->UngrabPointer();
    m_bandItems.clear();
    m_bandRect = RectF();
    m_dragMode = kDragNone;
}

// ---- resize ----

void CSchematicWnd::BeginResize()
{
    m_dragMode = kDragResize;
    DropDragBackBuffer();
    m_window->GrabPointer();
    // Needs a selected item; OnLButtonDown calls this with exactly one. The size is kept in whole
    // grid units for the comparison at the end.
    m_resizeStartRect = m_modifier.GetSelection().front().GetIntRect();
}

void CSchematicWnd::EndResize(Point)
{
    m_dragMode = kDragNone;
    // The release point is not used: the size reached by the last live step is final. If the item
    // left the selection during the drag, there is nothing to push.
    const std::vector<CSchematicItem>& selection = m_modifier.GetSelection();
    if (selection.empty())
        return;
    const Gdiplus::Rect now = selection.front().GetIntRect();
    if (now.Width != m_resizeStartRect.Width || now.Height != m_resizeStartRect.Height)
    {
        // Put back the live size: the push applies the resize once.
        const GridSize start{m_resizeStartRect.Width, m_resizeStartRect.Height};
        const GridSize end{now.Width, now.Height};
        // SetSize gets a copy of its own, because start is still needed for the action.
        GridSize back = start;
        selection.front().SetSize(back);
        PushAction(std::make_unique<CActionResizeSelected>(&m_modifier, start, end));
    }
    m_modifier.RefreshNavigator(0);
}

// ---- links ----

void CSchematicWnd::BeginLinkDrag(PointF anchor, Point press)
{
    HideTooltip();
    m_dragMode = kDragLink;
    m_window->GrabPointer();
    // The two points differ when a link is picked up from an input: the anchor is then at the
    // link's source, while the press point still names the input. FinishLinkDrag finds the
    // starting connector by the press point.
    m_linkAnchor = anchor;
    m_linkPressPoint = ToF(press);
    // Run once at the press, so the loose end, ring and cursor are right before the pointer moves.
    TrackLinkDrag(ToF(press));
    UpdateDropPreview();
}

void CSchematicWnd::TrackLinkDrag(PointF end)
{
    const float z = Zoom();
    m_linkEnd = end;
    // Stays true over empty space and away from connectors, so a release there still reaches
    // FinishLinkDrag, which may remove a link or create a component. An output or a refused input
    // sets it to false.
    m_bLinkTargetOk = true;
    RectF target;
    const PointF sp = m_modifier.ClientToSchematic(end);
    CSchematicItem item;
    if (m_modifier.HitTest(sp, &item))
    {
        const int c = item.HitTestConnector(sp, z);
        if (item.IsValidInputIndex(c))
        {
            const PointF from = m_modifier.ClientToSchematic(m_linkAnchor);
            const PointF press = m_modifier.ClientToSchematic(m_linkPressPoint);
            CSchematicItem pressed;
            // True while the pointer is still on the connector that was pressed; CanLinkAtPoints
            // is told, so a link held over its own input can be judged differently from a new one.
            const bool same = m_modifier.HitTest(press, &pressed) && pressed == item &&
                              pressed.HitTestConnector(press, z) == c;
            if (m_modifier.CanLinkAtPoints(from, sp, same))
            {
                // Over an input that accepts the link, the loose end jumps to the connector's
                // centre and the ring is drawn around it.
                m_linkEnd = m_modifier.SchematicToClient(item.GetConnectorCentre(c, z));
                target = item.GetConnectorRect(c, z);
            }
            else
                m_bLinkTargetOk = false;
        }
        else if (item.IsOutputIndex(c))
            m_bLinkTargetOk = false;
    }
    if (HasArea(target))
        ShowRing(m_targetRing, true, Grown(m_modifier.SchematicRectToClient(target), z), true);
    else
        HideRing(m_targetRing, true);
    UpdateCursor(Point(static_cast<int>(m_linkEnd.X), static_cast<int>(m_linkEnd.Y)));
    UpdateDropPreview();
    CSchematicItem pressed;
    // If no item lies at the press point any more, the link has lost its start and the drag ends
    // at once.
    if (!m_modifier.HitTest(m_modifier.ClientToSchematic(m_linkPressPoint), &pressed))
    {
        EndLinkDrag(Point(static_cast<int>(m_linkEnd.X), static_cast<int>(m_linkEnd.Y)));
        return;
    }
    Redraw();
}

void CSchematicWnd::EndLinkDrag(Point p)
{
    m_window->UngrabPointer();
    // The mode is cleared before the preview update, which then discards the preview picture.
    m_dragMode = kDragNone;
    UpdateDropPreview();
    // A release on a refused connector changes nothing: a link picked up from an input stays as it
    // was.
    if (m_bLinkTargetOk)
        FinishLinkDrag(m_linkPressPoint, ToF(p));
    HideRing(m_targetRing, false);
    HideRing(m_hoverRing, false);
    Redraw();
}

// Called again on each tracked move. Code 0 means no preview: it applies unless a link is dragged
// with Control held and no connector lies under its loose end.
void CSchematicWnd::UpdateDropPreview()
{
    const ModifierKeys keys = ReadModifierKeys();
    const float z = Zoom();
    int code = 0;
    const PointF end = m_modifier.ClientToSchematic(m_linkEnd);
    CSchematicItem under;
    if (m_dragMode == kDragLink && keys.control &&
        !(m_modifier.HitTest(end, &under) && under.HitTestConnector(end, z) >= 0))
    {
        // The connector the link started from; a link picked up from an input shows what its
        // source would make.
        const PointF press = m_modifier.ClientToSchematic(m_linkPressPoint);
        CSchematicItem from;
        int c = m_modifier.HitTest(press, &from) ? from.HitTestConnector(press, z) : -1;
        if (c >= 0 && from.IsValidInputIndex(c))
        {
            const PointF anchor = m_modifier.ClientToSchematic(m_linkAnchor);
            CSchematicItem source;
            const int sc =
                m_modifier.HitTest(anchor, &source) ? source.HitTestConnector(anchor, z) : -1;
            if (sc >= 0)
            {
                from = source;
                c = sc;
            }
        }
        if (c >= 0)
        {
            const int type = from.GetConnectorType(c);
            // Shift turns the type into a module connector code: type 3 gives -2003, while without
            // Shift it gives 29. FinishLinkDrag uses the same rule, so the preview matches what
            // the drop makes.
            code = keys.shift ? -type - 2000 : GetDropCreationCode(type);
        }
    }
    if (code == 0)
    {
        // The picture is hidden but kept during the drag, so it can return when Control is pressed
        // again; it is freed once the drag is over.
        m_bShowLinkDragImage = false;
        if (m_dragMode != kDragLink)
            m_linkDragImage.reset();
        return;
    }
    // The starting connector is fixed for the whole drag, so Shift is what can change the code;
    // the cached picture is remade when it does.
    if (m_linkDragImage && keys.shift != m_bLinkDragImageShift)
    {
        m_linkDragImage.reset();
        Redraw();
    }
    m_bLinkDragImageShift = keys.shift;
    if (!m_linkDragImage)
        m_linkDragImage = MakeDropPreviewImage(code);
    m_bShowLinkDragImage = m_linkDragImage != nullptr;
}

// The component a Ctrl-drop at the loose end of a link makes: with Shift a module connector of
// the type, else the type's usual component (0: none).
int GetDropCreationCode(int connectorType)
{
    // Positive results are component codes listed one by one; the grouped types return their own
    // number negated, so type 5 gives -5. A type not listed gives 0, and a Control drop then
    // creates nothing.
    switch (connectorType)
    {
    case 1:
        return 88;
    case 2:
        return 11;
    case 3:
        return 29;
    case 8:
        return 130;
    case 15:
        return 406;
    case 23:
    case 24:
    case 33:
        return 236;
    case 5:
    case 6:
    case 7:
    case 9:
    case 16:
    case 39:
    case 51:
        return -connectorType;
    default:
        return 0;
    }
}

// Works out from the two client points which action the drag stands for. A start on an output
// makes a new link; a start on an input changes the link that was picked up there.
void CSchematicWnd::FinishLinkDrag(PointF startClient, PointF endClient)
{
    const float z = Zoom();
    const PointF start = m_modifier.ClientToSchematic(startClient);
    const PointF end = m_modifier.ClientToSchematic(endClient);
    CSchematicItem s, d;
    if (!m_modifier.HitTest(start, &s))
        return;
    const int c = s.HitTestConnector(start, z);
    if (c < 0)
        return;
    // Stays -1 when the release meets no connector, whether over empty space or over an item's
    // body.
    int e = -1;
    if (m_modifier.HitTest(end, &d))
        e = d.HitTestConnector(end, z);
    else
        d = CSchematicItem();
    const ModifierKeys keys = ReadModifierKeys();
    // Ctrl-drop on empty space: the component of the link's source type, one unit above the
    // release point, takes the link on its first input.
    const auto dropCreate = [&](int type)
    {
        const int code = keys.shift ? -type - 2000 : GetDropCreationCode(type);
        if (code == 0)
            return;
        const CSchematicItem made = CreateItemAt(PointF(end.X, end.Y - z), code, z);
        // On success the new component stands in for the drop target, so the code below links to
        // its first input as if the release had been there. On failure e stays -1.
        if (!made.IsNone())
        {
            d = made;
            e = 0;
        }
    };
    std::unique_ptr<CAction> action;
    if (s.IsValidInputIndex(c))
    {
        if (e < 0 && keys.control)
        {
            // The press point names an input here, but the new component must suit the signal, so
            // the type is read from the connector at the link's source.
            const PointF anchor = m_modifier.ClientToSchematic(m_linkAnchor);
            CSchematicItem source;
            if (m_modifier.HitTest(anchor, &source))
            {
                const int sc = source.HitTestConnector(anchor, z);
                if (sc >= 0)
                    dropCreate(source.GetConnectorType(sc));
            }
        }
        // Released away from any connector, the link is deleted; on the same input, its position
        // there is changed; on another input, it is moved. Released on an output, no action is
        // made.
        if (e < 0)
            action = std::make_unique<CActionDeleteTopLink>(&m_modifier, s, c);
        else if (d == s && e == c)
            action = std::make_unique<CActionMoveLinkPos>(&m_modifier, s, c, -1, 0);
        else if (d.IsValidInputIndex(e))
            action = std::make_unique<CActionMoveLink>(&m_modifier, s, c, d, e);
    }
    else if (s.IsOutputIndex(c))
    {
        if (e < 0 && keys.control)
            dropCreate(s.GetConnectorType(c));
        // Checked again here, because the target may be a component made a moment ago that
        // TrackLinkDrag has never tested.
        if (e >= 0 && d.IsValidInputIndex(e) && m_modifier.CanLinkConnectors(s, c, d, e))
            action = std::make_unique<CActionCreateNewLink>(&m_modifier, s, c, d, e, false, false);
    }
    PushAction(std::move(action));
}

void CSchematicWnd::BeginBendPointDrag(const CSchematicLink& link, Point p)
{
    m_window->GrabPointer();
    ClearSelectionAndLinks();
    m_dragMode = kDragBendPoint;
    m_editedLink = link;
    const float z = Zoom();
    // Saved before a point may be added below, so undoing the drag also removes a newly added bend
    // point.
    m_savedBendPoints = link.GetBendPoints(z);
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    // A bend point within half a grid unit of the press is taken up; otherwise a new one is added
    // at the nearest grid point and dragged at once.
    m_bendIndex = link.HitTestBendPoint(sp, z / 2, z, nullptr);
    if (m_bendIndex == -1)
        m_bendIndex = link.AddBendPoint(SnapToGrid(sp), z);
    Redraw();
}

void CSchematicWnd::EndBendPointDrag()
{
    m_window->UngrabPointer();
    m_dragMode = kDragNone;
    m_bendIndex = -1;
    const float z = Zoom();
    // The dragged points are read before the saved ones are restored; in the other order the
    // change would be lost. The push then applies it from the old state.
    std::vector<PointF> now = m_editedLink.GetBendPoints(z);
    m_editedLink.SetBendPoints(m_savedBendPoints, z);
    PushAction(std::make_unique<CActionChangeLinkPoints>(&m_modifier, m_editedLink,
                                                         m_savedBendPoints, std::move(now)));
    m_editedLink = CSchematicLink();
    Redraw();
}

// ---- front-panel editing (the panel edit area of a selected module) ----

void CSchematicWnd::PanelMouseDown(const CSchematicItem& module, Point p)
{
    // The press is tried against the area's edge, then a corner of the selected GUI item, then the
    // items themselves; what remains starts a band. The order matters because corners lie on items
    // and edges border them.
    m_window->GrabPointer();
    m_panelEditArea.LoadModule(module);
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    const ModifierKeys keys = ReadModifierKeys();
    const int edge = m_panelEditArea.HitTestAreaEdge(sp, z);
    if (edge != -1)
    {
        m_dragMode = kDragPanelAreaEdge;
        // The edge drag keeps its start and is worked out at the release; no size is applied while
        // it runs.
        m_areaDragStart = sp;
        m_areaEdge = edge;
        m_areaRect = module.GetPanelRect(z);
    }
    else if (const int corner = m_panelEditArea.HitTestItemEdge(sp, z);
             corner != 0 && !m_panelEditArea.GetSelection().empty())
    {
        // A corner of the selected GUI item resizes it: live, pushed once on release.
        m_dragMode = kDragGuiItemResize;
        m_areaEdge = corner;
        m_resizedGuiItem = m_panelEditArea.GetSelection().front();
        // Start area in grid units and start rectangle in schematic pixels: each step of the
        // resize is computed from this pair, never from the live item, so rounding does not build
        // up.
        m_guiItemStartArea = GetGuiItemArea(m_resizedGuiItem);
        m_guiItemScreenRect = m_panelEditArea.GetScreenAreaRect(z);
    }
    else if (m_panelEditArea.ClickSelect(sp, z))
    {
        m_dragMode = kDragGuiMove;
        m_guiMoveStart = sp;
        m_guiMoveTotal = PointF(0, 0);
    }
    else
    {
        m_dragMode = kDragPanelBand;
        // Without Shift, selecting inside an empty rectangle without adding leaves nothing
        // selected.
        if (!keys.shift)
            m_panelEditArea.SelectItemsInsideRect(RectF(), z, false);
        m_panelBandStart = sp;
        m_panelBand = RectF(sp.X, sp.Y, 0, 0);
        m_savedGuiSelection = m_panelEditArea.GetSelection();
    }
    // Sends the following moves and the release to the panel functions, and keeps the rest of
    // OnLButtonDown from also starting a selection move.
    m_bPanelPressed = true;
    Redraw();
}

void CSchematicWnd::TrackPanelDrag(Point, Point p)
{
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    switch (m_dragMode)
    {
    case kDragGuiItemResize:
        ApplyGuiItemArea(m_resizedGuiItem, GetResizedGuiItemArea(sp));
        break;
    case kDragPanelBand:
        m_panelBand = RectF(m_panelBandStart.X, m_panelBandStart.Y, sp.X - m_panelBandStart.X,
                            sp.Y - m_panelBandStart.Y);
        // As in the schematic: a band drawn to the left takes what it touches, one drawn to the
        // right what lies inside.
        if (m_panelBand.Width < 0)
            m_panelEditArea.SelectItemsTouchingRect(NormalizeRect(m_panelBand), z,
                                                    ReadModifierKeys().shift);
        else
            m_panelEditArea.SelectItemsInsideRect(NormalizeRect(m_panelBand), z,
                                                  ReadModifierKeys().shift);
        break;
    case kDragGuiMove:
    {
        // Whole grid steps, shown live; the release puts them back and pushes the move.
        const float step = ReadModifierKeys().control ? z / 8 : z;
        // The step is one grid unit, or an eighth of it with Control. At zoom 8 a pull of 21
        // pixels gives round(2.625) * 8 = 24, and with Control 21.
        const PointF want(std::round((sp.X - m_guiMoveStart.X) / step) * step,
                          std::round((sp.Y - m_guiMoveStart.Y) / step) * step);
        // What is already shown is subtracted, so the items move by the difference: from 16 to 24
        // is a step of 8.
        const PointF delta(want.X - m_guiMoveTotal.X, want.Y - m_guiMoveTotal.Y);
        if (delta.X != 0 || delta.Y != 0)
        {
            m_panelEditArea.OffsetSelectedItems(delta, z);
            m_guiMoveTotal = want;
        }
        break;
    }
    default:
        break;
    }
    Redraw();
}

// The resized item's area (grid units) for the snapped point: the corner under the press
// follows the point, the item keeps at least one unit each way.
Area CSchematicWnd::GetResizedGuiItemArea(PointF sp) const
{
    const float z = Zoom();
    const PointF q = SnapToGrid(sp);
    const Area& a = m_guiItemStartArea;
    const RectF& s = m_guiItemScreenRect;
    // All four sides start at their old place in grid units. A corner moves one vertical and one
    // horizontal side, and the opposite corner stays put.
    float left = a.x, top = a.y, right = a.x + a.width, bottom = a.y + a.height;
    const bool moveRight = m_areaEdge == CPanelEditArea::kCornerBottomRight ||
                           m_areaEdge == CPanelEditArea::kCornerTopRight;
    const bool moveLeft = m_areaEdge == CPanelEditArea::kCornerBottomLeft ||
                          m_areaEdge == CPanelEditArea::kCornerTopLeft;
    const bool moveBottom = m_areaEdge == CPanelEditArea::kCornerBottomRight ||
                            m_areaEdge == CPanelEditArea::kCornerBottomLeft;
    const bool moveTop = m_areaEdge == CPanelEditArea::kCornerTopRight ||
                         m_areaEdge == CPanelEditArea::kCornerTopLeft;
    // The pixel distance from the old side is divided by the zoom and added in grid units: at zoom
    // 8, with x 2, width 5 and the old right side at pixel 160, a point at 176 gives 16 / 8 + 7 =
    // 9. The limit keeps right at 3 or more.
    if (moveRight)
        right = std::max(a.x + 1, (q.X - (s.X + s.Width)) / z + a.x + a.width);
    // The limit runs the other way here: with x 2 and width 5, left goes no further than 6, one
    // unit short of the fixed right side.
    if (moveLeft)
        left = std::min(a.x + a.width - 1, (q.X - s.X) / z + a.x);
    if (moveBottom)
        bottom = std::max(a.y + 1, (q.Y - (s.Y + s.Height)) / z + a.y + a.height);
    if (moveTop)
        top = std::min(a.y + a.height - 1, (q.Y - s.Y) / z + a.y);
    return Area{left, top, right - left, bottom - top};
}

void CSchematicWnd::PanelMouseUp(Point p)
{
    m_window->UngrabPointer();
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    switch (m_dragMode)
    {
    case kDragPanelAreaEdge:
    {
        // Both ends are snapped before the difference is taken, so the edge moves by whole grid
        // steps.
        const PointF a = SnapToGrid(m_areaDragStart), b = SnapToGrid(sp);
        const float dx = b.X - a.X, dy = b.Y - a.Y;
        RectF r = m_panelEditArea.GetModule().GetPanelRect(z);
        const RectF old = r;
        // Edges 0 and 1 are left and top: the origin moves and the size shrinks by the same
        // amount, so the opposite side stays. Edge 2 is the right side and the remaining one the
        // bottom, where the size alone changes.
        if (m_areaEdge == 0)
        {
            r.X += dx;
            r.Width -= dx;
        }
        else if (m_areaEdge == 1)
        {
            r.Y += dy;
            r.Height -= dy;
        }
        else if (m_areaEdge == 2)
            r.Width += dx;
        else
            r.Height += dy;
        // An edge pulled past the opposite one, or not moved by a full snap step, leaves the area
        // as it was and pushes nothing.
        if (r.Width > 0 && r.Height > 0 && (dx != 0 || dy != 0))
            PushAction(std::make_unique<CActionResizeGuiClientArea>(
                &m_modifier, m_panelEditArea.GetModule(), old, r));
        break;
    }
    case kDragGuiItemResize:
    {
        const Area now = GetResizedGuiItemArea(sp);
        // The live size is put back so that the action starts from the old area; a release at the
        // original size pushes nothing.
        ApplyGuiItemArea(m_resizedGuiItem, m_guiItemStartArea);
        const Area& was = m_guiItemStartArea;
        if (now.x != was.x || now.y != was.y || now.width != was.width || now.height != was.height)
            PushAction(
                std::make_unique<CActionChangeGuiItemArea>(&m_modifier, m_resizedGuiItem, now));
        break;
    }
    case kDragGuiMove:
        if (m_guiMoveTotal.X != 0 || m_guiMoveTotal.Y != 0)
        {
            // The total shown last is taken back and becomes the action's offset, so the push
            // moves the items exactly as far as was seen.
            m_panelEditArea.OffsetSelectedItems(PointF(-m_guiMoveTotal.X, -m_guiMoveTotal.Y), z);
            PushAction(std::make_unique<CActionOffsetGuiSelection>(
                &m_modifier, m_panelEditArea.GetSelection(), m_guiMoveTotal.X, m_guiMoveTotal.Y));
        }
        break;
    case kDragPanelBand:
        // The band's selection stands as the last move left it; no undo step is made.
        m_savedGuiSelection.clear();
        m_panelBand = RectF();
        break;
    default:
        break;
    }
    // Mode and flag are cleared together, as OnLButtonUp and TrackMouse choose by the flag and the
    // panel functions by the mode.
    m_dragMode = kDragNone;
    m_bPanelPressed = false;
}
