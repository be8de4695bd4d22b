// The module GUI component: its record, registration with its module, mouse routing into the
// panel, the window-area, view-area and redraw requests that travel up the view chain, and
// the geometry that keeps the panel inside its module box and in step with the view above.
#include "schematic/CInstModuleGui.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/GeometryGeneration.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstMHelp.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CLink.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kEpsilon = 1.1920929e-7f;
constexpr uint8_t kFollowOffsetsFollow = 0x10;
constexpr uint8_t kEdgeNoBackground = 0x10;

// Nearest whole number, a half going to the even neighbour (independent of the FPU mode).
float RoundHalfEven(float v)
{
    const float down = std::floor(v);
    const float diff = v - down;
    if (diff < 0.5f)
        return down;
    if (diff > 0.5f)
        return down + 1.0f;
    return std::fmod(down, 2.0f) == 0.0f ? down : down + 1.0f;
}

// Moves a mouse event's point for the time of a scope.
class MovedPoint
{
  public:
    MovedPoint(CMouseEventInfo* event, float dx, float dy)
        : m_event(event), m_x(event->m_x), m_y(event->m_y)
    {
        event->m_x -= dx;
        event->m_y -= dy;
    }
    ~MovedPoint()
    {
        m_event->m_x = m_x;
        m_event->m_y = m_y;
    }
    MovedPoint(const MovedPoint&) = delete;
    MovedPoint& operator=(const MovedPoint&) = delete;

  private:
    CMouseEventInfo* m_event;
    float m_x;
    float m_y;
};
} // namespace

// ---- CSchematicControlArea ----

CSchematicControlArea::CSchematicControlArea(CInst* owner)
{
    m_pModuleGui = owner;
}

CInst* CSchematicControlArea::GetOwner()
{
    return m_pModuleGui;
}

// ---- life and registration ----

CInstModuleGui::CInstModuleGui(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                               bool registerWithModule)
    : CInst(typeId, engine, parent, x, y), m_area(this),
      m_moduleWidth(typeId == kPropertiesTypeId ? 20.0f : 6.0f),
      m_moduleHeight(typeId == kPropertiesTypeId ? 8.0f : 3.0f)
{
    if (registerWithModule && parent)
        parent->AddModuleGui(this);
}

CInstModuleGui::~CInstModuleGui()
{
    if (m_pParent)
    {
        // The engine's active GUI must not outlive the component it names.
        if (CSynth* engine = GetSynth())
            engine->ForgetActiveModuleGui(this);
        m_pParent->RemoveModuleGui(this);
    }
    delete m_cache;
}

void CInstModuleGui::Detach()
{
    CInst::Detach();
    if (m_pParent)
        m_pParent->RemoveModuleGui(this);
}

void CInstModuleGui::Reattach()
{
    CInst::Reattach();
    if (m_pParent)
        m_pParent->AddModuleGui(this);
}

CString CInstModuleGui::GetName()
{
    return LoadResourceString(IsPropertiesPanel() ? 23495 : 23493);
}
CString CInstModuleGui::GetHelp()
{
    return LoadResourceString(IsPropertiesPanel() ? 23494 : 23492);
}

// ---- the record ----

void CInstModuleGui::LoadBinData(CArchive& ar, int16_t version)
{
    ar >> m_panelX >> m_panelY;
    if (version < 155)
    {
        m_moduleWidth = static_cast<float>(ar.ReadValue<int32_t>());
        m_moduleHeight = static_cast<float>(ar.ReadValue<int32_t>());
    }
    else
    {
        ar >> m_moduleWidth >> m_moduleHeight;
        const uint8_t follow = ar.ReadValue<uint8_t>();
        m_followEdges.m_bits = follow & RectEdgeBool::kAll;
        m_followOffsets.reset();
        if (follow & kFollowOffsetsFollow)
        {
            Gdiplus::RectF offsets;
            ar >> offsets.X >> offsets.Y >> offsets.Width >> offsets.Height;
            m_followOffsets = offsets;
        }
    }
    const uint8_t edges = ar.ReadValue<uint8_t>();
    m_attachedEdges.m_bits = edges & RectEdgeBool::kAll;
    if (m_attachedEdges.m_bits == RectEdgeBool::kAll)
    {
        // A body attached on all four sides is not stored: it fills the module's margins.
        if (edges & kEdgeNoBackground)
        {
            m_bodyX = -1.0f;
            m_bodyY = 0.0f;
            m_panelWidth = m_moduleWidth - 2.0f;
            m_panelHeight = m_moduleHeight;
        }
        else
        {
            m_panelWidth = m_moduleWidth - 4.0f;
            m_panelHeight = m_moduleHeight - 2.0f;
        }
    }
    else
        ar >> m_bodyX >> m_bodyY >> m_panelWidth >> m_panelHeight;
    m_shown = ar.ReadValue<uint8_t>() != 0;
}

void CInstModuleGui::SaveBinData(CArchive& ar)
{
    ar << m_panelX << m_panelY << m_moduleWidth << m_moduleHeight;
    ar << static_cast<uint8_t>((m_followEdges.m_bits & RectEdgeBool::kAll) |
                               (m_followOffsets ? kFollowOffsetsFollow : 0));
    if (m_followOffsets)
        ar << m_followOffsets->X << m_followOffsets->Y << m_followOffsets->Width
           << m_followOffsets->Height;
    const uint8_t attached = m_attachedEdges.m_bits & RectEdgeBool::kAll;
    ar << static_cast<uint8_t>(attached | (ShowsBackground() ? 0 : kEdgeNoBackground));
    if (attached != RectEdgeBool::kAll)
        ar << m_bodyX << m_bodyY << m_panelWidth << m_panelHeight;
    ar << static_cast<uint8_t>(m_shown ? 1 : 0);
}

// ---- the operations of its own ----

bool CInstModuleGui::IsPropertiesPanel()
{
    return GetTypeId() == kPropertiesTypeId;
}

bool CInstModuleGui::PassesMouseMoves()
{
    CInstInput* input = GetInput(1);
    if (input && input->GetLinkCount() > 0)
        return input->R2L_GetBoolean(NewStamp());
    return m_movesDefault;
}

bool CInstModuleGui::ShowsBackground()
{
    if (IsPropertiesPanel())
        return true;
    CInstInput* input = GetInput(2);
    return !(input && input->GetLinkCount() > 0 && input->R2L_GetBoolean(NewStamp()));
}

bool CInstModuleGui::IsOutputUnlinked()
{
    CInstOutput* output = GetOutput(0);
    return output && output->GetLinkCount() == 0;
}

bool CInstModuleGui::CollectGuiItems(GuiItemList* items)
{
    if (!items)
        return false;
    CInstOutput* output = GetOutput(0);
    if (GetSynth() && output)
        output->L2R_GetGuiItems(NewStamp(), items);
    return !items->empty();
}

bool CInstModuleGui::CollectWirelessReceivers(CInstList* receivers, CInstWirelessOut** sender)
{
    if (!receivers)
        return false;
    CInstOutput* output = GetOutput(0);
    if (GetSynth() && output)
    {
        CInstList senders;
        output->L2R_GetWirelessOuts(static_cast<int>(NewStamp()), &senders);
        auto* found =
            senders.size() == 1 ? dynamic_cast<CInstWirelessOut*>(senders.front()) : nullptr;
        if (found)
        {
            if (sender)
                *sender = found;
            std::vector<CInstWirelessIn*> list;
            found->AppendReceivers(list);
            receivers->insert(receivers->end(), list.begin(), list.end());
        }
    }
    return !receivers->empty();
}

// ---- mouse routing ----

void CInstModuleGui::OnSchematicMouse(CMouseEventInfo& event)
{
    if (CSynth* engine = GetSynth())
        engine->SetActiveModuleGui(this);
    if (event.m_kind == kMouseMove && !PassesMouseMoves())
        return;
    CInstOutput* output = GetOutput(0);
    if (!output)
        return;
    const float moduleX = m_pParent ? m_pParent->m_x : 0.0f;
    const float moduleY = m_pParent ? m_pParent->m_y : 0.0f;
    MovedPoint moved(&event, moduleX + m_bodyX, moduleY + m_bodyY);
    output->L2R_MouseEvent(NewStamp(), &event);
}

CLink* CInstModuleGui::LiveCaptureLink() const
{
    CInstOutput* output = GetOutput(0);
    if (!m_captureLink || !output)
        return nullptr;
    const auto& links = output->m_links;
    return std::find(links.begin(), links.end(), m_captureLink) != links.end() ? m_captureLink
                                                                               : nullptr;
}

void CInstModuleGui::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int)
{
    if (!event || !m_shown || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    CInstOutput* output = GetOutput(0);
    if (!output)
        return;
    MovedPoint moved(event, m_panelX, m_panelY);
    switch (event->m_kind)
    {
    case kMouseMove:
        if (PassesMouseMoves())
            output->L2R_MouseEvent(stamp, event);
        break;
    case kMouseCaptureRelease:
    case kMouseCapturedMove:
        // Moves and capture releases reach the panel only through the link that holds the
        // capture. A link removed since it took the capture is not followed.
        if (CLink* link = LiveCaptureLink())
            link->L2R_MouseEvent(stamp, event);
        break;
    default:
        if (event->m_x >= 0 && event->m_x < m_panelWidth && event->m_y >= 0 &&
            event->m_y < m_panelHeight)
            output->L2R_MouseEvent(stamp, event);
        break;
    }
}

MousePositionInfo* CInstModuleGui::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                            int)
{
    if (!point || !m_shown || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return nullptr;
    Gdiplus::PointF moved(point->X - m_panelX, point->Y - m_panelY);
    CInstOutput* output = GetOutput(0);
    if (!output || moved.X < 0 || moved.X > m_panelWidth || moved.Y < 0 || moved.Y > m_panelHeight)
        return nullptr;
    return output->L2R_GetMousePositionInfo(stamp, &moved);
}

MousePositionInfo* CInstModuleGui::GetMousePositionInfo(Gdiplus::PointF* point)
{
    CInstOutput* output = GetOutput(0);
    return output && point ? output->L2R_GetMousePositionInfo(NewStamp(), point) : nullptr;
}

void CInstModuleGui::R2L_SetMouseCapture(uint32_t stamp, CLink* link, int)
{
    m_captureLink = link;
    if (CInstInput* input = GetInput(0))
        input->R2L_SetMouseCapture(stamp, nullptr);
}

void CInstModuleGui::R2L_ClearMouseCapture(uint32_t stamp, int)
{
    m_captureLink = nullptr;
    if (CInstInput* input = GetInput(0))
        input->R2L_ClearMouseCapture(stamp);
}

bool CInstModuleGui::ContainsPoint(float x, float y)
{
    return GetBodyRect().Contains(x, y);
}

// ---- queries along the chain ----

void CInstModuleGui::L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp) || !m_shown || !items)
        return;
    // The module GUI is selected as a whole: the query does not go further into the module.
    // The view transforms on the way back up append themselves to the record.
    items->push_back(GuiItemSelection{this, {}});
}

void CInstModuleGui::L2R_GetWirelessOuts(int level, CInstList* outs, int)
{
    if (!SetIntIfChanged(level, &m_lastStamp))
        return;
    if (CInstOutput* output = GetOutput(0))
        output->L2R_GetWirelessOuts(level, outs);
}

CInstModuleGui* CInstModuleGui::R2L_GetModuleGui(uint32_t, int)
{
    return this;
}

ViewArea* CInstModuleGui::R2L_GetViewArea(uint32_t, int)
{
    const Gdiplus::RectF r = GetViewRect();
    m_viewArea = ViewArea{r.X, r.Y, r.Width, r.Height};
    return &m_viewArea;
}

void CInstModuleGui::R2L_Invalidate(uint32_t stamp, int outIndex)
{
    Gdiplus::RectF whole(0, 0, m_panelWidth, m_panelHeight);
    R2L_InvalidateRect(stamp, &whole, outIndex);
}

void CInstModuleGui::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int)
{
    if (!GetSynth() || !rect || rect->Width <= kEpsilon || rect->Height <= kEpsilon)
        return;
    if (m_shown)
        if (CInstInput* input = GetInput(0))
        {
            Gdiplus::RectF moved(rect->X + m_panelX, rect->Y + m_panelY, rect->Width, rect->Height);
            input->R2L_InvalidateRect(stamp, &moved);
        }
    // The body's area in the schematic view the editor shows is redrawn through the engine's
    // queue, merged with what is queued already.
    CSynth* engine = GetSynth();
    if (engine->GetEditorWindow() && m_pParent &&
        m_pParent->GetParent() == engine->GetViewedModule() && engine->GetHoldRedrawCount() < 1 &&
        m_pParent->m_guiComponent == this)
        engine->QueueRedraw(
            m_pParent,
            Gdiplus::RectF(m_bodyX + rect->X, m_bodyY + rect->Y, rect->Width, rect->Height), true);
}

WndArea* CInstModuleGui::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom, int)
{
    CSynth* engine = GetSynth();
    if (!engine || !rect)
        return nullptr;
    if (engine->GetActiveModuleGui() != this)
        if (CInstInput* input = GetInput(0))
        {
            Gdiplus::RectF moved(rect->X + m_panelX, rect->Y + m_panelY, rect->Width, rect->Height);
            if (WndArea* area = input->R2L_GetWndArea(stamp, &moved, zoom))
                return area;
        }
    // Shown in the editor's schematic: the rectangle on the module's box, in window pixels.
    CInstCustom* viewed = engine->GetViewedModule();
    if (!engine->GetSchematicControlParent() || !m_pParent || !viewed ||
        m_pParent->GetParent() != viewed)
        return nullptr;
    const float scale = viewed->m_zoom;
    m_area.SetParent(engine->GetSchematicControlParent());
    m_area.SetRect(Gdiplus::RectF((m_pParent->m_x + rect->X + m_bodyX) * scale - viewed->m_scrollX,
                                  (m_pParent->m_y + rect->Y + m_bodyY) * scale - viewed->m_scrollY,
                                  rect->Width * scale, rect->Height * scale));
    m_area.SetZoom(zoom);
    return &m_area;
}

// ---- geometry ----

bool CInstModuleGui::EngineLoaded()
{
    CSynth* engine = GetSynth();
    return engine && engine->IsLoaded();
}

bool CInstModuleGui::IsModuleBody() const
{
    return m_pParent && m_pParent->m_guiComponent == this;
}

Gdiplus::RectF CInstModuleGui::GetBodyRect() const
{
    return Gdiplus::RectF(m_bodyX, m_bodyY, m_panelWidth, m_panelHeight);
}

Gdiplus::RectF CInstModuleGui::GetViewRect() const
{
    if (!m_pParent)
        return Gdiplus::RectF();
    return Gdiplus::RectF(m_panelX, m_panelY, m_panelWidth, m_panelHeight);
}

CInstModuleGui::Margins CInstModuleGui::GetMargins()
{
    if (ShowsBackground())
        return Margins{1.0f, 1.0f, m_moduleWidth - 3.0f, m_moduleHeight - 1.0f};
    return Margins{-1.0f, 0.0f, m_moduleWidth - 1.0f, m_moduleHeight};
}

void CInstModuleGui::ClampBodyRect()
{
    const Margins m = GetMargins();
    if (m_bodyX < m.minX)
    {
        m_panelWidth -= m.minX - m_bodyX;
        m_bodyX = m.minX;
    }
    if (m_bodyY < m.minY)
    {
        m_panelHeight -= m.minY - m_bodyY;
        m_bodyY = m.minY;
    }
    m_bodyX = std::min(m_bodyX, m.right - m_panelWidth);
    m_bodyY = std::min(m_bodyY, m.bottom - m_panelHeight);
    m_panelWidth = std::max(1.0f, std::min(m_panelWidth, m.right - m_bodyX));
    m_panelHeight = std::max(1.0f, std::min(m_panelHeight, m.bottom - m_bodyY));
}

void CInstModuleGui::UpdateAttachedEdges()
{
    const Margins m = GetMargins();
    m_attachedEdges.Set(RectEdgeBool::kLeft, m_bodyX == m.minX);
    m_attachedEdges.Set(RectEdgeBool::kTop, m_bodyY == m.minY);
    m_attachedEdges.Set(RectEdgeBool::kRight, m_bodyX + m_panelWidth == m.right);
    m_attachedEdges.Set(RectEdgeBool::kBottom, m_bodyY + m_panelHeight == m.bottom);
}

void CInstModuleGui::Refresh()
{
    const Margins m = GetMargins();
    if (m_attachedEdges.Has(RectEdgeBool::kRight))
        m_panelWidth = m.right - m_bodyX;
    if (m_attachedEdges.Has(RectEdgeBool::kBottom))
        m_panelHeight = m.bottom - m_bodyY;
    ClampBodyRect();
    if (EngineLoaded())
        if (CInstOutput* output = GetOutput(0))
            output->L2R_ViewAreaChanged(NewStamp());
}

void CInstModuleGui::SetBodyRect(Gdiplus::RectF rect, bool notify)
{
    m_bodyX = RoundHalfEven(rect.X);
    m_bodyY = RoundHalfEven(rect.Y);
    m_panelWidth = RoundHalfEven(rect.Width);
    m_panelHeight = RoundHalfEven(rect.Height);
    // One pass can leave the rectangle past the left or top margin after pulling it in from
    // the right or bottom; the second pass settles it.
    ClampBodyRect();
    ClampBodyRect();
    if (!notify)
        return;
    UpdateAttachedEdges();
    if (EngineLoaded())
        if (CInstOutput* output = GetOutput(0))
            output->L2R_ViewAreaChanged(NewStamp());
}

void CInstModuleGui::SetViewRect(bool fromEditor, Gdiplus::RectF rect)
{
    GeometryGeneration::Note();
    m_panelX = rect.X;
    m_panelY = rect.Y;
    m_panelWidth = rect.Width;
    m_panelHeight = rect.Height;
    const bool background = ShowsBackground();
    m_moduleWidth = m_bodyX + rect.Width + (background ? 3.0f : 1.0f);
    m_moduleHeight = m_bodyY + rect.Height + (background ? 1.0f : 0.0f);
    m_attachedEdges.m_bits = 0;
    if (IsModuleBody())
        m_pParent->RefreshModuleGui();
    else
        Refresh();
    UpdateAttachedEdges();
    if (fromEditor)
        RecomputeFollowOffsets();
    else if (CSynth* engine = GetSynth())
        engine->ResizeWindowToModuleGui(this);
}

void SetModuleGuiViewRect(CInstModuleGui* gui, bool immediate, const Gdiplus::RectF& rect)
{
    if (gui)
        gui->SetViewRect(immediate, rect);
}

void RedrawChangedModuleGui(CInstModuleGui* gui, uint32_t stamp, bool chain)
{
    if (!gui)
        return;
    if (CInstInput* above = gui->GetInput(0); chain && above)
        above->R2L_Invalidate(stamp);
    CSynth* engine = gui->GetSynth();
    CInstCustom* module = gui->CInst::GetParent();
    if (engine && module && engine->GetViewedModule() &&
        module->GetParent() == engine->GetViewedModule())
        engine->QueueRedraw(nullptr, Gdiplus::RectF(), true);
}

void CInstModuleGui::SetFollowEdges(bool recompute, uint8_t bits, bool on)
{
    m_followEdges.Set(bits & RectEdgeBool::kAll, on);
    if (recompute)
        RecomputeFollowOffsets();
}

void CInstModuleGui::RecomputeFollowOffsets()
{
    m_followOffsets.reset();
    CInstInput* input = GetInput(0);
    ViewArea* a = input ? input->R2L_GetViewArea(NewStamp()) : nullptr;
    if (a)
        m_followOffsets =
            Gdiplus::RectF(m_panelX - a->width, m_panelY - a->height, m_panelWidth, m_panelHeight);
}

namespace
{
// One axis of a follow-edge update: the panel's start p and size s against the view size a.
void FollowAxis(bool first, bool second, float a, float offset, float offsetSize, float* p,
                float* s)
{
    if (first && second)
        *p = a + offset;
    else if (first)
    {
        const float end = *p + *s;
        *p = a + offset;
        *s = std::max(1.0f, end - *p);
    }
    else if (second)
        *s = std::max(1.0f, offset + offsetSize + a - *p);
}
} // namespace

void CInstModuleGui::L2R_ViewAreaChanged(uint32_t, int)
{
    if (!m_followOffsets)
        return;
    CInstInput* input = GetInput(0);
    ViewArea* a = input ? input->R2L_GetViewArea(NewStamp()) : nullptr;
    if (!a)
        return;
    const Gdiplus::RectF old = GetViewRect();
    Gdiplus::RectF r = old;
    const Gdiplus::RectF& o = *m_followOffsets;
    FollowAxis(m_followEdges.Has(RectEdgeBool::kLeft), m_followEdges.Has(RectEdgeBool::kRight),
               a->width, o.X, o.Width, &r.X, &r.Width);
    FollowAxis(m_followEdges.Has(RectEdgeBool::kTop), m_followEdges.Has(RectEdgeBool::kBottom),
               a->height, o.Y, o.Height, &r.Y, &r.Height);
    // A view that comes back to its own input (through a cycle of links or wireless pairs) may
    // never settle, and each round can fan out: while the panel applies one follow step, the
    // changes that step sends round to itself are not followed again.
    if (r == old || m_following)
        return;
    m_following = true;
    SetViewRect(false, r);
    m_following = false;
}
