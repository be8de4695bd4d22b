// CInstMultiLineEdit (236; 25 is the older type, read as 236): a resizable box of text in the
// schematic. A click opens an edit window over it (the editing view), input 0's string replaces
// the text, and incoming MIDI replaces it with a one-line description of each message, so the
// box works as a MIDI monitor. Output 0 carries the text; pulls of other types read the text
// in the drawing values' text forms (components/values/TextForms.h).
//
// Text arriving while the user edits is dropped: an edit under way is never overwritten. The
// end of an edit goes to the editor window as a code-editor close notice with the states from
// before and after it, which the window records as one undoable change.
//
// Payload: the older type holds the text alone. Otherwise width and height (floats), the text,
// and from file version 153 the count of line flags with (line, value) pairs; versions 144 to
// 152 hold a count and one value per line from line 0 (zeros mean none). Saving writes the
// current layout; the top line is not saved.
#pragma once

#include "components/gui/CMultiLineEditor.h"
#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "gui/GuiValues.h"

#include <memory>
#include <vector>

class CInstMultiLineEdit : public CInst, public ITimerCallback, public IEmbeddedEditor
{
  public:
    static constexpr int kTypeId = 236;
    static constexpr int kOlderTypeId = 25;
    // The editing view's control id in the editor window.
    static constexpr int kEditControlId = 3;

    CInstMultiLineEdit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstMultiLineEdit() override;
    const char* GetRuntimeClassName() const override { return "CInstMultiLineEdit"; }
    CString GetName() override;
    CString GetHelp() override;

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void Detach() override;
    void UnregisterFromSynth() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    void SetSize(float w, float h) override;
    bool IsResizable() override { return true; }
    HitRecord* HitTest(Gdiplus::PointF point) override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    bool DefersMidi(MidiMessage* message, int inIndex) override;
    CStateData* GetData() override;
    void SetData(CStateData* state) override;

    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    PenValue* R2L_GetPen(uint32_t stamp, float zoom, int outIndex) override;
    FontValue* R2L_GetFont(uint32_t stamp, float zoom, int outIndex) override;
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;

    bool OnTimerCallback() override;

    float GetEditorZoom() override;
    void OnEditorTextChanged() override;
    void CloseEditor(const CMultiLineStateData& oldState,
                     const CMultiLineStateData& newState) override;

    // Replaces the text unless an edit is under way or it is unchanged (then nothing fires).
    void SetText(const CString& text, uint32_t stamp);
    // Opens the editing view over the text area; the point (module grid units) places the
    // caret when both its coordinates are above 0.
    void OpenEditor(Gdiplus::PointF point);
    void RequestRedraw();

    float m_width = 10.0f;
    float m_height = 14.0f;
    CMultiLineStateData m_state;
    bool m_bRedrawPending = false;
    bool m_bDisplayRefresh = false;
    int32_t m_keptTypeId;
    CMultiLineEditor m_editView;
    CMultiLineEditor m_displayView;
    int32_t m_hitRecord = 0;

  private:
    void MarkConversionsDirty();
    void FireText(uint32_t stamp);

    AreaValue m_area;
    ColourValue m_colour;
    PenValue m_pen;
    FontValue m_font;
    StringFormatValue m_stringFormat;
    std::unique_ptr<std::vector<float>> m_floatArray;
    std::unique_ptr<std::vector<int32_t>> m_intArray;
    std::unique_ptr<std::vector<CString>> m_stringArray;
    bool m_floatArrayDirty = true;
    bool m_intArrayDirty = true;
    bool m_stringArrayDirty = true;
};
