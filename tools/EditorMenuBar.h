// The strip of menu titles along the top of an editor document's window ("File", "Edit",
// "Export", "Toolbox"). A press on a title opens that title's menu below it
// (platform/x11/MenuWindow.h); the picked command goes to the bar's handler. Keys the bar's
// window gets while it has the focus go to the same owner as the editor's own.
#pragma once

#include "gui/PaintedChildWindow.h"
#include "platform/x11/PopupMenu.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class EditorMenuBar : public kestrune::PaintedChildWindow
{
  public:
    static constexpr int kHeight = 22;

    struct Menu
    {
        std::string title;
        // Builds the menu each time it opens, so its entries show the document's state.
        std::function<std::unique_ptr<CPopupMenu>()> build;
    };
    using CommandHandler = std::function<void(int command)>;
    using KeyHandler = std::function<void(unsigned long keysym, bool down)>;

    EditorMenuBar(std::vector<Menu> menus, CommandHandler onCommand, KeyHandler onKey);

    bool Create(unsigned long parent, int x, int y, int w);
    void Destroy() { DestroyChild(); }
    void Repaint();

    // The title's rectangle in the bar: x and width (pixels); false for no such title.
    bool GetTitleSpan(size_t index, int* x, int* w) const;

    void HandleEvent(const kestrune::X11Event& event) override;

  private:
    void Layout();
    void Open(size_t index);

    std::vector<Menu> m_menus;
    std::vector<int> m_x, m_w;
    CommandHandler m_onCommand;
    KeyHandler m_onKey;
    int m_open = -1;
};
