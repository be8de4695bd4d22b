// The schematic window between presses, without an X server: the rings, the hovered link and
// its pulse timer, the cursors, the status texts, the link being drawn (its target ring, a
// refused type, the Ctrl-drop), the link proposal timers, the wheel, the move's clamp to the
// extent, the overlays in the window's picture, and the right press's menus (link, selection,
// background) with their commands.
#include "tests/support/SchematicViewSupport.h"
#include "tests/support/SettingsTestSupport.h"

#include "catalogue/ComponentFactory.h"
#include "editor/ActionBar.h"
#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/CSchematicWnd.h"
#include "editor/ToolboxModel.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CModuleContents.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using Gdiplus::Point;
using Gdiplus::PointF;
using Gdiplus::RectF;
using viewtest::Box;
using viewtest::HeldKeys;
using viewtest::PlaceBox;
using viewtest::RunModeScope;

namespace
{
constexpr float kZoom = 8;

class StatusOwner : public ISchematicWndOwner
{
  public:
    void OnSchematicNotify(int) override {}
    void OnSchematicStatusText(const CString& p, const CString& t) override
    {
        prompt = p;
        tip = t;
    }
    CString prompt, tip;
};

struct HoverTest : testing::Test
{
    HoverTest()
    {
        t.engine.SetViewedModule(t.root);
        t.root->m_zoom = kZoom;
        wnd.SetEngine(&t.engine);
        wnd.SetOwner(&owner);
        wnd.OnSize(640, 480);
    }
    Box* Place(int x, int y, int inputs, int outputs, int type = kConnectorTypeFloat)
    {
        return modeltest::Place(t.root, new Box(t.root, x, y, 6, 6, inputs, outputs, type));
    }
    static Point At(PointF p) { return Point(static_cast<int>(p.X), static_cast<int>(p.Y)); }
    static Point OutputOf(Box* b, int i = 0)
    {
        const CSchematicItem item(b);
        return At(item.GetConnectorCentre(item.GetInputCount() + i, kZoom));
    }
    static Point InputOf(Box* b, int i = 0)
    {
        return At(CSchematicItem(b).GetConnectorCentre(i, kZoom));
    }
    void Link(Box* from, Box* to, int input = 0)
    {
        wnd.OnLButtonDown(OutputOf(from).X, OutputOf(from).Y);
        wnd.TrackMouse(InputOf(to, input).X, InputOf(to, input).Y, true);
        wnd.OnLButtonUp(InputOf(to, input).X, InputOf(to, input).Y);
    }
    size_t Count() const { return t.root->m_pContents->m_components.size(); }

    RunModeScope mode{kRunModeEditor};
    modeltest::TestEngine t;
    CSchematicWnd wnd;
    StatusOwner owner;
};

TEST_F(HoverTest, RingsCursorsAndStatusTextsFollowTheMouse)
{
    Box* a = Place(10, 10, 0, 1);
    Box* b = Place(30, 10, 2, 0);
    Link(a, b);
    ASSERT_TRUE(CSchematicItem(b).IsInputLinked(0));

    // an output: its ring (the connector's square widened by the zoom) and the link cursor
    const Point out = OutputOf(a);
    wnd.TrackMouse(out.X, out.Y, true);
    ASSERT_TRUE(wnd.GetHoverRing().visible);
    const RectF square = CSchematicItem(a).GetConnectorRect(0, kZoom);
    const RectF ring = wnd.GetHoverRing().rect;
    EXPECT_FLOAT_EQ(ring.X, square.X - kZoom);
    EXPECT_FLOAT_EQ(ring.Width, square.Width + 2 * kZoom);
    EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorLinkTarget);

    // an unlinked input has no ring; the body gives the move cursor
    const Point freeInput = InputOf(b, 1);
    wnd.TrackMouse(freeInput.X, freeInput.Y, true);
    EXPECT_FALSE(wnd.GetHoverRing().visible);
    wnd.TrackMouse(12 * 8 + 4, 14 * 8, true);
    EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorMoveArrow);

    // on the link: the cross, the pulse timer 6, the link's status text; Ctrl gives the arrow
    const int midX = (out.X + InputOf(b).X) / 2, midY = out.Y;
    wnd.TrackMouse(midX, midY, true);
    ASSERT_TRUE(wnd.HasLinkHover());
    EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorCross);
    EXPECT_EQ(wnd.GetLinkTimer(), CSchematicWnd::kLinkTimerPulse);
    wnd.FireLinkTimer();
    EXPECT_EQ(wnd.GetHoverLink().m_nPulse, 10);
    EXPECT_EQ(wnd.GetLinkTimer(), CSchematicWnd::kLinkTimerPulse);
    wnd.UpdateStatusText();
    EXPECT_EQ(owner.prompt, "Click and drag to bend the link; CTRL + click to delete; SHIFT + "
                            "click to straighten");
    {
        HeldKeys held({false, true, false});
        wnd.TrackMouse(midX, midY, false);
        EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorArrow);
    }

    // empty space: the arrow, no link, no ring
    wnd.TrackMouse(400, 400, true);
    EXPECT_FALSE(wnd.HasLinkHover());
    EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorArrow);

    // selections name themselves in the status bar
    CSchematicModifier& view = wnd.GetModifier();
    view.SetSelected(CSchematicItem(a), true);
    view.SetSelected(CSchematicItem(b), true);
    wnd.UpdateStatusText();
    EXPECT_EQ(owner.prompt, "2 Components Selected");
    view.ClearSelection(false);
    view.SetSelected(CSchematicItem(a), true);
    wnd.UpdateStatusText();
    EXPECT_EQ(owner.tip, CString("Selected Component: ") + CSchematicItem(a).GetName());
}

TEST_F(HoverTest, AStreamOutputOnAFloatInputIsRefusedWithCursor5009)
{
    Box* stream = Place(10, 10, 0, 1, kConnectorTypeStream);
    Box* value = Place(10, 30, 0, 1);
    Box* target = Place(30, 10, 1, 0);
    const Point in = InputOf(target);

    Point out = OutputOf(stream);
    wnd.OnLButtonDown(out.X, out.Y);
    ASSERT_EQ(wnd.m_dragMode, CSchematicWnd::kDragLink);
    wnd.TrackMouse(in.X + 2, in.Y + 1, true);
    EXPECT_FALSE(wnd.IsLinkTargetOk());
    EXPECT_FALSE(wnd.GetTargetRing().visible);
    EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorLinkRefused);
    wnd.OnLButtonUp(in.X + 2, in.Y + 1);
    EXPECT_FALSE(CSchematicItem(target).IsInputLinked(0));
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 0u);

    // a Float output there: the ring, the target cursor, the end snapped to the centre
    out = OutputOf(value);
    wnd.OnLButtonDown(out.X, out.Y);
    wnd.TrackMouse(in.X + 1, in.Y + 2, true);
    EXPECT_TRUE(wnd.IsLinkTargetOk());
    EXPECT_TRUE(wnd.GetTargetRing().visible);
    EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorLinkTarget);
    wnd.OnLButtonUp(in.X + 1, in.Y + 2);
    EXPECT_TRUE(CSchematicItem(target).IsInputLinked(0));
    EXPECT_FALSE(wnd.GetTargetRing().visible);
}

TEST_F(HoverTest, ACtrlDropOnEmptySpaceMakesTheTypesComponentLinkedAboveTheReleasePoint)
{
    EXPECT_EQ(GetDropCreationCode(kConnectorTypeFloat), 11);
    EXPECT_EQ(GetDropCreationCode(kConnectorTypeString), 88);
    EXPECT_EQ(GetDropCreationCode(kConnectorTypeStream), -39);
    EXPECT_EQ(GetDropCreationCode(kConnectorTypeMidi), 0);

    Box* a = Place(10, 10, 0, 1);
    const Point out = OutputOf(a);
    const Point drop(40 * 8, 40 * 8);
    const size_t before = Count();
    // without Ctrl nothing happens
    wnd.OnLButtonDown(out.X, out.Y);
    wnd.TrackMouse(drop.X, drop.Y, true);
    wnd.OnLButtonUp(drop.X, drop.Y);
    EXPECT_EQ(Count(), before);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 0u);
    {
        HeldKeys held({false, true, false});
        wnd.OnLButtonDown(out.X, out.Y);
        wnd.TrackMouse(drop.X + 1, drop.Y, true);
        wnd.OnLButtonUp(drop.X, drop.Y);
    }
    ASSERT_EQ(Count(), before + 1);
    CInst* made = t.root->m_pContents->m_components.back();
    EXPECT_EQ(made->GetTypeId(), 11);
    EXPECT_TRUE(CSchematicItem(made).IsInputLinked(0));
    EXPECT_EQ(CSchematicItem(made).GetTopInputLink(0).GetSourceItem().GetInst(), a);
    // one unit above the release point (an edit box sits where it is dropped)
    EXPECT_EQ(made->m_y, 39);
    // the link and the component come off the stack together with two undos
    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    EXPECT_FALSE(CSchematicItem(made).IsInputLinked(0));
}

TEST_F(HoverTest, ProposalsBlinkFiveTimesThenLink)
{
    // the auto-complete delay (timer 1) leads to the blink (2), its fifth tick to the accept (3)
    wnd.RestartLinkProposals();
    EXPECT_EQ(wnd.GetLinkTimer(), CSchematicWnd::kLinkTimerDelay);
    wnd.FireLinkTimer();
    EXPECT_EQ(wnd.GetLinkTimer(), CSchematicWnd::kLinkTimerBlink);
    for (int tick = 1; tick <= 5; ++tick)
    {
        wnd.FireLinkTimer();
        EXPECT_EQ(wnd.GetLinkTimerTicks(), tick);
        EXPECT_EQ(wnd.GetLinkTimer(),
                  tick < 5 ? CSchematicWnd::kLinkTimerBlink : CSchematicWnd::kLinkTimerAccept);
    }
    wnd.FireLinkTimer();
    EXPECT_EQ(wnd.GetLinkTimer(), 0);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 0u); // nothing was proposed

    // "Link Selected" of two selected boxes: its button proposes the links, the click starts
    // the blink at tick 2, and the accept pushes them
    Box* a = Place(10, 10, 0, 1);
    Box* b = Place(30, 10, 1, 0);
    CSchematicModifier& view = wnd.GetModifier();
    view.SetSelected(CSchematicItem(a), true);
    view.SetSelected(CSchematicItem(b), true);
    const std::vector<int16_t> ids = view.GetModuleActionIds();
    ASSERT_GT(ids.size(), 2u);
    ASSERT_EQ(ids[2], kActionLinkSelected);
    const RectF button = view.GetActionButtonRect(2);
    const Point onButton(static_cast<int>(button.X + button.Width / 2),
                         static_cast<int>(button.Y + button.Height / 2));
    wnd.TrackMouse(onButton.X, onButton.Y, true);
    EXPECT_EQ(wnd.GetHoverAction(), 2);
    ASSERT_EQ(wnd.GetProposedLinks().size(), 1u);
    wnd.OnLButtonDown(onButton.X, onButton.Y);
    wnd.OnLButtonUp(onButton.X, onButton.Y);
    EXPECT_EQ(wnd.GetLinkTimer(), CSchematicWnd::kLinkTimerBlink);
    EXPECT_EQ(wnd.GetLinkTimerTicks(), 2);
    for (int i = 0; i < 3; ++i)
        wnd.FireLinkTimer();
    EXPECT_EQ(wnd.GetLinkTimer(), CSchematicWnd::kLinkTimerAccept);
    EXPECT_FALSE(CSchematicItem(b).IsInputLinked(0));
    wnd.FireLinkTimer();
    EXPECT_TRUE(CSchematicItem(b).IsInputLinked(0));
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
    EXPECT_TRUE(wnd.GetProposedLinks().empty());
}

TEST_F(HoverTest, TheWheelZoomsWithCtrlAboutThePointerAndScrollsOtherwise)
{
    CSchematicModifier& view = wnd.GetModifier();
    struct Row
    {
        float zoom;
        int delta;
        float after;
    };
    for (const Row& row : {Row{8, 120, 10}, Row{8, -120, 6}, Row{200, 120, 200}, Row{1, -120, 1}})
    {
        SCOPED_TRACE(row.zoom);
        t.root->m_zoom = row.zoom;
        view.SetViewOrigin(PointF(0, 0));
        HeldKeys held({false, true, false});
        wnd.OnMouseWheel(false, row.delta, Point(400, 300));
        EXPECT_EQ(view.GetZoom(), row.after);
        if (row.after != row.zoom)
        {
            // the schematic point under the pointer moves to the middle of the window
            const float x = std::max(0.0f, std::round(400 * row.after / row.zoom) - 320);
            EXPECT_EQ(view.GetViewOrigin().X, x);
        }
    }
    t.root->m_zoom = 8;
    view.SetViewOrigin(PointF(80, 80));
    wnd.OnMouseWheel(false, -120, Point(100, 100)); // down: two squares down
    EXPECT_EQ(view.GetViewOrigin().Y, 96);
    wnd.OnMouseWheel(true, 120, Point(100, 100)); // Shift, up: two squares left
    EXPECT_EQ(view.GetViewOrigin().X, 64);
    EXPECT_EQ(view.GetViewOrigin().Y, 96);
    // outside the client area nothing happens
    wnd.OnMouseWheel(false, 120, Point(700, 100));
    EXPECT_EQ(view.GetViewOrigin().Y, 96);
}

TEST_F(HoverTest, AMoveAgainstTheRightEdgeStopsAt1024Units)
{
    Box* b = Place(1010, 10, 0, 0);
    CSchematicModifier& view = wnd.GetModifier();
    view.SetViewOrigin(PointF(1000 * kZoom, 0));
    view.SetSelected(CSchematicItem(b), true);
    const PointF client = view.SchematicToClient(PointF(1012 * kZoom, 12 * kZoom));
    const Point press = At(client);
    wnd.OnLButtonDown(press.X, press.Y);
    ASSERT_EQ(wnd.m_dragMode, CSchematicWnd::kDragMove);
    wnd.TrackMouse(press.X + 20 * 8, press.Y, true);
    wnd.OnLButtonUp(press.X + 20 * 8, press.Y);
    EXPECT_EQ(b->m_x + b->w, 1024);
}

// The window's picture shows the ring of a hovered output and the dashed line of a link being
// drawn; moving away takes both off again.
TEST_F(HoverTest, TheOverlaysAreInTheWindowsPicture)
{
    Box* a = Place(10, 10, 0, 1);
    const auto picture = [&]
    {
        wnd.RenderBackBuffer();
        std::vector<uint32_t> pixels;
        Gdiplus::Bitmap* bitmap = wnd.GetBackBuffer().GetBitmap();
        for (int y = 0; y < 480; y += 1)
            for (int x = 0; x < 640; x += 1)
            {
                Gdiplus::Color c;
                bitmap->GetPixel(x, y, &c);
                pixels.push_back(c.GetValue());
            }
        return pixels;
    };
    const auto differs =
        [](const std::vector<uint32_t>& p, const std::vector<uint32_t>& q, RectF inside)
    {
        int n = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (p[static_cast<size_t>(y * 640 + x)] != q[static_cast<size_t>(y * 640 + x)])
                {
                    if (!inside.Contains(static_cast<float>(x), static_cast<float>(y)))
                        return -1; // a change outside where the overlay may draw
                    ++n;
                }
        return n;
    };
    wnd.TrackMouse(400, 400, true);
    const std::vector<uint32_t> plain = picture();
    const Point out = OutputOf(a);
    wnd.TrackMouse(out.X, out.Y, true);
    ASSERT_TRUE(wnd.GetHoverRing().visible);
    const RectF ring = wnd.GetHoverRing().rect;
    const RectF ringArea(ring.X - 2 * kZoom, ring.Y - 2 * kZoom, ring.Width + 4 * kZoom,
                         ring.Height + 4 * kZoom);
    EXPECT_GT(differs(plain, picture(), ringArea), 20);
    wnd.TrackMouse(400, 400, true);
    EXPECT_EQ(differs(plain, picture(), RectF()), 0);

    // the link being drawn: a dashed line from the output to the pointer
    wnd.OnLButtonDown(out.X, out.Y);
    wnd.TrackMouse(out.X + 200, out.Y, true);
    const std::vector<uint32_t> drawing = picture();
    int changedOnLine = 0;
    for (int x = out.X + 2 * 8; x < out.X + 200 - 8; ++x)
        if (drawing[static_cast<size_t>(out.Y * 640 + x)] !=
            plain[static_cast<size_t>(out.Y * 640 + x)])
            ++changedOnLine;
    EXPECT_GT(changedOnLine, 60);
    EXPECT_LT(changedOnLine, 200 - 3 * 8); // dashed, not solid
    wnd.OnLButtonUp(out.X + 200, out.Y);
}
} // namespace

namespace
{
// The link menu's commands, each opened by a right press on the hovered link.
TEST_F(HoverTest, TheLinkMenusCommandsBendDeleteStraightenAndCurve)
{
    Box* a = Place(10, 10, 0, 1);
    Box* b = Place(30, 10, 1, 0);
    Link(a, b);
    const Point out = OutputOf(a), in = InputOf(b);
    const Point mid((out.X + in.X) / 2, out.Y);
    const auto command = [&](Point at, int id)
    {
        SCOPED_TRACE(id);
        wnd.TrackMouse(at.X, at.Y + 1, true); // hover the link
        wnd.TrackMouse(at.X, at.Y, true);
        EXPECT_TRUE(wnd.HasLinkHover());
        wnd.OnRButtonDown(at.X, at.Y);
        EXPECT_TRUE(wnd.IsMenuOpen());
        wnd.OnCommand(id);
    };
    const auto bends = [&] { return CSchematicItem(b).GetTopInputLink(0).GetBendPoints(kZoom); };
    size_t pushed = wnd.GetUndoStack().UndoCount();

    command(mid, CSchematicWnd::kCommandLinkAddBendPoint);
    ASSERT_EQ(bends().size(), 1u);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), ++pushed);
    const Point bend = At(wnd.GetModifier().SchematicToClient(bends()[0]));

    // the curve toggle is not undoable
    const bool straight = CSchematicItem(b).GetTopInputLink(0).IsStraight();
    command(bend, CSchematicWnd::kCommandLinkToggleCurved);
    EXPECT_NE(CSchematicItem(b).GetTopInputLink(0).IsStraight(), straight);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), pushed);

    // deleting a bend point away from any does nothing at all
    command(Point(out.X + 40, out.Y), CSchematicWnd::kCommandLinkDeleteBendPoint);
    EXPECT_EQ(bends().size(), 1u);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), pushed);
    command(bend, CSchematicWnd::kCommandLinkDeleteBendPoint);
    EXPECT_TRUE(bends().empty());
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), ++pushed);
    ASSERT_TRUE(wnd.GetUndoStack().Undo()); // the bend point comes back
    EXPECT_EQ(bends().size(), 1u);
    --pushed;

    command(bend, CSchematicWnd::kCommandLinkStraighten);
    EXPECT_TRUE(bends().empty());
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), ++pushed);

    command(mid, CSchematicWnd::kCommandLinkDelete);
    EXPECT_FALSE(CSchematicItem(b).IsInputLinked(0));
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), ++pushed);
}

// The connector popup's commands reach the window as edits.
TEST_F(HoverTest, ConnectorCommandsAddDeleteAndMoveUserConnectors)
{
    Box* b = Place(10, 10, 2, 0);
    b->userConnectors = true;
    const CSchematicItem item(b);
    wnd.RunConnectorCommand("*Add", item, 0);
    EXPECT_EQ(item.GetInputCount(), 3);
    wnd.RunConnectorCommand("*Delete", item, 0);
    EXPECT_EQ(item.GetInputCount(), 2);
    wnd.RunConnectorCommand("*Unknown", item, 0);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 2u);
    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    EXPECT_EQ(item.GetInputCount(), 3);
}
} // namespace

namespace
{
// Shift+D keeps the selection and saves the picture; a second one appends "-1". Shift+C takes
// the picture without the selection, and with nothing selected does nothing.
TEST_F(HoverTest, ShiftDSavesTheSelectionsPictureUnderANewNameEachTime)
{
    char dir[] = "/tmp/kestrune-clip-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_DOCUMENTS_DIR", dir, 1);
    t.engine.SetSchematicPath("/somewhere/My Song.ksn");
    Box* b = Place(10, 10, 0, 0);
    CSchematicModifier& view = wnd.GetModifier();
    wnd.CopySelectionImage();
    EXPECT_EQ(wnd.GetSelectionImage(), nullptr); // nothing selected
    view.SetSelected(CSchematicItem(b), true);
    wnd.RenderBackBuffer();
    kestrune::KeyStateTable& keys = kestrune::ProcessKeyStateTable();
    keys.Press(XK_d);
    wnd.CopySelectionImage();
    const CString first = wnd.GetLastClippingPath();
    wnd.CopySelectionImage();
    const CString second = wnd.GetLastClippingPath();
    keys.Release(XK_d);
    const std::string folder = std::string(dir) + "/Kestrune/Clippings/";
    EXPECT_EQ(std::string(first.GetString()), folder + "My Song clip.png");
    EXPECT_EQ(std::string(second.GetString()), folder + "My Song clip-1.png");
    EXPECT_EQ(access(second.GetString(), R_OK), 0);
    EXPECT_EQ(view.GetSelection().size(), 1u);
    // the picture: the selection's rectangle on the grid, four zoom steps more each way
    ASSERT_NE(wnd.GetSelectionImage(), nullptr);
    EXPECT_GE(wnd.GetSelectionImage()->GetWidth(), (6u + 8u) * 8u);

    keys.Press(XK_c);
    wnd.CopySelectionImage();
    keys.Release(XK_c);
    EXPECT_TRUE(view.GetSelection().empty());
    EXPECT_EQ(wnd.GetLastClippingPath(), second); // C saves nothing
    unsetenv("XDG_DOCUMENTS_DIR");
    std::filesystem::remove_all(dir);
}
} // namespace

// The status texts go out at the set-cursor moment: before each pointer event is handled,
// not after it, and not from the view model's changes alone.
TEST_F(HoverTest, StatusTextsGoOutBeforeEachPointerEventIsHandled)
{
    using kestrune::X11Event;
    const auto pointer = [&](X11Event::Kind kind, int x, int y)
    {
        X11Event e{kind};
        e.x = x;
        e.y = y;
        e.button = kind == X11Event::kMotion ? 0 : 1;
        wnd.HandleEvent(e);
    };
    Box* a = Place(10, 10, 0, 1);
    Box* b = Place(30, 10, 0, 1);
    CSchematicModifier& view = wnd.GetModifier();
    view.SetSelected(CSchematicItem(a), true);
    view.SetSelected(CSchematicItem(b), true);
    EXPECT_EQ(owner.prompt, "");
    pointer(X11Event::kMotion, 400, 400);
    EXPECT_EQ(owner.prompt, "2 Components Selected");
    // A press on empty space clears the selection for its band; the texts it sent first still
    // name the selection before it.
    pointer(X11Event::kButtonPress, 400, 400);
    EXPECT_TRUE(view.GetSelection().empty());
    EXPECT_EQ(owner.prompt, "2 Components Selected");
    pointer(X11Event::kButtonRelease, 400, 400);
    EXPECT_EQ(owner.prompt, "");
    // A selection made meanwhile shows at the next pointer event.
    view.SetSelected(CSchematicItem(a), true);
    pointer(X11Event::kMotion, 401, 400);
    EXPECT_EQ(owner.tip, CString("Selected Component: ") + CSchematicItem(a).GetName());
}

// While a link from a Float output is drawn with Ctrl held over empty space, the picture of the
// edit box a drop would make follows its end (cursor 5025 from the next move); none without
// Ctrl or over a connector, and none left after the release.
TEST_F(HoverTest, TheDropPreviewShowsWhatACtrlDropWouldMake)
{
    Box* a = Place(10, 10, 0, 1);
    Box* b = Place(10, 30, 1, 0);
    const Point out = OutputOf(a);
    const Point drop(40 * 8, 40 * 8);
    wnd.OnLButtonDown(out.X, out.Y);
    wnd.TrackMouse(drop.X, drop.Y, true);
    EXPECT_FALSE(wnd.IsDropPreviewShown());
    EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorLinkFree);
    {
        HeldKeys held({false, true, false});
        wnd.TrackMouse(drop.X + 1, drop.Y, true);
        ASSERT_TRUE(wnd.IsDropPreviewShown());
        wnd.TrackMouse(drop.X + 2, drop.Y, true);
        EXPECT_EQ(wnd.GetCursorId(), CSchematicWnd::kCursorLinkDrop);
        // The picture holds the edit box (type 11) and four units more each way.
        std::unique_ptr<CInst> box(CreatePrimitiveIfAllowed(11));
        ASSERT_NE(box, nullptr);
        const RectF r = CSchematicItem(box.get()).GetRect(kZoom);
        EXPECT_EQ(wnd.GetDropPreviewImage()->GetWidth(),
                  static_cast<unsigned>(std::round(r.Width) + 4 * kZoom));
        EXPECT_EQ(wnd.GetDropPreviewImage()->GetHeight(),
                  static_cast<unsigned>(std::round(r.Height) + 4 * kZoom));
        // Over an input there is none.
        const Point in = InputOf(b);
        wnd.TrackMouse(in.X, in.Y, true);
        EXPECT_FALSE(wnd.IsDropPreviewShown());
        wnd.OnLButtonUp(in.X, in.Y);
    }
    EXPECT_EQ(wnd.GetDropPreviewImage(), nullptr);
    EXPECT_TRUE(CSchematicItem(b).IsInputLinked(0));
}

namespace
{
// A component whose body takes the presses (its hit test answers); it keeps their kinds.
class PressTaker : public Box
{
  public:
    using Box::Box;
    HitRecord* HitTest(PointF) override { return reinterpret_cast<HitRecord*>(&hit); }
    void OnSchematicMouse(CMouseEventInfo& e) override { kinds.push_back(e.m_kind); }
    int hit = 1;
    std::vector<int> kinds;
};

// A setting of the application for the scope's life.
struct RightClickOutOfModule
{
    explicit RightClickOutOfModule(bool on) : saved(GetAppSettings()->m_rightClickOutOfModule)
    {
        GetAppSettings()->m_rightClickOutOfModule = on;
    }
    ~RightClickOutOfModule() { GetAppSettings()->m_rightClickOutOfModule = saved; }
    RightClickOutOfModule(const RightClickOutOfModule&) = delete;
    RightClickOutOfModule& operator=(const RightClickOutOfModule&) = delete;
    bool saved;
};

using Entries = std::vector<std::pair<int, std::string>>;

Entries EntriesOf(const CPopupMenu& menu)
{
    Entries out;
    for (const CPopupMenu::Item& item : menu.Items())
        out.emplace_back(item.id, item.text);
    return out;
}

// The window's menus with a toolbox bound to the window.
struct MenuTest : HoverTest
{
    MenuTest() { toolbox.AttachEditor(&wnd); }
    ~MenuTest() override { toolbox.AttachEditor(nullptr); }
    CInst* Make(int16_t type, int x, int y)
    {
        return modeltest::Place(t.root, CreateComponent(t.root, type, &t.engine, x, y));
    }
    static Point CentreOf(CInst* c)
    {
        const RectF r = CSchematicItem(c).GetRect(kZoom);
        return At(PointF(r.X + r.Width / 2, r.Y + r.Height / 2));
    }
    // A left press and release on empty space: the selection goes, and the menu-open byte.
    void ClickAway()
    {
        wnd.OnLButtonDown(630, 470);
        wnd.OnLButtonUp(630, 470);
    }
    CGOToolboxItem* AddRow(int16_t type)
    {
        auto* row = new CGOToolboxItem(&toolbox, CreatePrimitiveIfAllowed(type));
        toolbox.AddPrimitiveRow(row);
        return row;
    }
    // The entry of the open menu (or of its sub-menu `sub`) with the text.
    int EntryId(const char* text, int sub = -1) const
    {
        const CPopupMenu* menu = wnd.GetWindowMenu();
        if (menu && sub >= 0)
            menu = menu->Items().at(static_cast<size_t>(sub)).submenu.get();
        if (!menu)
            return -1;
        for (const CPopupMenu::Item& item : menu->Items())
            if (item.text == text)
                return item.id;
        return -1;
    }

    testenv::ScopedSettingsEnv env; // the toolbox's files go to a home of the test's own
    ToolboxModel toolbox;
};

struct SelectionMenuRow
{
    const char* what;
    int pressed;            // the item pressed (an index into the items below)
    std::vector<int> first; // selected before the press
    bool shift;             // the press toggles the item
    int menu;               // the menu that opens, 0 for none
    size_t selected;        // the selection's size after the press
};

// The id of the selection menu follows what is selected after the press: one component 104,
// one module 105, one wireless component 109, none or several 106; a component that takes
// the press gets it (kind 5) and no menu opens. Every selection menu lists the module actions
// offered for the selection, by their ids and names.
TEST_F(MenuTest, ARightPressOnAnItemOpensTheMenuOfWhatIsSelected)
{
    CInst* items[] = {
        Place(10, 10, 1, 1),
        Place(30, 10, 1, 1),
        Make(1, 10, 30),
        Make(CInstWirelessOut::kTypeId, 40, 30),
        modeltest::Place(t.root, new PressTaker(t.root, 10, 45, 6, 6)),
    };
    ASSERT_TRUE(items[2] && items[3]);
    ASSERT_TRUE(CSchematicItem(items[2]).HasRules());
    ASSERT_TRUE(CSchematicItem(items[3]).GetWirelessType());
    const SelectionMenuRow rows[] = {
        {"one component", 0, {}, false, CSchematicWnd::kMenuComponent, 1},
        {"one module", 2, {}, false, CSchematicWnd::kMenuModule, 1},
        {"one wireless component", 3, {}, false, CSchematicWnd::kMenuWireless, 1},
        {"several, the pressed one among them", 0, {0, 1}, false, CSchematicWnd::kMenuSelection, 2},
        {"a module among several", 2, {1, 2}, false, CSchematicWnd::kMenuSelection, 2},
        {"none: Shift takes the pressed one out", 0, {0}, true, CSchematicWnd::kMenuSelection, 0},
        {"a component that takes the press", 4, {}, false, 0, 0},
    };
    CSchematicModifier& view = wnd.GetModifier();
    for (const SelectionMenuRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        ClickAway();
        ASSERT_FALSE(wnd.IsMenuOpen());
        const int before = wnd.GetWindowMenuId();
        for (int i : row.first)
            view.SetSelected(CSchematicItem(items[i]), true);
        const Point p = CentreOf(items[row.pressed]);
        {
            HeldKeys held({row.shift, false, false});
            wnd.OnRButtonDown(p.X, p.Y);
        }
        EXPECT_EQ(view.GetSelection().size(), row.selected);
        if (row.menu == 0)
        {
            EXPECT_FALSE(wnd.IsMenuOpen());
            EXPECT_EQ(wnd.GetWindowMenuId(), before);
            EXPECT_EQ(static_cast<PressTaker*>(items[row.pressed])->kinds, std::vector<int>{5});
            continue;
        }
        EXPECT_TRUE(wnd.IsMenuOpen());
        EXPECT_EQ(wnd.GetWindowMenuId(), row.menu);
        ASSERT_NE(wnd.GetWindowMenu(), nullptr);
        Entries offered;
        for (int16_t id : view.GetModuleActionIds())
            offered.emplace_back(kFirstMenuCommand + id, GetModuleActionName(id).Str());
        EXPECT_EQ(EntriesOf(*wnd.GetWindowMenu()), offered);
        EXPECT_EQ(EntryId("Move Into Module") != -1, row.menu == CSchematicWnd::kMenuModule);
    }
}

// "Delete" from the selection menu deletes the selection as one undoable action; with
// schematic editing refused by the time of the pick nothing happens.
TEST_F(MenuTest, DeleteFromTheSelectionMenuDeletesUndoablyAndNotWithoutSchematicEditing)
{
    Box* a = Place(10, 10, 0, 1);
    Place(30, 10, 1, 0);
    const Point p = CentreOf(a);
    const size_t count = Count();
    wnd.OnRButtonDown(p.X, p.Y);
    ASSERT_EQ(wnd.GetWindowMenuId(), CSchematicWnd::kMenuComponent);
    ASSERT_NE(EntryId("Delete"), -1);
    wnd.PickWindowMenuEntry(EntryId("Delete"));
    EXPECT_EQ(Count(), count - 1);
    EXPECT_FALSE(wnd.IsMenuOpen());
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    ASSERT_EQ(Count(), count);

    ClickAway();
    wnd.OnRButtonDown(p.X, p.Y);
    ASSERT_EQ(wnd.GetModifier().GetSelection().size(), 1u);
    wnd.m_bEditSchematic = false;
    ASSERT_FALSE(wnd.CanEditSchematic());
    wnd.PickWindowMenuEntry(EntryId("Delete"));
    EXPECT_EQ(Count(), count);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 0u);
    EXPECT_EQ(wnd.GetModifier().GetSelection().size(), 1u);
}

// "Add to Toolbox" from a module's menu gives the bound toolbox a row for the module, saved in
// the user's modules folder before the list may drop the module of a row out of view (it
// reads it back from that file).
TEST_F(MenuTest, AddToToolboxFromTheModuleMenuAddsTheModulesRow)
{
    CInst* m = Make(1, 10, 30);
    ASSERT_TRUE(m);
    const Point p = CentreOf(m);
    wnd.OnRButtonDown(p.X, p.Y);
    ASSERT_EQ(wnd.GetWindowMenuId(), CSchematicWnd::kMenuModule);
    ASSERT_NE(EntryId("Add to Toolbox"), -1);
    wnd.PickWindowMenuEntry(EntryId("Add to Toolbox"));
    ASSERT_EQ(toolbox.GetAllRows().size(), 1u);
    CModule* entry = toolbox.GetAllRows()[0]->m_pModuleEntry;
    ASSERT_NE(entry, nullptr);
    ASSERT_FALSE(entry->m_path.IsEmpty());
    EXPECT_TRUE(std::filesystem::is_regular_file(entry->m_path.Str())) << entry->m_path.Str();
    CModule again(CString(), CString(), nullptr);
    int16_t version = 0;
    EXPECT_TRUE(again.Load(entry->m_path, false, version) && again.m_pModule)
        << "the saved module reads back";
}

// A pick runs the action it names, looked up in what the selection offers at the pick: once
// the selection changed under an open module menu, "Move Into Module" (not offered for a
// component) enters nothing, and the entry at its place runs nothing else either.
TEST_F(MenuTest, AnActionTheSelectionNoLongerOffersDoesNothing)
{
    CInst* m = Make(1, 10, 30);
    Box* b = Place(40, 10, 1, 1);
    ASSERT_TRUE(m);
    const Point p = CentreOf(m);
    wnd.OnRButtonDown(p.X, p.Y);
    ASSERT_EQ(wnd.GetWindowMenuId(), CSchematicWnd::kMenuModule);
    const int enter = EntryId("Move Into Module");
    ASSERT_NE(enter, -1);
    CSchematicModifier& view = wnd.GetModifier();
    view.ClearSelection(false);
    view.SetSelected(CSchematicItem(b), true);
    const size_t count = Count();
    wnd.PickWindowMenuEntry(enter);
    EXPECT_EQ(view.GetViewedModule(), t.root);
    EXPECT_EQ(Count(), count);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 0u);
    EXPECT_FALSE(wnd.IsLabelEditOpen());
}

// The background menu: "Favourites" then "Recent", each the bound toolbox's rows by name with
// the ids 64100 + i and 64000 + i, at most 100 each; a grey placeholder for an empty list and
// for both while no toolbox is bound.
TEST_F(MenuTest, TheBackgroundMenuListsTheToolboxsFavouriteAndRecentRows)
{
    const auto sub = [&](size_t i) -> const CPopupMenu&
    { return *wnd.GetWindowMenu()->Items().at(i).submenu; };
    const auto placeholder = [&](size_t i)
    {
        const auto& items = sub(i).Items();
        return items.size() == 1 && items[0].IsGrayed() && !items[0].IsPickable();
    };
    const auto open = [&]
    {
        ClickAway();
        wnd.OnRButtonDown(600, 400);
        ASSERT_TRUE(wnd.IsMenuOpen());
        ASSERT_EQ(wnd.GetWindowMenuId(), CSchematicWnd::kMenuBackground);
        const auto& items = wnd.GetWindowMenu()->Items();
        ASSERT_EQ(items.size(), 2u);
        ASSERT_TRUE(items[0].IsHeader() && items[1].IsHeader());
        EXPECT_EQ(items[0].text, "Favourites");
        EXPECT_EQ(items[1].text, "Recent");
    };
    open();
    EXPECT_TRUE(placeholder(0) && placeholder(1));

    const int16_t types[] = {11, 236, 305};
    std::vector<CGOToolboxItem*> rows;
    for (int i = 0; i < 103; ++i)
    {
        rows.push_back(AddRow(types[i % 3]));
        rows.back()->m_favouriteBtn.SetSelected(true);
    }
    open();
    Entries favourites;
    for (int i = 0; i < 100; ++i)
        favourites.emplace_back(64100 + i, rows[static_cast<size_t>(i)]->GetName().Str());
    EXPECT_EQ(EntriesOf(sub(0)), favourites);
    EXPECT_TRUE(placeholder(1)) << "nothing inserted yet";

    toolbox.AddToRecent({rows[2], rows[0]});
    open();
    EXPECT_EQ(EntriesOf(sub(1)),
              (Entries{{64000, rows[2]->GetName().Str()}, {64001, rows[0]->GetName().Str()}}));
    EXPECT_EQ(sub(0).Items().size(), 100u);

    // unbound: the rows are not the window's to insert
    toolbox.AttachEditor(nullptr);
    open();
    EXPECT_TRUE(placeholder(0) && placeholder(1));
    toolbox.AttachEditor(&wnd);
}

// A picked row is inserted once at the press point, as one undoable action; after a left
// press the menu counts as closed and a row command inserts nothing.
TEST_F(MenuTest, APickedRowIsInsertedAtThePressPointAsOneUndoableAction)
{
    CGOToolboxItem* recent = AddRow(11);
    CGOToolboxItem* favourite = AddRow(305);
    favourite->m_favouriteBtn.SetSelected(true);
    toolbox.AddToRecent({recent});
    const struct
    {
        const char* what;
        int sub;
        CGOToolboxItem* row;
        Point press;
    } picks[] = {
        {"the recent row", 1, recent, Point(200, 160)},
        {"the favourite row", 0, favourite, Point(320, 240)},
    };
    for (const auto& pick : picks)
    {
        SCOPED_TRACE(pick.what);
        const size_t count = Count(), undo = wnd.GetUndoStack().UndoCount();
        wnd.OnRButtonDown(pick.press.X, pick.press.Y);
        const PointF at = wnd.GetModifier().GetInsertionPoint();
        EXPECT_EQ(at.X, pick.press.X / kZoom);
        EXPECT_EQ(at.Y, pick.press.Y / kZoom);
        const int id = EntryId(pick.row->GetName().GetString(), pick.sub);
        ASSERT_GE(id, CSchematicWnd::kCommandFirstRecentRow);
        wnd.PickWindowMenuEntry(id);
        ASSERT_EQ(Count(), count + 1);
        EXPECT_FALSE(wnd.IsMenuOpen());
        CInst* made = t.root->m_pContents->m_components.back();
        EXPECT_EQ(made->GetTypeId(), pick.row->GetTypeId());
        EXPECT_EQ(made->GetX(), at.X);
        EXPECT_EQ(made->GetY(), at.Y);
        EXPECT_EQ(wnd.GetUndoStack().UndoCount(), undo + 1);
        ASSERT_TRUE(wnd.GetUndoStack().Undo());
        EXPECT_EQ(Count(), count);
    }

    const size_t count = Count();
    wnd.OnRButtonDown(200, 160);
    const int id = EntryId(recent->GetName().GetString(), 1);
    ClickAway();
    EXPECT_FALSE(wnd.IsMenuOpen());
    wnd.PickWindowMenuEntry(id);
    EXPECT_EQ(Count(), count);
}

// "Right-click Out of Module" on: a right press on empty space goes up to the parent module
// and opens no menu; off, the view stays and the background menu opens.
TEST_F(MenuTest, RightClickOutOfModuleLeavesTheModuleInsteadOfTheMenu)
{
    CInst* m = Make(1, 10, 30);
    ASSERT_TRUE(m);
    for (const bool on : {true, false})
    {
        SCOPED_TRACE(on);
        RightClickOutOfModule setting(on);
        ClickAway();
        ASSERT_TRUE(wnd.EnterModule(CSchematicItem(m)));
        const int before = wnd.GetWindowMenuId();
        wnd.OnRButtonDown(600, 400);
        EXPECT_EQ(wnd.GetModifier().GetViewedModule(), on ? t.root : m);
        EXPECT_EQ(wnd.IsMenuOpen(), !on);
        EXPECT_EQ(wnd.GetWindowMenuId(), on ? before : CSchematicWnd::kMenuBackground);
        if (!on)
            wnd.LeaveModule();
    }
}
} // namespace
