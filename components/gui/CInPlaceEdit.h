// CInPlaceEdit: the small text box that opens over a component in the schematic or over a
// front-panel control, so that a text is typed where it is shown; it closes itself as soon as
// the edit ends. It is an edit widget (platform/x11/EditWidget.h) in a child window of the
// control parent's window, with its own font, colours, key and mouse rules and one notice to
// its parent (code 1, once per window). What the text means is the subclasses' business:
// each overrides EndEdit and hands the result to its owner.
//
// Rules (the edit control's message table):
// - Return ends a single-line edit (nothing is inserted); in a multi-line one it breaks the
//   line. Tab ends the edit with byTab. Escape puts back the text the window had when it got
//   the focus, then ends the edit. The characters 13 (single line), 9 and 27 never enter the
//   text.
// - While it has the focus the window holds the pointer grab, so a press anywhere outside it
//   ends the edit with byClick; a press inside places the caret. The wheel is swallowed.
// - Losing the focus ends the edit with both flags clear.
// - EndEdit copies the window text to m_text, sends the notice once (m_bEnded), drops the
//   font and destroys the window; the destruction takes the focus away and so enters EndEdit
//   a second time, which sends nothing.
//
// Only the UI loop touches the object. Whoever constructs it owns it; the window destroys
// itself at the end of the edit, the object lives on (a subclass may delete itself).
#pragma once

#include "engine/ISchematicWnd.h"
#include "platform/mfc/CString.h"
#include "platform/x11/EditWidget.h"

#include <cstdint>
#include <memory>
#include <optional>

// A Windows colour: R | G << 8 | B << 16, no alpha.
using COLORREF = uint32_t;

class CInPlaceEdit;
class ISchematicControlParent;

// The window that hosts an in-place edit hears of its end here (WM_NOTIFY with the control id
// and code 1).
class IInPlaceEditParent
{
  public:
    virtual ~IInPlaceEditParent() = default;
    virtual void OnInPlaceEditNotify(CInPlaceEdit* sender, int controlId, int code) = 0;
};

class CInPlaceEdit : private kestrune::IEditWidgetHandler
{
  public:
    // Window styles: child, visible, and the edit control's own bits.
    static constexpr uint32_t kEsMultiLine = 0x4;
    static constexpr uint32_t kEsPassword = 0x20;
    static constexpr uint32_t kEsAutoVScroll = 0x40;
    static constexpr uint32_t kEsAutoHScroll = 0x80;
    static constexpr uint32_t kStyleSingleLine = 0x50000080;
    static constexpr uint32_t kStylePassword = 0x500000A0;
    static constexpr uint32_t kStyleMultiLine = 0x50000044;
    // The code of the end-of-edit notice.
    static constexpr int kNotifyEnded = 1;
    // The accelerator commands of cut, copy and paste (notification 1 in the high word).
    static constexpr uint32_t kCommandCut = 0x1E123;
    static constexpr uint32_t kCommandCopy = 0x1E122;
    static constexpr uint32_t kCommandPaste = 0x1E125;

    // The font made for the window (a GDI font's description; `height` the cell height).
    struct FontSpec
    {
        CString face;
        int height = 0;
        int weight = 400;
        bool italic = false;
    };

    CInPlaceEdit();
    virtual ~CInPlaceEdit();
    CInPlaceEdit(const CInPlaceEdit&) = delete;
    CInPlaceEdit& operator=(const CInPlaceEdit&) = delete;

    // Makes the window (CEdit::Create): a child of the X window `parentWindow` over `rect` (its
    // pixels), of the style, with the control id; `parent` hears of the end (may be null).
    // False when it could not be made; the object then has no window.
    bool Create(uint32_t style, const PixelRect& rect, unsigned long parentWindow, int controlId,
                IInPlaceEditParent* parent);
    // The same in the window of a control parent (ISchematicControlParent::GetWnd).
    bool Create(uint32_t style, const PixelRect& rect, ISchematicControlParent* host, int controlId,
                IInPlaceEditParent* parent);

    virtual void EndEdit(bool byTab, bool byClick);
    // A new font: the size (0: the client height) + 0.5 toward zero as the cell height, bold
    // for style 1, italic for style 2, otherwise plain.
    void SetTextFont(const CString& face, int style, float size);
    void SetBackColour(COLORREF colour);

    // ---- the window ----
    bool HasWindow() const;
    unsigned long GetWindowId() const;
    uint32_t GetStyle() const { return m_style; }
    int GetDlgCtrlID() const { return m_controlId; }
    PixelRect GetClientRect() const;
    CString GetWindowText() const;
    // Sets the window text; the change is reported as typing is (OnChange).
    void SetWindowText(const CString& text);
    // Gives the window the focus; its focus handling runs before this returns.
    void SetFocus();
    bool HasFocus() const { return m_hasFocus; }
    // EM_SETSEL: -1 as the end selects to the end.
    void SetSel(int start, int end);
    // The accelerator commands (kCommandCut, ...).
    void OnCommand(uint32_t wParam);
    virtual void DestroyWindow();
    bool HasMouseCapture() const;
    kestrune::EditWidget& GetWidget() { return *m_widget; }

    std::optional<FontSpec> m_font;
    bool m_bEnded = false;
    std::optional<COLORREF> m_brush; // the background brush's colour, once made
    COLORREF m_backColour = 0xFFFFFF;
    COLORREF m_textColour = 0;
    CString m_text;
    CString m_initialText;

  protected:
    // WM_CREATE after the window is made: -1 refuses it.
    virtual int OnCreate();
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    // The reflected change notice (EN_CHANGE): the text changed.
    virtual void OnChange() {}

  private:
    bool OnWidgetKeyDown(unsigned long keysym, unsigned modifiers) override;
    bool OnWidgetChar(unsigned char c) override;
    bool OnWidgetButtonDown(int button, int x, int y, bool inside) override;
    void OnWidgetButtonUp(int button) override;
    void OnWidgetFocusIn() override;
    void OnWidgetFocusOut() override;
    void OnWidgetTextChanged() override;
    void ApplyFont();
    void ApplyColours();
    bool IsMultiLine() const { return (m_style & kEsMultiLine) != 0; }

    std::unique_ptr<kestrune::EditWidget> m_widget;
    IInPlaceEditParent* m_parent = nullptr;
    uint32_t m_style = 0;
    int m_controlId = 0;
    bool m_hasFocus = false;
    bool m_destroying = false;
    // Cleared by the destructor: a handler that deleted the object stops at once.
    std::shared_ptr<bool> m_alive;
};
