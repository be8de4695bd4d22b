// CVXGuiEdit: the in-place editor of a front-panel edit control, a member of the control and
// reused for every edit. It follows every change of the text (the control sends it on or
// holds it), reports the end of each window's edit to the control once (m_bCommitted, cleared
// when a window is made) and leaves its window to close itself; the object stays.
#pragma once

#include "components/gui/CInPlaceEdit.h"
#include "components/gui/GuiEditWindow.h"

class CVXGuiEdit : public CInPlaceEdit, public GuiEditWindow
{
  public:
    explicit CVXGuiEdit(CInstGuiEdit* owner) : GuiEditWindow(owner) {}
    ~CVXGuiEdit() override;

    void EndEdit(bool byTab, bool byClick) override;

    // ---- what the control asks (GuiEditWindow) ----
    bool HasWindow() const override { return CInPlaceEdit::HasWindow(); }
    // No window hears of the end: the control is told directly.
    bool Create(uint32_t style, const PixelRect& rect, ISchematicControlParent* parent,
                int controlId) override
    {
        return CInPlaceEdit::Create(style, rect, parent, controlId, nullptr);
    }
    void SetTextFont(const CString& face, int style, float size) override
    {
        CInPlaceEdit::SetTextFont(face, style, size);
    }
    void SetColours(uint32_t textColour, uint32_t backColour) override
    {
        m_textColour = textColour;
        SetBackColour(backColour);
    }
    void SetWindowText(const CString& text) override { CInPlaceEdit::SetWindowText(text); }
    CString GetWindowText() const override { return CInPlaceEdit::GetWindowText(); }
    void FocusAndSelectAll() override
    {
        SetFocus();
        SetSel(0, -1);
    }
    // On the UI loop: at once; from another thread it is posted there and runs under the engine
    // lock, unless the editor (and so its control) has gone by then.
    void RunOnWindowThread(const std::function<void()>& work) override;

  protected:
    int OnCreate() override;
    void OnChange() override { ReportTextChanged(); }

  private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
