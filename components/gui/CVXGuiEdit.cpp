// The front-panel edit control's member editor. Until the in-place edit window exists the
// editor has no window to make: the control stays closed and only draws its text.
#include "components/gui/GuiEditWindow.h"

namespace
{
class WindowlessGuiEdit final : public GuiEditWindow
{
  public:
    using GuiEditWindow::GuiEditWindow;
    bool HasWindow() const override { return false; }
    bool Create(uint32_t, const PixelRect&, ISchematicControlParent*, int) override
    {
        return false;
    }
    void SetTextFont(const CString&, int, float) override {}
    void SetColours(uint32_t, uint32_t) override {}
    void SetWindowText(const CString&) override {}
    CString GetWindowText() const override { return CString(); }
    void FocusAndSelectAll() override {}
};
} // namespace

std::unique_ptr<GuiEditWindow> MakeGuiEditWindow(CInstGuiEdit* owner)
{
    return std::make_unique<WindowlessGuiEdit>(owner);
}
