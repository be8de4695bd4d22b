// The edit-box base (see CInstEditBase.h).
#include "components/gui/CInstEditBase.h"

#include "components/gui/CVXEdit.h"
#include "components/gui/DeferredRedraw.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/MidiDeviceTables.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/GridOffset.h"
#include "schematic/CInstCustom.h"

#include <cmath>
#include <limits>
#include <utility>

CInstEditBase::CInstEditBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstProperty(typeId, engine, parent, x, y)
{
}

// An open editor forgets its box; unless it is ending its edit right now (and deletes itself
// afterwards), it goes with the box.
CInstEditBase::~CInstEditBase()
{
    if (CVXEdit* editor = std::exchange(m_pEditWnd, nullptr))
    {
        editor->m_pEditBox = nullptr;
        if (!editor->m_bDeleteGuard)
        {
            editor->m_bDeleteGuard = true;
            delete editor;
        }
    }
    deferredredraw::Cancel(this, this, &m_bRedrawPending);
}

void CInstEditBase::LoadBinData(CArchive& ar, int16_t version)
{
    if (version >= 4)
    {
        float width = 0.0f;
        ar >> width;
        SetSize(width + 4.0f, 0.0f);
    }
    if (version >= 53)
        ar >> m_bShowProperties;
    if (version >= 54)
    {
        bool hasPanel = false;
        ar >> hasPanel;
        if (hasPanel)
        {
            CreatePanelRecord()->Load(ar, version);
            RegisterWithParentModule();
        }
    }
    else if (version == 53 && m_bShowProperties)
        CreatePanelRecord();
}

void CInstEditBase::SaveBinData(CArchive& ar)
{
    ar << m_editWidth;
    ar << m_bShowProperties;
    ar << (m_pPropertiesPanel != nullptr);
    if (m_pPropertiesPanel)
        m_pPropertiesPanel->Save(ar);
}

// NaN and values below 5 give the narrowest field; outputs sit at its right edge.
void CInstEditBase::SetSize(float width, float)
{
    const float w = width - 4.0f;
    m_editWidth = w >= 1.0f ? w : 1.0f;
    const int16_t x = SaturateToInt16(m_editWidth + 2.0f);
    for (CInstOutput* out : m_outputs)
        out->m_offsetX = x;
}

Gdiplus::RectF CInstEditBase::GetRect(float zoom)
{
    if (!m_pSymbol)
        return CInst::GetRect(zoom);
    const Gdiplus::RectF box = m_pSymbol->GetBox();
    return Gdiplus::RectF((box.X + m_x) * zoom, (box.Y + m_y) * zoom, (m_editWidth + 4.0f) * zoom,
                          box.Height * zoom);
}

void CInstEditBase::CreatePropertiesPanel()
{
    FillPanelFromResource(kPanelResourceId);
}

const Gdiplus::RectF* CInstEditBase::EditArea() const
{
    return m_pSymbol ? m_pSymbol->GetNamedArea("editArea") : nullptr;
}

int CInstEditBase::EditHitValue(Gdiplus::PointF point) const
{
    const Gdiplus::RectF* area = EditArea();
    if (!area)
        return -1;
    const bool inside = point.X >= area->X && point.X < area->X + m_editWidth &&
                        point.Y >= area->Y && point.Y < area->Y + area->Height;
    return inside ? 1 : -1;
}

void CInstEditBase::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind == kMouseLeftDown)
        OpenEditArea();
}

HitRecord* CInstEditBase::HitTest(Gdiplus::PointF point)
{
    if (EditHitValue(point) != 1)
        return nullptr;
    m_hitCode = 1;
    return reinterpret_cast<HitRecord*>(&m_hitCode);
}

void CInstEditBase::SetData(CStateData* state)
{
    if (auto* text = dynamic_cast<CEditBaseStateData*>(state))
    {
        m_text = text->m_text;
        SendText();
        return;
    }
    CInstProperty::SetData(state);
}

CStateData* CInstEditBase::GetData()
{
    return new CEditBaseStateData(m_text);
}

namespace
{
// A window coordinate from a pixel position, toward zero; far-off values are pinned.
int32_t ToPixel(float value)
{
    constexpr float kLimit = 1e9f;
    if (!(value > -kLimit))
        return value != value ? 0 : static_cast<int32_t>(-kLimit);
    return static_cast<int32_t>(std::trunc(std::min(value, kLimit)));
}
} // namespace

const Gdiplus::RectF* CInstEditBase::OpenEditArea()
{
    const Gdiplus::RectF* area = EditArea();
    CSynth* engine = GetSynth();
    CInstCustom* parent = GetParent();
    if (!area || m_pEditWnd || !engine || !parent)
        return area;
    ISchematicWnd* window = engine->GetEditorWindow();
    const unsigned long parentWindow = window ? window->GetSystemWindowId() : 0;
    if (parentWindow == 0)
        return area; // no window to open in
    const float z = parent->m_zoom;
    const float sx = (static_cast<float>(m_x) + area->X) * z - parent->m_scrollX;
    const float sy = (static_cast<float>(m_y) + area->Y) * z - parent->m_scrollY;
    // A String box's field reaches further right: it has no drag handle.
    const float pullIn = GetTypeId() == 88 ? 0.0f : z;
    const PixelRect rect{ToPixel(sx + 1.5f), ToPixel(sy + 1.5f),
                         ToPixel(sx + z * m_editWidth - 0.5f - pullIn),
                         ToPixel(sy + z * area->Height - 0.5f)};
    auto* editor = new CVXEdit(this);
    m_pEditWnd = editor;
    if (!editor->Create(CInPlaceEdit::kStyleSingleLine, rect, parentWindow, kEditControlId,
                        nullptr))
    {
        // A box whose editor never opened must be able to open one later.
        m_pEditWnd = nullptr;
        delete editor;
        return area;
    }
    const bool was = m_bSendBlocked;
    m_bSendBlocked = true;
    editor->SetWindowText(m_text);
    editor->SetFocus();
    editor->SetSel(0, -1);
    m_bSendBlocked = was;
    return area;
}

void CInstEditBase::OnTextChanged()
{
    if (m_pEditWnd)
        m_text = m_pEditWnd->GetWindowText();
    SendText();
    CSynth* engine = GetSynth();
    if (engine && GetAppSettings()->m_navigatorUpdates == 0)
        if (ISchematicWnd* window = engine->GetEditorWindow())
            window->RefreshNavigator(0);
}

void CInstEditBase::CommitText(const CString& oldText, const CString& newText, bool byTab,
                               bool byClick)
{
    NotifyEditChange(oldText, newText, byTab, byClick);
}

void CInstEditBase::NotifyEditChange(const CString& oldText, const CString& newText, bool byTab,
                                     bool byClick)
{
    CSynth* engine = GetSynth();
    if (!m_pEditWnd || !engine)
        return;
    ISchematicWnd* window = engine->GetEditorWindow();
    if (!window)
        return;
    EditChangeNotification notice;
    notice.component = this;
    notice.oldText = oldText.Str();
    notice.newText = newText.Str();
    notice.byTab = byTab;
    notice.byClick = byClick;
    // The text was sent while it was typed: the action that sets it now sends nothing.
    struct Blocked
    {
        bool& flag;
        bool was;
        ~Blocked() { flag = was; }
    } blocked{m_bSendBlocked, m_bSendBlocked};
    m_bSendBlocked = true;
    window->OnEditChangeNotification(notice);
}

namespace
{
constexpr Gdiplus::ARGB kShadowColour = 0x80808080;
constexpr Gdiplus::ARGB kBodyColour = 0xFF006000;
constexpr Gdiplus::ARGB kFieldColour = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kTextColour = 0xFF000000;

} // namespace

void CInstEditBase::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    const float x = pos.X, y = pos.Y, z = zoom;
    if (const Gdiplus::RectF* area = EditArea())
    {
        const float W = m_editWidth;
        const Gdiplus::RectF body((area->X + x - 1) * z, (y + area->Y - 0.4f) * z, (W + 2) * z,
                                  (area->Height + 0.8f) * z);
        const float bw = 2.8f * z, bh = 2.5f * z;
        const Gdiplus::RectF badge(body.X + body.Width - bw, body.Y + body.Height - 1.25f * z, bw,
                                   bh);
        const bool open = m_bShowProperties;
        CInstInput* in = GetInput(0);
        CInstOutput* out = GetOutput(0);
        auto fill = [&](Gdiplus::ARGB colour, float offset)
        {
            Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
            auto moved = [offset](Gdiplus::RectF r)
            {
                r.X += offset;
                r.Y += offset;
                return r;
            };
            if (open)
                g->FillEllipse(&brush, moved(badge));
            g->FillRectangle(&brush, moved(body));
        };
        auto glyphs = [&](int pass)
        {
            if (in)
                in->Draw(g, z, x, y, pass);
            if (out)
                out->Draw(g, z, x, y, pass);
        };
        if (IsShadowOptionOn())
        {
            fill(kShadowColour, 0.4f * z);
            glyphs(1);
        }
        fill(kBodyColour, 0.0f);
        glyphs(0);
        Gdiplus::SolidBrush field{Gdiplus::Color(kFieldColour)};
        g->FillRectangle(
            &field, Gdiplus::RectF((area->X + x) * z, (y + area->Y) * z, W * z, area->Height * z));
        if (open)
            DrawPropertiesBadgeLetter(g, badge, z);
        if (GetTypeId() == 11)
            RenewTextForDrawing();
        const Gdiplus::RectF textRect((area->X + x) * z, (y + area->Y) * z + z / 8, W * z,
                                      area->Height * z - z / 8);
        const float size = textRect.Height - 0.5f * z + z / 8;
        if (size > 0)
        {
            Gdiplus::Font font("Arial", size, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
            Gdiplus::StringFormat format;
            format.SetAlignment(Gdiplus::StringAlignmentNear);
            format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
            Gdiplus::SolidBrush ink{Gdiplus::Color(kTextColour)};
            const Gdiplus::TextRenderingHint hint = g->GetTextRenderingHint();
            g->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
            g->DrawString(m_text.GetString(), static_cast<int>(m_text.Str().size()), &font,
                          textRect, &format, &ink);
            g->SetTextRenderingHint(hint);
        }
    }
    const float bubble = std::trunc(m_editWidth + 4.0f);
    DrawLabelBubble(g, m_caption, Gdiplus::PointF(x, y - 1.5f), bubble, z);
}

void CInstEditBase::SendText()
{
    if (m_bSendBlocked)
        return;
    const uint32_t stamp = NewStamp();
    m_triggerStamp = static_cast<int32_t>(stamp);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

void CInstEditBase::SendTextBlocked()
{
    const bool was = m_bSendBlocked;
    m_bSendBlocked = true;
    SendText();
    m_bSendBlocked = was;
}

void CInstEditBase::RequestRedraw()
{
    deferredredraw::Request(this, this, &m_bRedrawPending);
}

// Polled once after a deferred request: redraws and needs no more polling.
bool CInstEditBase::OnTimerCallback()
{
    deferredredraw::Run(this, &m_bRedrawPending);
    return true;
}

void CInstEditBase::UnregisterFromSynth()
{
    CInstProperty::UnregisterFromSynth();
    deferredredraw::Cancel(this, this, &m_bRedrawPending);
}
