// CInstEditBase: the base of the edit-box components. It holds the shown text and the width
// of the text field over the row's "editArea", sends a trigger when the text is sent, and asks
// for redraws (deferred to the timer poll while incoming MIDI is being delivered, when the
// window may not be drawn).
//
// Payload: from file version 4 the field width (a float; loading sets the size to width + 4),
// from 53 the properties-shown byte, from 54 a has-panel byte followed, when set, by the panel
// record. A version-53 file with the shown byte set gets a record without data. Saving always
// writes all three and the record when there is one.
#pragma once

#include "components/gui/CInstProperty.h"
#include "engine/CEngineState.h"

class CInstEditBase : public CInstProperty, public ITimerCallback
{
  public:
    // The built-in panel module of edit boxes.
    static constexpr int kPanelResourceId = 4000;
    static constexpr float kDefaultEditWidth = 10.0f;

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

    // Sends a trigger with a new stamp over output 0 unless sending is blocked.
    virtual void SendText();
    // Answers 1 for a point (grid units, relative to the component) on the text field, else
    // -1 (no hit).
    int EditHitValue(Gdiplus::PointF point) const;
    // Opens the in-place editor; the editor window belongs to the editor, so without one this
    // only marks the text as being edited.
    virtual void OpenEditArea();
    void RequestRedraw();
    bool OnTimerCallback() override;

    CString m_text;
    void* m_pEditWnd = nullptr;
    bool m_bSendBlocked = false;
    int32_t m_triggerStamp = -1;
    int32_t m_pullStamp = -1;
    float m_editWidth = kDefaultEditWidth;
    bool m_bRedrawPending = false;

  protected:
    const Gdiplus::RectF* EditArea() const;
    void RemoveTimer(CSynth* engine);
    // Runs SendText with sending blocked.
    void SendTextBlocked();
};
