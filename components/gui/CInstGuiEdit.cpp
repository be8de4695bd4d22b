// The front-panel edit control (see CInstGuiEdit.h).
#include "components/gui/CInstGuiEdit.h"

#include "components/gui/MouseCapture.h"
#include "components/gui/ViewDrawing.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/IntegerConversion.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"

namespace guiedit
{
uint32_t EditStyle(bool password, bool multiLine)
{
    if (password)
        return CInstGuiEdit::kStylePassword;
    return multiLine ? CInstGuiEdit::kStyleMultiLine : CInstGuiEdit::kStyleSingleLine;
}

PixelRect WindowRect(const Gdiplus::RectF& a)
{
    // Edges that have no integer (NaN, beyond the 32-bit range) become INT32_MIN, as the
    // processor's conversion answers, never undefined behaviour.
    return PixelRect{TruncateToInt32(double(a.X + 1.5f)), TruncateToInt32(double(a.Y + 1.5f)),
                     TruncateToInt32(double(a.X + a.Width - 0.5f)),
                     TruncateToInt32(double(a.Y + a.Height - 0.5f))};
}

float FontHeight(float size, float moduleZoom, float scale)
{
    return (size + 0.25f) * moduleZoom * scale;
}

uint32_t ToColorRef(Gdiplus::ARGB colour)
{
    return ((colour >> 16) & 0xFFu) | (colour & 0xFF00u) | ((colour & 0xFFu) << 16);
}
} // namespace guiedit

namespace
{
// The zoom a panel is shown at when no module is viewed in the editor (a view window's).
constexpr float kDefaultZoom = 8.0f;
// Black circle, drawn for each character of a password.
constexpr const char* kPasswordBullet = "\xE2\x97\x8F";
} // namespace

void GuiEditWindow::ReportEnd(const CString& initialText, const CString& text, bool byTab)
{
    if (m_bCommitted)
        return;
    m_bCommitted = true;
    if (m_pGuiEdit)
        m_pGuiEdit->CommitText(initialText, text, byTab);
}

void GuiEditWindow::ReportTextChanged()
{
    if (m_pGuiEdit)
        m_pGuiEdit->OnTextChanged();
}

CInstGuiEdit::CInstGuiEdit(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y),
      m_edit(MakeGuiEditWindow(this))
{
}

CInstGuiEdit::~CInstGuiEdit()
{
    // A window still open goes with the editor; its end must not reach this half-destroyed
    // component.
    if (m_edit)
        m_edit->m_bCommitted = true;
    m_edit.reset();
}

CString CInstGuiEdit::GetName()
{
    return LoadResourceString(22397);
}
CString CInstGuiEdit::GetHelp()
{
    return LoadResourceString(22396);
}

void CInstGuiEdit::LoadBinData(CArchive& ar, int16_t)
{
    ar >> m_controlText;
}

void CInstGuiEdit::SaveBinData(CArchive& ar)
{
    ar << m_controlText;
}

bool CInstGuiEdit::IsEditing() const
{
    return m_edit && m_edit->HasWindow() && !m_edit->m_bCommitted;
}

bool CInstGuiEdit::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 2 && IsEditing();
}

CString CInstGuiEdit::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_controlText : CString();
}

bool CInstGuiEdit::PointInArea(float x, float y)
{
    const std::optional<Area> a = viewdraw::PullArea(this, 1, NewStamp());
    return a && x >= a->x && x < a->x + a->width && y >= a->y && y < a->y + a->height;
}

MousePositionInfo* CInstGuiEdit::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                          int inIndex)
{
    if (MousePositionInfo* below = CInstViewBase::L2R_GetMousePositionInfo(stamp, point, inIndex))
        return below;
    if (!point || !PointInArea(point->X, point->Y))
        return nullptr;
    m_mouseInfo.cursor = 1;
    return &m_mouseInfo;
}

void CInstGuiEdit::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 5)
    {
        if (static_cast<int32_t>(stamp) == m_textStamp)
            return;
        m_textStamp = static_cast<int32_t>(stamp);
        m_controlText = kestrune::PullString(this, 5, stamp);
    }
    else if (inIndex == 7 && m_edit)
        // A trigger may come from any thread (MIDI, automation); the window is made on the
        // thread that owns it.
        m_edit->RunOnWindowThread([this] { OpenEdit(); });
}

void CInstGuiEdit::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex)
{
    if (!event)
        return;
    CSynth* engine = GetSynth();
    const bool captured = engine && engine->GetMouseCaptureComponent();
    if (event->m_kind == kMouseLeftDown && !captured && PointInArea(event->m_x, event->m_y))
    {
        event->m_result = 1;
        OpenEdit();
        mousecapture::FlagMouseCapturePath(this);
        return;
    }
    CInstViewBase::L2R_MouseEvent(stamp, event, inIndex);
}

// 1. Nothing without an engine, an area or while a window is open.
// 2. The window area of input 1's area (zoom 1.0) from the chain; no answer, nothing.
// 3-4. The window over it, in the style the password and multi-line inputs choose.
// 5-6. The font, the text and background colours.
// 7. The text goes in held (no output), the window takes the focus, all is selected.
// 8. Input 6 decides whether the text goes out while typing or at the end; output 2 fires.
void CInstGuiEdit::OpenEdit()
{
    CSynth* engine = GetSynth();
    if (!engine || !m_edit || m_edit->HasWindow())
        return;
    const std::optional<Area> area = viewdraw::PullArea(this, 1, NewStamp());
    CInstInput* view = GetInput(0);
    if (!area || !view)
        return;
    Gdiplus::RectF rect(area->x, area->y, area->width, area->height);
    WndArea* answer = view->R2L_GetWndArea(NewStamp(), &rect, 1.0f);
    if (!answer)
        return;
    // Every window-area answer of the chain is a control area (module GUI, view window).
    auto* control = static_cast<CSchematicControlArea*>(answer);
    ISchematicControlParent* parent = control->GetParent();
    if (!parent)
        return;
    const uint32_t style = guiedit::EditStyle(kestrune::PullBoolean(this, 9, NewStamp()),
                                              kestrune::PullBoolean(this, 8, NewStamp()));
    if (!m_edit->Create(style, guiedit::WindowRect(control->GetRect()), parent, kControlId))
        return;

    CInstInput* fontInput = GetInput(2);
    if (const FontValue* font = fontInput ? fontInput->R2L_GetFont(NewStamp(), 1.0f) : nullptr)
    {
        const CInstCustom* viewed = engine->GetViewedModule();
        const float moduleZoom = viewed ? viewed->m_zoom : kDefaultZoom;
        m_edit->SetTextFont(font->family, font->style,
                            guiedit::FontHeight(font->size, moduleZoom, control->GetZoom()));
    }
    else
        m_edit->SetTextFont("Arial", 0, 0);
    const std::optional<Gdiplus::ARGB> text = viewdraw::PullColour(this, 3, NewStamp());
    const std::optional<Gdiplus::ARGB> back = viewdraw::PullColour(this, 4, NewStamp());
    m_edit->SetColours(text ? guiedit::ToColorRef(*text) : 0u,
                       back ? guiedit::ToColorRef(*back) : 0xFFFFFFu);

    m_bHoldText = true;
    m_edit->SetWindowText(m_controlText);
    m_edit->FocusAndSelectAll();
    m_bSendOnEnd = kestrune::PullBoolean(this, 6, NewStamp());
    m_bHoldText = m_bSendOnEnd;
    m_bEditEnded = false;
    kestrune::TriggerOutput(this, 2, NewStamp());
}

void CInstGuiEdit::OnTextChanged()
{
    if (!m_edit)
        return;
    m_controlText = m_edit->GetWindowText();
    SendText();
    if (CSynth* engine = GetSynth())
        if (ISchematicWnd* window = engine->GetEditorWindow())
            window->RefreshNavigator(0);
}

void CInstGuiEdit::CommitText(const CString&, const CString&, bool)
{
    if (m_bSendOnEnd)
    {
        m_bHoldText = false;
        SendText();
    }
    m_bEditEnded = true;
    kestrune::TriggerOutput(this, 2, NewStamp());
    if (CSynth* engine = GetSynth())
        engine->RedrawItem(nullptr, false, nullptr, false, false);
}

void CInstGuiEdit::SendText()
{
    if (!m_bHoldText)
        kestrune::TriggerOutput(this, 1, NewStamp());
}

void CInstGuiEdit::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                            int inIndex, const Gdiplus::RectF* clip)
{
    // The open window covers the field, and what lies below it on the panel.
    if (m_edit && m_edit->HasWindow() && !m_bEditEnded)
        return;
    const std::optional<Area> area = viewdraw::PullArea(this, 1, stamp);
    if (!area)
        return;
    if (g)
    {
        const Gdiplus::RectF box(area->x * zoom - x, area->y * zoom - y + zoom / 8,
                                 area->width * zoom, area->height * zoom - zoom / 8);
        FontValue face;
        face.family = "Arial";
        face.style = 0;
        face.size = box.Height - 0.5f * zoom + zoom / 8;
        face.unit = Gdiplus::UnitPixel;
        CInstInput* fontInput = GetInput(2);
        if (const FontValue* font = fontInput ? fontInput->R2L_GetFont(NewStamp(), 1.0f) : nullptr)
        {
            face.family = font->family;
            face.style = font->style;
            if (font->size > 0)
                face.size = font->size * zoom;
        }
        const std::unique_ptr<Gdiplus::Font> gdiFont = CreateGdiplusFont(face);

        const bool password = kestrune::PullBoolean(this, 9, NewStamp());
        const bool multiLine = kestrune::PullBoolean(this, 8, NewStamp());
        StringFormatValue layout; // near, top
        if (password)
            layout.flags =
                Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsDisplayFormatControl;
        else if (!multiLine)
            layout.flags = Gdiplus::StringFormatFlagsNoWrap;
        const std::unique_ptr<Gdiplus::StringFormat> format = CreateGdiplusStringFormat(layout);

        const std::optional<Gdiplus::ARGB> colour = viewdraw::PullColour(this, 3, NewStamp());
        const Gdiplus::SolidBrush brush{Gdiplus::Color(colour ? *colour : 0xFF000000u)};
        if (password)
        {
            std::string bullets;
            for (int i = 0; i < m_controlText.GetLength(); ++i)
                bullets += kPasswordBullet;
            g->DrawStringUtf8(bullets, gdiFont.get(), box, format.get(), &brush);
        }
        else
            g->DrawString(m_controlText.GetString(), m_controlText.GetLength(), gdiFont.get(), box,
                          format.get(), &brush);
    }
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
