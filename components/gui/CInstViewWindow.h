// CInstViewWindow (1189): shows the view chain on its View output 0 in a titled top-level
// window of its own, at zoom 8. Input 0 shows (true) or hides the window, inputs 1 and 2 are
// the client width and height in pixels (negative values count as 0), input 3 a resizable
// frame (otherwise the window manager is asked for min = max size), input 4 the title. Output
// 1 is whether the window is shown; it fires when that changes, also when the user closes the
// window (WM_DELETE_WINDOW) or presses Escape in it, which only hide it.
//
// The window (CInstViewWindow::CViewWindow) lives on the UI loop: its X connection, its 10 ms
// timer (events, then a repaint when one was asked for) and the settings run there. Triggers
// from other threads post the settings to the loop; redraw requests from any thread only mark
// the window dirty. Mouse input needs an engine and a shown window and goes down output 0
// through the mouse senders' shared code (MouseEventSender, view-window style) with points of
// the client area times 0.125 (the leave point too). The window is the control parent
// (ISchematicControlParent) of the native controls of its panel and answers their
// window-area query with its own CSchematicControlArea.
//
// The X window is made on the loop when the window is first shown; X cannot make a side of 0
// pixels, so a client size of 0 keeps 1 pixel there while the view area answers 0.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"
#include "schematic/CInstModuleGui.h"

#include <atomic>
#include <memory>

class CInstViewWindow : public CInst
{
  public:
    static constexpr int kTypeId = 1189;
    static constexpr float kZoom = 8.0f;
    static constexpr float kPixelToGrid = 0.125f;
    class CViewWindow;

    CInstViewWindow(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstViewWindow() override;
    const char* GetRuntimeClassName() const override { return "CInstViewWindow"; }
    CString GetName() override;
    CString GetHelp() override;

    bool TriggersOnInput(int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                            int outIndex) override;
    void R2L_Invalidate(uint32_t stamp, int outIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;

    // The window (its UI-loop side); tests and the benchmark drive it directly.
    CViewWindow& GetWindow() { return *m_window; }
    bool IsWindowVisible() const { return m_bWindowVisible; }

  private:
    friend class CViewWindow;
    // The client rectangle in grid units.
    Area ClientArea() const;

    std::atomic<bool> m_bWindowVisible{false};
    Area m_viewArea{};
    CSchematicControlArea m_controlArea;
    std::shared_ptr<CViewWindow> m_window;
};
