// CInstEditBase: the base of the edit-box components. It holds the shown text and the width
// of the text field over the row's "editArea", sends a trigger when the text is sent, and asks
// for redraws (deferred to the timer poll while incoming MIDI or host automation is being
// delivered, when the window may not be drawn).
//
// Payload: from file version 4 the field width (a float; loading sets the size to width + 4),
// from 53 the properties-shown byte, from 54 a has-panel byte followed, when set, by the panel
// record. A version-53 file with the shown byte set gets a record without data. Saving always
// writes all three and the record when there is one.
#pragma once

#include "components/gui/CInstProperty.h"
#include "engine/CEngineState.h"
#include "engine/CStateData.h"

class CVXEdit;

// The state an edit box's undoable text change sets: the text.
class CEditBaseStateData : public CStateData
{
  public:
    explicit CEditBaseStateData(CString text = CString()) : m_text(std::move(text)) {}
    std::unique_ptr<CStateData> Clone() const override
    {
        return std::make_unique<CEditBaseStateData>(m_text);
    }
    CString m_text;
};

class CInstEditBase : public CInstProperty, public ITimerCallback
{
  public:
    // The built-in panel module of edit boxes.
    static constexpr int kPanelResourceId = 4000;
    static constexpr float kDefaultEditWidth = 10.0f;
    // The control id of the in-place editor.
    static constexpr int kEditControlId = 1;

    CInstEditBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstEditBase() override;
    const char* GetRuntimeClassName() const override { return "CInstEditBase"; }

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    bool CanEditInPlace() override { return true; }
    bool IsResizable() override { return true; }
    void SetSize(float width, float height) override;
    Gdiplus::RectF GetRect(float zoom) override;
    void CreatePropertiesPanel() override;
    void UnregisterFromSynth() override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    // A hit on the text field answers the hit word (set to 1).
    HitRecord* HitTest(Gdiplus::PointF point) override;
    // The text of an edit state (CEditBaseStateData), which is then sent; other states go to
    // the properties base.
    void SetData(CStateData* state) override;
    CStateData* GetData() override;
    void BeginEditInPlace() override { OpenEditArea(); }
    // The body: the green box with the white text field and the text, the badge while the
    // properties are open, and the caption bubble.
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;

    // Sends a trigger with a new stamp over output 0 unless sending is blocked.
    virtual void SendText();
    // Answers 1 for a point (grid units, relative to the component) on the text field, else
    // -1 (no hit).
    int EditHitValue(Gdiplus::PointF point) const;
    // Opens the in-place editor over the text field, as a child of the engine's editor
    // window, with the text in it, selected, and the focus; nothing while one is open.
    // Answers the row's "editArea" (null without one). Without an editor window nothing opens.
    virtual const Gdiplus::RectF* OpenEditArea();
    // The editor's every text change: the text is taken and sent.
    void OnTextChanged();
    // The end of an edit (from the editor, while it is open): the editor window hears of it.
    void CommitText(const CString& oldText, const CString& newText, bool byTab, bool byClick);
    // Sends the editor window the end of the edit, with sending blocked meanwhile.
    void NotifyEditChange(const CString& oldText, const CString& newText, bool byTab, bool byClick);
    void RequestRedraw();
    bool OnTimerCallback() override;

    CString m_text;
    CVXEdit* m_pEditWnd = nullptr;
    bool m_bSendBlocked = false;
    int32_t m_triggerStamp = -1;
    int32_t m_pullStamp = -1;
    float m_editWidth = kDefaultEditWidth;
    bool m_bRedrawPending = false;
    int32_t m_hitCode = -1;

  protected:
    // Before the text of a Float box is drawn, the box renews it from its value.
    virtual void RenewTextForDrawing() {}
    const Gdiplus::RectF* EditArea() const;
    // Runs SendText with sending blocked.
    void SendTextBlocked();
};
