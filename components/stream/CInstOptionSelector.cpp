/*
 * Draws a list of options as a schematic component and turns mouse clicks into a selection, held
 * as one index or as flag bytes depending on m_singleSelection. A click goes from OnSchematicMouse
 * through ToggleOption to the virtual SetSelection or ResetSelection, where a subclass can react;
 * StoreSelection changes the state without that reaction. Mouse handling, hit testing and drawing
 * share one row geometry: rows start 2.2 units below the top, are 1.6 high and repeat every 2
 * units. These numbers are repeated in each place, so they must change together. Saving and
 * loading depend on the same selection mode being set on both sides.
 */
#include "components/stream/CInstOptionSelector.h"

#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "gui/DrawingFunctions.h"
#include "gui/ITextMeasurer.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/GridOffset.h"
#include "schematic/CInstCustom.h"

#include <algorithm>
#include <cmath>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
constexpr Gdiplus::ARGB kRowColour = 0xFF808080;
constexpr Gdiplus::ARGB kUnavailableRowColour = 0xFF737373;
constexpr Gdiplus::ARGB kUnavailableTextColour = 0xFFC0C0C0;
constexpr Gdiplus::ARGB kBodyColour = 0xFF606060;
constexpr int kFontRegular = 0;
constexpr int kFontBold = 1;
} // namespace

CInstOptionSelector::CInstOptionSelector(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInst(typeId, engine, parent, x, y)
{
    // The 14 includes the 2 units SetSize takes off, giving the body width of 12.
    CInstOptionSelector::SetSize(14, 8);
}

CInstOptionSelector::~CInstOptionSelector() = default;

// ---- selection ----

void CInstOptionSelector::StoreSelection(int pos)
{
    // Single mode takes any value, and -1 means nothing selected. No check against m_options is
    // made in either mode, so a selection can be stored before the options are filled.
    if (m_singleSelection)
    {
        m_selectedIndex = pos;
        return;
    }
    if (pos < 0)
        return;
    // Flags grow just far enough: with 2 flags, selecting option 5 makes 6, the new ones cleared.
    if (static_cast<size_t>(pos) >= m_selectedFlags.size())
        m_selectedFlags.resize(static_cast<size_t>(pos) + 1, 0);
    m_selectedFlags[static_cast<size_t>(pos)] = 1;
}

void CInstOptionSelector::SetSelection(int pos, bool)
{
    StoreSelection(pos);
}

void CInstOptionSelector::ResetSelection(int pos)
{
    if (m_singleSelection)
        m_selectedIndex = -1;
    else if (pos >= 0 && static_cast<size_t>(pos) < m_selectedFlags.size())
        m_selectedFlags[static_cast<size_t>(pos)] = 0;
}

bool CInstOptionSelector::IsOptionUnavailable(int)
{
    return false;
}

CString CInstOptionSelector::GetEmptyText()
{
    return CString("<no options>");
}

int CInstOptionSelector::GetListHeight()
{
    // Three options give 2 * 3 + 3 = 9; none or one gives the minimum of 5, which leaves room for
    // the empty text.
    return std::max(2 * static_cast<int>(m_options.size()) + 3, 5);
}

int CInstOptionSelector::ListHeightFor(int connectors)
{
    // The qualified call bypasses virtual dispatch, so a subclass can call this from its own
    // GetListHeight without endless recursion. With 6 connectors and 2 options the result is
    // max(15, 7) = 15.
    return std::max(2 * connectors + 3, CInstOptionSelector::GetListHeight());
}

bool CInstOptionSelector::IsSelected(int pos) const
{
    if (m_singleSelection)
        return pos == m_selectedIndex;
    return pos >= 0 && static_cast<size_t>(pos) < m_selectedFlags.size() &&
           m_selectedFlags[static_cast<size_t>(pos)] == 1;
}

int CInstOptionSelector::GetSelectedIndex() const
{
    if (m_singleSelection)
        return m_selectedIndex;
    // In multiple mode the lowest selected option stands for the whole selection.
    for (size_t i = 0; i < m_selectedFlags.size(); ++i)
        if (m_selectedFlags[i] == 1)
            return static_cast<int>(i);
    return -1;
}

int CInstOptionSelector::CountSelected() const
{
    if (m_singleSelection)
        return m_selectedIndex != -1 ? 1 : 0;
    return static_cast<int>(std::count(m_selectedFlags.begin(), m_selectedFlags.end(), 1));
}

void CInstOptionSelector::ToggleOption(int pos)
{
    // An option that is already selected can be cleared even when it is unavailable; availability
    // only blocks selecting. In single mode, clicking the selected row leaves nothing selected.
    if (IsSelected(pos))
        ResetSelection(pos);
    else if (!IsOptionUnavailable(pos))
        SetSelection(pos, true);
}

void CInstOptionSelector::ClearSelection()
{
    if (m_selectedIndex == -1)
        return;
    // Uses StoreSelection, not ResetSelection, so subclasses are not told of the change.
    StoreSelection(-1);
    CSynth* engine = GetSynth();
    if (engine && GetRunMode() != 1 && engine->GetViewedModule() == m_pParent)
        engine->RedrawItem(this, false, nullptr, false, false);
}

void CInstOptionSelector::RedrawOptionList()
{
    CSynth* engine = GetSynth();
    if (!engine || !m_pParent || engine->GetViewedModule() != m_pParent)
        return;
    const float z = m_pParent->m_zoom;
    const RectF r = GetRect(z);
    // The rectangle from GetRect starts one unit left of m_x, and c moves the dirty area to the
    // side where the rows lie. For a width of 12 it spans units 0 to 10 from m_x with round right
    // ends, and 2 to 12 otherwise.
    const float c = m_roundRight ? -1.0f : 1.0f;
    const int n = static_cast<int>(m_options.size());
    PixelRect pixels;
    pixels.left = static_cast<int32_t>((c + 2) * z + r.X);
    pixels.top = static_cast<int32_t>(r.Y);
    pixels.right = static_cast<int32_t>(r.X + r.Width - (2 - c) * z);
    // Uses the height of the options alone rather than GetListHeight, so a body that a subclass
    // makes taller is not redrawn below its rows.
    pixels.bottom = static_cast<int32_t>((std::max(2 * n + 3, 5) - 1) * z + r.Y);
    engine->RedrawItem(this, false, &pixels, false, false);
}

// ---- size, payload, mouse ----

void CInstOptionSelector::SetSize(float w, float)
{
    // The incoming width counts one unit of margin on each side, which GetRect adds back; the body
    // is never narrower than 6. The height is ignored because it follows from the option count.
    m_width = std::max(w - 2, 6.0f);
    for (size_t i = 0; i < m_outputs.size(); ++i)
    {
        m_outputs[i]->m_index = static_cast<uint8_t>(i);
        // Outputs sit on the right edge, so they must move whenever the width changes.
        m_outputs[i]->m_offsetX = SaturateToInt16(m_width);
    }
}

RectF CInstOptionSelector::GetRect(float zoom)
{
    return ScaleRect(RectF(static_cast<float>(m_x) - 1, static_cast<float>(m_y), m_width + 2,
                           static_cast<float>(GetListHeight())),
                     zoom, true);
}

void CInstOptionSelector::SaveBinData(CArchive& ar)
{
    ar << m_width << m_height;
    if (m_singleSelection)
    {
        ar << m_selectedIndex;
        return;
    }
    // The count has to equal the number of indices written after it, since LoadBinData reads
    // exactly that many. CountSelected and the loop below therefore use the same test, a flag
    // equal to 1.
    ar << static_cast<int32_t>(CountSelected());
    for (size_t i = 0; i < m_selectedFlags.size(); ++i)
        if (m_selectedFlags[i] == 1)
            ar << static_cast<int32_t>(i);
}

void CInstOptionSelector::LoadBinData(CArchive& ar, int16_t version)
{
    if (version < 13)
        return;
    float width = 0;
    float height = 0;
    ar >> width >> height;
    std::vector<int32_t> indices;
    if (m_singleSelection)
    {
        int32_t index = -1;
        ar >> index;
        indices.push_back(index);
    }
    else
    {
        int32_t count = 0;
        ar >> count;
        // Asks for 4 bytes per index before any is read, so that a count larger than the data is
        // met here and not in the loop. A negative count is treated as zero, and the loop then
        // does not run.
        ar.RequireBytes(static_cast<uint64_t>(std::max(count, 0)) * 4);
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t index = 0;
            ar >> index;
            indices.push_back(index);
        }
    }
    // The selection is applied only after all indices are read, so a subclass reaction cannot
    // disturb the reading. Overrides of IsOptionUnavailable and SetSelection must cope with -1,
    // the saved form of no selection, and with indices beyond the current options.
    for (int32_t index : indices)
        if (!IsOptionUnavailable(index))
            SetSelection(index, false);
    m_height = height;
    // Adds back the 2 units that SetSize removes; without them the component would shrink at each
    // load.
    SetSize(width + 2, height);
}

void CInstOptionSelector::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind != 0)
        return;
    const float left = static_cast<float>(m_x) + RowMargin();
    // The option count is read again on each pass, as ToggleOption may run subclass code that
    // changes the list.
    for (int i = 0; i < static_cast<int>(m_options.size()); ++i)
    {
        // Row 2 spans 6.2 to 7.8 units below the top. A click in the 0.4 unit gap between rows
        // toggles nothing.
        const float top = static_cast<float>(m_y) + 2.2f + 2.0f * static_cast<float>(i);
        if (event.m_x >= left && event.m_x < left + m_width - 2.5f && event.m_y >= top &&
            event.m_y < top + 1.6f)
        {
            ToggleOption(i);
            if (CSynth* engine = GetSynth())
                engine->RedrawItem(nullptr, false, nullptr, false, false);
        }
    }
}

HitRecord* CInstOptionSelector::HitTest(PointF point)
{
    const int n = static_cast<int>(m_options.size());
    const float margin = RowMargin();
    // Here the point is relative to the component, and the rows count as one block including their
    // gaps. Three rows reach from 2.2 to 7.8.
    if (n == 0 || point.X < margin || point.X >= margin + m_width - 2.5f || point.Y < 2.2f ||
        point.Y >= 2.2f + 2.0f * static_cast<float>(n - 1) + 1.6f)
        return nullptr;
    m_hitCode = -1;
    // The result points into this object, so it must not be freed or used after the component is
    // gone.
    return reinterpret_cast<HitRecord*>(&m_hitCode);
}

// ---- drawing ----

CString CInstOptionSelector::FitText(ITextMeasurer& measurer, const CString& text, int fontStyle,
                                     float emPixels, float limit)
{
    if (measurer.MeasureText(text, fontStyle, emPixels).Width < limit)
        return text;
    CString shown("...");
    for (int j = 1; j < text.GetLength(); ++j)
    {
        // Stops at the first candidate that is too wide, relying on width growing with length. For
        // "Speakers" the longest one tried is "Speaker...". The bare "..." is returned even if it
        // does not fit either.
        const CString candidate = text.Left(j) + "...";
        if (measurer.MeasureText(candidate, fontStyle, emPixels).Width >= limit)
            break;
        shown = candidate;
    }
    return shown;
}

void CInstOptionSelector::DrawAt(Gdiplus::Graphics* g, PointF pos, float zoom)
{
    if (!g)
        return;
    const float a = pos.X * zoom;
    const float b = pos.Y * zoom;
    const float h = static_cast<float>(GetListHeight());
    // Painting runs from back to front: shadow, body, rows, connectors, then the title band, which
    // covers whatever lies beneath it, and last the caption.
    if (IsShadowOptionOn())
    {
        Gdiplus::SolidBrush shadow{Gdiplus::Color(0x80808080)};
        FillRoundedRect(g, &shadow,
                        RectF(a + 0.4f * zoom, b + 0.4f * zoom, m_width * zoom, h * zoom), zoom);
        DrawConnectorsAt(g, pos, zoom, 1);
    }
    Gdiplus::SolidBrush body{Gdiplus::Color(kBodyColour)};
    FillRoundedRect(g, &body, RectF(a, b, m_width * zoom, h * zoom), zoom);
    std::unique_ptr<ITextMeasurer> measurer = CreateTextMeasurer();
    if (m_options.empty())
        DrawEmptyText(g, pos, zoom, measurer.get());
    else
        for (int i = 0; i < static_cast<int>(m_options.size()); ++i)
            DrawOptionRow(g, pos, zoom, i, measurer.get());
    DrawConnectorsAt(g, pos, zoom, 0);
    Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
    FillRoundedRect(g, &white, RectF(a, b, m_width * zoom, 1.5f * zoom), zoom);
    const CString name = m_pSymbol ? m_pSymbol->GetName() : CString();
    DrawStringWithFontName(g, RectF(a, b + 0.125f * zoom, m_width * zoom, 1.5f * zoom), name,
                           CString("Arial"), 1.1f * zoom, kFontRegular, 0xFF000000,
                           Gdiplus::StringAlignmentCenter, Gdiplus::StringAlignmentCenter, false);
    DrawLabelBubble(g, m_caption, PointF(pos.X, pos.Y - 1.5f), m_width + 2, zoom);
}

void CInstOptionSelector::DrawOptionRow(Gdiplus::Graphics* g, PointF pos, float zoom, int row,
                                        ITextMeasurer* measurer)
{
    const float L = (pos.X + RowMargin()) * zoom;
    const float R = L + (m_width - 2.5f) * zoom;
    const float T = (pos.Y + 2.2f + 2.0f * static_cast<float>(row)) * zoom;
    const float h = 1.6f * zoom;
    const bool selected = IsSelected(row);
    // The link runs from the centre of the selected row to the right edge at the height of the
    // first row's centre, 2.2 + 0.8 = 3. It is drawn before the row is filled, so the row covers
    // its inner end.
    if (selected && m_showLink && m_singleSelection)
    {
        Gdiplus::Pen link(Gdiplus::Color(m_outlineColour), 0.4f * zoom);
        g->DrawLine(&link, R - 0.25f * zoom,
                    (pos.Y + 3 + 2 * static_cast<float>(m_selectedIndex)) * zoom,
                    (pos.X + m_width) * zoom, (pos.Y + 3) * zoom);
    }
    Gdiplus::ARGB fill = selected ? m_selectedColour : kRowColour;
    // The selected colour takes precedence, so an option that is both selected and unavailable
    // looks selected.
    if (!selected && IsOptionUnavailable(row))
        fill = kUnavailableRowColour;
    Gdiplus::GraphicsPath path;
    if (m_roundRight)
    {
        path.AddLine(L + h, T, R - h, T);
        // The arc box is as wide as the row is high, so the two quarter turns form a half circle.
        // GDI+ joins the gaps between the pieces with straight lines, and CloseFigure completes
        // the outline.
        path.AddArc(R - h, T, h, h, 270, 90);
        path.AddArc(R - h, T, h, h, 0, 90);
        path.AddLine(R - h, T + h, L, T + h);
        path.AddLine(L, T + h, L, T);
    }
    else
    {
        path.AddLine(R, T, R, T + h);
        path.AddLine(R, T + h, L + h, T + h);
        path.AddArc(L, T, h, h, 90, 90);
        path.AddArc(L, T, h, h, 180, 90);
    }
    path.CloseFigure();
    Gdiplus::SolidBrush brush{Gdiplus::Color(fill)};
    g->FillPath(&brush, &path);
    DrawOptionText(g, RectF(L, T, (m_width - 2.5f) * zoom, h), zoom, row, measurer);
    if (selected)
    {
        Gdiplus::Pen outline(Gdiplus::Color(m_outlineColour), 0.25f * zoom);
        g->DrawPath(&outline, &path);
    }
}

void CInstOptionSelector::DrawOptionText(Gdiplus::Graphics* g, RectF box, float zoom, int row,
                                         ITextMeasurer* measurer)
{
    const bool selected = IsSelected(row);
    // The indent keeps text off the flat side of the row and is larger when selected, where an
    // outline is drawn. With round right ends the box moves right and narrows; otherwise narrowing
    // alone frees the right end.
    const float f = (selected ? 0.5f : 0.25f) * zoom + m_textIndent * zoom;
    if (m_roundRight)
        box.X += f;
    box.Width -= f;
    const Gdiplus::ARGB colour =
        !selected && IsOptionUnavailable(row) ? kUnavailableTextColour : 0xFFFFFFFF;
    const int style = selected ? kFontBold : kFontRegular;
    const float em = 1.1f * zoom;
    CString text = m_options[static_cast<size_t>(row)];
    // Measured with the style used for drawing, since bold text is wider. At zoom 1, width 12 and
    // no indent, an unselected row has 9.5 - 0.25 - 0.25 = 9 pixels to fill.
    if (measurer)
        text = FitText(*measurer, text, style, em, box.Width - 0.25f * zoom);
    box.Y += 0.1f * zoom;
    DrawStringWithFontName(g, box, text, CString("Arial"), em, style, colour,
                           m_roundRight ? Gdiplus::StringAlignmentNear
                                        : Gdiplus::StringAlignmentFar,
                           Gdiplus::StringAlignmentCenter, false);
}

void CInstOptionSelector::DrawEmptyText(Gdiplus::Graphics* g, PointF pos, float zoom,
                                        ITextMeasurer* measurer)
{
    const float left = m_roundRight ? (pos.X + 0.5f + m_textIndent) * zoom : (pos.X + 1.5f) * zoom;
    // Takes the place of the first row, whose height and top it shares.
    RectF box(left, (pos.Y + 2.2f) * zoom, (m_width - 2 - m_textIndent) * zoom, 1.6f * zoom);
    CString text = GetEmptyText();
    if (measurer)
        text = FitText(*measurer, text, kFontRegular, 1.1f * zoom, box.Width - 0.25f * zoom);
    box.Y += 0.1f * zoom;
    DrawStringWithFontName(g, box, text, CString("Arial"), 1.1f * zoom, kFontRegular, 0xFFFFFFFF,
                           Gdiplus::StringAlignmentCenter, Gdiplus::StringAlignmentCenter, false);
}
