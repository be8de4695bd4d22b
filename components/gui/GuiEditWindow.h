// What the front-panel edit control (CInstGuiEdit) asks of its member editor, and what the
// editor reports back. The control computes everything (rectangle, style, font, colours) and
// the editor only carries it out on its native window, so the control's rules can be checked
// with a scripted editor and without a display. The editor in production is CVXGuiEdit, an
// in-place edit window; MakeGuiEditWindow makes it.
//
// The editor reports each change of the window's text (OnTextChanged) and the end of an edit
// (ReportEnd), the end once per window however often the window's end is entered.
#pragma once

#include "engine/ISchematicWnd.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <functional>
#include <memory>

class CInstGuiEdit;
class ISchematicControlParent;

class GuiEditWindow
{
  public:
    explicit GuiEditWindow(CInstGuiEdit* owner) : m_pGuiEdit(owner) {}
    virtual ~GuiEditWindow() = default;
    GuiEditWindow(const GuiEditWindow&) = delete;
    GuiEditWindow& operator=(const GuiEditWindow&) = delete;

    // True while a window shows the text.
    virtual bool HasWindow() const = 0;
    // Makes the window with the style and rectangle (pixels of the parent's window) as a child
    // of the parent's window, with the control id; false when it could not be made. A new
    // window clears m_bCommitted.
    virtual bool Create(uint32_t style, const PixelRect& rect, ISchematicControlParent* parent,
                        int controlId) = 0;
    // Face, style (1 bold, 2 italic) and height in pixels; 0 takes the window's height.
    virtual void SetTextFont(const CString& face, int style, float size) = 0;
    // Colours as Windows colour references (red in the low byte).
    virtual void SetColours(uint32_t textColour, uint32_t backColour) = 0;
    virtual void SetWindowText(const CString& text) = 0;
    virtual CString GetWindowText() const = 0;
    // Gives the window the focus (the text it then has is the one Escape puts back) and
    // selects the whole text.
    virtual void FocusAndSelectAll() = 0;
    // Runs `work` (an opening) on the thread that owns the editor's windows: by default here
    // and now.
    virtual void RunOnWindowThread(const std::function<void()>& work) { work(); }

    // The end of the current edit has been reported.
    bool m_bCommitted = false;

  protected:
    // The first end of the window's edit hands the texts to the control.
    void ReportEnd(const CString& initialText, const CString& text, bool byTab);
    // The window's text changed (typing, Escape, a paste).
    void ReportTextChanged();

    CInstGuiEdit* m_pGuiEdit;
};

// The production editor of the control (an in-place edit window).
std::unique_ptr<GuiEditWindow> MakeGuiEditWindow(CInstGuiEdit* owner);
