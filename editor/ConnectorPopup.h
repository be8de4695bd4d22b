// CIOModifierWnd: the connector popup's model. Right-clicking a connector whose type can
// change opens it beside the pointer: a palette of the connector types the connector offers,
// grouped by kind with a line under each group, and, for components whose connectors the
// user manages, a column of five command buttons (add, delete, rename, move up, move down).
// A click on a button becomes one edit through the owner (the schematic window) and closes
// the popup; Tab, Return or Escape, or a press outside it, close it too.
//
// The model holds the buttons, their layout, hover, press and selection, and paints itself;
// everything a window does goes through two seams: the owner (the schematic window that runs
// the edits) and the popup's own window (repaints, closing, the tooltip, the status text,
// leave tracking). Client pixels throughout; the buttons draw at zoom 1.
#pragma once

#include "gui/CGOButton.h"
#include "platform/mfc/CString.h"
#include "schematic/CSchematicItem.h"

#include <memory>
#include <vector>

class CGOIOModifierConnectorBtn;

// What the popup asks of the schematic window that opened it.
class IConnectorPopupOwner
{
  public:
    virtual ~IConnectorPopupOwner() = default;
    // Builds and pushes the edit that gives the connector the type.
    virtual void ChangeConnectorType(const CSchematicItem& item, int connector, int type) = 0;
    // "*Add", "*Delete", "*Name", "*MoveUp" or "*MoveDn" for the connector.
    virtual void RunConnectorCommand(const CString& command, const CSchematicItem& item,
                                     int connector) = 0;
    virtual void Repaint() = 0;
};

// What the popup asks of its own window.
class IConnectorPopupWindow
{
  public:
    virtual ~IConnectorPopupWindow() = default;
    virtual void RepaintNow() = 0;
    // The popup is done: its window goes (and with it the model).
    virtual void Close() = 0;
    virtual void ShowToolTip(const CString& text, const Gdiplus::RectF& buttonRect) = 0;
    virtual void HideToolTip() = 0;
    // The status notification to the application's main window (caption, message).
    virtual void SendStatusText(const CString& caption, const CString& message) = 0;
    // Asks for a leave notice when the pointer leaves the window.
    virtual void TrackMouseLeave() = 0;
};

// A size in whole pixels.
struct ClientSize
{
    int width = 0;
    int height = 0;
};

class CIOModifierWnd
{
  public:
    static constexpr int kKeyTab = 9;
    static constexpr int kKeyReturn = 13;
    static constexpr int kKeyEscape = 27;
    // The point that stands for "no point" (hover cleared, nothing pressed).
    static constexpr float kNoPoint = -999.0f;

    // Builds the buttons for connector `connector` (combined index) of the item and selects
    // the button of its current type.
    CIOModifierWnd(const CSchematicItem& item, int connector);
    ~CIOModifierWnd();
    CIOModifierWnd(const CIOModifierWnd&) = delete;
    CIOModifierWnd& operator=(const CIOModifierWnd&) = delete;

    // The palette order; 0 ends a group.
    static const std::vector<int>& PaletteOrder();
    // The tooltip and status text of a button.
    static CString GetButtonText(const CGOButton& button);

    // The seams (not owned); the owner is set once the window exists.
    void Attach(IConnectorPopupOwner* owner, IConnectorPopupWindow* window);
    // The client size: the buttons' largest right and bottom edges plus 5.
    ClientSize GetClientSize() const;
    // Where the window goes for a screen point: at the point, moved left and up to fit the
    // virtual screen (its size, not its right edge).
    Gdiplus::Rect GetWindowRect(Gdiplus::Point screenPoint, ClientSize virtualScreen) const;

    void SelectType(int type);
    void UpdateHover(Gdiplus::PointF p);

    // Input, in client pixels. Each answers true when the popup closed.
    bool OnKeyDown(int key);
    bool OnLButtonDown(Gdiplus::PointF p);
    bool OnLButtonUp(Gdiplus::PointF p);
    void OnMouseMove(Gdiplus::PointF p);
    void OnMouseLeave();

    void Paint(Gdiplus::Graphics* g) const;

    const std::vector<std::unique_ptr<CGOButton>>& GetButtons() const { return m_buttons; }
    const std::vector<float>& GetSeparatorYs() const { return m_separatorYs; }
    int GetSelectedType() const { return m_selectedType; }
    bool HasCommandButtons() const { return m_bUserConnectors != 0; }
    const CGOButton* GetPressed() const { return m_pPressed; }
    bool IsClosed() const { return m_bClosed; }

  private:
    void BuildButtons();
    CGOButton* ButtonAt(Gdiplus::PointF p) const;
    void Close();

    IConnectorPopupOwner* m_pOwner = nullptr;
    IConnectorPopupWindow* m_pWindow = nullptr;
    CSchematicItem m_item;
    int m_connector;
    uint8_t m_bUserConnectors;
    std::vector<std::unique_ptr<CGOButton>> m_buttons;
    std::vector<float> m_separatorYs;
    int m_selectedType = 20;
    CGOButton* m_pPressed = nullptr;
    Gdiplus::PointF m_pressPoint{kNoPoint, kNoPoint};
    bool m_bClosed = false;
};
