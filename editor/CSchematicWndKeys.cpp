// Keys of the schematic window (see CSchematicWnd.h): the key table of the editor and the
// forwarding of every key it does not swallow to the engine, where key components and the
// computer-keyboard MIDI input see it.
#include "editor/CSchematicWnd.h"

#include "editor/CTriggerLimitDlg.h"
#include "editor/SelectionActions.h"
#include "engine/CEngineState.h"
#include "engine/CSynth.h"
#include "engine/StaticTables.h"
#include "gui/DialogWindow.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/dialogs/DialogService.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModifierKeys.h"

#include <cmath>

namespace
{
// Letters and digits need no constants here: their virtual-key codes equal the character codes, so
// the handlers compare with 'T' or '1' directly. Letter codes are the upper-case ones whatever
// Shift does, which is why Shift is tested separately.
constexpr int kVkTab = 0x09, kVkReturn = 0x0D, kVkMenu = 0x12, kVkEscape = 0x1B, kVkPrior = 0x21,
              kVkNext = 0x22, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
              kVkDown = 0x28, kVkDelete = 0x2E, kVkF1 = 0x70, kVkF10 = 0x79, kVkF24 = 0x87,
              kVkOemPlus = 0xBB, kVkOemMinus = 0xBD;

// The link-recursion warning of the module and of every module inside it, whatever their links.
void ClearRecursionWarnings(CInstCustom* module)
{
    // Lets the caller pass the engine's root module without a test of its own.
    if (!module)
        return;
    module->m_recursionWarning = false;
    // The component list may hold null entries, hence the test before IsModule. A component that
    // reports itself a module but is no CInstCustom gives a null cast and is skipped. The
    // recursion goes as deep as the modules are nested.
    for (CInst* c : module->m_pContents->m_components)
        if (auto* inner = (c && c->IsModule()) ? dynamic_cast<CInstCustom*>(c) : nullptr)
            ClearRecursionWarnings(inner);
}

// Relies on the four codes being consecutive: left 0x25, up 0x26, right 0x27, down 0x28.
bool IsArrow(int key)
{
    return key >= kVkLeft && key <= kVkDown;
}

// The trigger-limit dialog's window (template 7300): its one check box and OK, Cancel.
void RunTriggerLimitWindow(CSynth* engine)
{
    // The dialog object holds the setting and its logic, while the window below only shows the
    // controls; the check state is carried between the two by hand. The callback does nothing when
    // there is no engine or no engine state.
    CTriggerLimitDlg dialog(*GetAppSettings(),
                            [engine](int32_t limit)
                            {
                                if (engine && engine->GetEngineState())
                                    engine->GetEngineState()->SetTriggerLimit(limit);
                            });
    // Has to run before IsLimitChecked is read for the check box further down.
    dialog.OnInitDialog();
    using Kind = kestrune::DialogWindow::Kind;
    kestrune::DialogWindow window;
    window.Add(Kind::kCheckBox, CTriggerLimitDlg::kLimitCheckBoxId, {12, 14, 340, 18},
               "Limit the triggers that pass through links in one burst");
    window.Add(Kind::kButton, IDOK, {182, 48, 80, 26}, "OK");
    window.Add(Kind::kButton, IDCANCEL, {272, 48, 80, 26}, "Cancel");
    if (!window.Open("Trigger Limit", 364, 86))
        return;
    window.SetCheck(CTriggerLimitDlg::kLimitCheckBoxId, dialog.IsLimitChecked());
    const bool ok = window.RunModal() == IDOK;
    // The check box is read while the window is still open. It is copied after Cancel too, but
    // without OnOK the copy goes no further than this local dialog object.
    dialog.SetLimitChecked(window.GetCheck(CTriggerLimitDlg::kLimitCheckBoxId));
    window.Close();
    if (ok)
        dialog.OnOK();
}
} // namespace

// X gives no system keys: a key pressed with Alt (and no Ctrl) is what Windows sends as
// WM_SYSKEYDOWN, which the window leaves to the system. F10 is always a system key there, and
// the window's pre-translation turns it into a plain key: so F10, with or without Alt, comes
// to the key handlers like any other key.
void CSchematicWnd::OnKeyX11(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    // A key without a positive virtual-key code has nothing the handlers could compare, so neither
    // its press nor its release is passed on.
    if (e.virtualKey <= 0)
        return;
    const bool alt = (e.modifiers & X11Event::kAlt) != 0;
    const bool control = (e.modifiers & X11Event::kControl) != 0;
    // Alt together with Ctrl is not a system key, so Ctrl+Alt+Shift+T still reaches OnKeyDown,
    // while Alt+T stops here. The Alt key itself counts as a system key even when Ctrl is held.
    const bool systemKey = e.virtualKey == kVkMenu || (alt && !control);
    if (systemKey && e.virtualKey != kVkF10)
        return;
    if (e.down)
        OnKeyDown(e.virtualKey, 1, static_cast<int>(e.keyFlags));
    else
        OnKeyUp(e.virtualKey, 1, static_cast<int>(e.keyFlags));
}

// Offers the key to the editor first and then, unless it was swallowed, to the engine. An early
// return skips both the insertion point and the forwarding; the other paths run on to the end of
// the function.
void CSchematicWnd::OnKeyDown(int key, int repeat, int flags)
{
    // Stays true outside edit mode and during a drag, so in those states keys skip the table and
    // still reach the engine.
    bool forward = true;
    if (!m_bEditSchematic)
    {
        // Escape gives the focus to the window when the application has a main window.
        if (key == kVkEscape && m_frame && m_window->IsShown())
            m_window->TakeFocus();
    }
    else if (m_bSyncPainter && key == kVkEscape)
    {
        // Ends the painter and drops its item together, so that no stale item stays behind. The
        // Escape itself is still forwarded.
        m_bSyncPainter = false;
        m_syncPainterItem = CSchematicItem();
        Redraw();
    }
    else if (m_dragMode == kDragNone)
    {
        const ModifierKeys keys = ReadModifierKeys();
        const bool shift = keys.shift, control = keys.control, alt = keys.alt;
        // Only a bare key can create a component. When the key has no shortcut type, or
        // CreateByShortcut refuses, it goes on to the table below like any other key.
        if (!shift && !control && !alt)
        {
            const int type = GetPrimitiveForShortcutKey(key);
            if (type >= 0 && CreateByShortcut(type))
                return;
        }
        // The three chords from here on are swallowed whole: they return before the insertion
        // point is set and before the engine sees the key. Alt alone separates the two chords on
        // T.
        if (key == 'T' && shift && control && alt)
        {
            // A handler set in m_runTriggerLimitDialog takes the place of the window and runs at
            // once, inside this key handling.
            if (m_runTriggerLimitDialog)
                m_runTriggerLimitDialog(m_engine);
            else
                // The dialog waits from the loop's top level, not inside this key handling.
                kestrune::UiLoop().Post(
                    [alive = m_alive, this]
                    {
                        // The posted call may run after this window is gone. The captured copy of
                        // the shared flag outlives it and is tested before any member is touched.
                        if (*alive)
                            RunTriggerLimitWindow(m_engine);
                    });
            return;
        }
        if (key == 'T' && shift && control && !alt)
        {
            ShowModulesInToolbox();
            return;
        }
        if (key == kToggleKeyboardMidiKey && shift && control && !alt)
        {
            if (m_engine)
                m_engine->ToggleKeyboardMidi();
            return;
        }
        // The table answers false just for an arrow key with nothing to move.
        forward = HandleTableKey(key);
    }
    // Set before forwarding, so that whatever the engine does with the key finds the current mouse
    // position.
    m_modifier.SetInsertionPoint(
        Gdiplus::PointF(static_cast<float>(m_mousePoint.X), static_cast<float>(m_mousePoint.Y)));
    if (forward)
        m_modifier.ForwardKeyDown(key, repeat, flags);
}

// The key table of drag mode 0; false when the key must not reach the engine.
bool CSchematicWnd::HandleTableKey(int key)
{
    const ModifierKeys keys = ReadModifierKeys();
    const bool shift = keys.shift, control = keys.control;
    // A reference to the modifier's own list, not a copy: calls that change the selection change
    // it too, so each case tests it before acting.
    const std::vector<CSchematicItem>& selection = m_modifier.GetSelection();
    switch (key)
    {
    case kVkTab:
    {
        // Stays an empty item unless exactly one component is selected; with none or three
        // selected, the calls below get the empty item.
        const CSchematicItem one = selection.size() == 1 ? selection.front() : CSchematicItem();
        if (m_modifier.HasLinkNavigation() || (!one.IsNone() && one.GetWirelessType()))
        {
            // The selected component is handed over only to start a link navigation. Once one is
            // under way the anchor is empty and the step continues from the navigation's own
            // position.
            const CSchematicItem anchor = m_modifier.HasLinkNavigation() ? CSchematicItem() : one;
            if (shift)
                m_modifier.StepLinkNavigationBack(anchor);
            else
                m_modifier.StepLinkNavigationForward(anchor);
            Redraw();
        }
        else if (shift)
            m_modifier.SelectPreviousLinked(one);
        else
            m_modifier.SelectNextLinked(one);
        return true;
    }
    case kVkReturn:
        Redraw();
        m_modifier.RefreshNavigator(0);
        return true;
    case kVkEscape:
        // Shift+Escape refreshes the display and leaves the selection alone; Escape without Shift
        // clears it, and redraws only if there was one.
        if (shift)
        {
            Redraw();
            m_modifier.RefreshNavigator(0);
        }
        else if (!selection.empty())
        {
            ClearSelectionAndLinks();
            Redraw();
        }
        return true;
    case kVkPrior:
        if (GetAppSettings()->m_pgUpOutOfModule != 0)
            EnterSelectedModule();
        else
            LeaveModule();
        return true;
    case kVkNext:
        if (GetAppSettings()->m_pgUpOutOfModule != 0)
            LeaveModule();
        else
            EnterSelectedModule();
        return true;
    case kVkHome:
        ResetView();
        return true;
    case kVkDelete:
        DeleteSelection();
        return true;
    case kVkOemPlus:
        ZoomIn();
        return true;
    case kVkOemMinus:
        ZoomOut();
        return true;
    // Ctrl is not tested here nor for C, D and F, so Ctrl+Shift+X copies the image just as Shift+X
    // does.
    case 'X':
        if (!shift)
        {
            m_panelEditArea.SetHidden(!m_panelEditArea.IsHidden());
            Redraw();
        }
        else
            CopySelectionImage();
        return true;
    case 'C':
    case 'D':
    case 'F':
        if (shift)
            CopySelectionImage();
        return true;
    case 'S':
        if (shift && control && m_engine)
        {
            kestrune::MessageBoxRequest request;
            request.text = "Clear the link-recursion warnings of every module?";
            request.style = MB_YESNO;
            // The answer arrives after this function has returned, so the callback holds its own
            // reference to the flag, as the trigger-limit call does.
            std::shared_ptr<bool> alive = m_alive;
            kestrune::ShowMessageBoxLater(request,
                                          [this, alive](int answer)
                                          {
                                              // The engine is tested again because it may have
                                              // changed while the question was open.
                                              if (!*alive || answer != IDYES || !m_engine)
                                                  return;
                                              {
                                                  // The lock covers just the walk through the module
                                                  // tree; its block ends before the redraw and the
                                                  // navigator refresh.
                                                  EngineLock lock;
                                                  ClearRecursionWarnings(m_engine->GetRootModule());
                                              }
                                              Redraw();
                                              m_modifier.RefreshNavigator(0);
                                          });
        }
        return true;
    default:
        break;
    }
    if (IsArrow(key))
    {
        const CSchematicItem panel = m_panelEditArea.GetModule();
        if (!panel.IsNone() && panel.HasRules() && !panel.AllowsGuiEdit() &&
            m_modifier.IsSelected(panel) && !m_panelEditArea.GetSelection().empty())
        {
            MoveGuiSelectionByKey(key);
            return true;
        }
        // Comes after the panel test because the panel's module is itself selected in that case:
        // in the other order, the arrow would move the whole module instead of the elements picked
        // in its panel.
        if (!selection.empty())
        {
            MoveSelectionByKey(key);
            return true;
        }
        return false; // nothing to move: the engine does not hear of it
    }
    if (key >= '1' && key <= '9')
    {
        // Key '1' gives index 0 and '9' gives 8; '0' has no entry and simply goes to the engine.
        // While the computer keyboard plays MIDI, digits do not navigate but are still forwarded.
        if (!m_modifier.IsKeyboardMidiInput())
        {
            m_modifier.GoToPathIndex(key - '1');
            Redraw();
        }
        return true;
    }
    // F1 to F24 are consecutive codes, 0x70 to 0x87. F10 can get here because OnKeyX11 exempts it
    // from the system keys.
    if (key >= kVkF1 && key <= kVkF24)
    {
        if (shift)
            m_modifier.BindHotkey(key);
        else
        {
            m_modifier.JumpToHotkey(key);
            Redraw();
        }
        return true;
    }
    return true;
}

// Releases are forwarded in every mode, even for a key whose press was swallowed. Releasing any
// key ends a GUI move by keyboard, not just releasing an arrow.
void CSchematicWnd::OnKeyUp(int key, int repeat, int flags)
{
    m_bGuiKeyMove = false;
    m_modifier.ForwardKeyUp(key, repeat, flags);
}

// Returns false when nothing was created, which lets OnKeyDown go on with the key. With keyboard
// MIDI input on, that is how letters reach the engine as notes instead of making components.
bool CSchematicWnd::CreateByShortcut(int typeId)
{
    if (!m_modifier.IsTypePlaceable(typeId) || m_modifier.IsKeyboardMidiInput())
        return false;
    const float z = Zoom();
    // The mouse position is the default place; a single selected component overrides it, so that
    // repeated shortcuts build a column downwards.
    Gdiplus::PointF place = m_modifier.ClientPointToSchematic(m_mousePoint);
    const std::vector<CSchematicItem>& selection = m_modifier.GetSelection();
    if (selection.size() == 1)
    {
        const Gdiplus::RectF r = selection.front().GetRect(z);
        // With zoom 10 and a selected rectangle at X 50, Y 40, height 20, the new component goes
        // to Y 70, one unit below. X is 60 for most types, 70 for type 1 and 50 for types 138 and
        // 402.
        const float d = typeId == 1 ? 2 * z : (typeId == 138 || typeId == 402) ? 0.0f : z;
        place = Gdiplus::PointF(r.X + d, r.Y + r.Height + z);
    }
    const CSchematicItem item = CreateItemAt(place, typeId, z);
    // Tested before the old selection is cleared, so a failed creation leaves the selection as it
    // was.
    if (item.IsNone())
        return false;
    m_modifier.ClearSelection(true);
    m_modifier.SetSelected(item, true);
    Redraw();
    m_modifier.RefreshNavigator(0);
    RefreshToolboxList();
    // A component made by its letter is one the user reaches for: the toolbox's recent rows.
    if (m_toolbox)
        m_toolbox->AddPrimitiveToRecent(typeId);
    return true;
}

void CSchematicWnd::ZoomIn()
{
    if (!m_bEditSchematic && !m_bEditPanel)
        return;
    // The zoom is the number of pixels per schematic unit and changes by 1 a step: from 10 to 11,
    // the 1024-unit extent grows from 10240 to 11264 pixels.
    m_modifier.SetZoom(Zoom() + 1, true);
    Redraw();
}

void CSchematicWnd::ZoomOut()
{
    if (!m_bEditSchematic && !m_bEditPanel)
        return;
    m_modifier.SetZoom(Zoom() - 1, true);
    Redraw();
}

void CSchematicWnd::ResetView()
{
    m_modifier.ResetView();
    // The hovered action and its button rectangle belong to the old view, so both are emptied
    // before the host is told and the window is redrawn.
    m_hoverAction = -1;
    m_actionButtonRect = Gdiplus::RectF();
    NotifyHost(kNotifyViewReset);
    Redraw();
}

// The schematic point at the window centre stays there, or, with a selection, the selection
// moves to the centre; the origin never goes below 0 nor off a schematic smaller than the
// window.
void CSchematicWnd::RecentreAfterZoom(float oldZoom, float requestedZoom)
{
    // The old zoom is a divisor below. Written as a negation, the test also turns away NaN.
    if (!(oldZoom > 0))
        return;
    // Uses the zoom now in effect, not the requested one, so the new zoom must already be set when
    // this is called.
    const float newZoom = Zoom();
    (void)requestedZoom;
    const PixelRect client = GetClientRect();
    const float cx = static_cast<float>(client.right) / 2,
                cy = static_cast<float>(client.bottom) / 2;
    const Gdiplus::PointF o = m_modifier.GetViewOrigin();
    float sx, sy;
    if (m_modifier.GetSelection().empty())
    {
        // With a client width of 800, origin 100 and zoom going from 10 to 20, the centre point
        // lies at 500 and moves to 1000. The shift is 500 and the new origin 600, which puts 1000
        // at the centre again.
        sx = (cx + o.X) * newZoom / oldZoom - (cx + o.X);
        sy = (cy + o.Y) * newZoom / oldZoom - (cy + o.Y);
    }
    else
    {
        const Gdiplus::RectF r = m_modifier.GetSelectionRect(true, false, false);
        sx = r.X + r.Width / 2 - (cx + o.X);
        sy = r.Y + r.Height / 2 - (cy + o.Y);
    }
    const float extent =
        std::floor(static_cast<float>(CSchematicModifier::kExtentUnits) * newZoom + 0.5f);
    float nx = o.X + sx, ny = o.Y + sy;
    if (extent < static_cast<float>(client.right) || nx < 0)
        nx = 0;
    if (extent < static_cast<float>(client.bottom) || ny < 0)
        ny = 0;
    m_modifier.SetViewOrigin(Gdiplus::PointF(nx, ny));
    Redraw();
}

// One zoom step in the key's direction, scrolling the view towards a selection that leaves
// the client area, never taking the selection out of the 1024-unit extent.
void CSchematicWnd::MoveSelectionByKey(int key)
{
    // Stays set throughout the move, including the pushed action and the redraw. Any early return
    // added below must clear it as well.
    m_bSelectionKeyMove = true;
    const float z = Zoom();
    float dx = key == kVkLeft ? -z : key == kVkRight ? z : 0.0f;
    float dy = key == kVkUp ? -z : key == kVkDown ? z : 0.0f;
    // The same selection in two coordinate systems: the schematic rectangle is checked against the
    // extent, the client rectangle against the visible area.
    const Gdiplus::RectF sel = m_modifier.GetSelectionRect(false, false, false);
    const Gdiplus::RectF client = m_modifier.SchematicRectToClient(sel);
    const PixelRect area = GetClientRect();
    Gdiplus::PointF origin = m_modifier.GetViewOrigin();
    bool scrolled = false;
    if (client.X < 0 || client.Y < 0 || client.X + client.Width > static_cast<float>(area.right) ||
        client.Y + client.Height > static_cast<float>(area.bottom))
    {
        // Scrolling goes half a step further than the move, so the view catches up. At zoom 10, a
        // selection 5 pixels past the left edge moves 10 left while the view scrolls 15, and ends
        // exactly at the edge.
        const float step = 1.5f * z;
        const Gdiplus::PointF before = origin;
        // Each side scrolls only when the key points that way and the selection already sticks out
        // there; a selection overhanging the right edge does not scroll on a left key.
        if (dx < 0 && client.X < 0)
            origin.X = std::max(0.0f, origin.X - step);
        if (dx > 0 && client.X + client.Width > static_cast<float>(area.right))
            origin.X += step;
        if (dy < 0 && client.Y < 0)
            origin.Y = std::max(0.0f, origin.Y - step);
        if (dy > 0 && client.Y + client.Height > static_cast<float>(area.bottom))
            origin.Y += step;
        if (origin.X != before.X || origin.Y != before.Y)
        {
            m_modifier.SetViewOrigin(origin);
            m_pressPoint.X += static_cast<int>(origin.X - before.X);
            m_pressPoint.Y += static_cast<int>(origin.Y - before.Y);
            scrolled = true;
        }
    }
    const float limit = static_cast<float>(CSchematicModifier::kExtentUnits) * z;
    // A step that would cross the extent is dropped whole, not shortened. At zoom 10 the limit is
    // 10240: a right edge at 10230 may still move to 10240, one at 10235 stays put.
    if (sel.X + dx < 0 || sel.X + sel.Width + dx > limit)
        dx = 0;
    if (sel.Y + dy < 0 || sel.Y + sel.Height + dy > limit)
        dy = 0;
    if (dx != 0 || dy != 0)
        PushAction(std::make_unique<CActionOffsetSelected>(&m_modifier, dx, dy));
    // A scroll without a move still needs the redraw, as when the selection is blocked at the
    // extent but the view has shifted.
    if (dx != 0 || dy != 0 || scrolled)
    {
        m_modifier.RefreshNavigator(1);
        Redraw();
    }
    m_bSelectionKeyMove = false;
}
