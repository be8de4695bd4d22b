// CMultiLineEditor: the least of the code editor's view that a multi-line text box needs. It
// holds a text state (components/gui/CMultiLineStateData.h) and draws it into a pixel
// rectangle, and, while the user edits, owns an edit window over the box (a multi-line
// in-place edit, a child of the editor window). The window reports each change of its text and
// the end of the edit; the view passes both on to its owner (IEmbeddedEditor).
//
// A view without a window only draws: the display view of a text box is one. Whether lines lie
// below the visible part is what the last draw found.
#pragma once

#include "components/gui/CMultiLineStateData.h"
#include "components/gui/IEmbeddedEditor.h"
#include "engine/ISchematicWnd.h"

#include <functional>
#include <memory>

namespace Gdiplus
{
class Graphics;
}

// The edit window the view opens while the user edits. The view sets the two callbacks before
// it creates the window.
class IMultiLineEditWindow
{
  public:
    virtual ~IMultiLineEditWindow() = default;
    // A child of the window `parent` (an X window id) over `rect` of it, holding `text`, with
    // the font of `fontSize` pixels; false when it cannot be made.
    virtual bool Create(unsigned long parent, const PixelRect& rect, int controlId,
                        const CString& text, float fontSize) = 0;
    virtual bool HasWindow() const = 0;
    virtual CString GetText() const = 0;
    virtual void ShowAndFocus() = 0;
    virtual void Hide() = 0;
    virtual void Destroy() = 0;
    // A left button press at (x, y) of the window: the caret goes there.
    virtual void LeftButtonDown(int x, int y) = 0;

    std::function<void()> onTextChanged;
    std::function<void()> onEnded;
};

class CMultiLineEditor
{
  public:
    explicit CMultiLineEditor(IEmbeddedEditor* owner);
    ~CMultiLineEditor();
    CMultiLineEditor(const CMultiLineEditor&) = delete;
    CMultiLineEditor& operator=(const CMultiLineEditor&) = delete;

    using WindowMaker = std::function<std::unique_ptr<IMultiLineEditWindow>()>;
    // What makes the edit window; a multi-line in-place edit unless set.
    void SetWindowMaker(WindowMaker maker) { m_makeWindow = std::move(maker); }

    // ---- the window ----
    // Opens the edit window over `rect` of `parent` with the current state; false when it
    // cannot be made (or already exists).
    bool CreateEditWindow(unsigned long parent, const PixelRect& rect, int controlId);
    bool HasWindow() const;
    void ShowAndFocus();
    void Hide();
    void DestroyWindow();
    void LeftButtonDown(int x, int y);

    // ---- the state ----
    // Loads the text, restores the line flags and scrolls to the top line.
    void SetState(const CMultiLineStateData& state);
    // The text, the non-zero line flags and the top line.
    void GetState(CMultiLineStateData& state) const;

    // Draws the text from the top line into `rect` (device pixels: the graphics' transform is
    // set aside while it draws) at `zoom`, and notes whether lines remain below.
    void DrawTo(Gdiplus::Graphics* g, const PixelRect& rect, float zoom);
    bool HasLinesBelow() const { return m_linesBelow; }

    // The first visible line.
    int32_t m_topLine = 0;

    // Line height and font size of the drawn text at a zoom, in pixels.
    static float LineHeight(float zoom) { return zoom * 1.5f; }
    static float FontSize(float zoom) { return zoom * 1.2f; }

  private:
    void OnWindowTextChanged();
    void OnWindowEnded();

    IEmbeddedEditor* m_owner;
    CString m_text;
    std::map<int32_t, int32_t> m_lineFlags;
    bool m_linesBelow = false;
    // The state when the window opened, handed back with the final one when the edit ends.
    CMultiLineStateData m_openedState;
    WindowMaker m_makeWindow;
    std::unique_ptr<IMultiLineEditWindow> m_window;
};

// The lines of a text, cut at CR LF, a lone LF or a lone CR.
std::vector<CString> SplitTextLines(const CString& text);
