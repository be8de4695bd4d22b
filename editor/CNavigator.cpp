/*
 * Paints the path from the root module to the viewed one as a strip of thumbnails, and keeps the
 * state of the zoom and info pane. The view model owns the path entries and the current index; the
 * navigator adds m_firstShown, the entry at the strip's left edge, and learns of path changes
 * through EnsureVisible and Refresh. ComposeStrip paints through DrawEntry, which takes each
 * thumbnail from its entry's cache or renders it first. Circles are worked out on each paint with
 * the thumbnail's own scale, which keeps the two aligned. Navigator and pane are linked with the
 * model in both directions, so both pointers have to change together.
 */
#include "editor/CNavigator.h"

#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Region.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <cmath>

using namespace Gdiplus;

const char* const kNavigatorRootName = "Schematic";
const char* const kNavigatorEmptyShort = "Empty";
const char* const kNavigatorEmptyLong = "Empty module";

namespace
{
constexpr float kEpsilon = 1.1920929e-7f;
constexpr ARGB kNameColour = 0xFF404040;
// The system's dark 3D shadow colour, opaque.
constexpr ARGB kPathEndColour = 0xFF696969;

bool HasArea(const RectF& r)
{
    return r.Width > 0 && r.Height > 0;
}

RectF Widened(const RectF& r, float by)
{
    return RectF(r.X - by, r.Y - by, r.Width + 2 * by, r.Height + 2 * by);
}

// The diameter is the longer side and the centre stays: 40 by 20 at (0, 0) becomes 40 by 40 at (0,
// -10).
RectF CircleAround(const RectF& r)
{
    const float d = std::max(r.Width, r.Height);
    const float cx = r.X + r.Width / 2, cy = r.Y + r.Height / 2;
    return RectF(cx - d / 2, cy - d / 2, d, d);
}

RectF Moved(const RectF& r, float dx, float dy)
{
    return RectF(r.X + dx, r.Y + dy, r.Width, r.Height);
}

float NameEmSize(const RectF& rect)
{
    return std::min(0.07f * rect.Height, 11.0f);
}

// GetEntry returns a reference and needs a real object even when there is no entry. All such calls
// share this one, so a write to it is seen by later callers.
ModulePathEntry& EmptyEntry()
{
    static ModulePathEntry entry;
    return entry;
}
} // namespace

// ---- thumbnails ----

NavigatorBitmapThumbnail::NavigatorBitmapThumbnail(std::unique_ptr<Bitmap> bitmap)
    : m_bitmap(std::move(bitmap))
{
}

NavigatorBitmapThumbnail::~NavigatorBitmapThumbnail() = default;

bool IsEmptyModuleEntry(const ModulePathEntry& entry)
{
    return !entry.module || entry.module->m_pContents->GetComponentCount() == 0;
}

float GetThumbnailScale(const ModulePathEntry& entry, float width, float height)
{
    float ex = 0, ey = 0;
    if (entry.module)
        entry.module->m_pContents->GetExtent(&ex, &ey);
    // The floors of 55 and 39 limit how far a small module is enlarged. At 110 by 78, an extent of
    // 0 by 0 gives min(110/55, 78/39) = 2, and 215 by 73 gives min(110/220, 78/78) = 0.5.
    const float sx = width / std::max(ex + 5.0f, 55.0f);
    const float sy = height / std::max(ey + 5.0f, 39.0f);
    return std::max(std::min(sx, sy), 0.00001f);
}

// The cast is unchecked, so an entry's thumbnail has to be a NavigatorBitmapThumbnail, as
// DrawThumbnail stores it.
const NavigatorBitmapThumbnail* GetThumbnail(const ModulePathEntry& entry)
{
    return static_cast<const NavigatorBitmapThumbnail*>(entry.thumbnail.get());
}

void ClearThumbnail(ModulePathEntry& entry)
{
    entry.thumbnail.reset();
}

// Only the rectangle's size is used and drawing starts at the origin, because DrawThumbnail passes
// a canvas of its own and places the result afterwards.
void RenderThumbnail(const ModulePathEntry& entry, Graphics* g, RectF rect)
{
    if (!g || !entry.module)
        return;
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    if (entry.module->m_pContents->GetComponentCount() == 0)
    {
        if (rect.Height > 11 && rect.Width > 54)
            DrawStringWithFontName(g, RectF(0, 0, rect.Width, rect.Height),
                                   rect.Width > 109 ? kNavigatorEmptyLong : kNavigatorEmptyShort,
                                   "Tahoma", 10.5f, FontStyleRegular, 0xFF808080,
                                   StringAlignmentCenter, StringAlignmentCenter, false);
    }
    else
        entry.module->DrawSchematicAt(g, GetThumbnailScale(entry, rect.Width, rect.Height),
                                      PointF(0, 0), nullptr, nullptr, false, nullptr, false, false,
                                      false);
    quality.End();
}

void DrawThumbnail(ModulePathEntry& entry, Graphics* g, RectF rect)
{
    if (!g)
        return;
    // Sizes are cut to whole pixels before they are compared, so a width going from 120.2 to 120.9
    // keeps the cached bitmap.
    const int w = static_cast<int>(rect.Width), h = static_cast<int>(rect.Height);
    const NavigatorBitmapThumbnail* cached = GetThumbnail(entry);
    if (cached && (static_cast<int>(cached->GetBitmap()->GetWidth()) != w ||
                   static_cast<int>(cached->GetBitmap()->GetHeight()) != h))
        ClearThumbnail(entry);
    if (!entry.thumbnail)
    {
        if (w <= 0 || h <= 0)
            return;
        // A new ARGB bitmap is fully transparent, so the background and name that DrawEntry
        // painted beneath show wherever the rendering leaves pixels untouched.
        auto bitmap = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
        {
            Graphics canvas(bitmap.get());
            RenderThumbnail(entry, &canvas, rect);
        }
        entry.thumbnail = std::make_unique<NavigatorBitmapThumbnail>(std::move(bitmap));
    }
    g->DrawImage(GetThumbnail(entry)->GetBitmap(), rect.X, rect.Y);
}

// ---- the navigator ----

CModuleNavigator::CModuleNavigator(int thumbnailWidth, int thumbnailHeight, int visibleSlots,
                                   int clientHeight, INavigatorWindow* window)
    : m_thumbnailWidth(thumbnailWidth), m_thumbnailHeight(thumbnailHeight),
      m_visibleSlots(visibleSlots), m_clientHeight(clientHeight), m_pWindow(window)
{
}

// The model is told only while it still points here, so a navigator that has taken this one's
// place stays attached.
CModuleNavigator::~CModuleNavigator()
{
    if (m_pModel && m_pModel->m_pNavigator == this)
        m_pModel->SetNavigator(nullptr);
}

void CModuleNavigator::SetModifier(CSchematicModifier* model)
{
    if (model == m_pModel)
        return;
    if (m_pModel)
        m_pModel->SetNavigator(nullptr);
    m_pModel = model;
    if (model)
        model->SetNavigator(this);
    // Entries are now read from the new model. With a null model SetNavigator has not called
    // EnsureVisible, and the clamp alone brings m_firstShown back to 0.
    ClearThumbnails(-1);
    ClampFirstShown();
    RepaintNow();
}

int CModuleNavigator::GetEntryCount() const
{
    return m_pModel ? static_cast<int>(m_pModel->m_modulePath.size()) : 0;
}

ModulePathEntry& CModuleNavigator::GetEntry(int i) const
{
    if (!m_pModel || i < 0 || i >= GetEntryCount())
        return EmptyEntry();
    return *m_pModel->m_modulePath[static_cast<size_t>(i)];
}

int CModuleNavigator::GetVisibleCount() const
{
    return std::min(m_visibleSlots, GetEntryCount() - m_firstShown);
}

int CModuleNavigator::CurrentIndex() const
{
    return m_pModel ? m_pModel->m_pathIndex : -1;
}

void CModuleNavigator::ClampFirstShown()
{
    // The inner max keeps the upper bound at 0 for an empty path, since std::clamp needs a lower
    // bound no greater than the upper.
    m_firstShown = std::clamp(m_firstShown, 0, std::max(0, GetEntryCount() - 1));
}

void CModuleNavigator::RepaintNow() const
{
    if (m_pWindow)
        m_pWindow->RepaintNow();
}

void CModuleNavigator::RefreshEntries(bool currentOnly)
{
    ClearThumbnails(currentOnly ? CurrentIndex() : -1);
    ClampFirstShown();
    RepaintNow();
}

void CModuleNavigator::ClearThumbnails(int i)
{
    if (i >= 0)
    {
        if (i < GetEntryCount())
            ClearThumbnail(GetEntry(i));
        return;
    }
    for (int k = 0; k < GetEntryCount(); ++k)
        ClearThumbnail(GetEntry(k));
}

int CModuleNavigator::SlideStep(int thumbnailWidth, int thumbnailHeight)
{
    // At least 1, or the loop in ScrollOneStep would never advance: 200 by 150 gives 30000 / 6000
    // = 5, while 60 by 40 gives 0 and is raised to 1.
    return std::max(1, thumbnailWidth * thumbnailHeight / 6000);
}

void CModuleNavigator::EnsureVisible(int i, bool animate)
{
    const int count = GetEntryCount();
    if (!m_pModel || count == 0 || i < 0 || i >= count)
        return;
    // The goal is a slot from 0 to m_visibleSlots - 2, which leaves a slot for the entry after i.
    // With 4 slots, m_firstShown 0 and i = 5, the jump sets 5 - 4 + 2 = 3 and entry 5 lands in
    // slot 2.
    const int d = i - m_firstShown;
    if (animate && d >= -1 && d <= m_visibleSlots - 1)
    {
        while (i - m_firstShown >= m_visibleSlots - 1)
            ScrollOneStep(false);
        // ScrollOneStep moves m_firstShown itself, which ends the loop. It refuses to go below
        // entry 0, but here m_firstShown is above i and so at least 1.
        while (i - m_firstShown < 0)
            ScrollOneStep(true);
    }
    else if (d >= m_visibleSlots - 1)
        m_firstShown = i - m_visibleSlots + 2;
    else if (i < m_firstShown)
        m_firstShown = i;
    RepaintNow();
}

std::unique_ptr<Bitmap> CModuleNavigator::ComposeStrip(int start) const
{
    const int w = m_thumbnailWidth;
    // One column more than the visible slots, so a single bitmap covers a whole slide from its
    // first position to its last.
    auto strip =
        std::make_unique<Bitmap>(w * (m_visibleSlots + 1), m_clientHeight, PixelFormat32bppARGB);
    Graphics g(strip.get());
    SolidBrush back{Color(0xFFDCDCDC)};
    g.FillRectangle(&back, RectF(0, 0, static_cast<float>(strip->GetWidth()),
                                 static_cast<float>(m_clientHeight)));
    const int count = GetEntryCount();
    int drawn = 0;
    for (int index = std::max(start, 0); drawn < GetVisibleCount() + 1 && index < count;
         ++index, ++drawn)
    {
        const RectF rect(static_cast<float>((index - start) * w), 0, static_cast<float>(w),
                         static_cast<float>(m_thumbnailHeight));
        DrawEntry(&g, index, rect, index == CurrentIndex());
        if (index == count - 1)
        {
            Pen end{Color(kPathEndColour), 1.0f};
            const float x = rect.X + rect.Width;
            g.DrawLine(&end, x, 0, x, static_cast<float>(m_clientHeight));
        }
    }
    // The line is laid out along the whole path, with entry i at i * w, so the strip's own start
    // has to be subtracted.
    DrawLinkNavigationLine(&g, static_cast<float>(start * w));
    return strip;
}

void CModuleNavigator::ScrollOneStep(bool backward)
{
    const int start = m_firstShown - (backward ? 1 : 0);
    if (start < 0)
        return;
    const std::unique_ptr<Bitmap> strip = ComposeStrip(start);
    const int w = m_thumbnailWidth;
    const int step = SlideStep(w, m_thumbnailHeight);
    // Backward the strip slides in from x = -w to 0, forward from 0 to -w; the last copy
    // lands exactly on the end.
    const int from = backward ? -w : 0;
    const int to = backward ? 0 : -w;
    const int delta = backward ? step : -step;
    // At 160 by 120 the step is 19200 / 6000 = 3: forward goes 0, -3 and on to -159, and the next
    // value, -162, is pulled back to -160. Without a window the loop is skipped and only
    // m_firstShown moves.
    for (int x = from; m_pWindow; x += delta)
    {
        if ((backward && x > to) || (!backward && x < to))
            x = to;
        m_pWindow->CopyStrip(*strip, x);
        if (x == to)
            break;
    }
    // Moved last, because ComposeStrip counts the visible entries from the old value.
    m_firstShown += backward ? -1 : 1;
}

float CModuleNavigator::GetScale(int i) const
{
    if (i < 0 || i >= GetEntryCount())
        return 0.1f;
    return GetThumbnailScale(GetEntry(i), static_cast<float>(m_thumbnailWidth),
                             static_cast<float>(m_thumbnailHeight));
}

RectF CModuleNavigator::GetChildModuleRect(int i) const
{
    if (i < 0 || i > GetEntryCount() - 2)
        return RectF();
    CInstCustom* child = GetEntry(i + 1).module;
    if (!child)
        return RectF();
    const RectF r = child->GetRect(1.0f);
    // The negated comparisons turn away a NaN size as well as an empty one.
    if (!(r.Width > kEpsilon) || !(r.Height > kEpsilon))
        return RectF();
    const float s = GetScale(i);
    // The margin is 5 schematic units on each side, so at a scale of 0.5 it is 2.5 pixels.
    return Widened(ScaleRect(r, s, true), 5 * s);
}

RectF CModuleNavigator::GetLinkNavigationRect(int i, bool cursor) const
{
    if (i < 0 || i >= GetEntryCount())
        return RectF();
    CInstCustom* module = GetEntry(i).module;
    CInst* end = module ? module->FindLinkNavigationEnd(cursor) : nullptr;
    if (!end)
        return RectF();
    // When the next level's module finds an end of the same kind, the circle is left to that
    // level's thumbnail.
    if (i + 1 < GetEntryCount())
        if (CInstCustom* deeper = GetEntry(i + 1).module;
            deeper && deeper->FindLinkNavigationEnd(cursor))
            return RectF();
    const float s = GetScale(i);
    return Widened(ScaleRect(end->GetRect(1.0f), s, true), 5 * s);
}

CString CModuleNavigator::GetEntryKeyLabel(int i) const
{
    const ModulePathEntry& entry = GetEntry(i);
    if (!m_pModel || IsEmptyModuleEntry(entry))
        return CString();
    // Function key codes start at 112, so 112 gives F1 and 123 gives F12. The first hotkey found
    // for the module wins. A null module was turned away above, so an item without a component
    // can't match it.
    for (const auto& [key, item] : m_pModel->m_hotkeys)
        if (item.GetInst() == entry.module)
        {
            CString label;
            label.Format("F%d", key - 111);
            return label;
        }
    return CString();
}

// ---- painting ----

void CModuleNavigator::DrawEntry(Graphics* g, int i, RectF rect, bool current) const
{
    if (!g || !HasArea(rect))
        return;
    // The order decides what covers what: name and key label lie under the thumbnail, circles and
    // separator over it, and the current entry's frame comes last.
    SolidBrush back{Color(current ? 0xFFF0F0F0 : 0xFFE6E6E6)};
    g->FillRectangle(&back, rect);
    DrawEntryName(g, i, rect);
    DrawEntryKeyLabel(g, i, rect, current);
    DrawThumbnail(GetEntry(i), g, rect);
    DrawChildCircle(g, i, rect);
    DrawLinkNavigationCircle(g, i, rect);
    Pen separator{Color(0xFFC8C8C8), 1.0f};
    const float lastColumn = rect.X + rect.Width - 1;
    g->DrawLine(&separator, lastColumn, rect.Y, lastColumn, rect.Y + rect.Height);
    if (current)
    {
        Pen frame{Color(0x4B4078FF), 1.0f};
        frame.SetAlignment(PenAlignmentInset);
        g->DrawRectangle(&frame, RectF(rect.X, rect.Y, rect.Width - 1, rect.Height - 1));
    }
}

void CModuleNavigator::DrawEntryName(Graphics* g, int i, RectF rect) const
{
    CInstCustom* module = GetEntry(i).module;
    if (!module)
        return;
    const CString name = module->GetParent() ? module->m_caption : CString(kNavigatorRootName);
    const float em = NameEmSize(rect);
    const RectF size = MeasureStringWithFontName(g, name, "Arial", em, FontStyleRegular, 1000);
    const RectF box(rect.X, rect.Y + rect.Height - size.Height, size.Width + 0.02f * rect.Width + 1,
                    size.Height);
    DrawStringWithFontName(g, box, name, "Arial", em, FontStyleRegular, kNameColour,
                           StringAlignmentNear, StringAlignmentNear, false);
}

void CModuleNavigator::DrawEntryKeyLabel(Graphics* g, int i, RectF rect, bool current) const
{
    const CString label = GetEntryKeyLabel(i);
    if (label.IsEmpty())
        return;
    const float em = NameEmSize(rect);
    const RectF size = MeasureStringWithFontName(g, label, "Arial", em, FontStyleRegular, 1000);
    const float shift = current ? 2.0f : 0.0f;
    const RectF box(rect.X + 0.02f * rect.Width - 1 - shift,
                    rect.Y + rect.Height - shift - size.Height, 0.98f * rect.Width - 1,
                    size.Height);
    DrawingQualityScope quality;
    quality.BeginSmooth(g, true);
    DrawStringWithFontName(g, box, label, "Arial", em, FontStyleRegular, kNameColour,
                           StringAlignmentFar, StringAlignmentNear, false);
    quality.End();
}

void CModuleNavigator::DrawChildCircle(Graphics* g, int i, RectF rect) const
{
    const RectF child = GetChildModuleRect(i);
    if (!HasArea(child))
        return;
    const RectF circle = CircleAround(Moved(child, rect.X, rect.Y));
    Pen pen{Color(0xFFA0A0A0), 1.0f};
    {
        DrawingQualityScope smooth;
        smooth.BeginSmooth(g, false);
        SolidBrush fill{Color(0x60FFFFFF)};
        g->FillEllipse(&fill, circle);
        g->DrawEllipse(&pen, circle);
        smooth.End();
    }
    DrawingQualityScope sharp;
    sharp.BeginSharp(g, false);
    const float y = circle.Y + circle.Height / 2;
    const float right = rect.X + rect.Width;
    g->DrawLine(&pen, circle.X + circle.Width, y, right, y);
    Pen arrow{Color(0xFFA0A0A0), 1.0f};
    arrow.SetEndCap(LineCapArrowAnchor);
    g->DrawLine(&arrow, right - 4, y, right, y);
    sharp.End();
}

void CModuleNavigator::DrawLinkNavigationCircle(Graphics* g, int i, RectF rect) const
{
    // The cursor end is asked for first, so a level that holds both ends shows a single circle,
    // the cursor's.
    RectF end = GetLinkNavigationRect(i, true);
    bool cursor = true;
    if (!HasArea(end))
    {
        end = GetLinkNavigationRect(i, false);
        cursor = false;
    }
    if (!HasArea(end))
        return;
    const RectF circle = CircleAround(Moved(end, rect.X, rect.Y));
    DrawingQualityScope smooth;
    smooth.BeginSmooth(g, false);
    SolidBrush fill{Color(cursor ? 0x324078FF : 0x32808080)};
    g->FillEllipse(&fill, circle);
    Pen outline{Color(0xFFFFFFFF), 1.8f};
    g->DrawEllipse(&outline, circle);
    smooth.End();
}

void CModuleNavigator::DrawLinkNavigationLine(Graphics* g, float scrollOffset) const
{
    std::vector<RectF> ends;
    // All levels are searched, not only the visible ones, so the line still runs toward an end
    // scrolled out of the strip. A level adds at most one circle, so two ends on one level get no
    // line. With 100 pixel thumbnails and an offset of 200, entry 3 starts at x = 100.
    for (int i = 0; i < GetEntryCount() && ends.size() < 2; ++i)
    {
        RectF end = GetLinkNavigationRect(i, false);
        if (!HasArea(end))
            end = GetLinkNavigationRect(i, true);
        if (HasArea(end))
            ends.push_back(CircleAround(
                Moved(end, static_cast<float>(i * m_thumbnailWidth) - scrollOffset, 0)));
    }
    if (ends.size() < 2 || !g)
        return;
    // Both circles are cut out of the clip, so the line stops at their rims and stays off the
    // translucent fill. The old clip is put back at the end, or later drawing would keep the
    // holes.
    Region saved;
    g->GetClip(&saved);
    for (const RectF& circle : ends)
    {
        GraphicsPath hole;
        hole.AddEllipse(circle);
        g->SetClip(&hole, CombineModeExclude);
    }
    DrawingQualityScope smooth;
    smooth.BeginSmooth(g, false);
    Pen line{Color(0xFFFFFFFF), 1.8f};
    g->DrawLine(&line, ends[0].X + ends[0].Width / 2, ends[0].Y + ends[0].Height / 2,
                ends[1].X + ends[1].Width / 2, ends[1].Y + ends[1].Height / 2);
    smooth.End();
    g->SetClip(&saved);
}

// ---- the info pane ----

CInfoPane::~CInfoPane()
{
    if (m_pModel && m_pModel->m_pInfoPane == this)
        m_pModel->SetInfoPane(nullptr);
}

void CInfoPane::SetModifier(CSchematicModifier* model)
{
    if (model == m_pModel)
        return;
    if (m_pModel)
        m_pModel->SetInfoPane(nullptr);
    // Set before SetInfoPane, which calls AttachViewModel and so comes back here with the same
    // model; the equality test at the top then ends the round.
    m_pModel = model;
    if (model)
    {
        model->SetInfoPane(this);
        for (PaneControl& c : m_followers)
            c.attached = true;
        m_empty = false;
        // The control a detach hid comes back, or a pane once detached would lack it for good.
        if (!m_fixed[2].visible)
        {
            m_fixed[2].visible = true;
            LayoutChildren(m_client);
        }
    }
    else
    {
        // Detaching clears the status text and the meter. The hidden third control gives up its
        // room, so the layout runs again with the last client rectangle.
        PostInfo(CString(), CString());
        m_fixed[2].visible = false;
        SetMeterValue(-1);
        for (PaneControl& c : m_followers)
            c.attached = false;
        m_empty = true;
        LayoutChildren(m_client);
    }
    if (m_pWindow)
        m_pWindow->RepaintNow();
}

void CInfoPane::PostInfo(const CString& message, const CString& caption)
{
    if (m_pWindow)
        m_pWindow->PostStatus(caption, message);
}

void CInfoPane::LayoutChildren(RectF client)
{
    m_client = client;
    RectF content = client;
    if (m_header.visible)
    {
        m_header.placed = RectF(client.X, client.Y, client.Width, 30);
        content.Y += 30;
        content.Height -= 31;
    }
    else
    {
        content.Y += 1;
        content.Height -= 2;
    }
    content.X += 10;
    content.Width -= 20;
    // Controls are packed from the right, each taking its width plus a gap of 10 from the content.
    // With a client 400 wide at X = 0 and widths 50, 60 and 40, they start at 340, 270 and 220,
    // and the content keeps 10 to 210.
    for (int k = 0; k < 3; ++k)
    {
        PaneControl& c = m_fixed[k];
        if (!c.visible)
            continue;
        const float x = content.X + content.Width - c.width;
        c.placed = k == 1
                       ? RectF(x, content.Y, c.width, content.Height - 2)
                       : RectF(x, content.Y + (content.Height - c.height) / 2, c.width, c.height);
        content.Width -= c.width + 10;
    }
    m_content.placed = content;
}

void CInfoPane::SetZoom(float zoom)
{
    m_zoom = zoom;
    // The logarithm gives low zooms more of the track: 1 maps to 0, about 19 to log(10) / log(100)
    // = 0.5, and 200 to 1.
    const double position = std::log(1.0 + 99.0 * (zoom - 1.0) / 199.0) / std::log(100.0);
    // The logarithm of a negative number is NaN, which std::clamp would let through, so it is
    // caught first.
    m_slider = std::isnan(position) ? 0.0f : static_cast<float>(std::clamp(position, 0.0, 1.0));
    if (m_pWindow)
        m_pWindow->RepaintNow();
}

bool CInfoPane::SetMeterValue(float value)
{
    // Values are compared as given, before clamping, so going from 1.5 to 2 returns true although
    // the text is "100.0%" both times. The starting value of -2 lets a first call with -1 through,
    // which sets "---".
    if (value == m_meterValue)
        return false;
    m_meterValue = value;
    if (value >= 0)
    {
        const float clamped = std::clamp(value, 0.0f, 1.0f);
        CString text;
        text.Format("%.1f%%", clamped * 100.0);
        if (!(text == m_meterText))
            m_meterText = text;
        m_meterFill = clamped;
        m_meterOn = true;
    }
    else
    {
        m_meterText = "---";
        m_meterFill = 0;
        m_meterOn = false;
    }
    return true;
}
