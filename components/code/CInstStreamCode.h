// CInstStreamCode: the component that carries code its user wrote, in the assembler language
// (type 22) or in the DSP code language (type 154, translated to assembler text first). Its
// connectors follow the code's connector declarations: output 0 is the String listing, outputs
// 1..n the code's outputs and inputs 0..m-1 its inputs, in declaration order. Surplus
// connectors without links move to spare lists and come back as the same objects; linked ones
// stay. It takes part in the stream compile pass like every stream component, with its
// variables named by the code instead of "in%d"/"out%d".
//
// In the schematic the component is a box in the code's colour (green for assembler code, blue
// for DSP code) whose white text area shows the text (the in-body view); a press on the text
// area is the text item (kind 1). The colouring parser (CCodeParser) sets and clears the error
// flag that draws the textured error border. The text arrives through OnEditorTextChanged (the
// editor's notification), SetText, or SetData (an undo or redo of a text change, with the
// line flags and the first visible line).
//
// Stored compiled code is native code read from a file: it runs only when the record's text is
// empty (an exported plugin carries no source). With a text, the text is assembled again after
// loading and the stored record is dropped.
#pragma once

#include "code/editor/CodeParser.h"
#include "components/gui/CMultiLineEditor.h"
#include "engine/CInstStreamBase.h"

#include <map>
#include <memory>
#include <vector>

class CInstStreamCode : public CInstStreamBase, public ICodeParserOwner, public IEmbeddedEditor
{
  public:
    CInstStreamCode(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamCode() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamCode"; }
    // The help text of the component's language (string resources 20881 assembler, 20882 DSP).
    CString GetHelp() override;

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;
    void SetSize(float w, float h) override;
    bool IsOutputStream(int outIndex) override;

    // ---- the body in the schematic ----
    // (x - 1, y - 1, width + 4, height + 2) at the zoom.
    Gdiplus::RectF GetRect(float zoom) override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    // The text item (kind 1) inside the text area, (1, 0) to (width + 1, height); else none.
    HitRecord* HitTest(Gdiplus::PointF point) override;
    // An editor state (CMultiLineStateData): an undo or redo of a text change. The text, the
    // line flags and the first line come back, the in-body view shows them, and the text is
    // assembled once whatever "Compile as you type" says.
    void SetData(CStateData* state) override;
    // The text item's record: its kind (1 once hit, -1 before) and text.
    struct TextItem
    {
        int32_t kind = -1;
        CString text;
    };
    const CMultiLineEditor& GetPreview() const { return m_preview; }

    // ---- the editor window ----
    // A left press on the text item opens the editor at its point.
    void OnSchematicMouse(CMouseEventInfo& event) override;
    // Opens the editor window over the text area (a child of the engine's editor window) with
    // the text, its line flags and first line, coloured; a point inside the component puts the
    // caret where it lies. Nothing while the window is open or without an editor window.
    void OpenEditor(Gdiplus::PointF point);
    CMultiLineEditor& GetEditor() { return m_editor; }
    CMultiLineEditorParser* GetParser() override { return &m_parser; }
    float GetEditorZoom() override;
    // The window's text changed: the component takes its state and colours the window again.
    void OnEditorTextChanged() override;
    // The edit ended: the body shows the new state, and the editor window hears of both (one
    // undoable change when they differ); the window goes.
    void CloseEditor(const CMultiLineStateData& oldState,
                     const CMultiLineStateData& newState) override;
    int32_t GetTopLine() const { return m_topLine; }
    // How many times the text was assembled into code.
    int GetCompileCount() const { return m_compileCount; }

    // ---- the colouring parser's owner ----
    CCodeParser& GetCodeParser() { return m_parser; }
    int GetCodeMode() const override { return m_mode; }
    void ClearCodeError() override { ClearErrorFlag(); }
    void SetCodeError() override { SetErrorFlag(); }
    bool ReadsDataOnlyInCode() const override { return true; }
    // Without stage-0 code nothing but the per-sample code reads the program's variables.
    bool OwnVariablesAreCodeOnly() const override;
    // The code's connectors have the names its declarations give them ("y", "left"): the
    // names of its inputs and outputs, besides those of the base.
    bool IsConnectorVariable(std::string_view name) const override;

    // ---- stream types and link changes ----
    // Generic code connectors (streamin/streamout and their double and bool forms) take the
    // mono or poly form a consumer asks for through a generic code output; inputs declared
    // mono or poly pass their own type upstream. When a link of a generic output changes, the
    // generic connectors return to Stream and the consumers downstream are asked again.
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

    // ---- text and code ----
    // The editor's text changed: the code text follows (translated in DSP mode) and, when
    // "Compile as you type" is on, the code is assembled again and the streams rebuilt.
    void OnEditorTextChanged(const CString& text);
    // Sets the text and assembles it whatever the setting (as undo, redo and relinking do).
    void SetText(const CString& text);
    const CString& GetText() const { return m_text; }
    // Why the text does not become code: "line N: " and the assembler's words (for DSP code,
    // the translator's, with the line of the DSP text); empty when it assembles, and for a
    // record without text (stored code of an export).
    CString DescribeTextError() const;
    const CString& GetCodeText() const { return m_codeText; }
    bool IsDspMode() const { return m_mode == 1; }
    bool HasCodeFromFile() const { return m_codeFromFile; }
    // Only when `when` and with an engine: under the engine lock the code is assembled anew
    // from the code text and the connectors follow it.
    void Recompile(bool when);
    void UpdateConnectors(bool keepExtra);
    void BindInputs();

    // "Compile as you type" (on unless switched off).
    static void SetCompileAsYouType(bool on);
    static bool CompileAsYouType();

    bool CodeIsOutName(std::string_view name) const;
    bool CodeIsInName(std::string_view name) const;
    const std::vector<CInstInput*>& GetSpareInputs() const { return m_spareInputs; }
    const std::vector<CInstOutput*>& GetSpareOutputs() const { return m_spareOutputs; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    const std::map<int32_t, int32_t>& GetLineFlags() const { return m_lineFlags; }

  private:
    void AddCodeInput(int type);
    void AddCodeOutput(int type);
    void RemoveLastOutput();
    void LoadOldFormat(CArchive& ar, int16_t version);
    void LoadLineFlags(CArchive& ar, int16_t version);
    void ConvertOldText(int16_t version);
    void UpdateCodeText();
    // m_streamType = type (a stream type); every generic code connector takes its form.
    void SetStreamTypes(int type, uint32_t stamp);
    // Input k is one of the code's inputs and the code declares it mono or poly.
    bool IsMonoOrPolyCodeInput(int inIndex) const;
    // For a non-stream input k: the code variables named like its label re-read it.
    void NotifyVariables(uint32_t stamp, int inIndex);

    CString m_text;     // the editor text
    CString m_codeText; // the assembler text given to the assembler
    int32_t m_mode = 0;
    bool m_codeFromFile = false;
    float m_width = 20;
    float m_height = 18;
    std::map<int32_t, int32_t> m_lineFlags;
    int32_t m_topLine = 0; // the editor's first visible line
    CCodeParser m_parser{*this};
    // The editor window the user types in, and the text view drawn in the body (loaded and
    // coloured again before the next draw when not ready).
    CMultiLineEditor m_editor{this};
    CMultiLineEditor m_preview{this};
    bool m_previewReady = false;
    bool m_previewColoured = false;
    TextItem m_textItem;
    int m_compileCount = 0;
    std::vector<CInstInput*> m_spareInputs;
    std::vector<CInstOutput*> m_spareOutputs;
    int32_t m_streamType;
};
