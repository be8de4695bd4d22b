// The front-panel popup list (see CInstGuiPopupList.h).
#include "components/gui/CInstGuiPopupList.h"

#include "components/gui/ViewDrawing.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/ISchematicControlParent.h"
#include "engine/ISchematicWnd.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"
#include "schematic/CInstModuleGui.h"

namespace
{
enum Inputs
{
    kViewInput = 0,
    kAreaInput = 1,
    kFontInput = 2,
    kTextColourInput = 3,
    kBackColourInput = 4,
    kItemsInput = 5,
    kRowsInput = 6,
    kSelectedInput = 7,
};
// Numbering starts at 1. The read methods below answer other output numbers with 0 or an empty
// string.
enum Outputs
{
    kTextOutput = 1,
    kIndexOutput = 2,
};

// A colour of the drawing layer (ARGB) as a colour reference of a native control (red in the
// low byte, alpha dropped).
uint32_t ColourRefOf(Gdiplus::ARGB argb)
{
    // For example, 0xFF102030 gives 0x302010: red 0x10 moves to the low byte, green 0x20 stays in
    // the middle and blue 0x30 goes to the top.
    return (argb >> 16 & 0xFF) | (argb >> 8 & 0xFF) << 8 | (argb & 0xFF) << 16;
}
} // namespace

KESTRUNE_STRING_TEXTS(CInstGuiPopupList, 22399, 22398)

CInstGuiPopupList::CInstGuiPopupList(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y), m_list(this)
{
    QueueForAfterLoad();
}

void CInstGuiPopupList::SaveBinData(CArchive& ar)
{
    // The choice is stored as text, not as an index, so it still names the same item if the list
    // is reordered.
    ar << m_controlText;
}

void CInstGuiPopupList::LoadBinData(CArchive& ar, int16_t)
{
    ar >> m_controlText;
}

void CInstGuiPopupList::ReLinkStreamInputs()
{
    // Relinking goes through the same path as a trigger on the items input. The stamp 1 has no
    // effect, since L2R_TriggerId ignores its stamp and pulls with new ones.
    L2R_TriggerId(1, kItemsInput);
}

int CInstGuiPopupList::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex != kIndexOutput)
        return 0;
    // The index is not stored but found from the text. The first match wins, so with the items A,
    // B, A the choice A answers 0. A text that is not in the list also answers 0.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == m_controlText)
            return static_cast<int>(i);
    return 0;
}

CString CInstGuiPopupList::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == kTextOutput ? m_controlText : CString();
}

bool CInstGuiPopupList::InArea(float x, float y)
{
    const std::optional<Area> a = viewdraw::PullArea(this, kAreaInput, NewStamp());
    // Left and top edges are inside, right and bottom edges outside. An area at x 10 with width 20
    // takes 10 up to, but not including, 30.
    return a && x >= a->x && x < a->x + a->width && y >= a->y && y < a->y + a->height;
}

MousePositionInfo* CInstGuiPopupList::L2R_GetMousePositionInfo(uint32_t stamp,
                                                               Gdiplus::PointF* point, int inIndex)
{
    // The base class is asked first, and its answer takes precedence over this control's own
    // cursor.
    if (MousePositionInfo* below = CInstViewBase::L2R_GetMousePositionInfo(stamp, point, inIndex))
        return below;
    if (!point || !InArea(point->X, point->Y))
        return nullptr;
    m_mouseInfo.cursor = 0;
    return &m_mouseInfo;
}

void CInstGuiPopupList::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == kItemsInput)
    {
        CStringList pieces;
        SplitString(kestrune::PullString(this, kItemsInput, NewStamp()), pieces, ",", true, true);
        m_items.assign(pieces.begin(), pieces.end());
        // The list window's model gets the same items in the same order as m_items, so a row
        // number means the same entry in both.
        auto& entries = m_list.Model().entries;
        entries.clear();
        for (const CString& item : m_items)
            entries.push_back(item.Str());
        // The choice survives a new list if its text is still there. With B chosen, the items A,
        // B, C keep it, while X, Y change it to X. An empty list clears it. No output is
        // triggered.
        bool found = false;
        for (const CString& item : m_items)
            found = found || item == m_controlText;
        if (!found)
            m_controlText = m_items.empty() ? CString() : m_items.front();
    }
    else if (inIndex == kSelectedInput && viewdraw::IsLinked(this, kSelectedInput))
    {
        const int value = kestrune::PullInt(this, kSelectedInput, NewStamp());
        // An index out of range leaves the choice as it was.
        if (value >= 0 && static_cast<size_t>(value) < m_items.size())
        {
            // The hot row and the text change together, because OnListClosed takes the choice back
            // from the model's hot entry.
            m_list.Model().hotRow = value;
            m_controlText = m_items[static_cast<size_t>(value)];
        }
    }
}

void CInstGuiPopupList::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex)
{
    CSynth* engine = GetSynth();
    // A press counts only while no component holds the mouse capture; otherwise the event goes on
    // to the base class.
    if (event && event->m_kind == kMouseLeftDown && engine && !engine->GetMouseCaptureComponent() &&
        InArea(event->m_x, event->m_y))
    {
        // From here the press is used up, even if OpenList returns without opening a window.
        event->m_result = 1;
        OpenList();
        if (CInstInput* view = GetInput(kViewInput))
            view->R2L_SetMouseCapture(NewStamp(), nullptr);
        return;
    }
    CInstViewBase::L2R_MouseEvent(stamp, event, inIndex);
}

void CInstGuiPopupList::OpenList()
{
    // A second request while the list is open does nothing, so the model of the open window is not
    // changed under it.
    if (!GetSynth() || m_list.IsOpen())
        return;
    const std::optional<Area> a = viewdraw::PullArea(this, kAreaInput, NewStamp());
    CInstInput* view = GetInput(kViewInput);
    if (!a || !view)
        return;
    // The area is in the view's units; the view turns it into the window rectangle and parent
    // window used below.
    Gdiplus::RectF area(a->x, a->y, a->width, a->height);
    // Every window-area answer is a control area (the module GUI's, a view window's).
    auto* wndArea =
        static_cast<CSchematicControlArea*>(view->R2L_GetWndArea(NewStamp(), &area, 1.0f));
    if (!wndArea || !wndArea->GetParent())
        return;
    // Arial in regular style is used when input 2 gives no font. Only family and style are passed
    // on, not the font's size.
    std::string face = "Arial";
    int style = 0;
    if (CInstInput* fontInput = GetInput(kFontInput))
        if (const FontValue* font = fontInput->R2L_GetFont(NewStamp(), 1.0f))
        {
            face = font->family.Str();
            style = font->style;
        }
    const auto text = viewdraw::PullColour(this, kTextColourInput, NewStamp());
    m_list.m_listTextColour = text ? ColourRefOf(*text) : 0;
    const auto back = viewdraw::PullColour(this, kBackColourInput, NewStamp());
    m_list.m_backColour = back ? ColourRefOf(*back) : 0xFFFFFF;
    auto& model = m_list.Model();
    // A linked value below 1 is raised to 1, so 0 or -3 still shows one row.
    model.maxRows = viewdraw::IsLinked(this, kRowsInput)
                        ? std::max(kestrune::PullInt(this, kRowsInput, NewStamp()), 1)
                        : kestrune::popuplist::kDefaultMaxRows;
    // Top and bottom are rounded and moved one pixel inward; left and right are truncated, with
    // one pixel added at the right. A rectangle at (10, 20) of 100 by 16 gives left 10, top 21,
    // right 111, bottom 35.
    const Gdiplus::RectF r = wndArea->GetRect();
    kestrune::popuplist::ListRect control;
    control.left = static_cast<int>(r.X);
    control.top = static_cast<int>(r.Y + 0.5f) + 1;
    control.right = static_cast<int>(r.X + r.Width) + 1;
    control.bottom = static_cast<int>(r.Y + r.Height + 0.5f) - 1;
    // The model must find the current choice before Open, since the window is placed with that
    // entry over the control.
    model.Locate(m_controlText.Str());
    m_list.Open(wndArea->GetParent()->GetWnd(), control, face, style);
}

void CInstGuiPopupList::OnListClosed()
{
    // Set before the outputs fire, because both are read back from this text: R2L_GetString
    // returns it and R2L_GetInt searches for it.
    m_controlText = CString(m_list.Model().HotText().c_str());
    kestrune::TriggerOutput(this, kTextOutput, NewStamp());
    kestrune::TriggerOutput(this, kIndexOutput, NewStamp());
    CSynth* engine = GetSynth();
    if (engine && engine->GetEditorWindow())
    {
        engine->GetEditorWindow()->RefreshNavigator(0);
        engine->RedrawItem(nullptr, false, nullptr, false, false);
    }
}

void CInstGuiPopupList::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                                 int inIndex, const Gdiplus::RectF* clip)
{
    const std::optional<Area> a = viewdraw::PullArea(this, kAreaInput, NewStamp());
    if (!a || !g)
        return;
    // The top moves down by an eighth of a grid unit and the height shrinks by the same amount, so
    // the bottom edge stays put. At zoom 8 with no offset, an area with y 3 and height 2 gives top
    // 25 and height 15, ending at 40.
    const Gdiplus::RectF rect(a->x * zoom - x, a->y * zoom - y + zoom / 8, a->width * zoom,
                              a->height * zoom - zoom / 8);
    std::string family = "Arial";
    int style = Gdiplus::FontStyleRegular;
    if (CInstInput* fontInput = GetInput(kFontInput))
        if (const FontValue* font = fontInput->R2L_GetFont(NewStamp(), 1.0f))
        {
            family = font->family.Str();
            style = font->style;
        }
    // This comes to the area's height less half a grid unit, in pixels: at zoom 8 a height of 2
    // gives 15 - 4 + 1 = 12. The size of input 2's font is not used.
    const float size = rect.Height - 0.5f * zoom + zoom / 8;
    // An area half a unit high or less leaves no positive font size, so the text is skipped but
    // the base class still draws.
    if (size > 0)
    {
        const Gdiplus::Font font(family.c_str(), size, style, Gdiplus::UnitPixel);
        Gdiplus::StringFormat format;
        format.SetAlignment(Gdiplus::StringAlignmentNear);
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        const auto colour = viewdraw::PullColour(this, kTextColourInput, NewStamp());
        // Opaque black when input 3 gives no colour.
        Gdiplus::SolidBrush brush{Gdiplus::Color(colour ? *colour : 0xFF000000)};
        g->DrawString(m_controlText.GetString(), m_controlText.GetLength(), &font, rect, &format,
                      &brush);
    }
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
