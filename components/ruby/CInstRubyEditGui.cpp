// The window side of the Ruby component's scripts: the delivery of the requests a script
// queues for the editor window's thread (cursor, message box, drop list, edit, view size,
// showing a view in its parent panel, the error-line refresh), and the component operations
// they call. Everything here runs on the window thread, under the engine lock of the
// scheduler's trigger pass; the answers go back to the script as posted method calls.
#include "components/gui/CMultiLineEditor.h"
#include "components/gui/DialogSupport.h"
#include "components/gui/PopupMenuTracking.h"
#include "components/ruby/CInstRubyEdit.h"
#include "components/ruby/CVXGuiEditRuby.h"
#include "components/ruby/SplitNestedList.h"
#include "components/system/CInstShowCursor.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "platform/app/RunMode.h"
#include "platform/dialogs/DialogService.h"
#include "platform/gdiplus/Font.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/PopupMenu.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"

#include <algorithm>
#include <memory>

namespace
{
CInstRubyEdit* RubyTarget(const CTimedEventBase& event)
{
    return dynamic_cast<CInstRubyEdit*>(event.m_pTargetComponent);
}

// The module GUI at the end of the chain of the target's input, asked with the event's stamp.
CInstModuleGui* ModuleGuiOfRequest(CInst* target, int32_t inputIndex, uint32_t stamp)
{
    CInstInput* input = target ? target->GetInput(inputIndex) : nullptr;
    return input ? input->R2L_GetModuleGui(stamp) : nullptr;
}

// The script's answer method with (id, text).
void PostIdAndText(CInstRubyEdit* ruby, const char* method, int32_t id, const CString& text)
{
    RubyArg args[2];
    args[0].type = 3;
    args[0].number = id;
    args[1].type = 1;
    args[1].text = text;
    ruby->PostMethodCall(method, 2, args, nullptr);
}

// The control id of a script's edit.
constexpr int kInPlaceEditControlId = 4;

// A Windows colour of an ARGB value: red and blue swapped, alpha dropped.
COLORREF ToColorRef(uint32_t argb)
{
    return ((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16);
}

// The name a script gets for a message box's answer.
const char* MessageBoxAnswerName(int answer)
{
    switch (answer)
    {
    case IDOK:
        return "ok";
    case IDCANCEL:
        return "cancel";
    case IDABORT:
        return "abort";
    case IDRETRY:
        return "retry";
    case IDIGNORE:
        return "ignore";
    case IDYES:
        return "yes";
    case IDNO:
        return "no";
    default:
        return "";
    }
}

// The count of lines of a code text (at least 1).
int CountLines(const CString& code)
{
    const char* s = code.GetString();
    return 1 + static_cast<int>(std::count(s, s + code.GetLength(), '\n'));
}
} // namespace

// ---- the events ----

void CTimedEventShowCursor::Deliver()
{
    cursordisplay::ShowCursor(m_show);
}

void CTimedEventMessageBox::Deliver()
{
    if (CInstRubyEdit* ruby = RubyTarget(*this))
        ruby->ShowMessageBox(m_id, m_text, m_title, static_cast<uint32_t>(m_flags));
}

void CTimedEventSetViewSize::Deliver()
{
    CInstModuleGui* gui = ModuleGuiOfRequest(m_pTargetComponent, m_inputIndex, m_stamp);
    if (!gui)
        return;
    Gdiplus::RectF rect = gui->GetViewRect();
    rect.Width = m_width;
    rect.Height = m_height;
    SetModuleGuiViewRect(gui, false, rect);
    RedrawChangedModuleGui(gui, m_stamp, true);
}

void CTimedEventSetShowInParent::Deliver()
{
    CInstModuleGui* gui = ModuleGuiOfRequest(m_pTargetComponent, m_inputIndex, m_stamp);
    if (!gui)
        return;
    gui->m_shown = m_show;
    RedrawChangedModuleGui(gui, m_stamp, false);
}

void CTimedEventCreateDropList::Deliver()
{
    if (CInstRubyEdit* ruby = RubyTarget(*this))
        ruby->ShowDropList(m_inputIndex, m_id, Gdiplus::PointF(m_x, m_y), m_items, m_selected,
                           m_style, m_disabled);
}

CTimedEventCreateEdit::CTimedEventCreateEdit() : CTimedEventBase(kTimedEventTrigger) {}
CTimedEventCreateEdit::~CTimedEventCreateEdit() = default;

void CTimedEventCreateEdit::Deliver()
{
    if (CInstRubyEdit* ruby = RubyTarget(*this))
        ruby->ShowInPlaceEdit(m_inputIndex, m_id, Gdiplus::RectF(m_x, m_y, m_width, m_height),
                              m_text, m_pFont.get(), m_textArgb, m_backArgb, m_multiLine,
                              m_password);
    // The edit took what it needs of the font; the event is disposed of on another thread.
    m_pFont.reset();
}

void CTimedEventRefreshRubyEditor::Deliver()
{
    if (CInstRubyEdit* ruby = RubyTarget(*this))
        ruby->RefreshEditor();
}

// ---- the component's side ----

void CInstRubyEdit::RefreshEditor()
{
    const int line = std::min(GetErrorLine(), CountLines(m_code) - 1);
    // The flag moves: only the error's line keeps bit 0, and lines left without flags go.
    for (auto it = m_lineFlags.begin(); it != m_lineFlags.end();)
    {
        if (it->first != line)
            it->second &= ~1;
        it = it->second == 0 ? m_lineFlags.erase(it) : std::next(it);
    }
    if (line >= 0)
        m_lineFlags[line] |= 1;
    CSynth* engine = GetSynth();
    const bool shown = engine && GetParent() && GetParent() == engine->GetViewedModule();
    if (m_pEditor && m_pEditor->HasWindow())
    {
        // The live editor shows the flag at once; the box frames the error until it is gone.
        if (line >= 0)
            m_pEditor->Buffer().SetLineFlagExclusive(line, 0);
        else
            m_pEditor->Buffer().ClearLineFlags(1);
        m_pEditor->Invalidate();
        if (GetErrorText().GetLength() == 0 && m_bErrorShownAtOpen)
        {
            m_bErrorShownAtOpen = false;
            if (shown)
                engine->QueueRedraw(this, Gdiplus::RectF(), true);
        }
        return;
    }
    if (shown)
        engine->QueueRedraw(this, Gdiplus::RectF(), true);
}

void CInstRubyEdit::OnPopupMenuCommand(int index)
{
    if (m_bSnippetMenuOpen)
        ApplySnippetCommand(index);
    else
        OnDropListChoice(index);
}

void CInstRubyEdit::OnDropListChoice(int index)
{
    RubyArg args[3];
    args[0].type = 3;
    args[0].number = m_popupRequestId;
    args[1].type = 3;
    args[1].number = index;
    args[2].type = 1;
    args[2].text = SplitNestedList(m_dropListItems).CommandText(index);
    PostMethodCall("dropListFinished", 3, args, nullptr);
    if (CSynth* engine = GetSynth())
    {
        if (IsExportedRunMode())
            engine->RedrawItem(nullptr, false, nullptr, false, false);
        else if (ISchematicWnd* window = engine->GetEditorWindow())
            window->Redraw();
    }
    m_dropListItems = CString();
}

bool CInstRubyEdit::ShowDropList(int inIndex, int32_t id, const Gdiplus::PointF& at,
                                 const CString& items, int32_t selected, const CString& style,
                                 const std::vector<int32_t>& disabled)
{
    CSynth* engine = GetSynth();
    CInstInput* input = GetInput(inIndex);
    if (!engine || !engine->GetEditorWindow() || !input)
        return false;
    Gdiplus::RectF point(at.X, at.Y, 1.0f, 1.0f);
    auto* area =
        static_cast<CSchematicControlArea*>(input->R2L_GetWndArea(NewStamp(), &point, 1.0f));
    if (!area)
        return false;
    // The id of a refused request never replaces that of an open edit or list.
    m_popupRequestId = id;
    const droplist::DropListItems list = SplitNestedList(items);
    m_dropListItems = items;
    const droplist::DropListLayout layout =
        droplist::ChooseDropListLayoutForScreen(style, static_cast<int>(list.items.size()));
    const std::unique_ptr<CPopupMenu> menu = droplist::BuildDropListMenu(list, layout, selected);
    const int count = static_cast<int>(list.items.size());
    for (const int32_t d : disabled)
        if (d >= 0 && d < count)
            menu->GrayCommand(kFirstMenuCommand + d);
    m_bSnippetMenuOpen = false;
    return droplist::ShowDropListMenu(*area, *menu, this);
}

bool CInstRubyEdit::ShowInPlaceEdit(int inIndex, int32_t id, const Gdiplus::RectF& area,
                                    const CString& text, const Gdiplus::Font* font,
                                    uint32_t textArgb, uint32_t backArgb, bool multiLine,
                                    bool password)
{
    CInstInput* input = GetInput(inIndex);
    if (!input)
        return false;
    Gdiplus::RectF where = area;
    auto* wnd =
        static_cast<CSchematicControlArea*>(input->R2L_GetWndArea(NewStamp(), &where, 1.0f));
    if (!wnd)
        return false;
    if (!m_pInPlaceEdit)
        m_pInPlaceEdit.reset(new CVXGuiEditRuby(this));
    CVXGuiEditRuby& edit = *m_pInPlaceEdit;
    // One edit at a time; a refused request leaves the open edit's id alone.
    if (edit.HasWindow())
        return false;
    const Gdiplus::RectF px = wnd->GetRect();
    const PixelRect rect{static_cast<int32_t>(px.X + 1.5f), static_cast<int32_t>(px.Y + 1.5f),
                         static_cast<int32_t>(px.X + px.Width - 0.5f),
                         static_cast<int32_t>(px.Y + px.Height - 0.5f)};
    const uint32_t style = password    ? CInPlaceEdit::kStylePassword
                           : multiLine ? CInPlaceEdit::kStyleMultiLine
                                       : CInPlaceEdit::kStyleSingleLine;
    if (!edit.Create(style, rect, wnd->GetParent(), kInPlaceEditControlId, nullptr))
        return false;
    m_popupRequestId = id;
    if (font)
    {
        CSynth* engine = GetSynth();
        const CInstCustom* viewed = engine ? engine->GetViewedModule() : nullptr;
        const float zoom = viewed ? viewed->m_zoom : 8.0f;
        std::string family;
        font->Family().GetFamilyName(&family);
        edit.SetTextFont(CString(family.c_str()), font->GetStyle(),
                         (font->GetSize() + 0.25f) * zoom * wnd->GetZoom());
    }
    else
        edit.SetTextFont("Arial", 0, 0.0f);
    edit.m_textColour = ToColorRef(textArgb);
    edit.SetBackColour(ToColorRef(backArgb));
    edit.m_bNotify = false;
    edit.SetWindowText(text);
    edit.m_bNotify = true;
    edit.SetFocus();
    edit.SetSel(0, -1);
    return true;
}

void CInstRubyEdit::InPlaceEditDeleter::operator()(CVXGuiEditRuby* edit) const
{
    if (!edit)
        return;
    // An open window belongs to the UI loop; no key reaches the component from now on. One
    // without a window holds nothing of the loop's and goes at once.
    edit->m_pOwner.store(nullptr);
    if (edit->HasWindow())
        kestrune::UiLoop().Post([edit] { delete edit; });
    else
        delete edit;
}

void CInstRubyEdit::OnEditChanged(const CString& text)
{
    PostIdAndText(this, "editChanged", m_popupRequestId, text);
}

void CInstRubyEdit::OnEditFinished(const CString& text)
{
    PostIdAndText(this, "editFinished", m_popupRequestId, text);
    if (CSynth* engine = GetSynth())
        engine->RedrawItem(nullptr, false, nullptr, false, false);
}

void CInstRubyEdit::ShowMessageBox(int32_t id, const CString& text, const CString& caption,
                                   uint32_t type)
{
    if (!GetSynth())
        return;
    kestrune::MessageBoxRequest request;
    request.text = text;
    request.title = caption;
    request.style = type;
    request.owner = dialogsupport::OwnerWindow(this);
    // The box waits for the user on the UI loop's top level, not here under the engine lock;
    // the answer reaches the script while the component lives.
    auto answer = std::make_shared<int>(0);
    dialogsupport::PostDialogFor(
        m_life, [request, answer] { *answer = kestrune::Dialogs().RunMessageBox(request); },
        [this, id, answer]
        { PostIdAndText(this, "messageBoxFinished", id, MessageBoxAnswerName(*answer)); });
}
