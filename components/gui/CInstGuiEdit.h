// CInstGuiEdit: the text field of a front panel. It draws its text (output 1, taken from input
// 5 when input 5 is triggered) in the area of input 1, and a left press on the area (or a
// trigger on input 7) opens its member editor, a native edit window, exactly over the area in
// the window that shows the panel, with the panel's font and colours. While the user types,
// output 1 follows every change, or, with input 6 set when the window opened, goes out once
// when the edit ends; output 2 is true while an edit is in progress and is triggered when one
// starts and when it ends. The payload is the text.
#pragma once

#include "components/gui/CInstViewBase.h"
#include "components/gui/GuiEditWindow.h"
#include "gui/GuiValues.h"

#include <memory>

class CInstGuiEdit : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 193;
    static constexpr int kControlId = 4;
    // Window styles: single line (child, visible, auto horizontal scroll), the same with
    // hidden characters, and several lines (child, visible, multi-line, auto vertical scroll).
    static constexpr uint32_t kStyleSingleLine = 0x50000080;
    static constexpr uint32_t kStylePassword = 0x500000A0;
    static constexpr uint32_t kStyleMultiLine = 0x50000044;

    CInstGuiEdit(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstGuiEdit() override;
    const char* GetRuntimeClassName() const override { return "CInstGuiEdit"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;

    // Unless the text is held, a trigger with a new stamp on output 1.
    virtual void SendText();

    // Opens the member editor over the area (see the .cpp for the steps).
    void OpenEdit();
    // The editor's text changed: it becomes the text and is sent (unless held).
    void OnTextChanged();
    // The edit ended (the texts and the flag are not used): with send-on-end the final text
    // goes out once, output 2 fires, the editor window is redrawn.
    void CommitText(const CString& initialText, const CString& text, bool byTab);

    // True while the editor has a window and its edit has not been reported as ended.
    bool IsEditing() const;
    // Point (grid units of the view) in input 1's area: left and top edges in, right and bottom
    // edges out; never without an area.
    bool PointInArea(float x, float y);
    GuiEditWindow& Editor() { return *m_edit; }
    // Replaces the member editor (a scripted one in tests).
    void SetEditor(std::unique_ptr<GuiEditWindow> editor) { m_edit = std::move(editor); }

    int32_t m_textStamp = -1;
    MousePositionInfo m_mouseInfo{-1, CString()};
    CString m_controlText;
    bool m_bHoldText = false;
    bool m_bSendOnEnd = false;
    bool m_bEditEnded = true;

  private:
    std::unique_ptr<GuiEditWindow> m_edit;
};

// The arithmetic of opening the editor, apart so that it can be checked case by case.
namespace guiedit
{
// Password wins over multi-line: a password field has one line.
uint32_t EditStyle(bool password, bool multiLine);
// The window over a rectangle of window pixels: one and a half pixels in at the left and top,
// half a pixel at the right and bottom, each edge truncated toward zero.
PixelRect WindowRect(const Gdiplus::RectF& area);
// The editor's font height for a font of `size` grid units: (size + 0.25) x the zoom of the
// module shown x the scale of the window-area answer.
float FontHeight(float size, float moduleZoom, float scale);
// An ARGB colour as a Windows colour reference: red and blue exchanged, alpha dropped.
uint32_t ToColorRef(Gdiplus::ARGB colour);
} // namespace guiedit
