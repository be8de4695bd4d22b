// CMultiLineEditor: the code editor that components open over their body: the code component,
// the Ruby component and the multi-line text box. It is the code view (code/editor/TextView.h)
// with
// - an owner (IEmbeddedEditor) it tells of every change of the text and of the end of an edit
//   (the window's focus lost), with the state captured when the focus came;
// - colours: one colour list per line that the owner's parser fills on Reparse, each range
//   drawn in its colour (a line without a list, and every line of an owner without a parser,
//   is plain);
// - its state (text, line flags, first visible line) as a CMultiLineStateData;
// - drawing into a rectangle of a graphics while it has no window (the component's body).
//
// An owner keeps two: one that becomes the window the user types in, one that only draws.
#pragma once

#include "code/editor/TextView.h"
#include "components/gui/CMultiLineStateData.h"
#include "components/gui/IEmbeddedEditor.h"
#include "engine/ISchematicWnd.h"
#include "gui/ColourRangeList.h"

namespace Gdiplus
{
class Graphics;
}

class CMultiLineEditor : public TextView
{
  public:
    // The editor's face; fontconfig gives the metric-compatible mono face.
    static constexpr const char* kFace = "Courier New";

    // `owner` may be null only for an editor that merely draws (no parser, no window).
    explicit CMultiLineEditor(IEmbeddedEditor* owner);
    ~CMultiLineEditor() override;

    // ---- the window ----
    // Opens the window over `rect` of `parent` (an X window id) with the current state, in the
    // owner's zoom; false when it cannot be made (or already exists).
    bool CreateEditWindow(unsigned long parent, const PixelRect& rect, int controlId);
    // The control id the window was made with (the notifications of its end carry it).
    int GetControlId() const { return m_controlId; }
    void ShowAndFocus();
    void Hide() { HideWindow(); }
    void DestroyWindow() { DestroyViewWindow(); }

    // ---- the editor's own operations ----
    // Draws the text into `area` (device pixels: the graphics' transform is set aside) at
    // `zoom`: "Courier New" of trunc(2 zoom + 0.5) pixels, the margin only when the area is
    // wider than 40 zoom and taller than 2 zoom; notes whether lines remain below. Nothing
    // while the window exists.
    void DrawInto(Gdiplus::Graphics* g, const PixelRect* area, float zoom);
    // Replaces the text (breaks "\r" with an optional "\n"), without undo; every flag 0.
    void SetText(const CString& text);
    CString GetText() const { return Buffer().GetText(); }
    void SetState(const CMultiLineStateData& state);
    void GetState(CMultiLineStateData& state) const;
    // Recolours through the owner's parser, when it has one.
    void Reparse();
    // With the window: whether lines lie below the fully visible ones; without, what the
    // last DrawInto found.
    bool HasMoreBelow() const;

    const ColourRangeLines& GetLineColours() const { return m_lineColours; }

    // The kit's commands, each telling the owner after it whether or not it changed the text.
    void OnEditPaste() override;
    void OnEditCut() override;
    void OnEditUndo() override;
    void OnEditRedo() override;

  protected:
    void DrawLineText(Gdiplus::Graphics& g, Gdiplus::PointF origin, int line,
                      uint32_t lineText) override;
    void OnEditOperation(int action, const std::string& text) override;
    void OnFocusGained() override;
    void OnFocusLost() override;

  private:
    void TextChanged();

    IEmbeddedEditor* m_pOwner;
    // The state when the window last gained the focus: the old state of the edit.
    CMultiLineStateData m_state;
    ColourRangeLines m_lineColours;
    bool m_bMoreBelow = false;
    int m_controlId = 0;
};
