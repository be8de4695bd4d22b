// CInstAllEdit (types 11 Float, 29 Int, 88 String, 406 Boolean; 117, 118 and 119 are read as
// 88, 11 and 29): the edit box. It shows its value as text, takes typed text (Float and Int
// texts are evaluated as expressions), passes triggers through and answers pulls of its value;
// its output also answers drawing-value and array pulls by reading the string value in the
// text forms of components/values/TextForms.h. A Float or Int box has a drag handle right of
// its text field; a Boolean box toggles on a click. The kind follows the connector type
// either connector is switched to.
//
// Payload after the edit-box base: the value of the kind (float, int32, one byte, or the
// archive string); the shown text is rebuilt from it.
#pragma once

#include "components/gui/CInstEditBase.h"
#include "gui/GuiValues.h"

#include <memory>
#include <vector>

class CInstAllEdit : public CInstEditBase
{
  public:
    static constexpr int kTypeId = 11;
    // The built-in panel module of Boolean boxes.
    static constexpr int kBooleanPanelResourceId = 4003;

    CInstAllEdit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstAllEdit() override;
    const char* GetRuntimeClassName() const override { return "CInstAllEdit"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    // The drag handle of Float and Int boxes answers 0, a Boolean box everywhere 0, the text
    // field 1 (HitValue); no hit elsewhere.
    HitRecord* HitTest(Gdiplus::PointF point) override;
    void SetInputType(int inIndex, int type) override;
    void SetOutputType(int outIndex, int type) override;
    bool CanChangeInputType(int) override { return true; }
    bool CanChangeOutputType(int) override { return true; }
    std::vector<int> GetInputTypeChoices(int inIndex) override;
    std::vector<int> GetOutputTypeChoices(int outIndex) override;
    void OnPropertyChanged(uint32_t stamp, int property, int value) override;
    void CreatePropertiesPanel() override;
    bool DefersMidi(MidiMessage*, int) override { return true; }

    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    PenValue* R2L_GetPen(uint32_t stamp, float zoom, int outIndex) override;
    FontValue* R2L_GetFont(uint32_t stamp, float zoom, int outIndex) override;
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;

    void SendText() override;
    void UpdateText();
    void RenewTextForDrawing() override { UpdateText(); }
    void ReadInput(uint32_t stamp);
    void ReadPropertiesPanel(uint32_t stamp);
    void ChangeKind(int type);
    // The colour of the text into m_colour.
    void ParseColour(const CString& text);
    // The drag handle at a grid origin; false when the row has no edit area.
    bool GetHandleRect(Gdiplus::PointF origin, Gdiplus::RectF& rect) const;
    // Hit value 0 on the handle (or anywhere on a Boolean box), 1 on the text field, -1 none.
    int HitValue(Gdiplus::PointF point) const;
    // One step of a drag; the modifier keys as the keyboard holds them.
    void DragValue(const CMouseEventInfo& event, bool control, bool shift);

    // Which modifier keys are held (the editor installs the keyboard's; none by default).
    using KeyStateReader = void (*)(bool& control, bool& shift);
    static void SetKeyStateReader(KeyStateReader reader);

    int32_t m_kind = 20;
    float m_floatValue = 0.0f;
    bool m_boolValue = false;
    int32_t m_intValue = 0;
    CString m_stringValue;
    AreaValue m_area;
    ColourValue m_colour;
    // Rebuilt at every pull of their sort; the caller reads them before its next pull.
    PenValue m_pen;
    FontValue m_font;
    StringFormatValue m_stringFormat;
    std::unique_ptr<std::vector<float>> m_floatArray;
    std::unique_ptr<std::vector<int32_t>> m_intArray;
    std::unique_ptr<std::vector<CString>> m_stringArray;
    bool m_floatArrayDirty = true;
    bool m_intArrayDirty = true;
    bool m_stringArrayDirty = true;
    int32_t m_offsetStamp = -1;
    int32_t m_initStamp = -1;
    int32_t m_initChannel = 0;
    int32_t m_streamOffset = 0;
    bool m_dragging = false;
    float m_dragStep = 0.0f;
    float m_dragStartValue = 0.0f;
    Gdiplus::PointF m_dragStartPoint{0.0f, 0.0f};

  private:
    void MarkArraysDirty();
    void SetKindSymbol(int type);
    void SetConnectorTypes(int type);
    void FireOutput(uint32_t stamp);
    void RedrawIfViewed();
    bool ReadsThrough(uint32_t stamp);
};
