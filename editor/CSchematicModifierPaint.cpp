// The view model's painting: the grey area, the module extent with its grid and frame, the
// module's contents (drawn by the module), and the selection overlay (tint, outlines, captions,
// grip, dashed bounds, connector labels, link-navigation ring). Every size scales with the zoom
// z of the module in view; rectangles handed in are client pixels.
#include "editor/CSchematicModifier.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace Gdiplus;

namespace
{
// Colours are ARGB with alpha in the top byte. The two greys and the two grid colours here are
// opaque, while kFrameColour at 0x32 (50 of 255) lets whatever is painted beneath it show through.
constexpr ARGB kOutsideColour = 0xFFD8D8D8;
constexpr ARGB kExtentColour = 0xFFD7D7D7;
constexpr ARGB kGridColour = 0xFFCDCDCD;
constexpr ARGB kGridFifthColour = 0xFFC0C0C0;
constexpr ARGB kFrameColour = 0x32A4A4A4;
// A blink swaps the roles of the colours: the tint turns from this blue to the faint white of
// kBlinkFill, and the outline from white to the same blue in kBlinkOutline.
constexpr ARGB kSelectionFill = 0x964078FF;
constexpr ARGB kBlinkFill = 0x46FFFFFF;
constexpr ARGB kOutlineColour = 0xFFFFFFFF;
constexpr ARGB kBlinkOutline = 0xC84078FF;
constexpr ARGB kModulesOnlyFill = 0x4B808080;
constexpr ARGB kDashedBounds = 0x64FFFFFF;
constexpr ARGB kRingFill = 0x324078FF;
constexpr ARGB kRingCaptionFill = 0xFFDCDCDC;
constexpr ARGB kRingCaptionText = 0xFF404040;
constexpr ARGB kCaptionText = 0xC0FFFFFF;
constexpr ARGB kLabelTop = 0xC8D2D2D2;
constexpr ARGB kLabelBottom = 0xC8E6E6E6;
constexpr ARGB kLabelPen = 0xFFC0C0C0;
constexpr ARGB kLabelText = 0xFF404040;
constexpr int kBlinkMilliseconds = 150;

bool IsApplicationMode()
{
    return GetRunMode() == kRunModeApplication;
}

// The smallest rectangle around both. Only a is tested for being empty, so b must be a real
// rectangle: joining (10, 10, 5, 5) with an empty b would stretch the result to (0, 0, 15, 15).
RectF Union(const RectF& a, const RectF& b)
{
    // A default RectF is the neutral start value for loops that gather rectangles. A rectangle of
    // no size at any other position still counts as a point to include.
    if (a.Width <= 0 && a.Height <= 0 && a.X == 0 && a.Y == 0)
        return b;
    const float left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
    const float right = std::max(a.X + a.Width, b.X + b.Width);
    const float bottom = std::max(a.Y + a.Height, b.Y + b.Height);
    return RectF(left, top, right - left, bottom - top);
}

// The comparisons are strict, so rectangles that merely share an edge do not intersect.
bool Intersects(const RectF& a, const RectF& b)
{
    return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height &&
           b.Y < a.Y + a.Height;
}

// The text after the first backslash-n of a connector label, else the whole label.
CString LabelShown(const CString& label)
{
    // The search is for the two typed characters, a backslash and an n, not a line break; hence
    // the skip of 2. In "Gain\nIn" the split is at 4 and Mid(6) yields "In".
    const int split = label.Find("\\n");
    return split < 0 ? label : label.Mid(split + 2);
}

// One link whose source is the item itself is enough. Such an item gets the dashed bounds even
// when it is selected alone, and its tint has no square corner.
bool HasSelfLink(const CSchematicItem& item)
{
    for (const CSchematicLink& link : item.GetLinks(true, false))
        if (link.GetSourceItem() == item)
            return true;
    return false;
}

// The number of modules of the tree that share the module's id, itself included.
int CountSyncedCopies(CInstCustom* module)
{
    // Ids of zero or below mean nothing is shared, so the tree is not searched. The lower bound of
    // 1 keeps the result usable as a count even if the search finds none.
    return module->m_moduleId > 0 ? std::max(1, module->CountModulesWithId()) : 1;
}

// A module's selection rectangle without its side strips (where the panel shows).
RectF PanelArea(const RectF& r, float z)
{
    // The left strip is z + 1 wide and the right one z. With z = 10, a rectangle from 0 to 100
    // gives a panel from 11 to 90.
    return RectF(r.X + z + 1, r.Y, r.Width - 2 * z - 1, r.Height);
}
} // namespace

// ---- the extent ----

RectF CSchematicModifier::GetVisibleExtent(RectF client, PointF origin) const
{
    // Adding the origin turns client pixels into view coordinates, where the extent runs from 0 to
    // kExtentUnits * z; the clamped edges are then shifted back. With a client from 0 to 800 and
    // an origin of -50, left becomes 0, so the result starts at client x 50. No overlap gives a
    // width or height of 0, which callers must test.
    const float extent = static_cast<float>(kExtentUnits) * GetZoom();
    const float left = std::max(0.0f, client.X + origin.X);
    const float top = std::max(0.0f, client.Y + origin.Y);
    const float right = std::min(extent, client.X + client.Width + origin.X);
    const float bottom = std::min(extent, client.Y + client.Height + origin.Y);
    return RectF(left - origin.X, top - origin.Y, std::max(0.0f, right - left),
                 std::max(0.0f, bottom - top));
}

// Draws one line per z pixels, so the zoom must be positive or the loops would not advance. Lines
// run 2 pixels past the area on both ends.
void CSchematicModifier::PaintGrid(Graphics* g, RectF area, PointF origin)
{
    const float z = GetZoom();
    const float left = area.X - 2, top = area.Y - 2;
    const float right = area.X + area.Width + 2, bottom = area.Y + area.Height + 2;
    Pen light(Color(kGridColour), 1.0f), dark(Color(kGridFifthColour), 1.0f);
    // Picks the darker pen for each fifth line, counted from the extent's corner and not from the
    // screen edge, so the pattern stays put while scrolling. The 0.1 keeps a quotient such as
    // 4.9999 from being cut to 4.
    auto penAt = [&](float position, float o) -> Pen*
    { return static_cast<int>((position + o) / z + 0.1f) % 5 == 0 ? &dark : &light; };
    // Starts at the first multiple of z beyond the left edge: if origin.X + left is 35 and z is
    // 10, the cast gives 3 and the first line lies at 40 - origin.X.
    for (float x = (static_cast<float>(static_cast<int>((origin.X + left) / z)) + 1) * z - origin.X;
         x <= right; x += z)
        g->DrawLine(penAt(x, origin.X), x, top, x, bottom);
    for (float y = (static_cast<float>(static_cast<int>((origin.Y + top) / z)) + 1) * z - origin.Y;
         y <= bottom; y += z)
        g->DrawLine(penAt(y, origin.Y), left, y, right, y);
}

// Fills only the part of the extent inside the given rectangle. PaintSelection calls it too, under
// a clip path, to put the background back behind a front panel, so it must give the same pixels
// wherever it is called from.
void CSchematicModifier::FillExtentBackground(Graphics* g, RectF client, PointF origin)
{
    const RectF visible = GetVisibleExtent(client, origin);
    if (visible.Width <= 0 || visible.Height <= 0)
        return;
    if (IsApplicationMode())
    {
        SolidBrush back{Color(m_panelBackColour)};
        g->FillRectangle(&back, visible);
        return;
    }
    SolidBrush back{Color(kExtentColour)};
    g->FillRectangle(&back, visible);
    PaintGrid(g, visible, origin);
}

// The frame is a band of width w just outside the extent. The inset pen draws inwards from its
// rectangle, which therefore starts w before the extent and is 2 * w longer. With z = 10, w is 19
// and the band starts 18.5 pixels outside the corner.
void CSchematicModifier::PaintExtentFrame(Graphics* g, PointF origin)
{
    const float z = GetZoom();
    const float w = 1.5f * z + 4;
    const float side = 2 * w + static_cast<float>(kExtentUnits) * z - 1;
    Pen frame(Color(kFrameColour), w);
    frame.SetAlignment(PenAlignmentInset);
    g->DrawRectangle(&frame, RectF(0.5f - w - origin.X, 0.5f - w - origin.Y, side, side));
}

// ---- whole paints ----

void CSchematicModifier::PaintModule(Graphics* g, RectF client)
{
    if (!g)
        return;
    const PointF origin = GetViewOrigin();
    SolidBrush outside{Color(IsApplicationMode() ? m_panelBackColour : kOutsideColour)};
    g->FillRectangle(&outside, client);
    if (!IsApplicationMode())
    {
        // Without a window the extent keeps the outside colour and gets no grid, but the frame is
        // still drawn.
        if (m_pWnd)
            FillExtentBackground(g, client, origin);
        PaintExtentFrame(g, origin);
    }
    CInstCustom* module = GetViewedModule();
    if (!module)
        return;
    // In application mode, only names the item found at the view origin, so the rest of the module
    // is not asked for. When editing, the selected components go into except, because
    // PaintSelection draws them itself together with the tint. In panel-only mode nothing is held
    // back.
    std::vector<CInst*> only, except;
    if (IsApplicationMode())
    {
        CSchematicItem panel;
        if (HitTest(origin, &panel))
            only.push_back(panel.GetInst());
    }
    else if (!IsPanelOnlyMode())
        GetSelectedComponents(&except);
    // BeginSmooth and End bracket the drawing on the same surface, so a new exit between them must
    // not skip End.
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    module->DrawSchematicAt(g, GetZoom(), origin, &only, &except, true, nullptr, false,
                            GetAppSettings()->m_linksOnTop, false);
    quality.End();
}

// Repaints from back to front: outside area, extent, frame, module without the selected
// components, and last the overlay. It always uses the editing colour for the outside area.
void CSchematicModifier::PaintSchematicRect(Graphics* g, RectF clip, bool showConnectorLabels)
{
    if (!g)
        return;
    const PointF origin = GetViewOrigin();
    SolidBrush outside{Color(kOutsideColour)};
    g->FillRectangle(&outside, clip);
    FillExtentBackground(g, clip, origin);
    PaintExtentFrame(g, origin);
    if (CInstCustom* module = GetViewedModule())
    {
        std::vector<CInst*> except;
        GetSelectedComponents(&except);
        DrawingQualityScope quality;
        quality.BeginSmooth(g, false);
        module->DrawSchematicAt(g, GetZoom(), origin, nullptr, &except, false, nullptr, false,
                                GetAppSettings()->m_linksOnTop, false);
        quality.End();
    }
    // Must come last, since it draws the components that were held back above. It leaves early
    // when the selection's paint rectangle misses the clip, so that rectangle has to cover them
    // fully.
    Paint(g, clip, true, false, showConnectorLabels, false);
}

// Draws with a zero origin, independent of scrolling. No component is held back and Paint is not
// called, so the picture shows no selection. The surface has to hold kExtentUnits * z pixels each
// way.
void CSchematicModifier::PaintWholeExtent(Graphics* g)
{
    if (!g)
        return;
    const float extent = static_cast<float>(kExtentUnits) * GetZoom();
    FillExtentBackground(g, RectF(0, 0, extent, extent), PointF(0, 0));
    PaintExtentFrame(g, PointF(0, 0));
    if (CInstCustom* module = GetViewedModule())
    {
        DrawingQualityScope quality;
        quality.BeginSmooth(g, false);
        module->DrawSchematicAt(g, GetZoom(), PointF(0, 0), nullptr, nullptr, false, nullptr, false,
                                GetAppSettings()->m_linksOnTop, false);
        quality.End();
    }
}

// Draws just the given items at the current scroll position. No background is painted first, so
// they blend with what the surface already holds. An empty list ends the call before anything is
// drawn.
void CSchematicModifier::PaintGuiItems(Graphics* g, const std::vector<CSchematicItem>& items)
{
    CInstCustom* module = GetViewedModule();
    if (!g || !module || items.empty())
        return;
    std::vector<CInst*> only;
    for (const CSchematicItem& item : items)
        only.push_back(item.GetInst());
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    module->DrawSchematicAt(g, GetZoom(), GetViewOrigin(), &only, nullptr, true, nullptr, false,
                            GetAppSettings()->m_linksOnTop, false);
    quality.End();
}

// ---- the overlay ----

void CSchematicModifier::Paint(Graphics* g, RectF clip, bool decorate, bool modulesOnly,
                               bool showConnectorLabels, bool bandSelecting)
{
    CInstCustom* module = GetViewedModule();
    if (!g || !module)
        return;
    CEngineState* state = m_pSynth->GetEngineState();
    // Painting can change the selection here: with nothing selected, the cursor of the link
    // navigation is selected, or its anchor if the cursor lies in another module. Code that calls
    // Paint cannot rely on m_selection staying empty.
    if (state && m_selection.empty())
    {
        CInst* cursor = state->m_pEditorNavigationB;
        CInst* anchor = state->m_pEditorNavigationA;
        if (cursor && cursor->GetParent() == module)
            SetSelected(CSchematicItem(cursor), true);
        else if (anchor && anchor->GetParent() == module)
            SetSelected(CSchematicItem(anchor), true);
    }
    // Comes before the test for an empty selection, because a ring may be due on a module that is
    // not selected. It also puts the rings beneath the selection.
    PaintNavigationRings(g);
    // GetSelectionPaintRect must cover everything drawn below; a decoration reaching outside it
    // would be missing whenever only that part needs a repaint.
    if (m_selection.empty() ||
        !Intersects(SchematicRectToClient(GetSelectionPaintRect(true)), clip))
        return;
    PaintSelection(g, clip, decorate, modulesOnly, bandSelecting);
    // While m_bBusy is set, the selected components are drawn but the tint, outlines, labels and
    // action bar are left out.
    if (!decorate || m_bBusy)
        return;
    const float z = GetZoom();
    // A lone item's outline already shows its bounds, so the dashed rectangle is added only for
    // two or more items or for an item linked to itself.
    if (m_selection.size() >= 2 || HasSelfLink(m_selection.front()))
    {
        Pen dashed(Color(kDashedBounds), z / 4);
        dashed.SetDashStyle(DashStyleDash);
        DrawRoundedRectSquareBL(g, &dashed,
                                SchematicRectToClient(GetSelectionRect(true, false, false)), 2 * z);
    }
    if (showConnectorLabels && m_selection.size() == 1)
        PaintConnectorLabels(g);
    PaintActionBar(g, SchematicRectToClient(GetSelectionRect(true, false, false)));
}

// Works in layers: a first pass of the selected components, the tint, a second pass of the same
// components with other flags, then outlines and captions. The tint thus lies between the two
// passes, and the order of the steps decides what it covers.
void CSchematicModifier::PaintSelection(Graphics* g, RectF clip, bool decorate, bool modulesOnly,
                                        bool bandSelecting)
{
    CInstCustom* module = GetViewedModule();
    const float z = GetZoom();
    const PointF origin = GetViewOrigin();
    std::vector<CInst*> only;
    GetSelectedComponents(&only);
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    module->DrawSchematicAt(g, z, origin, &only, nullptr, true, &clip, true, false, false);

    const bool single = m_selection.size() == 1;
    // BlinkSelection sets the highlight on the front item; it changes the colours only when that
    // item is the whole selection.
    const bool blinking = single && m_selection.front().m_highlight;
    // The action bar is placed from the bottom left corner of the bounds, so a single decorated
    // item has that corner square.
    const bool squareCorner = single && decorate;
    if (!m_bBusy)
    {
        SolidBrush fill{Color(blinking ? kBlinkFill : kSelectionFill)};
        for (const CSchematicItem& item : m_selection)
        {
            if (modulesOnly && !item.HasRules())
                continue;
            const RectF r = SchematicRectToClient(item.GetRect(z));
            CInstCustom* itemModule = item.AsModule();
            const bool showsPanel = itemModule && itemModule->m_guiComponent;
            // The clip is saved for each item and restored after it; otherwise one module's
            // excluded panel would also cut holes in the tint of the next item.
            Region saved;
            g->GetClip(&saved);
            if (showsPanel)
            {
                GraphicsPath panel;
                AddRoundedRectFigure(&panel, PanelArea(r, z), z, false);
                g->SetClip(&panel, CombineModeExclude);
            }
            if (squareCorner && !HasSelfLink(item))
                FillRoundedRectSquareBL(g, &fill, r, 2 * z);
            else
                FillRoundedRect(g, &fill, r, 2 * z);
            g->SetClip(&saved);
            if (showsPanel)
            {
                // The tint never covers a front panel: the panel area gets the extent again.
                GraphicsPath panel;
                AddRoundedRectFigure(&panel, PanelArea(r, z), z, false);
                g->SetClip(&panel, CombineModeIntersect);
                FillExtentBackground(g, clip, origin);
                g->SetClip(&saved);
            }
        }
    }
    // Skipped during a band selection inside a module, where the first pass and the tint have to
    // do.
    if (!(bandSelecting && module->IsModule()))
        module->DrawSchematicAt(g, z, origin, &only, nullptr, false, &clip, false, false, true);
    if (!m_bBusy)
    {
        // The outlines come after the second pass so that the components cannot cover them.
        Pen outline(Color(blinking ? kBlinkOutline : kOutlineColour), z / 4);
        for (const CSchematicItem& item : m_selection)
        {
            const RectF r = SchematicRectToClient(item.GetRect(z));
            if (squareCorner)
                DrawRoundedRectSquareBL(g, &outline, r, 2 * z);
            else
                DrawRoundedRect(g, &outline, r, 2 * z);
            PaintSelectionCaption(g, item, r);
            if (single && decorate && item.IsResizable())
                PaintResizeGrip(g, r);
        }
        // Items without rules were passed over by the tint when modulesOnly is set; they get a
        // grey veil instead, above their outline.
        if (modulesOnly && decorate)
        {
            SolidBrush grey{Color(kModulesOnlyFill)};
            for (const CSchematicItem& item : m_selection)
                if (!item.HasRules())
                    FillRoundedRect(g, &grey, SchematicRectToClient(item.GetRect(z)), 2 * z);
        }
    }
    quality.End();
}

// Builds text such as "x3 (12/20)": three synced copies, 12 modules and primitives, and 20 when 8
// links are added. Items that are not modules give an empty string, as do modules with a single
// copy while statistics are off.
CString CSchematicModifier::GetSelectionCaption(const CSchematicItem& item) const
{
    CInstCustom* module = item.AsModule();
    if (!module)
        return CString();
    const int copies = CountSyncedCopies(module);
    const bool statistics = GetAppSettings()->m_showModuleStatistics;
    if (copies <= 1 && !statistics)
        return CString();
    CString caption;
    if (copies > 1)
        caption.Format("x%d ", copies);
    if (statistics)
    {
        SchematicCounts counts;
        module->m_pContents->CountStatistics(&counts, true, true, true, false);
        const int components = counts.modules + counts.primitives;
        if (components > 0)
            caption.AppendFormat("(%d/%d)", components, components + counts.links);
    }
    return caption;
}

void CSchematicModifier::PaintSelectionCaption(Graphics* g, const CSchematicItem& item, RectF r)
{
    const CString caption = GetSelectionCaption(item);
    // This exit also covers items that are not modules, since their caption is empty; the module
    // pointer below is therefore never null.
    if (caption.IsEmpty())
        return;
    const float z = GetZoom();
    CInstCustom* module = item.AsModule();
    // k is the left indent in units of z. A module without copies that is 20 z wide gets 1.25 + 12
    // = 13.25, leaving 20 - 13.25 - 1 = 5.75 z for the text. If nothing is left, no caption is
    // drawn.
    float k = CountSyncedCopies(module) < 2 ? 1.25f : 3.0f;
    if (item.GetInst()->DrawsTexturedBorder() && !module->HasModuleGui())
        k += 2;
    if (r.Width >= 15 * z)
        k += 12;
    const RectF box(r.X + k * z, r.Y, r.Width - k * z - z, r.Height);
    if (box.Width <= 0)
        return;
    DrawStringWithFontName(g, box, caption, "Arial", z, FontStyleRegular, kCaptionText,
                           StringAlignmentNear, StringAlignmentFar, false);
}

// A quarter arc in the bottom right corner with a short line extending each end. At z = 12 the
// arc's box is 16 wide and starts 20 pixels before the corner, leaving a margin of 4.
void CSchematicModifier::PaintResizeGrip(Graphics* g, RectF r)
{
    const float z = GetZoom();
    const float side = 4 * z / 3;
    const float x = r.X + r.Width - 5 * z / 3, y = r.Y + r.Height - 5 * z / 3;
    Pen pen(Color(kOutlineColour), z / 4);
    g->DrawArc(&pen, RectF(x, y, side, side), 0, 90);
    g->DrawLine(&pen, x + side, y + side / 3, x + side, y + side / 2);
    g->DrawLine(&pen, x + side / 3, y + side, x + side / 2, y + side);
}

// Draws at most one ring. The cursor is tried first, then the module that stands for it, then the
// same two for the anchor. Only a ring for the cursor has a caption, as the position counts for
// the cursor alone.
void CSchematicModifier::PaintNavigationRings(Graphics* g)
{
    CEngineState* state = m_pSynth ? m_pSynth->GetEngineState() : nullptr;
    CInstCustom* module = GetViewedModule();
    if (!state || !module || !state->m_pEditorNavigationB)
        return;
    CInst* cursor = state->m_pEditorNavigationB;
    CInst* anchor = state->m_pEditorNavigationA;
    int count = 0;
    bool fromReceiver = false;
    const int position = GetLinkNavigationPosition(&count, &fromReceiver);
    // Two ints of any value and the text between them need at most 26 characters, so the buffer is
    // large enough.
    char text[32];
    std::snprintf(text, sizeof text, "%d OF %d", position, count);
    const CString caption = position < 1 ? CString("SOURCE") : CString(text);
    // A panel pair's sender (419) is shown as its module, when that module lies here.
    const auto panelModule = [module](CInst* c) -> CInst*
    {
        // The sender lies inside the module to be ringed, so its grandparent must be the viewed
        // module. A null component is accepted and gives null, which lets the anchor be passed
        // unchecked.
        if (!c || CSchematicItem(c).GetTypeId() != 419 || !c->GetParent() ||
            c->GetParent()->GetParent() != module)
            return nullptr;
        return c->GetParent();
    };
    if (cursor->GetParent() == module)
        PaintRing(g, CSchematicItem(cursor), caption);
    else if (CInst* m = panelModule(cursor))
        PaintRing(g, CSchematicItem(m), caption);
    else if (anchor && anchor->GetParent() == module)
        PaintRing(g, CSchematicItem(anchor), CString());
    else if (CInst* m = panelModule(anchor))
        PaintRing(g, CSchematicItem(m), CString());
}

void CSchematicModifier::PaintRing(Graphics* g, const CSchematicItem& item, const CString& caption)
{
    const float z = GetZoom();
    const RectF r = SchematicRectToClient(item.GetRect(z));
    // Half the longer side plus 5 z: an item of 60 by 40 at z = 10 gets a radius of 80.
    // GetSelectionPaintRect repeats this sum, so both have to change together.
    const float radius = std::max(r.Width, r.Height) / 2 + 5 * z;
    const PointF c(r.X + r.Width / 2, r.Y + r.Height / 2);
    const RectF circle(c.X - radius, c.Y - radius, 2 * radius, 2 * radius);
    SolidBrush fill{Color(kRingFill)};
    Pen outline(Color(kOutlineColour), z / 4);
    g->FillEllipse(&fill, circle);
    g->DrawEllipse(&outline, circle);
    if (caption.IsEmpty())
        return;
    const RectF text = MeasureStringWithFontName(MeasuringGraphics(), caption, "Arial", 1.1f * z,
                                                 FontStyleRegular, 1000);
    // After the padding below, the caption box ends z / 2 beneath the circle, which stays within
    // the extra z that GetSelectionPaintRect allows at the bottom.
    RectF box(c.X - text.Width / 2, circle.Y + circle.Height + z / 4 - text.Height, text.Width,
              text.Height);
    box = RectF(box.X - z, box.Y - z / 4, box.Width + 2 * z, box.Height + z / 2);
    SolidBrush boxFill{Color(kRingCaptionFill)};
    FillRoundedRect(g, &boxFill, box, box.Height);
    DrawRoundedRect(g, &outline, box, box.Height);
    DrawStringWithFontName(g, RectF(box.X, box.Y + z / 8, box.Width, box.Height), caption, "Arial",
                           1.1f * z, FontStyleRegular, kRingCaptionText, StringAlignmentCenter,
                           StringAlignmentNear, false);
}

// ---- connector labels ----

RectF CSchematicModifier::GetConnectorLabelRect(const CSchematicItem& item, int connector) const
{
    // An index out of range gives an empty rectangle. Otherwise the result is in schematic
    // coordinates, and PaintConnectorLabels converts it before drawing.
    if (connector < 0 || connector >= item.GetConnectorCount())
        return RectF();
    const float z = GetZoom();
    CString text = LabelShown(item.GetConnectorLabel(connector));
    // The placeholder gives a connector without shown text a rectangle of useful size instead of a
    // sliver.
    if (text.IsEmpty())
        text = "New Name";
    const RectF m = MeasureStringWithFontName(MeasuringGraphics(), text, "Arial", 1.1f * z,
                                              FontStyleRegular, 1000);
    const PointF c = item.GetConnectorCentre(connector, z);
    const float y = c.Y - 0.75f * z - z / 4, h = m.Height + z / 2;
    // Both sides keep a gap of 1.14 z to the connector's centre. Outputs grow to the right from
    // there; an input starts at 2 z plus the text width to the left and ends at c.X - 1.14 z.
    if (item.IsOutputIndex(connector))
        return RectF(c.X + 1.14f * z, y, m.Width + z, h);
    return RectF(c.X - 2 * z - m.Width, y, m.Width + 0.86f * z, h);
}

// Inputs have the indexes below GetInputCount and outputs those from there on, which is how the
// two label methods divide the connectors. With no labelled input the result stays empty.
RectF CSchematicModifier::GetInputLabelsRect(const CSchematicItem& item) const
{
    RectF united;
    for (int i = 0; i < item.GetInputCount(); ++i)
        if (!item.GetConnectorLabel(i).IsEmpty())
            united = Union(united, GetConnectorLabelRect(item, i));
    return united;
}

RectF CSchematicModifier::GetOutputLabelsRect(const CSchematicItem& item) const
{
    RectF united;
    for (int i = item.GetInputCount(); i < item.GetConnectorCount(); ++i)
        if (!item.GetConnectorLabel(i).IsEmpty())
            united = Union(united, GetConnectorLabelRect(item, i));
    return united;
}

void CSchematicModifier::PaintConnectorLabels(Graphics* g)
{
    if (m_selection.size() != 1)
        return;
    const CSchematicItem& item = m_selection.front();
    const float z = GetZoom();
    // The gradient is tied to one label's rectangle, so each label needs its own brush. The
    // previous one is deleted before it is replaced and the last one after the loop; an early
    // return inside the loop would leak it.
    LinearGradientBrush* gradient = nullptr;
    Pen pen(Color(kLabelPen), z / 10);
    for (int i = 0; i < item.GetConnectorCount(); ++i)
    {
        const CString text = LabelShown(item.GetConnectorLabel(i));
        // Tests the whole label, not the shown part, as the two label rectangle methods do, so the
        // painted labels match the area they report.
        if (item.GetConnectorLabel(i).IsEmpty())
            continue;
        const RectF b = SchematicRectToClient(GetConnectorLabelRect(item, i));
        const float h = b.Height, r = h / 2;
        const bool output = item.IsOutputIndex(i);
        GraphicsPath fill, outline;
        if (output)
        {
            // The outline is left open on the side facing the connector and ends in a half circle
            // on the other: to the right for an output, to the left for an input.
            outline.AddLine(b.X, b.Y, b.X + b.Width - r, b.Y);
            outline.AddArc(b.X + b.Width - h, b.Y, h, h, -90, 180);
            outline.AddLine(b.X + b.Width - r, b.Y + h, b.X, b.Y + h);
        }
        else
        {
            outline.AddLine(b.X + b.Width, b.Y + h, b.X + r, b.Y + h);
            outline.AddArc(b.X, b.Y, h, h, 90, 180);
            outline.AddLine(b.X + r, b.Y, b.X + b.Width, b.Y);
        }
        // The fill uses a closed copy, so that closing the shape adds no pen line on the open
        // side.
        fill.AddPath(&outline, false);
        fill.CloseFigure();
        delete gradient;
        gradient = new LinearGradientBrush(b, Color(kLabelTop), Color(kLabelBottom), 270.0f);
        g->FillPath(gradient, &fill);
        g->DrawPath(&pen, &outline);
        // A quarter of the height is kept free at the round end, so the text is centred in the
        // straight part: inputs shift right, outputs only lose width.
        const float shift = h / 4;
        const RectF textBox(b.X + (output ? 0 : shift), b.Y + z / 7, b.Width - shift, b.Height);
        DrawStringWithFontName(g, textBox, text, "Arial", 1.1f * z, FontStyleRegular, kLabelText,
                               StringAlignmentCenter, StringAlignmentNear, false);
    }
    delete gradient;
}

// ---- repaint rectangle and blink ----

RectF CSchematicModifier::GetSelectionPaintRect(bool withLinks) const
{
    // Gathers all that Paint may draw for the selection: items, links, action bar, connector
    // labels and navigation ring. The result is in schematic coordinates, and an empty selection
    // gives an empty rectangle.
    if (m_selection.empty())
        return RectF();
    const float z = GetZoom();
    RectF r = GetSelectionRect(true, true, false);
    if (withLinks)
        for (const CSchematicLink& link : GetSelectionLinks())
            r = Union(r, link.GetBounds(z));
    const RectF bounds = GetSelectionRect(true, false, false);
    const RectF bar = GetActionBarRect(bounds.X, bounds.Y + bounds.Height);
    r = Union(r, RectF(bar.X, bar.Y, bar.Width, bar.Height + 1));
    if (m_selection.size() == 1)
        for (const RectF& labels :
             {GetInputLabelsRect(m_selection.front()), GetOutputLabelsRect(m_selection.front())})
            if (labels.Width > 0 && labels.Height > 0)
                r = Union(r, labels);
    if (const CEngineState* state = m_pSynth ? m_pSynth->GetEngineState() : nullptr;
        state && state->m_pEditorNavigationB)
    {
        const RectF first = m_selection.front().GetRect(z);
        const float ring = 5 * z + std::max(first.Width, first.Height) / 2;
        const PointF c(first.X + first.Width / 2, first.Y + first.Height / 2);
        r = Union(r, RectF(c.X - ring, c.Y - ring, 2 * ring, 2 * ring + z));
    }
    // The margin makes room for pen widths and is uneven because the start moves as well: at z = 8
    // it is 2 pixels left and top, 8 on the right and 6 at the bottom.
    return RectF(r.X - z / 4, r.Y - z / 4, r.Width + z / 4 + z, r.Height + z / 4 + 3 * z / 4);
}

// Shows the blink colours for a moment and then restores the normal picture. The calling thread
// sleeps in between, so it handles no input or other painting for 150 milliseconds.
void CSchematicModifier::BlinkSelection()
{
    if (!m_pWnd || m_selection.empty())
        return;
    m_pWnd->RenderBackBuffer();
    // The flag has to be set before RedrawSelection and cleared before Redraw, because
    // PaintSelection reads it while painting; cleared later, the blink colours would stay on
    // screen.
    m_selection.front().m_highlight = 1;
    m_pWnd->RedrawSelection(GetSelectionPaintRect(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(kBlinkMilliseconds));
    m_selection.front().m_highlight = 0;
    m_pWnd->Redraw();
}
