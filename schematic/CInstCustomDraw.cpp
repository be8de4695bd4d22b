// A module's drawing as one component of its parent's schematic: the translucent body with its
// connector labels or its GUI, the broadcast badge, the properties button, the error tab and
// its textured border, the export-exclusion border, the synchronised-copy badge and the
// caption; and the drawing of its own inner schematic. Everything is in grid units times the
// zoom z; pens, brushes, fonts and paths live for one draw only.
#include "schematic/CInstCustom.h"

#include "engine/CSynth.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Gdiplus.h"
#include "resources/BitmapResources.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <cmath>

using namespace Gdiplus;

namespace
{
// The top byte of these colours is alpha: at 0x80 half of what lies beneath shows through, so
// filling the same place twice would darken it.
constexpr ARGB kBodyColour = 0x80808080;
constexpr ARGB kPillColour = 0xFF8C8C8C;
constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kButtonFill = 0xFF878787;
constexpr ARGB kButtonOutline = 0xFF606060;
constexpr ARGB kButtonGlyph = 0xFFE6E6E6;
constexpr ARGB kPinBody = 0xFFD2D2D2;
constexpr ARGB kBadgeConnected = 0xFF96FF96;
constexpr ARGB kBadgeIdle = 0xFFD2D2D2;
constexpr ARGB kErrorFill = 0xFFA01414;
constexpr ARGB kErrorOutline = 0xC4FFFFFF;
constexpr ARGB kSyncBadge = 0x80FFFFFF;

// An empty result means that the row has no label on that side. DrawConnectorLabels skips the row
// if both sides are empty.
CString BoundaryCaption(CInst* component)
{
    if (!component || component->m_caption == "<0>")
        return CString();
    return component->m_caption;
}

// A pill flat at its left end and round at its right end, or the mirror image.
void FillPill(Graphics* g, RectF r, bool roundRight)
{
    // The round end takes the full height as its diameter, so the straight edges stop d / 2 short
    // of it. A pill 5 wide and 1.6 high has its straight edge up to 4.2 and its arc's box from 3.4
    // to 5.
    const float d = r.Height;
    GraphicsPath path;
    if (roundRight)
    {
        // The pieces run clockwise, because the path joins each end to the next start by a
        // straight line: the top edge, the arc from 270 degrees (top) round to the bottom, then
        // the bottom edge back.
        path.AddLine(r.X, r.Y, r.X + r.Width - d / 2, r.Y);
        path.AddArc(r.X + r.Width - d, r.Y, d, d, 270, 180);
        path.AddLine(r.X + r.Width - d / 2, r.Y + d, r.X, r.Y + d);
    }
    else
    {
        // The arc comes first here: from 90 degrees (bottom) over the left side to the top, where
        // the top edge takes over.
        path.AddArc(r.X, r.Y, d, d, 90, 180);
        path.AddLine(r.X + d / 2, r.Y, r.X + r.Width, r.Y);
        path.AddLine(r.X + r.Width, r.Y + d, r.X + d / 2, r.Y + d);
    }
    path.CloseFigure();
    SolidBrush brush{Color(kPillColour)};
    g->FillPath(&brush, &path);
}

// The text box starts dx in from the pill's left and loses 0.185 units at the top and at the
// bottom: a row of 1.6 units leaves 1.23 for the 1.1 unit font. The width is held at 0 or more for
// a pill narrower than dx.
void PillText(Graphics* g, const CString& text, const Font* font, RectF r, float dx, float z)
{
    DrawStringInRect(
        g, RectF(r.X + dx, r.Y + 0.185f * z, std::max(r.Width - dx, 0.0f), r.Height - 0.37f * z),
        text, font, kWhite, StringAlignmentNear, StringAlignmentCenter, false);
}

// The body rectangle inset by an eighth of a unit: the textured borders run inside it.
RectF InsetBorder(RectF body, float z)
{
    const float inset = 0.125f * z;
    return RectF(body.X + inset, body.Y + inset, body.Width - 2 * inset, body.Height - 2 * inset);
}

// The broadcast badge of a module that holds a parent-level sender, at p (pixels).
void DrawBroadcastBadge(Graphics* g, PointF p, float z, bool connected)
{
    // The dot and both arcs share the centre height p.Y + z. The arcs cover only the right side of
    // their ellipses, so they look like waves leaving the dot to the right.
    const ARGB colour = connected ? kBadgeConnected : kBadgeIdle;
    Pen pen(Color(colour), 0.2f * z);
    g->DrawArc(&pen, RectF(p.X + 0.5f * z, p.Y + 0.25f * z, z, 1.5f * z), 280, 160);
    g->DrawArc(&pen, RectF(p.X + 0.6f * z, p.Y + 0.55f * z, 0.5f * z, 0.9f * z), 275, 170);
    SolidBrush dot{Color(colour)};
    g->FillEllipse(&dot, RectF(p.X + 0.59f * z, p.Y + 0.865f * z, 0.27f * z, 0.27f * z));
}
} // namespace

void CInstCustom::DrawAt(Graphics* g, PointF pos, float zoom)
{
    DrawModuleAt(g, pos, zoom, nullptr);
}

// pos is in grid units but clip is in pixels; a null clip leaves the GUI unclipped. The order is
// the stacking: body, GUI, badge and button, error tab, connectors on top. A zoom of 0 must return
// here, since the helpers divide the body's size by z.
void CInstCustom::DrawModuleAt(Graphics* g, PointF pos, float z, const RectF* clip)
{
    if (!g || z == 0)
        return;
    // Without an engine the decorations are on; they are left out only while the engine paints a
    // panel.
    const bool decorations = !(m_pSynth && m_pSynth->IsPanelPainting());
    const int runMode = GetRunMode();
    const float W = static_cast<float>(GetGridWidth());
    const float H = static_cast<float>(GetGridHeight());
    // The body starts one unit left of pos. With pos (10, 5), zoom 8 and a size of 12 by 6, it is
    // the pixel rectangle (72, 40) sized 96 by 48.
    const RectF body((pos.X - 1) * z, pos.Y * z, W * z, H * z);

    DrawModuleBody(g, pos, z, body);

    if (m_guiComponent)
    {
        const RectF R = m_guiComponent->GetBodyRect();
        RectF guiClip;
        RectF* guiClipArg = nullptr;
        if (clip)
        {
            const RectF Rs = ScaleRect(R, z, true);
            // The clip is brought to the module's origin, cut to the GUI's rectangle and then made
            // relative to that rectangle's corner. With zoom 2, pos (10, 5) and a clip at (30,
            // 20), moved starts at (10, 10); if Rs starts at (4, 4), the GUI gets a clip starting
            // at (6, 6).
            const RectF moved(clip->X - z * pos.X, clip->Y - z * pos.Y, clip->Width, clip->Height);
            IntersectRectF(&guiClip, moved, Rs);
            guiClip.X -= Rs.X;
            guiClip.Y -= Rs.Y;
            guiClipArg = &guiClip;
        }
        m_guiComponent->DrawBody(R.X + pos.X, R.Y + pos.Y, g, z, guiClipArg, decorations);
    }

    if (decorations && runMode != 1)
    {
        DrawBroadcastIfAny(g, pos, z, W, H);
        if (HasPropertiesGui())
            DrawPropertiesButton(g, pos, z, W, H);
    }

    // This test does not look at decorations, so the tab also appears while a panel is painted,
    // but in run mode 0 only.
    if (runMode == 0 && m_recursionWarning)
        DrawErrorTab(g, z, body);

    if (decorations && runMode != 1)
        DrawConnectorsAt(g, pos, z, 0);
}

// The GUI decides the fill: none gives the full body with labels, a properties panel the full
// body, a GUI without background at most a dashed outline, and any other GUI a body with a hole
// where the GUI goes.
void CInstCustom::DrawModuleBody(Graphics* g, PointF pos, float z, RectF body)
{
    SolidBrush fill{Color(kBodyColour)};
    const float W = body.Width / z;
    if (!m_guiComponent)
    {
        FillRoundedRect(g, &fill, body, z);
        DrawConnectorLabels(g, z, body);
    }
    else if (m_guiComponent->IsPropertiesPanel())
        FillRoundedRect(g, &fill, body, z);
    else if (!m_guiComponent->ShowsBackground())
    {
        if (m_guiComponent->IsOutputUnlinked() && W > 2)
        {
            Pen dashed(Color(kBodyColour), 0.125f * z);
            // Dash lengths count in pen widths: with a pen of 0.125 units the dashes are half a
            // unit long and the gaps an eighth.
            const REAL pattern[] = {4, 1};
            dashed.SetDashPattern(pattern, 2);
            DrawRoundedRect(g, &dashed, body, z);
        }
    }
    else if (GetRunMode() != 1)
    {
        const RectF R = m_guiComponent->GetBodyRect();
        SavedClipScope saved(g);
        // The hole keeps the translucent fill from lying under the GUI. The exclusion has to end
        // with this block, because DrawModuleAt draws the GUI into that very rectangle next.
        g->ExcludeClip(ScaleRect(RectF(R.X + pos.X, R.Y + pos.Y, R.Width, R.Height), z, true));
        FillRoundedRect(g, &fill, body, z);
    }

    if (m_excludedFromExport)
        DrawTexturedBorder(g, kBitmapExportExclusionBorder, InsetBorder(body, z), z);

    // Id 0 means no id, so such modules never match each other. The module passes itself as the
    // exception, so the badge needs a second module with the same id.
    if (!m_dragging && m_moduleId > 0 && m_pSynth &&
        FindModuleWithId(m_moduleId, m_pSynth->GetRootModule(), this))
        DrawSyncBadge(g, z, body);

    if (IsModuleCaptionOn())
        DrawLabelBubble(g, m_caption, PointF(pos.X - 1, pos.Y - 1.5f), W, z);
}

// Each row is laid out from the left: the input's label takes the width it needs and the output's
// label gets what remains, or is dropped.
void CInstCustom::DrawConnectorLabels(Graphics* g, float z, RectF body)
{
    const int inputs = static_cast<int>(m_innerInputs.size());
    const int outputs = static_cast<int>(m_innerOutputs.size());
    const int rows = std::max(inputs, outputs);
    if (rows == 0 || body.Width / z < 2)
        return;
    FontFamily family("Arial");
    Font font(&family, 1.1f * z, FontStyleRegular, UnitPixel);
    for (int r = 0; r < rows; ++r)
    {
        CString left = r < inputs ? BoundaryCaption(m_innerInputs[size_t(r)]) : CString();
        CString right = r < outputs ? BoundaryCaption(m_innerOutputs[size_t(r)]) : CString();
        if (left.IsEmpty() && right.IsEmpty())
            continue;
        const bool hasInput = r < inputs;
        const bool hasOutput = r < outputs;
        // Rows repeat every 2 units, the first from 1.2 to 2.8 below the body's top. The row ends
        // 1.8 units before the body's right edge if it has an output, otherwise 0.8.
        const RectF row(body.X + 0.7f * z, body.Y + (2.0f * float(r) + 1.2f) * z,
                        body.Width - (hasOutput ? 2.5f : 1.5f) * z, 1.6f * z);
        const float M = left.IsEmpty() ? 0.0f : MeasureTextWidth(g, left, &font);
        const float k = right.IsEmpty() ? 0.65f : -0.1f;
        RectF leftPill(row.X, row.Y, 0.35f * z + M + 0.65f * z, row.Height);
        bool drawRight = !right.IsEmpty();
        RectF rightPill;
        if (!left.IsEmpty() && M >= row.Width - k * z)
        {
            // A left label that is too long takes the whole row, and the right one is not drawn at
            // all.
            left = ShortenWithDots(g, left, &font, row.Width - 0.65f * z);
            leftPill.Width = row.Width;
            drawRight = false;
        }
        else if (drawRight && row.Width - (0.35f * z + M) >= 1.0f)
        {
            const float P = MeasureTextWidth(g, right, &font);
            // In both cases start + room comes to the row's right end less 0.1 units, so a change
            // to one offset needs the same change in the other. With an input the pill starts 0.05
            // units after the left pill's end; without one it starts 0.45 units before the row.
            const float start = row.X + 0.35f * z + M + (hasInput ? 0.7f : -0.8f) * z;
            const float room = row.Width - 0.35f * z - M + (hasInput ? -0.8f : 0.7f) * z;
            rightPill = RectF(start, row.Y, room, row.Height);
            if (P >= room)
                right = ShortenWithDots(g, right, &font, room);
            else
            {
                // The pill hugs its text at the right end: its text starts 0.7 units in and
                // keeps the round end's half unit of room after it.
                const float slack = room - P - 1.2f * z;
                if (slack > 0)
                {
                    // The step is rounded down to an eighth of a pixel, so the pill never gets
                    // narrower than its text needs: a slack of 3.3 gives 3.25. Adding it to X and
                    // taking it from Width keeps the right end in place.
                    const float step = std::floor(slack * 8) / 8;
                    rightPill.X += step;
                    rightPill.Width -= step;
                }
            }
        }
        else
            drawRight = false;

        // The texts are tested again here because they may have been replaced by their shortened
        // forms above.
        if (!left.IsEmpty())
        {
            FillPill(g, leftPill, true);
            PillText(g, left, &font, RectF(row.X, row.Y, leftPill.Width, row.Height), 0.4f * z, z);
        }
        if (drawRight && !right.IsEmpty())
        {
            FillPill(g, rightPill, false);
            PillText(g, right, &font, rightPill, 0.7f * z, z);
        }
    }
}

void CInstCustom::DrawBroadcastIfAny(Graphics* g, PointF pos, float z, float W, float H)
{
    if (m_guiComponent && m_guiComponent->IsPropertiesPanel())
        return;
    // The loop does not stop at the first sender, since one with receivers further on still turns
    // the badge to its connected colour. Only direct children count, not those in nested modules.
    bool any = false;
    bool connected = false;
    for (CInst* child : m_pContents->m_components)
        if (auto* sender = dynamic_cast<CInstWirelessOut*>(child))
            if (sender->GetTypeId() == CInstWirelessOut::kParentLevelTypeId)
            {
                any = true;
                connected = connected || sender->CountReceivers() > 0;
            }
    if (!any)
        return;
    // The properties button sits in the lower right corner, so the badge moves to the upper right
    // when there is one.
    const PointF p = HasPropertiesGui() ? PointF((pos.X + W - 3) * z, pos.Y * z)
                                        : PointF((pos.X + W - 3) * z, (pos.Y + H - 2) * z);
    DrawBroadcastBadge(g, p, z, connected);
}

void CInstCustom::DrawPropertiesButton(Graphics* g, PointF pos, float z, float W, float H)
{
    const bool panelOpen = IsGuiPropertiesPanel();
    // With automatic closing switched off an open panel stays open anyway, so it counts as pinned.
    const bool pinned = m_propertiesPinned || !GetAppSettings()->m_autoCloseProperties;
    // The body's right edge is at pos.X + W - 1, which leaves the disc 0.3 units from both the
    // right and the bottom edge.
    const RectF disc((pos.X + W - 2.7f) * z, (pos.Y + H - 1.7f) * z, 1.4f * z, 1.4f * z);
    SolidBrush fill{Color(kButtonFill)};
    g->FillEllipse(&fill, disc);
    if (panelOpen && pinned)
    {
        Pen outline(Color(kButtonOutline), 0.18f * z);
        g->DrawEllipse(&outline, disc);
    }
    const float F = 0.65f * z;
    Pen glyph(Color(kButtonGlyph), 0.18f * z);
    if (panelOpen && pinned)
    {
        // A pin: a needle from the head down to the lower left, a head and a collar.
        const float x0 = (pos.X + W - 2.325f) * z, y0 = (pos.Y + H - 1.325f) * z;
        Pen needle(Color(kButtonGlyph), 0.125f * z);
        g->DrawLine(&needle, PointF(x0 + 0.45f * F, y0 + 0.55f * F), PointF(x0, y0 + F));
        SolidBrush pin{Color(kPinBody)};
        g->FillRectangle(&pin, RectF(x0 + 0.45f * F, y0, 0.55f * F, 0.25f * F));
        g->FillRectangle(&pin, RectF(x0 + 0.55f * F, y0 + 0.25f * F, 0.35f * F, 0.3f * F));
        g->FillRectangle(&pin, RectF(x0 + 0.35f * F, y0 + 0.55f * F, 0.75f * F, 0.15f * F));
    }
    else if (panelOpen)
    {
        // The cross is 0.65 units wide and starts 0.325 units before the disc's centre, which
        // centres it.
        const float x0 = (pos.X + W - 2.325f) * z, y0 = (pos.Y + H - 1.325f) * z;
        g->DrawLine(&glyph, PointF(x0, y0), PointF(x0 + F, y0 + F));
        g->DrawLine(&glyph, PointF(x0 + F, y0), PointF(x0, y0 + F));
    }
    else
    {
        const float x0 = (pos.X + W - 2.175f) * z, y0 = (pos.Y + H - 1.35f) * z;
        GraphicsPath p;
        // The path is one open stroke shaped like a P: up the stem, right along the top, round the
        // bowl and back to the stem at half its height.
        p.AddLine(x0, y0 + 0.75f * z, x0, y0);
        p.AddLine(x0, y0, x0 + 0.315f * z, y0);
        p.AddArc(x0 + 0.315f * z - 0.105f * z, y0, 0.21f * z, 0.375f * z, -90, 180);
        p.AddLine(x0 + 0.315f * z, y0 + 0.375f * z, x0, y0 + 0.375f * z);
        g->DrawPath(&glyph, &p);
    }
}

void CInstCustom::DrawErrorTab(Graphics* g, float z, RectF body)
{
    const float W = body.Width / z;
    const bool narrow = W < 15;
    // The tab is G plus 2 units wide: 14 units with the full text, which fits a body of 15 or
    // more, or 2.25 with the exclamation mark alone. DrawSyncBadge relies on the same limit of 15
    // to step aside.
    const float G = narrow ? 0.25f * z : 12 * z;
    const float L = body.X, B = body.Y + body.Height;
    {
        SavedClipScope saved(g);
        // The outline is centred on the tab's edge, so without this clip its outer half would
        // spill over the body's left and bottom edges.
        g->IntersectClip(body);
        GraphicsPath tab;
        tab.AddArc(L, B - 2 * z, 2 * z, 2 * z, 90, 90);
        tab.AddLine(L, B - 2 * z, L + G, B - 2 * z);
        tab.AddArc(L + G - z, B - 2 * z, 3 * z, 3 * z, -90, 90);
        tab.AddLine(L + G + 2 * z, B - 0.5f * z, L + G + 2 * z, B);
        tab.CloseFigure();
        SolidBrush fill{Color(kErrorFill)};
        g->FillPath(&fill, &tab);
        Pen outline(Color(kErrorOutline), 0.2f * z);
        g->DrawPath(&outline, &tab);
        FontFamily family("Arial");
        Font font(&family, 1.1f * z, FontStyleBold, UnitPixel);
        DrawStringInRect(g, RectF(0.75f * z + L, B - 1.625f * z, G + z, 2 * z),
                         narrow ? CString("!") : CString("! Error Inside Module"), &font, kWhite,
                         StringAlignmentNear, StringAlignmentNear, false);
    }
    DrawTexturedBorder(g, kBitmapErrorBorder, InsetBorder(body, z), z);
}

void CInstCustom::DrawSyncBadge(Graphics* g, float z, RectF body)
{
    const float W = body.Width / z, H = body.Height / z;
    float x = body.X + 0.5f * z;
    float y = body.Y + body.Height - 1.5f * z;
    // The error tab is drawn later and would cover the badge in the lower left corner. Over a
    // front panel the badge moves up, otherwise right past the tab. With zoom 8 and a body of 20
    // by 10, up is 16 and across is 112 pixels; at a height of 2 units up is 0, so the badge goes
    // right instead.
    if (m_recursionWarning)
    {
        const bool frontPanel = m_guiComponent && !m_guiComponent->IsPropertiesPanel();
        const float up = std::min(2 * z, H * z - 2 * z);
        const float across = std::min(W < 15 ? 2 * z : 14 * z, W * z - 2 * z);
        if (frontPanel && up > 0)
            y -= up;
        else if (across > 0)
            x += across;
    }
    const RectF square(x, y, z, z);
    Pen arcs(Color(kSyncBadge), 0.18f * z);
    // The two arcs lie half a turn apart, and the arrows below mirror each other through the
    // square's centre. The arrows have a wider pen because the arrow cap grows with the pen's
    // width.
    g->DrawArc(&arcs, square, -20, 110);
    g->DrawArc(&arcs, square, 160, 110);
    Pen arrows(Color(kSyncBadge), 0.32f * z);
    arrows.SetEndCap(LineCapArrowAnchor);
    g->DrawLine(&arrows, PointF(x + z - 0.32f * z, y), PointF(x + z, y));
    g->DrawLine(&arrows, PointF(x + 0.32f * z, y + z), PointF(x, y + z));
}

// ---- the inner schematic ----

void CInstCustom::DrawContentsLocked(Graphics* g)
{
    DrawSchematicAt(g, m_zoom, PointF(m_scrollX, m_scrollY), nullptr, nullptr, false, nullptr,
                    false, GetAppSettings()->m_linksOnTop, false);
}

void CInstCustom::DrawSchematicAt(Graphics* g, float zoom, PointF offset,
                                  const std::vector<CInst*>* only,
                                  const std::vector<CInst*>* except, bool filterLinks,
                                  const RectF* clip, bool connectorsOnlyForBackgroundModules,
                                  bool linksOnTop, bool noLinks)
{
    if (!g)
        return;
    // The lock is held until the function returns, so it covers the whole drawing. The mutex is
    // recursive, so a thread that already holds it can draw. A module without an engine draws
    // unlocked.
    std::unique_lock<std::recursive_mutex> lock;
    if (m_pSynth)
        lock = std::unique_lock(m_pSynth->RedrawMutex());
    g->TranslateTransform(-offset.X, -offset.Y);
    m_pContents->Draw(g, zoom, only, except, filterLinks, clip, connectorsOnlyForBackgroundModules,
                      linksOnTop, noLinks);
    // The opposite shift, rather than a reset, leaves the caller's own transform in place. This
    // relies on the contents' drawing leaving the transform as it found it.
    g->TranslateTransform(offset.X, offset.Y);
}
