/*
 * Lays out, draws and answers queries about one toolbox row, which stands for either a primitive,
 * held as a sample component, or a module entry. LayoutRow comes first: it picks the row height,
 * measures shortcut and name, then calls SetRect, which divides the row into image, flag,
 * favourite button, label, shortcut and tags. Drawing and hit testing read the rectangles stored
 * there. Selection, insert count and place limit are not kept in the row but asked of the toolbox
 * and its list.
 */
#include "editor/CGOToolboxItem.h"

#include "editor/CModule.h"
#include "editor/CToolboxItemsWnd.h"
#include "editor/ToolboxModel.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/StaticTables.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "gui/TextStyles.h"
#include "platform/gdiplus/Gdiplus.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

using Gdiplus::PointF;
using Gdiplus::RectF;
using Gdiplus::SizeF;

namespace
{
// Text is measured against this fixed width instead of the row's, so that Fits can compare the
// result with the room there really is.
constexpr float kMeasureWidth = 1000.0f;

SizeF Measure(Gdiplus::Graphics* g, const CString& text, const Gdiplus::Font* font)
{
    const RectF r = MeasureStringInWidth(g, text, font, kMeasureWidth);
    return SizeF(r.Width, r.Height);
}

// A negative width switches off that whole limit, its height included; LayoutRow passes (-1, -1)
// to ask for no minimum.
bool Fits(SizeF s, SizeF minimum, SizeF maximum)
{
    if (minimum.Width >= 0 && (s.Width < minimum.Width || s.Height < minimum.Height))
        return false;
    if (maximum.Width >= 0 && (s.Width > maximum.Width || s.Height > maximum.Height))
        return false;
    return true;
}

CString FormatCount(int count)
{
    CString text;
    text.Format("+%d", count);
    return text;
}

RectF Moved(RectF r, PointF offset)
{
    return RectF(r.X + offset.X, r.Y + offset.Y, r.Width, r.Height);
}
} // namespace

// Takes ownership of the sample, which the destructor deletes. A row is built with a sample or a
// module entry, and the queries below test the module entry first.
CGOToolboxItem::CGOToolboxItem(ToolboxModel* toolbox, CInst* sample)
    : CGOButton(RectF(), true), m_pToolbox(toolbox), m_pSample(sample),
      m_favouriteBtn(RectF(), true), m_addTagBtn(RectF(), true)
{
}

CGOToolboxItem::CGOToolboxItem(ToolboxModel* toolbox, CModule* entry)
    : CGOButton(RectF(), true), m_pToolbox(toolbox), m_pModuleEntry(entry),
      m_favouriteBtn(RectF(), true), m_addTagBtn(RectF(), true)
{
}

CGOToolboxItem::~CGOToolboxItem()
{
    delete m_pModuleEntry;
    delete m_pSample;
}

bool CGOToolboxItem::IsSelected() const
{
    const CToolboxItemsWnd* list = m_pToolbox ? m_pToolbox->GetList() : nullptr;
    // Being the list's current row is not enough: with an insert count of 0 the row is not shown
    // as selected.
    return list && list->m_pCurrent == this && list->m_insertCount > 0;
}

bool CGOToolboxItem::IsDisabled() const
{
    // A row without a toolbox counts as disabled. The cast is there because PlaceLimit takes a
    // non-const row.
    return !m_pToolbox || m_pToolbox->PlaceLimit(const_cast<CGOToolboxItem*>(this)) == 0;
}

bool CGOToolboxItem::SetSelected(bool)
{
    // The state is worked out in IsSelected and has no field to set, so a call through the button
    // interface fails loudly instead of being lost.
    throw std::logic_error("a toolbox row's selection comes from its list");
}

bool CGOToolboxItem::SetDisabled(bool)
{
    throw std::logic_error("a toolbox row's disabled state comes from its editor");
}

CString CGOToolboxItem::GetName() const
{
    if (m_pModuleEntry)
        return m_pModuleEntry->m_name;
    return m_pSample ? m_pSample->GetName() : CString();
}

CString CGOToolboxItem::GetSearchName() const
{
    if (m_pModuleEntry)
        return m_pModuleEntry->m_name;
    if (!m_pSample)
        return CString();
    // The symbol's name takes priority here, while GetName shows the component's own, so a search
    // may match text that differs from the label.
    return m_pSample->m_pSymbol ? m_pSample->m_pSymbol->GetName() : m_pSample->GetName();
}

CString CGOToolboxItem::GetModuleHelp() const
{
    return m_pModuleEntry ? m_pModuleEntry->m_helpText : CString();
}

CString CGOToolboxItem::GetPrimitiveHelp() const
{
    return m_pSample ? m_pSample->GetHelp() : CString();
}

int CGOToolboxItem::GetTypeId() const
{
    // Module rows give 0, and so does a row that has no sample.
    return m_pSample ? m_pSample->GetTypeId() : 0;
}

bool CGOToolboxItem::HasGui() const
{
    return m_pModuleEntry && m_pModuleEntry->m_bHasGui;
}

bool CGOToolboxItem::HasTag(const CString& name) const
{
    if (m_pModuleEntry)
        return std::find(m_pModuleEntry->m_tags.begin(), m_pModuleEntry->m_tags.end(), name) !=
               m_pModuleEntry->m_tags.end();
    // For a primitive the tags of the toolbox are the symbol's categories. The symbol's own tags
    // are a separate set, which IsBeta and SetRect read.
    return m_pSample && m_pSample->m_pSymbol && m_pSample->m_pSymbol->HasCategory(name);
}

std::vector<CString> CGOToolboxItem::GetTags() const
{
    if (m_pModuleEntry)
        return m_pModuleEntry->m_tags;
    if (m_pSample && m_pSample->m_pSymbol)
        return m_pSample->m_pSymbol->GetCategories();
    return {};
}

void CGOToolboxItem::AddTags(const std::vector<CString>& tags)
{
    if (m_pModuleEntry)
    {
        for (const CString& tag : tags)
            m_pModuleEntry->AddTag(tag);
    }
    else if (m_pSample && m_pSample->m_pSymbol)
        m_pSample->m_pSymbol->SetCategories(tags);
}

bool CGOToolboxItem::IsBeta() const
{
    const CPrimitiveSymbol* symbol = m_pSample ? m_pSample->m_pSymbol : nullptr;
    return symbol && (symbol->HasTag("beta") || symbol->HasTag("Beta"));
}

bool CGOToolboxItem::IsVariant1() const
{
    return m_pModuleEntry && m_pModuleEntry->m_variant == 1;
}

bool CGOToolboxItem::IsVariant2() const
{
    return m_pModuleEntry && m_pModuleEntry->m_variant == 2;
}

int CGOToolboxItem::GetKindBits() const
{
    // One bit per kind, so a filter can combine them in a mask: 1 for a primitive, 2 for a module
    // without a GUI, 4 for one with a GUI. An empty row gives 0.
    if (m_pModuleEntry)
        return m_pModuleEntry->m_bHasGui ? 4 : 2;
    return m_pSample ? 1 : 0;
}

bool CGOToolboxItem::HasConnectorTypes(const std::vector<int>& ids) const
{
    if (m_pModuleEntry)
        return std::all_of(ids.begin(), ids.end(),
                           [&](int id) { return m_pModuleEntry->HasConnectorType(id); });
    const CPrimitiveSymbol* symbol = m_pSample ? m_pSample->m_pSymbol : nullptr;
    // Without a symbol there are no connectors to look at, so a sample matches just the empty
    // list, and a row without content matches nothing.
    if (!symbol)
        return !m_pSample ? false : ids.empty();
    // One connector of the type on either side is enough. The ids may be met by different
    // connectors, but each id in the list must be met.
    auto uses = [&](int id)
    {
        for (const auto* list : {&symbol->GetInputs(), &symbol->GetOutputs()})
            for (const auto& c : *list)
                if (c->type && c->type->GetTypeId() == id)
                    return true;
        return false;
    };
    return std::all_of(ids.begin(), ids.end(), uses);
}

ToolboxEntry CGOToolboxItem::MakeToolboxEntry() const
{
    if (m_pModuleEntry)
        return m_pModuleEntry->MakeToolboxEntry();
    ToolboxEntry entry;
    entry.typeId = GetTypeId();
    return entry;
}

SizeF CGOToolboxItem::GetNaturalSize()
{
    // -999 in both fields marks a size not worked out yet. After the first call the stored size is
    // returned, so a later change of the content's size is not picked up here.
    if (m_naturalSize.Width != -999.0f || m_naturalSize.Height != -999.0f)
        return m_naturalSize;
    if (m_pModuleEntry)
        m_naturalSize =
            SizeF(m_pModuleEntry->GetScaledWidth(1.0f), m_pModuleEntry->GetScaledHeight(1.0f));
    else if (m_pSample)
    {
        const RectF r = m_pSample->GetRect(1.0f);
        m_naturalSize = SizeF(r.Width, r.Height);
    }
    else
        m_naturalSize = SizeF(0.0f, 0.0f);
    return m_naturalSize;
}

bool CGOToolboxItem::ShortcutShown() const
{
    // A key of 0 means that the type has no shortcut. Measuring, layout and drawing all ask this
    // method, so they agree on whether the badge takes up room.
    return m_shortcutVisible && GetPrimitiveShortcutKey(GetTypeId()) != 0;
}

SizeF CGOToolboxItem::MeasureShortcut(Gdiplus::Graphics* g)
{
    // The second element is the terminator that makes the single key a C string.
    const char key[2] = {GetPrimitiveShortcutKey(GetTypeId()), 0};
    std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(15, 9.0f));
    const SizeF s = Measure(g, CString(key), font.get());
    // The width is at least the height, so a narrow letter still gets a badge that is not taller
    // than wide: text of 8 by 16 gives max(12, 13) = 13 by 13. SetRect reads the stored size.
    m_shortcutSize = SizeF(std::max(s.Width + 4.0f, s.Height - 3.0f), s.Height - 3.0f);
    return m_shortcutSize;
}

SizeF CGOToolboxItem::MeasureLabel(Gdiplus::Graphics* g, SizeF minimum, SizeF maximum)
{
    std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(14, 10.0f));
    const CString name = GetName();
    const int n = name.GetLength();
    // Tries the full name first and then drops one character at a time, adding "..." to each
    // shortened form. The first text that fits is the longest one, and 0 leaves just the dots.
    for (int shown = n; shown >= 0; --shown)
    {
        const CString text = shown == n ? name : name.Left(shown) + "...";
        const SizeF s = Measure(g, text, font.get());
        if (Fits(s, minimum, maximum))
        {
            // -1 stands for the full name. GetShownLabel rebuilds the text from this count, so
            // both must shorten the name in the same way.
            m_shownChars = shown == n ? -1 : shown;
            m_labelSize = s;
            break;
        }
    }
    return m_labelSize;
}

CString CGOToolboxItem::GetShownLabel() const
{
    const CString name = GetName();
    return m_shownChars < 0 ? name : name.Left(m_shownChars) + "...";
}

void CGOToolboxItem::LayoutRow(Gdiplus::Graphics* g, PointF position, float width,
                               float previewScale)
{
    // Starts as a row of text alone, 21 high. The preview is switched on below if there is a
    // scale, a natural size and at least one pixel of height.
    m_bNoImage = 1;
    float height = 21.0f;
    const SizeF natural = GetNaturalSize();
    if (previewScale > 0 && natural.Width > 0 && natural.Height > 0)
    {
        float s = previewScale;
        // A preview too wide for the row is scaled down to leave 24 units free. With width 224,
        // natural size 400 by 100 and scale 1, s becomes 200 / 400 = 0.5, e is 50 and the row is
        // 80 high.
        if (natural.Width * previewScale > width - 24.0f)
            s = (width - 24.0f) / natural.Width;
        const float e = natural.Height * s;
        if (e >= 1.0f)
        {
            m_bNoImage = 0;
            height = std::round(e) + 30.0f;
        }
    }
    // These amounts must match what SetRect cuts off. The 34 below is its 19 of margin, the gap of
    // 5 after the label and 10 for the add-tag button: at width 200 with a favourite button the
    // label may take 153, which leaves exactly 10.
    float reserved = m_favouriteBtn.IsVisible() ? 13.0f : 0.0f;
    if (ShortcutShown())
        reserved += MeasureShortcut(g).Width + 5.0f;
    // The fit of the name is measured again only when the name or the room changed: a list
    // lays every shown row out on each search.
    const SizeF maximum(width - 34.0f - reserved, height);
    const CString name = GetName();
    // The cached fit depends on the name and the room alone. A change to the label's font or to
    // the way it is shortened would have to clear this cache too.
    if (name != m_labelFitName || maximum.Width != m_labelFitMaximum.Width ||
        maximum.Height != m_labelFitMaximum.Height)
    {
        MeasureLabel(g, SizeF(-1.0f, -1.0f), maximum);
        m_labelFitName = name;
        m_labelFitMaximum = maximum;
    }
    // Must come last, because SetRect places the parts from the image flag and the label and
    // shortcut sizes found above.
    SetRect(RectF(position.X, position.Y, width, height));
}

void CGOToolboxItem::SetRect(const RectF& r)
{
    CGOButton::SetRect(r);
    // `l` is the strip still free. Each part placed below takes its share from the left, so the
    // order of the blocks is the order on screen.
    RectF l = r;
    m_imageVisible = m_bNoImage == 0;
    if (m_imageVisible)
    {
        const SizeF natural = GetNaturalSize();
        // Takes back the 30 that LayoutRow added, so b is the preview height: a row of 80 gives
        // 50, and a natural size of 400 by 100 gives an image 200 wide. The division is sound
        // because LayoutRow turns the image on for positive sizes only.
        const float b = r.Height - 30.0f;
        m_imageRect = RectF(r.X + 12.0f, r.Y + 7.0f, natural.Width * b / natural.Height, b);
        // Moves the text strip below the image. Of the 30 extra units 10 go here, which leaves a
        // strip 20 high.
        l.Y += b + 10.0f;
        l.Height -= b + 10.0f;
    }
    const CPrimitiveSymbol* symbol = m_pSample ? m_pSample->m_pSymbol : nullptr;
    // Beta wins over "xp" when a symbol carries both. With kind 0 the flag rectangle keeps its old
    // value, so drawing must test the kind first.
    m_flagKind = IsBeta() ? 1 : (symbol && symbol->HasTag("xp") ? 2 : 0);
    if (m_flagKind)
        m_flagRect = RectF(l.X, l.Y, 3.5f, l.Height);
    l.X += 7.0f;
    l.Width -= 19.0f;
    if (m_favouriteBtn.IsVisible())
    {
        m_favouriteBtn.SetRect(
            RectF(l.X, std::round((l.Height - 12.0f) / 2) + l.Y - 1.0f, 12.0f, 12.0f));
        l.X += 13.0f;
        l.Width -= 13.0f;
    }
    m_labelRect = RectF(l.X, std::round((l.Height - m_labelSize.Height) / 2) + l.Y,
                        m_labelSize.Width, m_labelSize.Height);
    l.X += m_labelSize.Width + 5.0f;
    l.Width -= m_labelSize.Width + 5.0f;
    if (ShortcutShown())
    {
        m_shortcutRect =
            RectF(l.X - 4.0f, std::round((l.Height - m_shortcutSize.Height) / 2) + l.Y + 1.0f,
                  m_shortcutSize.Width, m_shortcutSize.Height);
        l.X += m_shortcutSize.Width + 5.0f;
        l.Width -= m_shortcutSize.Width + 5.0f;
    }
    // What is left after the label and shortcut belongs to the tags, with the add-tag button at
    // its right end.
    m_tagsRect = l;
    m_addTagBtn.SetRect(RectF(l.X + l.Width - 10.0f, l.Y + (l.Height - 10.0f) / 2, 10.0f, 10.0f));
}

CGraphicsObj* CGOToolboxItem::HitTest(PointF p)
{
    // The buttons lie inside the row, so they are asked first; testing the row before them would
    // hide them from the pointer.
    if (CGraphicsObj* hit = m_favouriteBtn.HitTest(p))
        return hit;
    // The add-tag button is drawn together with the tags, so it can be hit only while they are
    // shown.
    if (m_tagsVisible)
        if (CGraphicsObj* hit = m_addTagBtn.HitTest(p))
            return hit;
    return CGOButton::HitTest(p);
}

void CGOToolboxItem::DrawBackground(Gdiplus::Graphics* g, float, PointF offset)
{
    const RectF r = Moved(m_rect, offset);
    const bool armed = IsSelected();
    const Gdiplus::ARGB base = armed ? 0xFF0064FAu : 0xFF000000u;
    const Gdiplus::Color top(InterpolateColor(base, 0xFFFFFFFFu, armed ? 0.93f : 0.98f));
    const Gdiplus::Color bottom(InterpolateColor(base, 0xFFFFFFFFu, armed ? 0.95f : 0.992f));
    Gdiplus::LinearGradientBrush brush(r, top, bottom, 90.0f);
    // The half-pixel offset is meant for this fill alone, so the previous mode is put back before
    // the line is drawn.
    const Gdiplus::PixelOffsetMode previous = g->GetPixelOffsetMode();
    g->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g->FillRectangle(&brush, r);
    g->SetPixelOffsetMode(previous);
    Gdiplus::Pen line(Gdiplus::Color(0xFFE6E6E6u), 1.0f);
    // The separator is drawn one unit above the lower edge, inside the row, so the next row's
    // background does not paint over it.
    g->DrawLine(&line, r.X, r.Y + r.Height - 1.0f, r.X + r.Width, r.Y + r.Height - 1.0f);
}

void CGOToolboxItem::DrawContent(Gdiplus::Graphics* g, float, PointF offset)
{
    DrawingQualityScope quality;
    if (m_imageVisible)
    {
        quality.BeginSmooth(g, false);
        const RectF image = Moved(m_imageRect, offset);
        if (m_pModuleEntry)
            m_pModuleEntry->DrawPreview(g, image);
        else if (m_pSample)
        {
            // The shadow option outlives this call, so it is saved, turned off for the primitive's
            // preview and then restored for other drawing.
            const bool shadow = IsShadowOptionOn();
            SetShadowOption(false);
            m_pSample->DrawPreview(g, image);
            SetShadowOption(shadow);
        }
        quality.End();
    }
    // Drawn after the preview and before the label: the translucent hatch dims the image, while
    // the name stays readable on top.
    if (IsDisabled())
    {
        Gdiplus::HatchBrush hatch(static_cast<Gdiplus::HatchStyle>(22) /* wide downward diagonal */,
                                  Gdiplus::Color(0x78DCDCDCu), Gdiplus::Color(0x96DCDCDCu));
        g->FillRectangle(&hatch, Moved(m_rect, offset));
    }
    quality.BeginSmooth(g, true);
    if (m_flagKind)
    {
        Gdiplus::SolidBrush strip(Gdiplus::Color(m_flagKind == 1 ? 0xFF6E96E6u : 0xFFE6A050u));
        g->FillRectangle(&strip, Moved(m_flagRect, offset));
    }
    m_favouriteBtn.DrawIfVisible(g, 1.0f, offset);
    // Must be the same style and size as in MeasureLabel, or the text no longer fits the rectangle
    // measured for it.
    std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(14, 10.0f));
    DrawStringInRect(g, Moved(m_labelRect, offset), GetShownLabel(), font.get(), 0xFF202020u,
                     Gdiplus::StringAlignmentNear, Gdiplus::StringAlignmentCenter, false);
    if (ShortcutShown())
    {
        const RectF s = Moved(m_shortcutRect, offset);
        Gdiplus::SolidBrush fill(Gdiplus::Color(0x28000000u));
        FillRoundedRect(g, &fill, s, s.Height);
        Gdiplus::Pen outline(Gdiplus::Color(0x1E000000u), 1.0f);
        DrawRoundedRect(g, &outline, s, s.Height);
        const char key[2] = {GetPrimitiveShortcutKey(GetTypeId()), 0};
        std::unique_ptr<Gdiplus::Font> small(CreateStyledFont(15, 9.0f));
        DrawStringInRect(g, s, CString(key), small.get(), 0xFFFFFFFFu,
                         Gdiplus::StringAlignmentCenter, Gdiplus::StringAlignmentCenter, false);
    }
    if (m_tagsVisible)
        DrawTags(g, offset);
    const CToolboxItemsWnd* list = m_pToolbox ? m_pToolbox->GetList() : nullptr;
    // A count of 1 shows as selection alone; the counter appears from 2 upwards.
    if (list && list->m_pCurrent == this && list->m_insertCount > 1)
        DrawCounter(g, offset);
    quality.End();
}

void CGOToolboxItem::DrawTags(Gdiplus::Graphics* g, PointF offset)
{
    const RectF area = Moved(m_tagsRect, offset);
    const RectF add = Moved(m_addTagBtn.GetRect(), offset);
    // Works out as the distance from the left of the tags area to the add-tag button, less a gap
    // of 3. With the area at 100, 80 wide, and the button at 170, that is 80 - 10 - 3 = 67.
    float remaining = area.Width - (area.X + area.Width - add.X) - 3.0f;
    std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(13, 9.0f));
    Gdiplus::SolidBrush fill(Gdiplus::Color(0x64FFFFFFu));
    Gdiplus::Pen outline(Gdiplus::Color(0xC8DCDCDCu), 1.0f);
    for (const CString& tag : GetTags())
    {
        const SizeF s = Measure(g, tag, font.get());
        const float w = s.Width + 2.0f;
        const float h = s.Height - 2.0f;
        // Stops at the first tag that does not fit, even if a later one is shorter, so the tags
        // shown are the first ones of the list.
        if (w > remaining)
            break;
        // Chips are placed from right to left: `remaining` is the right edge of the next chip, so
        // the first tag ends up nearest the button.
        const RectF chip(area.X + remaining - w, area.Y + std::round((m_rect.Height - h) / 2.0f), w,
                         h);
        FillRoundedRect(g, &fill, chip, 5.0f);
        DrawRoundedRect(g, &outline, chip, 5.0f);
        DrawStringInRect(g, chip, tag, font.get(), 0xFFA0A0A0u, Gdiplus::StringAlignmentCenter,
                         Gdiplus::StringAlignmentCenter, false);
        remaining -= w + 2.0f;
    }
    m_addTagBtn.DrawIfVisible(g, 1.0f, offset);
}

void CGOToolboxItem::DrawCounter(Gdiplus::Graphics* g, PointF offset)
{
    const RectF r = Moved(m_rect, offset);
    // Reads the list without a null test; DrawContent has checked both the toolbox and the list
    // before calling.
    const int count = m_pToolbox->GetList()->m_insertCount;
    {
        ClipRectScope clip;
        // The ellipses are centred on or near the row's top left corner, so clipping leaves a
        // quarter of about 25 by 18 as the badge. The clip ends one unit early to spare the
        // separator line.
        clip.Begin(g, RectF(r.X, r.Y, r.Width, r.Height - 1.0f));
        Gdiplus::SolidBrush shadow(Gdiplus::Color(0x32000000u));
        g->FillEllipse(&shadow, r.X + 1.0f - 25.0f, r.Y + 2.0f - 18.0f, 50.0f, 36.0f);
        Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFFu));
        g->FillEllipse(&white, r.X - 25.0f, r.Y - 18.0f, 50.0f, 36.0f);
        clip.End();
    }
    if (count < 2)
        return;
    std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(16, 10.0f));
    DrawStringAtPoint(g, PointF(r.X + 2.0f, r.Y), FormatCount(count), font.get(), 0xFF787878u,
                      Gdiplus::StringAlignmentNear, Gdiplus::StringAlignmentNear);
}
