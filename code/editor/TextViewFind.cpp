// The text view's find, replace and go-to commands and their dialogs (see TextView.h); the
// search itself is code/editor/TextSearch.
#include "code/editor/TextSearch.h"
#include "code/editor/TextView.h"
#include "gui/DialogWindow.h"
#include "platform/dialogs/DialogService.h"

#include <charconv>

using kestrune::DialogWindow;

namespace
{
bool Before(TextView::Position a, TextView::Position b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}
} // namespace

bool TextView::FindNext(const std::string& what, bool matchCase)
{
    m_findText = what;
    m_findCase = matchCase;
    textsearch::Match m;
    if (!textsearch::FindNext(m_buffer, m_caret, what, matchCase, true, &m))
        return false;
    SetSelection(m.start, m.end);
    return true;
}

bool TextView::FindAgain()
{
    return !m_findText.empty() && FindNext(m_findText, m_findCase);
}

bool TextView::Replace(const std::string& what, const std::string& with, bool matchCase)
{
    Position a = m_anchor, b = m_caret;
    if (Before(b, a))
        std::swap(a, b);
    // A selection within one line that is a match (what Find Next left) is replaced.
    const bool replaced =
        HasSelection() && a.line == b.line &&
        textsearch::Equal(
            std::string_view(m_buffer.GetLine(a.line)).substr(a.column, b.column - a.column), what,
            matchCase) &&
        what.find_first_of("\r\n") == std::string::npos;
    if (replaced)
        ReplaceSelection(with, kActionReplace);
    FindNext(what, matchCase);
    return replaced;
}

int TextView::ReplaceAll(const std::string& what, const std::string& with, bool matchCase)
{
    m_findText = what;
    m_findCase = matchCase;
    Position last;
    const int count = textsearch::ReplaceAll(m_buffer, what, with, matchCase, &last);
    if (count == 0)
        return 0;
    m_caret = m_anchor = last;
    Changed();
    OnEditOperation(kActionReplace, with);
    return count;
}

void TextView::GoToLine(long long line)
{
    const Position at = textsearch::LineStart(m_buffer, line);
    m_topLine = std::min(m_topLine, at.line);
    SetSelection(at, at);
}

// ---- the dialogs ----

DialogWindow* TextView::GetDialogWindow() const
{
    return m_dialogKind != Dialog::kNone ? m_dialog.get() : nullptr;
}

TextView::Dialog TextView::GetOpenDialog() const
{
    return m_dialog && m_dialog->IsOpen() ? m_dialogKind : Dialog::kNone;
}

bool TextView::OpenDialog(Dialog which)
{
    CloseDialog();
    if (which == Dialog::kNone || !HasWindow())
        return false;
    using Kind = DialogWindow::Kind;
    // The old dialog may be the one whose events are being handled: it goes at the next open.
    m_dialog = std::make_unique<DialogWindow>();
    DialogWindow& d = *m_dialog;
    // A one-line selection starts the search text, else the last one does.
    std::string find = m_findText;
    if (HasSelection() && m_anchor.line == m_caret.line)
        find = GetSelectedText();
    CString title;
    int w = 360, h = 0;
    if (which == Dialog::kGoTo)
    {
        title = "Go To Line";
        w = 260;
        h = 84;
        d.Add(Kind::kText, 0, {10, 14, 90, 20}, "Line number:");
        d.Add(Kind::kEdit, kLineNumber, {100, 10, 70, 24},
              CString(std::to_string(m_caret.line + 1).c_str()));
        d.Add(Kind::kButton, IDOK, {180, 10, 70, 26}, "OK");
        d.Add(Kind::kButton, IDCANCEL, {180, 44, 70, 26}, "Cancel");
        d.SetFirstFocus(kLineNumber);
    }
    else
    {
        const bool replace = which == Dialog::kReplace;
        title = replace ? "Replace" : "Find";
        h = replace ? 116 : 84;
        d.Add(Kind::kText, 0, {10, 14, 90, 20}, "Find what:");
        d.Add(Kind::kEdit, kFindText, {100, 10, 160, 24}, CString(find.c_str()));
        if (replace)
        {
            d.Add(Kind::kText, 0, {10, 46, 90, 20}, "Replace with:");
            d.Add(Kind::kEdit, kReplaceText, {100, 42, 160, 24});
        }
        d.Add(Kind::kCheckBox, kMatchCase, {10, h - 30, 120, 20}, "Match case");
        d.Add(Kind::kButton, IDOK, {270, 10, 80, 26}, replace ? "Replace" : "Find Next");
        if (replace)
            d.Add(Kind::kButton, kReplaceAllButton, {270, 42, 80, 26}, "Replace All");
        d.Add(Kind::kButton, IDCANCEL, {270, h - 36, 80, 26}, "Cancel");
        d.SetFirstFocus(kFindText);
    }
    d.SetHandler(
        [this](int id, DialogWindow::Notify what)
        {
            if (what == DialogWindow::Notify::kClicked)
                DialogClicked(id);
        });
    if (!d.Open(title, w, h))
    {
        m_dialog.reset();
        return false;
    }
    d.SetCheck(kMatchCase, m_findCase);
    m_dialogKind = which;
    return true;
}

void TextView::DialogClicked(int id)
{
    DialogWindow* d = GetDialogWindow();
    if (!d)
        return;
    if (id == IDCANCEL)
        return CloseDialog();
    if (id != IDOK && id != kReplaceAllButton)
        return;
    const std::string what = d->GetText(kFindText).Str();
    const bool matchCase = d->GetCheck(kMatchCase);
    switch (m_dialogKind)
    {
    case Dialog::kFind:
        FindNext(what, matchCase);
        return;
    case Dialog::kReplace:
    {
        const std::string with = d->GetText(kReplaceText).Str();
        if (id == IDOK)
            Replace(what, with, matchCase);
        else
            ReplaceAll(what, with, matchCase);
        return;
    }
    case Dialog::kGoTo:
    {
        // Digits only (blanks around them allowed); anything else leaves the dialog open.
        const std::string text = d->GetText(kLineNumber).Str();
        const size_t first = text.find_first_not_of(' ');
        const size_t last = text.find_last_not_of(' ');
        if (first == std::string::npos)
            return;
        unsigned long long line = 0;
        const char* begin = text.data() + first;
        const char* end = text.data() + last + 1;
        const auto [stop, error] = std::from_chars(begin, end, line);
        if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
            return;
        if (error == std::errc::result_out_of_range || line > (1ULL << 62))
            line = 1ULL << 62;
        CloseDialog();
        GoToLine(static_cast<long long>(line));
        return;
    }
    case Dialog::kNone:
        return;
    }
}

void TextView::CloseDialog()
{
    if (!m_dialog || m_dialogKind == Dialog::kNone)
        return;
    // Where the focus is decides: in the dialog it goes back to the view (and the edit goes
    // on); elsewhere, the edit ends when the view's focus had gone to the dialog.
    const bool hadFocus = m_dialog->IsOpen() && m_dialog->HasFocus();
    m_dialogKind = Dialog::kNone;
    m_dialog->Close();
    if (m_focusInDialog && !hadFocus)
    {
        m_focusInDialog = false;
        OnFocusLost();
    }
}

void TextView::WatchDialogFocus()
{
    if (m_dialogKind == Dialog::kNone)
        return;
    // Closed by its window (the close box) or by Return or Escape without a handler answer.
    if (!m_dialog->IsOpen() || m_dialog->HasEnded() || (m_focusInDialog && !m_dialog->HasFocus()))
        CloseDialog();
}
