// Schematic items: the rules of the item handle over components and modules, and the index
// paths through the module tree.
#include "schematic/CSchematicItem.h"

#include "engine/CEngineState.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/CSynthStreams.h"
#include "engine/GeometryGeneration.h"
#include "gui/DrawingFunctions.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicLink.h"
#include "schematic/PropertiesPanel.h"
#include "schematic/QuietTriggerBatch.h"

#include <algorithm>
#include <cmath>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// The text between a caption and a boundary label in the rename box, and the label that
// stands for an empty label part.
constexpr const char* kNameSplit = "\\n";
constexpr const char* kEmptyLabel = "<0>";

// Adds a half and cuts off the fraction: from 0 up, 2.4 gives 2 and 2.5 gives 3.
int RoundHalfUp(float v)
{
    return static_cast<int>(v + 0.5f);
}

// The item's box in whole grid units. GetIntRect and GetRect both start from it, so sorting, hit
// tests and label placement agree on where the item lies. Position and size are rounded
// separately.
RectF RoundedGridRect(CInst* c)
{
    const RectF r = c->GetRect(1.0f);
    return RectF(static_cast<float>(RoundHalfUp(r.X)), static_cast<float>(RoundHalfUp(r.Y)),
                 static_cast<float>(RoundHalfUp(r.Width)),
                 static_cast<float>(RoundHalfUp(r.Height)));
}

// Returns the address of the label inside the component, so that SetConnectorLabel can write
// through it. Null for anything but the two boundary types; the type id is compared before each
// static_cast, which does no check of its own.
CString* BoundaryLabel(CInst* c)
{
    if (!c)
        return nullptr;
    if (c->GetTypeId() == CInstAllIn::kTypeId)
        return &static_cast<CInstAllIn*>(c)->m_label;
    if (c->GetTypeId() == CInstAllOut::kTypeId)
        return &static_cast<CInstAllOut*>(c)->m_label;
    return nullptr;
}

// Collects the end points that answer the two voice questions.
void NoteEndPoints(const CInstList& found, bool* excluded, bool* included)
{
    // The flags are only ever set here, never cleared: the caller starts both at false. Components
    // that are not end points change neither.
    for (CInst* c : found)
        if (auto* end = dynamic_cast<IPolyStreamEndPoint*>(c))
            (end->IsExcludedFromVoices() ? *excluded : *included) = true;
}
} // namespace

// ---- identity ----

int CSchematicItem::IndexIn(const std::vector<CSchematicItem>& items) const
{
    // Items are compared by the component they wrap, so a separate item made over the same
    // component is found. The first match counts.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].m_pInst == m_pInst)
            return static_cast<int>(i);
    return -1;
}

// Orders by column, then by row within a column. It compares whole grid units, so two items whose
// boxes round to the same position are equivalent to a sort, and their relative order is not fixed
// by this test.
bool CSchematicItem::LessByPosition(const CSchematicItem& a, const CSchematicItem& b)
{
    const Gdiplus::Rect ra = a.GetIntRect(), rb = b.GetIntRect();
    if (ra.X != rb.X)
        return ra.X < rb.X;
    return ra.Y < rb.Y;
}

int16_t CSchematicItem::GetTypeId() const
{
    return m_pInst ? static_cast<int16_t>(m_pInst->GetTypeId()) : 0;
}

// Both an empty item and a component without a parent give an empty item, so calls can be chained
// without a test in between.
CSchematicItem CSchematicItem::GetParentModule() const
{
    return CSchematicItem(m_pInst ? m_pInst->GetParent() : nullptr);
}

bool CSchematicItem::HasRules() const
{
    return m_pInst && m_pInst->IsModule();
}

// HasRules has already asked IsModule, which is what entitles the static_cast.
CInstCustom* CSchematicItem::AsModule() const
{
    return HasRules() ? static_cast<CInstCustom*>(m_pInst) : nullptr;
}

// ---- names ----

CString CSchematicItem::GetName() const
{
    return m_pInst ? m_pInst->m_caption : CString();
}

CString CSchematicItem::GetHelp() const
{
    return m_pInst ? m_pInst->GetHelp() : CString();
}

// The text for the rename box. A caption "In" with the label "Gain" gives In\nGain, where the
// split is the two characters backslash and n, not a line break. An empty label gives the caption
// alone, as does a component that is no boundary.
CString CSchematicItem::GetEditName() const
{
    if (!m_pInst)
        return CString();
    const CString* label = BoundaryLabel(m_pInst);
    if (!label)
        return m_pInst->m_caption;
    // This label shows as a caption with a split and nothing after it, which keeps it apart from
    // an empty label, where no split is shown.
    if (*label == kEmptyLabel)
        return m_pInst->m_caption + kNameSplit;
    if (!label->IsEmpty())
        return m_pInst->m_caption + kNameSplit + *label;
    return m_pInst->m_caption;
}

// The font size has to match the one in GetLabelRect, since the result is its h0. It depends on
// the zoom alone, so a caller that goes through many items can measure once and pass the height to
// the overload.
float CSchematicItem::LabelLineHeight(const Gdiplus::Graphics* measure, float zoom)
{
    return MeasureStringWithFontName(measure, "Dummy", "Arial", 1.1f * zoom, 0, 1000).Height;
}

RectF CSchematicItem::GetLabelRect(const Gdiplus::Graphics* measure, float zoom) const
{
    if (!m_pInst)
        return RectF();
    return GetLabelRect(measure, zoom, LabelLineHeight(measure, zoom));
}

// The label sits just above the item. With zoom 10, the item at y = 20 and h0 = 12, the top is
// 18.5 * 10 - 3.6 = 181.4 and the height 16.8, so the label ends at 198.2, short of the item's top
// at 200.
RectF CSchematicItem::GetLabelRect(const Gdiplus::Graphics* measure, float zoom, float h0) const
{
    if (!m_pInst)
        return RectF();
    const float em = 1.1f * zoom;
    const RectF r = GetRect(zoom);
    CInstCustom* module = AsModule();
    // A module's label starts one grid unit further left than that of a plain component.
    const float m = module ? 1.0f : 0.0f;
    RectF label((static_cast<float>(m_pInst->GetX()) - m) * zoom,
                (static_cast<float>(m_pInst->GetY()) - 1.5f) * zoom - 0.3f * h0, r.Width - 2 * zoom,
                1.4f * h0);
    if (!m_pInst->m_caption.IsEmpty())
    {
        const RectF text =
            MeasureStringWithFontName(measure, m_pInst->m_caption, "Arial", em, 0, 1000);
        // The room the text may fill before it is shifted. It is 0 for a component without a
        // symbol, so such a caption is always centred on the label's starting point.
        const float available = module ? static_cast<float>(module->GetGridWidth()) * zoom
                                : m_pInst->GetSymbol() ? r.Width
                                                       : 0.0f;
        // Text that is too wide sticks out equally on both sides: 80 wide in a room of 50 moves 15
        // to the left.
        if (text.Width > available)
            label.X -= (text.Width - available) / 2;
        // The extra 0.6 of a text height is added on the right only, after the shift, so it does
        // not disturb the centring.
        label.Width = text.Width + 0.6f * text.Height;
    }
    return label;
}

bool CSchematicItem::LabelContains(const Gdiplus::Graphics* measure, PointF p, float zoom) const
{
    return m_pInst && RectContainsPoint(GetLabelRect(measure, zoom), p);
}

// ---- geometry ----

Gdiplus::Rect CSchematicItem::GetIntRect() const
{
    if (!m_pInst)
        return Gdiplus::Rect();
    const RectF r = RoundedGridRect(m_pInst);
    return Gdiplus::Rect(static_cast<int>(r.X), static_cast<int>(r.Y), static_cast<int>(r.Width),
                         static_cast<int>(r.Height));
}

// Rounds in grid units first and scales afterwards: at zoom 10 a width of 2.6 becomes 3 units and
// then 30, not 26. Edges therefore stay on the grid at any zoom.
RectF CSchematicItem::GetRect(float zoom) const
{
    if (!m_pInst)
        return RectF();
    return ScaleRect(RoundedGridRect(m_pInst), zoom, true);
}

// For a module without m_guiComponent, three units at the right and one at the bottom are left
// out. HitTestPanelGrip and HitTestSizeHandle measure from the full GetRect, not from this one.
RectF CSchematicItem::GetBodyRect(float zoom) const
{
    RectF r = GetRect(zoom);
    if (CInstCustom* module = AsModule(); module && !module->m_guiComponent)
    {
        r.Width -= 3 * zoom;
        r.Height -= zoom;
    }
    return r;
}

HitRecord* CSchematicItem::HitTestComponent(PointF p, float zoom) const
{
    // Written as !(zoom > 0) so that a NaN is turned away together with zero and negative zooms;
    // the division below needs a positive value.
    if (!m_pInst || !(zoom > 0))
        return nullptr;
    // From view coordinates to grid units relative to the component's origin: p.X = 130 at zoom 10
    // on a component at x = 5 gives 8.
    return m_pInst->HitTest(PointF(p.X / zoom - m_pInst->GetX(), p.Y / zoom - m_pInst->GetY()));
}

// On a miss cursorKind and tip are left as the caller set them. The tip is read by viewing a
// module's hit record as a MousePositionInfo, so whatever a module returns from HitTest must begin
// with that layout; for other components the tip is emptied.
bool CSchematicItem::HitTestCursor(PointF p, float zoom, int* cursorKind, CString* tip) const
{
    const HitRecord* record = HitTestComponent(p, zoom);
    if (!record)
        return false;
    *cursorKind = GetHitCursorKind(record);
    *tip = HasRules() ? reinterpret_cast<const MousePositionInfo*>(record)->text : CString();
    return true;
}

// Uses the same conversion as HitTestComponent, but asks the component only whether it covers the
// point, without a hit record.
bool CSchematicItem::ContainsPanelPoint(PointF p, float zoom) const
{
    if (!m_pInst || !(zoom > 0))
        return false;
    return m_pInst->ContainsPoint(p.X / zoom - m_pInst->GetX(), p.Y / zoom - m_pInst->GetY());
}

// The handle is one grid unit square in the lower right corner and reaches one view unit past both
// edges. At zoom 10 with the right edge at 200, it takes x from 190 up to, but not including, 201.
bool CSchematicItem::HitTestSizeHandle(PointF p, float zoom) const
{
    if (!m_pInst || !m_pInst->IsResizable())
        return false;
    const RectF r = GetRect(zoom);
    const float right = r.X + r.Width, bottom = r.Y + r.Height;
    return right - zoom <= p.X && p.X < right + 1 && bottom - zoom <= p.Y && p.Y < bottom + 1;
}

// The grip is two units square and ends one unit before the right edge: at zoom 10 with the right
// edge at 200 and the bottom at 100, x runs from 170 to below 190 and y from 80 to below 100.
// HitTestSizeHandle begins at 190, and as both ranges leave out their upper end, no point hits
// both.
bool CSchematicItem::HitTestPanelGrip(PointF p, float zoom) const
{
    CInstCustom* module = AsModule();
    if (!module || !module->HasPropertiesGui())
        return false;
    const RectF r = GetRect(zoom);
    const float right = r.X + r.Width, bottom = r.Y + r.Height;
    return right - 3 * zoom <= p.X && p.X < right - zoom && bottom - 2 * zoom <= p.Y &&
           p.Y < bottom;
}

bool CSchematicItem::IsResizable() const
{
    return m_pInst && m_pInst->IsResizable();
}

void CSchematicItem::MoveBy(int dx, int dy) const
{
    if (m_pInst)
        m_pInst->MoveBy(dx, dy);
}

// The size goes in and out: the caller gets back the size actually used, at least 2 by 2. A width
// of 1 or -4 becomes 2, while 2 and 3 stay as they are.
void CSchematicItem::SetSize(GridSize& size) const
{
    if (!m_pInst)
        return;
    if (size.width < 3)
        size.width = 2;
    if (size.height < 3)
        size.height = 2;
    m_pInst->SetSize(static_cast<float>(size.width), static_cast<float>(size.height));
    GeometryGeneration::Note();
}

// The change is rounded on its own and added to the rounded size, so the result is whole grid
// units, never below 2. A width of 6 with dx = -1.4 gives 5, and with dx = -9 gives 2.
void CSchematicItem::ResizeBy(float dx, float dy) const
{
    if (!m_pInst)
        return;
    const RectF r = m_pInst->GetRect(1.0f);
    const int w = std::max(2, static_cast<int>(std::roundf(dx)) + RoundHalfUp(r.Width));
    const int h = std::max(2, static_cast<int>(std::roundf(dy)) + RoundHalfUp(r.Height));
    m_pInst->SetSize(static_cast<float>(w), static_cast<float>(h));
    // Noted after the new size is in place, as in SetSize.
    GeometryGeneration::Note();
}

void CSchematicItem::DrawTranslated(Gdiplus::Graphics* g, float zoom, PointF offset) const
{
    if (!m_pInst || !g)
        return;
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    // The shift is undone below by the opposite shift, not from a saved state. That restores the
    // caller's transform only if Draw leaves it as it found it.
    g->TranslateTransform(-offset.X, -offset.Y);
    m_pInst->Draw(g, zoom);
    g->TranslateTransform(offset.X, offset.Y);
    quality.End();
}

// ---- connectors ----

int CSchematicItem::GetInputCount() const
{
    return m_pInst ? m_pInst->GetInputCount() : 0;
}

int CSchematicItem::GetOutputCount() const
{
    return m_pInst ? m_pInst->GetOutputCount() : 0;
}

CInstInput* CSchematicItem::InputAt(int i) const
{
    return IsValidInputIndex(i) ? m_pInst->m_inputs[static_cast<size_t>(i)] : nullptr;
}

// Combined indexes count the inputs first and the outputs after them: on an item with 3 inputs, 3
// is output 0 and 4 is output 1. They shift when an input is added or removed, so one should not
// be kept across such a change.
CInstOutput* CSchematicItem::OutputAt(int combined) const
{
    return IsOutputIndex(combined)
               ? m_pInst->m_outputs[static_cast<size_t>(combined - GetInputCount())]
               : nullptr;
}

int CSchematicItem::GetInputType(int i) const
{
    const CInstInput* in = InputAt(i);
    return in ? in->GetType() : 0;
}

int CSchematicItem::GetOutputType(int combined) const
{
    const CInstOutput* out = OutputAt(combined);
    return out ? out->GetType() : 0;
}

// An index that is neither input nor output ends in GetOutputType, which gives 0.
int CSchematicItem::GetConnectorType(int combined) const
{
    return IsValidInputIndex(combined) ? GetInputType(combined) : GetOutputType(combined);
}

// False both for an input without links and for an index without an input.
bool CSchematicItem::IsInputLinked(int i) const
{
    const CInstInput* in = InputAt(i);
    return in && !in->m_links.empty();
}

bool CSchematicItem::IsConnectorLinked(int combined) const
{
    if (IsValidInputIndex(combined))
        return IsInputLinked(combined);
    const CInstOutput* out = OutputAt(combined);
    return out && !out->m_links.empty();
}

// The component inside the module that stands behind an outer connector. The inner inputs and
// outputs are each counted from 0, so the input count is taken off for an output. Null for a
// component that is not a module.
CInst* CSchematicItem::BoundaryOf(int combined) const
{
    CInstCustom* module = AsModule();
    if (!module)
        return nullptr;
    if (IsValidInputIndex(combined))
        return module->GetInnerInput(combined);
    if (IsOutputIndex(combined))
        return module->GetInnerOutput(combined - GetInputCount());
    return nullptr;
}

CString CSchematicItem::GetConnectorLabel(int combined) const
{
    if (AsModule())
    {
        // For a module the outer connector's own label is not consulted. A boundary component with
        // an empty label is named by its caption.
        CInst* boundary = BoundaryOf(combined);
        if (const CString* label = BoundaryLabel(boundary))
            return label->IsEmpty() ? boundary->m_caption : *label;
        return CString();
    }
    if (const CInstInput* in = InputAt(combined))
        return in->GetLabel();
    if (const CInstOutput* out = OutputAt(combined))
        return out->GetLabel();
    return CString();
}

// A module's connectors are named by its boundary components, which are what a save keeps:
// renaming the outer connector alone would show nothing and be lost on saving.
void CSchematicItem::SetConnectorLabel(int combined, const CString& text) const
{
    if (AsModule())
    {
        // The pointer leads to the label inside the boundary component. When the connector has
        // none behind it, nothing is changed.
        if (CString* label = BoundaryLabel(BoundaryOf(combined)))
            *label = text;
    }
    else if (CInstInput* in = InputAt(combined))
        in->m_label = text;
    else if (CInstOutput* out = OutputAt(combined))
        out->m_label = text;
}

// A square of two grid units around the connector's centre: at zoom 10 a connector at (12, 7)
// gives the corner (110, 60) and a side of 20. An index without a connector gives an empty
// rectangle.
RectF CSchematicItem::GetConnectorRect(int combined, float zoom) const
{
    const CInstConnector* c = InputAt(combined);
    if (!c)
        c = OutputAt(combined);
    if (!c)
        return RectF();
    const float cx = static_cast<float>(c->GetAbsoluteX()) * zoom;
    const float cy = static_cast<float>(c->GetAbsoluteY()) * zoom;
    return RectF(cx - zoom, cy - zoom, 2 * zoom, 2 * zoom);
}

// For an index without a connector the answer is (0, 0), which looks like a real point, so the
// index should be checked beforehand.
PointF CSchematicItem::GetConnectorCentre(int combined, float zoom) const
{
    const RectF r = GetConnectorRect(combined, zoom);
    return PointF(r.X + r.Width / 2, r.Y + r.Height / 2);
}

int CSchematicItem::HitTestConnector(PointF p, float zoom) const
{
    if (!m_pInst)
        return -1;
    // The square of GetConnectorRect with its edges left out. Neighbouring connectors are two rows
    // apart, so at zoom 10 their squares meet in a line; a point exactly on it belongs to neither.
    auto near = [&](const CInstConnector* c)
    {
        const float cx = static_cast<float>(c->GetAbsoluteX()) * zoom;
        const float cy = static_cast<float>(c->GetAbsoluteY()) * zoom;
        return cx - zoom < p.X && p.X < cx + zoom && cy - zoom < p.Y && p.Y < cy + zoom;
    };
    // Runs on from the inputs into the outputs, which makes the result a combined index. Null
    // entries are counted too, or those after them would get the wrong number.
    int index = 0;
    for (const CInstInput* in : m_pInst->m_inputs)
    {
        if (in && near(in))
            return index;
        ++index;
    }
    for (const CInstOutput* out : m_pInst->m_outputs)
    {
        // An invisible output under the point ends the search with -1; outputs after it are not
        // tried.
        if (out && near(out))
            return out->GetType() == kInvisibleConnectorType ? -1 : index;
        ++index;
    }
    return -1;
}

// m_pInst is not tested here or in the two methods below: the index checks must fail for an empty
// item, whose connector counts are 0.
bool CSchematicItem::CanChangeConnectorType(int combined) const
{
    if (IsValidInputIndex(combined))
        return m_pInst->CanChangeInputType(combined);
    if (IsOutputIndex(combined))
        return m_pInst->CanChangeOutputType(combined - GetInputCount());
    return false;
}

std::vector<int> CSchematicItem::GetConnectorTypeChoices(int combined) const
{
    if (IsValidInputIndex(combined))
        return m_pInst->GetInputTypeChoices(combined);
    if (IsOutputIndex(combined))
        return m_pInst->GetOutputTypeChoices(combined - GetInputCount());
    return {};
}

void CSchematicItem::SetConnectorType(int combined, int type) const
{
    if (IsValidInputIndex(combined))
        m_pInst->SetInputType(combined, type);
    else if (IsOutputIndex(combined))
        m_pInst->SetOutputType(combined - GetInputCount(), type);
}

bool CSchematicItem::HasUserConnectors() const
{
    return m_pInst && m_pInst->HasUserConnectors();
}

// Rows are two units apart. Index 2 lies at 5 for kRubyEditTypeId, whose rows start at 1, and at 7
// for other types, whose rows start at 3.
int16_t CSchematicItem::ConnectorRowOffset(int index) const
{
    return static_cast<int16_t>(2 * index + (GetTypeId() == kRubyEditTypeId ? 1 : 3));
}

// Index and row are derived from the place in the list, so this must follow every insertion,
// removal or swap. The list may hold no null entries here, and m_index is a byte, so the numbers
// are distinct for up to 256 inputs.
void CSchematicItem::RenumberInputs() const
{
    GeometryGeneration::Note();
    for (size_t i = 0; i < m_pInst->m_inputs.size(); ++i)
    {
        m_pInst->m_inputs[i]->m_index = static_cast<uint8_t>(i);
        m_pInst->m_inputs[i]->m_offsetY = ConnectorRowOffset(static_cast<int>(i));
    }
}

// The counterpart of RenumberInputs, with the same conditions. m_index counts outputs alone, not
// in the combined numbering.
void CSchematicItem::RenumberOutputs() const
{
    GeometryGeneration::Note();
    for (size_t i = 0; i < m_pInst->m_outputs.size(); ++i)
    {
        m_pInst->m_outputs[i]->m_index = static_cast<uint8_t>(i);
        m_pInst->m_outputs[i]->m_offsetY = ConnectorRowOffset(static_cast<int>(i));
    }
}

// Inserts behind input i, or at the front for -1: i = 1 puts the new input at position 2. Any
// other index without an input gives null and changes nothing. The new input takes the type of its
// neighbour, or string when there is none.
CInstInput* CSchematicItem::AddInput(int i) const
{
    if (!m_pInst || (i != -1 && !IsValidInputIndex(i)))
        return nullptr;
    const int at = i + 1;
    m_pInst->InputInserted(at);
    // At the front the new input takes the type of the one it precedes.
    const int type = GetInputCount() == 0 ? kConnectorTypeString : GetInputType(std::max(i, 0));
    auto* input = new CInstInput(m_pInst, 0, ConnectorRowOffset(at));
    m_pInst->m_inputs.insert(m_pInst->m_inputs.begin() + at, input);
    // SetInputType finds the input by its position, so it must already be listed, and it gets its
    // number by hand because RenumberInputs runs only afterwards.
    input->m_index = static_cast<uint8_t>(at);
    m_pInst->SetInputType(at, type);
    RenumberInputs();
    return input;
}

// Inserts behind the output with this combined index; the front is asked for with -2. On an item
// with 3 inputs, combined = 4 is output 1, so the new output goes to position 2.
CInstOutput* CSchematicItem::AddOutput(int combined) const
{
    if (!m_pInst || (combined != -2 && !IsOutputIndex(combined)))
        return nullptr;
    const int k = combined == -2 ? -1 : combined - GetInputCount();
    const int at = k + 1;
    m_pInst->OutputInserted(at);
    // The type of the output it follows; at the front, that of the output it precedes. It is read
    // before the insertion, while the positions are still the old ones.
    const int type = GetOutputCount() == 0
                         ? kConnectorTypeString
                         : m_pInst->m_outputs[static_cast<size_t>(std::max(k, 0))]->GetType();
    // Outputs stand two units inside the right edge: a component 10 wide has them at x = 8.
    const int16_t x = static_cast<int16_t>(RoundHalfUp(m_pInst->GetRect(1.0f).Width) - 2);
    auto* output = new CInstOutput(m_pInst, x, ConnectorRowOffset(at));
    m_pInst->m_outputs.insert(m_pInst->m_outputs.begin() + at, output);
    output->m_index = static_cast<uint8_t>(at);
    m_pInst->SetOutputType(at, type);
    RenumberOutputs();
    return output;
}

// The input is taken out but not deleted: it passes to the caller, who can hand it to
// RestoreInput. Its m_index still names the old place, because renumbering touches only the inputs
// left in the list.
CInstInput* CSchematicItem::RemoveInput(int i) const
{
    CInstInput* input = InputAt(i);
    if (!input)
        return nullptr;
    // The links go while the input is still listed under its number; after the erase, position i
    // would name the next input.
    input->DetachLinks();
    m_pInst->InputDeleted(i);
    m_pInst->m_inputs.erase(m_pInst->m_inputs.begin() + i);
    RenumberInputs();
    return input;
}

CInstOutput* CSchematicItem::RemoveOutput(int combined) const
{
    // Here -1 means the first output, whose combined index equals the number of inputs. Without
    // any output the lookup below then gives null.
    if (combined == -1)
        combined = GetInputCount();
    CInstOutput* output = OutputAt(combined);
    if (!output)
        return nullptr;
    // The component and its list count outputs from 0. As in RemoveInput, the output keeps its old
    // m_index for RestoreOutput and belongs to the caller.
    const int k = combined - GetInputCount();
    output->RemoveAllLinks();
    m_pInst->OutputDeleted(k);
    m_pInst->m_outputs.erase(m_pInst->m_outputs.begin() + k);
    RenumberOutputs();
    return output;
}

// The undo of RemoveInput. Each input remembers its place at the time it was taken out, so several
// must come back in the reverse order of their removal.
void CSchematicItem::RestoreInput(CInstInput* input) const
{
    if (!m_pInst || !input)
        return;
    auto& list = m_pInst->m_inputs;
    // A list that has become shorter since then takes the input at its end: index 4 in a list of 2
    // gives 2.
    const size_t at = std::min<size_t>(input->m_index, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), input);
    m_pInst->InputInserted(static_cast<int>(at));
    RenumberInputs();
    // The links come back last, when the input is listed and every input has its final number.
    input->RestoreLinks();
}

// The undo of RemoveOutput, with the same rule on order. m_index is already a position among the
// outputs, so no input count is taken off.
void CSchematicItem::RestoreOutput(CInstOutput* output) const
{
    if (!m_pInst || !output)
        return;
    auto& list = m_pInst->m_outputs;
    const size_t at = std::min<size_t>(output->m_index, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), output);
    m_pInst->OutputInserted(static_cast<int>(at));
    RenumberOutputs();
    output->RestoreLinks();
}

// A connector moves only within its own side. With 3 inputs, combined index 2 cannot go down and
// 3, the first output, cannot go up, although the two numbers are neighbours.
bool CSchematicItem::CanMoveConnector(int combined, bool up) const
{
    int p = 0, n = 0;
    if (IsValidInputIndex(combined))
        p = combined, n = GetInputCount();
    else if (IsOutputIndex(combined))
        p = combined - GetInputCount(), n = GetOutputCount();
    else
        return false;
    return up ? p > 0 : p < n - 1;
}

void CSchematicItem::MoveConnector(int combined, bool up) const
{
    if (!CanMoveConnector(combined, up))
        return;
    const int step = up ? -1 : 1;
    if (IsValidInputIndex(combined))
    {
        // The component is told before the swap, while `combined` still names the connector that
        // moves.
        m_pInst->InputChanged(combined, up);
        // Only the pointers change places: each connector object keeps its own list of links, so
        // the links move with it.
        std::swap(m_pInst->m_inputs[static_cast<size_t>(combined)],
                  m_pInst->m_inputs[static_cast<size_t>(combined + step)]);
        RenumberInputs();
        return;
    }
    // From here on positions count outputs alone; CanMoveConnector has made sure that k + step is
    // still among them.
    const int k = combined - GetInputCount();
    m_pInst->OutputChanged(k, up);
    std::swap(m_pInst->m_outputs[static_cast<size_t>(k)],
              m_pInst->m_outputs[static_cast<size_t>(k + step)]);
    RenumberOutputs();
}

void CSchematicItem::UpdateParentConnectors() const
{
    if (CInstCustom* parent = m_pInst ? m_pInst->GetParent() : nullptr)
    {
        parent->UpdateInOuts();
        parent->SyncInputTypes();
        parent->SyncOutputTypes();
    }
}

// The component is detached and taken out but not deleted, and whoever undoes this needs its
// GetParent to go on naming the module: RestoreIntoParents finds the place to restore to that way.
void CSchematicItem::RemoveFromParent() const
{
    CInstCustom* parent = m_pInst ? m_pInst->GetParent() : nullptr;
    if (!parent)
        return;
    parent->m_pContents->RemoveComponent(m_pInst);
    parent->UpdateInOuts();
    parent->SetSize(static_cast<float>(parent->GetGridWidth() + 2),
                    static_cast<float>(parent->GetGridHeight()));
}

void CSchematicItem::RestoreIntoParent() const
{
    RestoreIntoParents({*this});
}

// Expects the items in the order they were taken out and puts them back in reverse, because each
// index was noted after the earlier ones had gone. From A, B, C, taking out A and then B leaves
// both with index 0. Restoring B and then A gives A, B, C again; the other order would give B, A,
// C.
void CSchematicItem::RestoreIntoParents(const std::vector<CSchematicItem>& items)
{
    // Two parallel lists: lists[k] holds what returns to modules[k]. Grouping lets each module
    // take its components in one pass, and within a group the reversed order is kept.
    std::vector<CInstCustom*> modules;
    std::vector<std::vector<CInst*>> lists;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        CInstCustom* parent = it->m_pInst ? it->m_pInst->GetParent() : nullptr;
        if (!parent)
            continue;
        // Equals the number of modules when this parent has not come up yet.
        const auto k = static_cast<size_t>(std::find(modules.begin(), modules.end(), parent) -
                                           modules.begin());
        if (k == modules.size())
        {
            modules.push_back(parent);
            lists.emplace_back();
        }
        lists[k].push_back(it->m_pInst);
    }
    // This step only lists the components. Nothing is reattached until all of them are back, so a
    // link between two restored items finds both in place.
    for (size_t i = 0; i < modules.size(); ++i)
        modules[i]->m_pContents->PutBack(lists[i]);
    // Each link put back triggers what lies behind it, which is the whole rest of a chain:
    // marked once the items are listed again.
    const QuietTriggerBatch quiet(modules);
    // Reversed once more, now for the connections. The batch above lives until the function
    // returns and so covers this whole loop.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (CInstCustom* parent = it->m_pInst ? it->m_pInst->GetParent() : nullptr)
        {
            it->m_pInst->Reattach();
            parent->UpdateInOuts();
        }
}

// ---- links ----

CLink* CSchematicItem::CreateLink(int combined, const CSchematicItem& target, int j, bool notify,
                                  int outputPosition, int inputPosition) const
{
    if (!m_pInst || !target.m_pInst)
        return nullptr;
    if (outputPosition >= 0 && IsOutputIndex(combined))
        m_pInst->GetLinkOutput(static_cast<int16_t>(combined - GetInputCount()));
    if (inputPosition >= 0)
        target.m_pInst->GetLinkInput(static_cast<int16_t>(j));
    CInstOutput* output = OutputAt(combined);
    CInstInput* input = target.InputAt(j);
    // A link belongs to the module around the source item, so a component without a parent cannot
    // have one.
    CInstCustom* module = m_pInst->GetParent();
    if (!output || !input || !module)
        return nullptr;
    auto* link = new CLink(module);
    bool ok = true;
    // Without a position SetOutput does the whole job. With one, the end and the order have to be
    // on the link before AddLink is called; a negative result means the output did not take it.
    // The input below follows the same pattern.
    if (outputPosition < 0)
        ok = link->SetOutput(output);
    else
    {
        link->SetOutputEnd(output);
        link->m_outputOrder = static_cast<uint8_t>(outputPosition);
        ok = output->AddLink(link, false, true) >= 0;
    }
    // The input is tried only after the output has accepted; `ok` carries a refusal past both
    // branches.
    if (ok && inputPosition < 0)
        ok = link->SetInput(input);
    else if (ok)
    {
        link->SetInputEnd(input);
        link->m_inputOrder = static_cast<uint8_t>(inputPosition);
        ok = input->AddLink(link, false, true) >= 0;
    }
    if (!ok)
    {
        // A connector was full: the link goes again, and nothing points at it.
        if (link->m_pOutput)
            link->m_pOutput->RemoveLink(link);
        if (link->m_pInput)
            link->m_pInput->RemoveLink(link);
        // Both ends are cleared before the delete, so the link refers to no connector when its
        // destructor runs.
        link->SetOutputEnd(nullptr);
        link->SetInputEnd(nullptr);
        delete link;
        return nullptr;
    }
    // Only a complete link enters the module's list, whose contents own it from here on. On
    // failure the link was never listed, which is why it is deleted directly above.
    module->m_pContents->AddLink(link);
    if (notify)
    {
        input->NotifyLinkChanged();
        output->NotifyLinkChanged();
        input->NotifyLinkChanged();
    }
    return link;
}

std::vector<CSchematicLink> CSchematicItem::GetLinks(bool inputs, bool outputs) const
{
    std::vector<CSchematicLink> links;
    if (!m_pInst)
        return links;
    if (inputs)
        for (CInstInput* in : m_pInst->m_inputs)
            for (CLink* link : in->m_links)
                links.emplace_back(link);
    // With both sides asked for, a link from the item to itself has already been found at its
    // input and is skipped here, so it is returned once. With outputs alone it is kept.
    if (outputs)
        for (CInstOutput* out : m_pInst->m_outputs)
            for (CLink* link : out->m_links)
                if (!inputs || !link->m_pInput || link->m_pInput->m_pOwner != m_pInst)
                    links.emplace_back(link);
    return links;
}

// The top link is the last one in the input's list. Without links, or without such an input, the
// result wraps null.
CSchematicLink CSchematicItem::GetTopInputLink(int i) const
{
    const CInstInput* in = InputAt(i);
    return CSchematicLink(in && !in->m_links.empty() ? in->m_links.back() : nullptr);
}

// `combined` counts in the source's numbering, so the source's inputs are added to the output's
// own index: output 1 of a source with 2 inputs is 3. Gives the first match, or -1.
int CSchematicItem::GetInputLinkPositionFrom(int i, const CSchematicItem& source,
                                             int combined) const
{
    const CInstInput* in = InputAt(i);
    if (!in || !source.m_pInst)
        return -1;
    for (size_t p = 0; p < in->m_links.size(); ++p)
    {
        const CLink* link = in->m_links[p];
        if (link->m_pOutput && link->m_pOutput->m_pOwner == source.m_pInst &&
            link->m_pOutput->m_index + source.GetInputCount() == combined)
            return static_cast<int>(p);
    }
    return -1;
}

CLink* CSchematicItem::FindInputLinkFrom(int i, const CSchematicItem& source, int combined) const
{
    const int p = GetInputLinkPositionFrom(i, source, combined);
    // A position from 0 up proves that the input exists, so InputAt needs no test here.
    return p < 0 ? nullptr : InputAt(i)->m_links[static_cast<size_t>(p)];
}

// The link is disconnected, not deleted, and returned so that the caller can pass it to
// ReconnectLink later. Null when there is no such link.
CLink* CSchematicItem::DisconnectInputLinkFrom(int i, const CSchematicItem& source,
                                               int combined) const
{
    CLink* link = FindInputLinkFrom(i, source, combined);
    if (link)
        link->Disconnect(true);
    return link;
}

CLink* CSchematicItem::DisconnectTopInputLink(int i) const
{
    CLink* link = GetTopInputLink(i).m_pLink;
    if (link)
        link->Disconnect(true);
    return link;
}

// False only says that there was no link; the outcome of Reconnect itself is not reported.
bool ReconnectLink(CLink* link)
{
    if (!link)
        return false;
    link->Reconnect();
    return true;
}

// The order of an input's links is part of its state, so a successful move is announced like a
// changed link. A refused move announces nothing.
bool CSchematicItem::MoveInputLink(int i, int from, int to) const
{
    CInstInput* in = InputAt(i);
    if (!in || !in->MoveLink(from, to))
        return false;
    in->NotifyLinkChanged();
    return true;
}

// Takes the last link of input i to input j of the target, which may lie in another module. Moving
// it onto the input it already ends at is refused before anything is touched.
bool CSchematicItem::MoveTopLinkTo(int i, const CSchematicItem& target, int j) const
{
    if (!m_pInst || !target.m_pInst || (target.m_pInst == m_pInst && j == i))
        return false;
    CInstInput* from = m_pInst->GetInput(i);
    CInstInput* to = target.m_pInst->GetInput(j);
    if (!from || !to || from->m_links.empty())
        return false;
    CLink* link = from->m_links.back();
    // Each module's contents own the links in their list. The link leaves the old list before it
    // joins another, so that two modules never both own it.
    if (CInstCustom* module = m_pInst->GetParent())
        module->m_pContents->RemoveLink(link);
    if (!link->SetInput(to))
    {
        // The target input is full: the link goes back where it was.
        link->SetInput(from);
        if (CInstCustom* module = m_pInst->GetParent())
            module->m_pContents->AddLink(link);
        return false;
    }
    // The list of the target's module, which can differ from the one the link left.
    if (CInstCustom* module = target.m_pInst->GetParent())
        module->m_pContents->AddLink(link);
    // Three connectors see a change: the input that lost the link, the one that gained it and the
    // output whose far end moved.
    from->NotifyLinkChanged();
    to->NotifyLinkChanged();
    if (link->m_pOutput)
        link->m_pOutput->NotifyLinkChanged();
    return true;
}

// Asks, before a link is made, whether it would join end points excluded from voices with others
// that are not. `combined` may name an input or an output of this item; j is an input of the
// target.
bool CSchematicItem::WouldMixPolyEndPoints(int combined, const CSchematicItem& target, int j) const
{
    if (!m_pInst || !target.m_pInst)
        return false;
    const int t1 = GetConnectorType(combined), t2 = target.GetConnectorType(j);
    const bool poly1 = IsConnectorTypeInClass(t1, kTypeClassPoly);
    const bool poly2 = IsConnectorTypeInClass(t2, kTypeClassPoly);
    auto templateOrStream = [](int t)
    { return t == kConnectorTypeTemplate || t == kConnectorTypeStream; };
    // The search is needed only if one side is poly and the other is poly, template or stream. Two
    // connectors that are both outside the poly class are answered with false at once.
    if (!((poly1 && (poly2 || templateOrStream(t2))) || (!poly1 && poly2 && templateOrStream(t1))))
        return false;
    // Both walks below share this stamp and the list, so the answer covers what is reached from
    // either side together.
    const uint32_t stamp = m_pInst->NewStamp();
    CInstList found;
    CInstInput* targetInput = target.InputAt(j);
    if (CInstInput* in = InputAt(combined))
    {
        in->L2R_GetPolyStreamEndPoints(stamp, &found);
        if (targetInput && targetInput != in)
            targetInput->L2R_GetPolyStreamEndPoints(stamp, &found);
    }
    else if (CInstOutput* out = OutputAt(combined))
    {
        // From an output the walk goes the opposite way to the one from the target's input, so the
        // two sides of the planned link are covered.
        out->R2L_GetPolyStreamEndPoints(stamp, &found);
        if (targetInput)
            targetInput->L2R_GetPolyStreamEndPoints(stamp, &found);
    }
    bool excluded = false, included = false;
    NoteEndPoints(found, &excluded, &included);
    // End points of one kind alone, or none at all, are no mixture.
    return excluded && included;
}

void CSchematicItem::ReLinkStreamInputs() const
{
    if (m_pInst)
        m_pInst->ReLinkStreamInputsGuarded();
}

// ---- mouse forwarding ----

int CSchematicItem::SendMouse(int kind, PointF p, float zoom, float wheelNotches) const
{
    if (!m_pInst || !(zoom > 0))
        return 0;
    // The event carries grid units of the whole schematic, not relative to the component as in
    // HitTestComponent: 130 at zoom 10 becomes 13. The component answers through m_result.
    CMouseEventInfo event(kind, p.X / zoom, p.Y / zoom, zoom);
    event.m_value = wheelNotches;
    m_pInst->OnSchematicMouse(event);
    return event.m_result;
}

// ---- editing ----

bool CSchematicItem::CanEditInPlace() const
{
    return m_pInst && m_pInst->CanEditInPlace();
}

void CSchematicItem::BeginEditInPlace() const
{
    if (m_pInst)
        m_pInst->BeginEditInPlace();
}

CSchematicItem CSchematicItem::CloneInto(const CSchematicItem& target) const
{
    CInstCustom* module = target.AsModule();
    if (!m_pInst || !module)
        return CSchematicItem();
    return CSchematicItem(m_pInst->Clone(module));
}

// An item without a parent gives an empty item, since CloneInto accepts only a module as its
// target.
CSchematicItem CSchematicItem::CloneInPlace() const
{
    return CloneInto(GetParentModule());
}

// ---- index paths ----

namespace
{
bool IsExcludedFromExport(CInst* c)
{
    return c && c->IsModule() && static_cast<CInstCustom*>(c)->m_excludedFromExport;
}

// Counts over positions 0 to index - 1, so passing the component count covers the whole list. A
// null entry is not counted.
int CountExcludedBefore(const CModuleContents& contents, int index)
{
    int count = 0;
    for (int i = 0; i < index; ++i)
        count += IsExcludedFromExport(contents.GetComponent(i)) ? 1 : 0;
    return count;
}

// The component whose properties panel `module` is: a module without a parent whose first
// properties connector is bound to a panel record; null for any other module.
CInst* PanelOwner(CInstCustom* module)
{
    // The first input that is a property connector decides for the inputs; the outputs are asked
    // only if that gave no panel.
    if (!module || module->GetParent())
        return nullptr;
    PropertiesPanel* panel = nullptr;
    for (CInstAllIn* in : module->m_innerInputs)
        if (in && in->IsPropertyConnector())
        {
            panel = in->GetBoundPanel();
            break;
        }
    if (!panel)
        for (CInstAllOut* out : module->m_innerOutputs)
            if (out && out->IsPropertyConnector())
            {
                panel = out->GetBoundPanel();
                break;
            }
    return panel ? panel->m_pOwner : nullptr;
}

// The path elements from `start` down to `target`, leaf first. With the export rule, modules
// excluded from export do not count on any level and a path through one fails: the exported
// file holds none of them. A properties panel's module has no parent: the walk goes on from
// the component that owns the panel, as resolving goes into an open panel from its owner.
bool WalkPath(CInst* target, CInst* start, bool exportRule, std::vector<int32_t>& path)
{
    path.clear();
    if (!target || !start || !start->IsModule())
        return false;
    // True with an empty path means the start itself; false also leaves the path empty, so callers
    // must look at the result.
    if (target == start)
        return true;
    // Climbs one module per round. A component at index 2 of a module that is at index 5 of
    // `start` gives {2, 5}.
    for (CInst* level = target; level;)
    {
        CInstCustom* module = level->GetParent();
        if (!module || (exportRule && IsExcludedFromExport(level)))
            break;
        const CModuleContents& contents = *module->m_pContents;
        // m_index is used only when the list really holds the component, since one that was taken
        // out keeps an old index. Under the export rule, index 4 with one excluded module before
        // it becomes 3.
        if (contents.HoldsComponent(level))
            path.push_back(level->m_index -
                           (exportRule ? CountExcludedBefore(contents, level->m_index) : 0));
        else if (const int k = module->GetPairComponentIndex(level); k >= 0)
        {
            // Pair components are not in the list and are numbered on from its end: with 6
            // components, pair component 1 is 7, or 5 if two of the six are excluded from export.
            const int count = contents.GetComponentCount();
            path.push_back(count - (exportRule ? CountExcludedBefore(contents, count) : 0) + k);
        }
        else
            break; // a level without an entry would make the path name another component
        if (module == start)
            return true;
        // Null ends the loop: the top was reached without meeting `start`, so there is no path.
        level = module->GetParent() ? module : PanelOwner(module);
    }
    // Drops the elements gathered before the walk failed, so no partial path gets out.
    path.clear();
    return false;
}

// The module of the component's open properties panel, made first when the record has none;
// null when the panel is closed or cannot be made.
CInst* OpenPanelModule(CInst* owner)
{
    if (!owner->IsPropertiesOpen())
        return nullptr;
    PropertiesPanel* panel = owner->GetPropertiesPanel();
    if (!panel || !panel->GetModule())
    {
        // The record is fetched again afterwards, because the pointer read before may be null or
        // out of date.
        owner->CreatePropertiesPanel();
        panel = owner->GetPropertiesPanel();
    }
    return panel ? panel->GetModule() : nullptr;
}
} // namespace

bool CSchematicItem::BuildPathTo(const CSchematicItem& root, std::vector<int32_t>& path) const
{
    CSynth* engine = root.m_pInst ? root.m_pInst->GetSynth() : nullptr;
    // The export rule applies only while the engine of the root reports a running export. Without
    // an engine or its state, every component counts.
    const bool exporting =
        engine && engine->GetEngineState() && engine->GetEngineState()->m_exportInProgress;
    return WalkPath(m_pInst, root.m_pInst, exporting, path);
}

// Finds the counterpart of this item in a copy of a module by following the same positions. That
// presumes the copy lists its components in the same order. Gives an empty item when this one does
// not lie in `enclosing` or `copy` is not a module.
CSchematicItem CSchematicItem::MapToModuleCopy(const CSchematicItem& enclosing,
                                               const CSchematicItem& copy) const
{
    std::vector<int32_t> elements;
    if (!WalkPath(m_pInst, enclosing.m_pInst, false, elements) || !copy.HasRules())
        return CSchematicItem();
    // The enclosing module corresponds to the copy itself. This has to be settled here, as
    // ResolveItemPath refuses a path of length 0.
    if (elements.empty())
        return copy;
    // ResolveItemPath expects the number of elements in front, which WalkPath does not write: {2,
    // 5} becomes {2, 2, 5}.
    std::vector<int32_t> path{static_cast<int32_t>(elements.size())};
    path.insert(path.end(), elements.begin(), elements.end());
    CSchematicItem found;
    return ResolveItemPath(&found, copy, path.data()) ? found : CSchematicItem();
}

bool ResolveItemPath(CSchematicItem* out, const CSchematicItem& root, const int32_t* path)
{
    // path[0] is the number of elements, and the caller must supply that many after it. *out is
    // written only on success.
    if (!path || path[0] < 1 || !root.m_pInst)
        return false;
    CInst* at = root.m_pInst;
    // The elements are stored leaf first, so they are read from the back: {2, 2, 5} goes to
    // component 5 of the root and then to component 2 inside it.
    for (int32_t i = path[0]; i >= 1; --i)
    {
        // A component that is no module can be entered only through its open properties panel,
        // which may be created by this. A closed panel makes the path fail.
        if (!at->IsModule())
            at = OpenPanelModule(at);
        if (!at || path[i] < 0)
            return false;
        auto* module = static_cast<CInstCustom*>(at);
        const int count = module->m_pContents->GetComponentCount();
        // Undoes the numbering of WalkPath: in a module with 6 components, element 7 is pair
        // component 1. The full count is used, without regard to modules excluded from export.
        at = path[i] < count ? module->m_pContents->GetComponent(path[i])
                             : module->GetPairComponent(path[i] - count, true);
        if (!at)
            return false;
    }
    *out = CSchematicItem(at);
    return true;
}

// Climbs to the topmost module and tells whether that is the module of a properties panel, which
// means the item lies inside a panel and not in the schematic proper. Nothing is marked by the
// call.
bool CSchematicItem::FlagOwningPanelOpen() const
{
    CInst* top = m_pInst;
    while (top && top->GetParent())
        top = top->GetParent();
    return top && top->IsModule() && PanelOwner(static_cast<CInstCustom*>(top)) != nullptr;
}
