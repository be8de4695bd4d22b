// The toolbox frame's search bar, 39 pixels across the top: a field that a press opens for
// typing (an edit widget inside the bar) and a clear button ("x") shown while the field holds
// text. Every change of the text becomes the model's search text and refilters. In the field
// Up and Down move the list's current row, Return inserts it, Escape clears the search.
#pragma once

#include "editor/ToolboxChildWindow.h"
#include "editor/ToolboxPaneButtons.h"
#include "platform/x11/EditWidget.h"

#include <memory>

class ToolboxModel;

class ToolboxSearchBar : private kestrune::IEditWidgetHandler
{
  public:
    explicit ToolboxSearchBar(ToolboxModel* model);
    ~ToolboxSearchBar() override;

    void SetClientSize(float width, float height);
    // Clears the text, hides the clear button, empties and closes the edit field and repaints
    // at once. `notify`: the model's search text is emptied and the list refiltered too.
    void Reset(bool notify);
    // Opens the edit field (when it is not open) and gives it the keyboard focus.
    void BeginTyping();
    void Paint(Gdiplus::Graphics* g);
    void Redraw();
    void HandleEvent(const kestrune::X11Event& event);
    void ProcessPendingEvents();

    ToolboxChildWindow& Window() { return m_window; }
    kestrune::EditWidget* GetEdit() const { return m_edit.get(); }
    const CString& GetText() const { return m_text; }
    Gdiplus::RectF GetFieldRect() const;

    CGOToolboxTextBtn m_clearButton;

  private:
    bool OnWidgetKeyDown(unsigned long keysym, unsigned modifiers) override;
    bool OnWidgetChar(unsigned char) override { return false; }
    // A press in the field gives it the keyboard back (the schematic may have taken it since).
    bool OnWidgetButtonDown(int button, int, int, bool inside) override;
    void OnWidgetButtonUp(int) override {}
    void OnWidgetFocusIn() override {}
    void OnWidgetFocusOut() override {}
    void OnWidgetTextChanged() override;

    ToolboxModel* m_pModel;
    ToolboxChildWindow m_window;
    std::unique_ptr<kestrune::EditWidget> m_edit;
    CString m_text;
    float m_width = 0.0f;
    float m_height = 0.0f;
};
