// The Ruby component: a script that runs on the Ruby host's interpreter thread. The component
// never calls the interpreter itself: every request is a timed event handed to its one gate,
// PostEvent, which the host runs on the interpreter thread while the poster waits. The
// operations marked "interpreter thread" are called by those events (RubyEditSide.cpp).
//
// Scripts run the schematic's own code with the full powers of the process, by design: there
// is no sandbox. The application settings "ADV Force Off All Ruby Components" and "ADV Ruby
// Interpreter On" are the kill switches (the first refuses every run of every component, the
// second every post to the interpreter).
//
// The error text, error line and result text are guarded by the component's mutex (the window
// thread reads them while drawing); everything else is touched by the poster before it posts
// and by the interpreter thread while the poster waits.
#pragma once

#include "code/editor/CodeParser.h"
#include "components/gui/CMultiLineStateData.h"
#include "components/gui/DialogSupport.h"
#include "components/gui/IEmbeddedEditor.h"
#include "engine/CInst.h"
#include "engine/CTimedEventBase.h"
#include "engine/ISchematicControlParent.h"
#include "gui/ColourRangeList.h"
#include "gui/GuiValues.h"
#include "ruby/RubyEvents.h"
#include "ruby/RubyValue.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A value on its way to the Ruby thread: a connector type id (0 none, 1 String, 2 Float, 3 Int,
// 4 Midi, 8 Area, 13 Colour (the ARGB value as the number), 14 Pen, 15 Boolean, 16 Bitmap,
// 17 Font, 18 StringFormat, 23 FloatArray, 24 IntArray, 33 StringArray, 51 a Ruby value, 1999 a
// connector reference: index and label) and its payload.
struct RubyArg
{
    static constexpr int kConnectorReference = 1999;
    int type = 0;
    double number = 0.0;
    RubyValue value = 0;
    CString text;
    MidiMessage midi; // a copy of the message (type 4); the script gets a Midi object
    // Pen, Font, StringFormat and Bitmap: a copy of what the input answered when it was read
    // (null when it answered none). A run that outlives its poster's wait reads nothing the
    // producer has changed or freed since.
    std::shared_ptr<const PenValue> pen;
    std::shared_ptr<const FontValue> font;
    std::shared_ptr<const StringFormatValue> format;
    std::shared_ptr<const Gdiplus::Bitmap> bitmap;
    // Area and the arrays: a copy of what the input answered (no area, or empty lists, when
    // it answered none).
    std::optional<AreaValue> area;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<CString> strings;
};

// What a Pen, Font, StringFormat, Area or array pull of one output answers: the description of
// the Ruby object in @outs at that pull, or the value made of the Array there, kept until the
// next pull of the output.
struct RubyKeptOutputValues
{
    PenValue pen;
    FontValue font;
    StringFormatValue format;
    AreaValue area;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<CString> strings;
};

class CInstInput;
class CInstRubyEdit;
class CMultiLineEditor;
class CPopupMenu;
class CVXGuiEditRuby;

// The Ruby values a component keeps, registered with the garbage collector as roots. They live
// apart from the component so that a component destroyed while the interpreter cannot take its
// cleanup at once hands them to a cleanup that runs later (or, when none can run, leaves them
// registered and alive): the collector never scans memory that has been freed.
struct RubyRootSlots
{
    RubyValue in = 0, ins = 0, outs = 0, self = 0, held = 0, proc = 0;
};
// On the interpreter thread: the script's object lets go of its component, $intern_this is
// cleared and the slots stop being roots (they keep nil).
void DetachRubyRoots(RubyRootSlots& roots);

// The colouring of the component's code in a code editor: the script's parse method colours
// the text on the interpreter thread (the gate lets it through while Ruby is off for the
// component). Keeps the ranges of the last parse.
class CRubyParser final : public CMultiLineEditorParser
{
  public:
    explicit CRubyParser(CInstRubyEdit* owner) : m_pOwner(owner) {}
    // *out becomes the script's colouring of the text: empty for an empty text or a run that
    // did not happen.
    void Parse(const CString& text, ColourRangeLines* out);
    // The editors' colouring: Parse of the editor's text.
    void ParseText(IColouredEditor& editor, ColourRangeLines& lines) override
    {
        Parse(editor.GetText(), &lines);
    }

  private:
    CInstRubyEdit* m_pOwner;
};

// Interpreter thread: a method's answer as a value that crosses threads: true and false type 15
// (number 1 or 0), a Float type 2 (narrowed to float32), a String type 1, an Integer that fits
// a Fixnum type 3 (its low 32 bits); anything else, nil included, type 0.
RubyArg RubyArgFromRuby(RubyValue value);

// The user's default code for new components ("Set Default" in the snippets menu): the file
// "Snippets/{default}.txt" of the application-data folder holds the code text's raw bytes.
// Reading takes each 100-byte chunk up to its first zero byte; no file gives "".
CString GetDefaultCodePath();
CString LoadDefaultCode();
// The folder of the code snippets: "Snippets" in the application-data folder.
CString GetSnippetFolder();
// The code text of a file: each 100-byte chunk up to its first zero byte. False, with *code
// left alone, when the file does not open; a null code only tries the opening.
bool ReadCodeFile(const CString& path, CString* code);

class CInstRubyEdit : public CInst, public ITrackPopupMenu, public IEmbeddedEditor
{
  public:
    static constexpr int kTypeId = 1110;
    // The time limit that means "the application's Ruby timeout".
    static constexpr int32_t kUseAppTimeout = -1000;

    // Registers with the parent module (and, while a schematic loads, for the after-load
    // step), then posts the first run of the code, which makes the component's Ruby object.
    CInstRubyEdit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    // A component deleted by its owner (not released through the garbage collector) detaches
    // its Ruby object first, on the interpreter thread: the object then wraps nothing, and the
    // component's Ruby values stop being roots.
    ~CInstRubyEdit() override;
    const char* GetRuntimeClassName() const override { return "CInstRubyEdit"; }
    CString GetName() override { return "Ruby"; }
    CString GetHelp() override;

    // The record's payload: code, sizes, the off flag, the connectors, the script's state block
    // (Marshal data from doSave) and the editor's line flags.
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    // Interpreter thread: doSave into *bytes/*length, or doLoad of them.
    void RunLoadSave(std::string* bytes, bool load);

    void SetCode(const CString& code) { m_code = code; }
    CString GetCode() const { return m_code; }
    // Writes the code as the default code (the "Snippets" folder is not made here); false,
    // having written nothing, when the file cannot be opened, and false when a write fails.
    bool SaveDefaultCode();

    // ---- life in an engine ----
    // Entering an engine (also after an undo brings the component back): a component with an
    // error flags its modules, and the script restarts.
    void RegisterWithSynth() override;
    // Leaving it: the component's scheduled events and redraws go, its module's flag is
    // cleared unless something else holds it.
    void UnregisterFromSynth() override;
    // After a schematic has loaded: the script's ready method, when the code defines methods.
    void ReLinkStreamInputs() override;
    // Watches cleared, the code run with init and reset, ready called, the views redrawn.
    void RestartScript();
    // The schematic changed the connector list: @ins or @outs follows (the globals bound to
    // this component first), then the code runs again.
    void InputInserted(int index) override;
    void InputDeleted(int index) override;
    void InputChanged(int index, int up) override;
    void OutputInserted(int index) override;
    void OutputDeleted(int index) override;
    void OutputChanged(int index, int up) override;
    CRubyParser& GetRubyParser() { return m_parser; }

    // ---- poster side (any thread) ----
    // Takes the event; false when refused (interpreter off for the component, every Ruby
    // component forced off, or an inert engine) or not run in time.
    bool PostEvent(CTimedEventBase* event);
    bool PostRunCode(bool init, bool reset);
    // A call of the script's method without arguments (skipped when it has none such); its
    // result is dropped.
    bool PostMethodCall(const CString& name);
    // The same with arguments (at most 8, fitted to the method's arity), converted on the
    // interpreter thread; *result (when given) becomes the answer: type 0 when the method does
    // not exist, failed or the post was refused (RubyArgFromRuby).
    bool PostMethodCall(const CString& name, int count, const RubyArg* args, RubyArg* result);
    CString GetErrorText();
    int GetErrorLine();
    CString GetResultText();
    bool HasResult();
    void SetErrorText(const CString& text, int line);
    void ClearErrors();
    // Framed as failing (and holding its modules' warning flag) while it has an error text.
    bool DrawsTexturedBorder() override { return GetErrorText().GetLength() != 0; }
    // Switches Ruby off for the component (with the time-out message when asked), or on.
    void SetTimedOut(bool off, bool showMessage);
    bool IsInterpreterOff() const { return m_bInterpreterOff; }
    bool HasEventMethod() const { return m_bHasEventMethod; }
    // The limit of calls into the script's methods in force, milliseconds (0: none).
    int32_t GetMethodTimeoutInForce() const;
    // Takes the place of deleting the component: its connectors (and their links) go at once,
    // it lets go of its engine and module, and its Ruby side is cleaned up. The component is
    // deleted on the interpreter thread before the run after its cleanup (at once when it
    // never reached Ruby); the caller must not touch it after the call.
    void ReleaseForDeletion();
    bool IsCleanedUp() const { return m_bCleanedUp; }

    // ---- connectors ----
    // A trigger hands the input's value to the script (its event method, or a run of the
    // code); outputs the script sends meanwhile for now are triggered after the run.
    void L2R_TriggerId(uint32_t stamp, int index) override;
    // MIDI on an input: a copy of the message goes to the script as a Midi object.
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int index) override;
    void T_Event(CTimedEventBase* event, int16_t index) override;
    // A new input type sends the input again: a Value or Midi input hands nil to the script,
    // any other input triggers the component on it, so the script reads the new value.
    void SetInputType(int inIndex, int type) override;
    // The front panel's draw pass: the script's draw method draws on the pass's graphics,
    // in the view's own coordinates; then every View output passes the draw on.
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    // The rest of the view chain. Towards the end of the chain (mouse events, position
    // queries, GUI-item and wireless-output collection, view-area notices) every View output
    // passes the call on, in index order; towards the module GUI (redraws, capture) every
    // View input does, and the queries (view area, window area, module GUI) answer what the
    // first View input answers (null without one).
    // A mouse event reaches the components behind the View outputs first; one they did not
    // handle goes to the script's mouse method of its type, when its position passes the
    // position test, and an answer of true or 1 marks it handled.
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    // The answer of the View outputs (last to first), else the script's: null unless its
    // isInMousePoint is true (or a non-zero Integer), then its mouseCursor and mouseTooltip
    // (kept until the next query).
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    // The script's viewSize with the input's view area, then the View outputs.
    void L2R_ViewAreaChanged(uint32_t stamp, int inIndex) override;
    void L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int inIndex) override;
    void L2R_GetWirelessOuts(int level, CInstList* outs, int inIndex) override;
    void R2L_Invalidate(uint32_t stamp, int outIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;
    void R2L_SetMouseCapture(uint32_t stamp, CLink* link, int outIndex) override;
    void R2L_ClearMouseCapture(uint32_t stamp, int outIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;
    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                            int outIndex) override;
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp, int outIndex) override;
    // On a mouse move: whether the point lies in the input's view area (left and top edges
    // in); a change calls the script's mouseEnter or mouseLeave. Nothing without an area.
    void TrackMouseInside(uint32_t stamp, Gdiplus::PointF* point, int inIndex);
    bool IsMouseInside() const { return m_bMouseInside; }
    // Pulls read @outs: on another thread than the interpreter's only while the interpreter
    // is idle (under the host's post mutex); text forms are posted to_s calls.
    bool R2L_GetBoolean(uint32_t stamp, int index) override;
    int R2L_GetInt(uint32_t stamp, int index) override;
    float R2L_GetFloat(uint32_t stamp, int index) override;
    CString R2L_GetString(uint32_t stamp, int index) override;
    // A Color or Bitmap object in @outs answers its own colour or bitmap (not a copy: a script
    // that changes the object changes what the engine sees); anything else answers null.
    ColourValue* R2L_GetColor(uint32_t stamp, int index) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int index) override;
    // A Pen, Font or StringFormat object in @outs answers its description, taken at the pull
    // (the zoom is not applied: the object's sizes are what the script set); anything else
    // answers null.
    PenValue* R2L_GetPen(uint32_t stamp, float zoom, int index) override;
    FontValue* R2L_GetFont(uint32_t stamp, float zoom, int index) override;
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp, int index) override;
    // An Array in @outs answers the output's kept value, made anew at each pull from the
    // Array's elements; anything else answers an empty value (Area) or empty list (the arrays).
    // Null when the output has another type.
    AreaValue* R2L_GetArea(uint32_t stamp, int index) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int index) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int index) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int index) override;
    // The kept answers of the output (grown as needed; entries never move).
    RubyKeptOutputValues& KeptOutputValues(int index);
    RubyArg ReadInput(int index);
    bool PostEventMethod(int index, const RubyArg& value, double time);
    // The input's value to the script: its event method when it defines one, else a run of
    // the whole code.
    void HandToRuby(int index, const RubyArg& value, double time);
    // The text form of @outs[index]: read and converted by to_s in one posted run (directly on
    // the interpreter thread).
    CString PullOutputText(int index);
    bool IsInTrigger() const { return m_bInTrigger; }
    void DeferOutput(int index, int32_t key);
    // Posts the setting of @outs[outIndex]: the value held under key (released then), or the
    // value itself when key is negative.
    void PostSetOutValue(int outIndex, int32_t key, RubyValue value);
    // The watch of that name (empty: "Quick Watch") now shows text; WatchText reads it back
    // (empty when there is no such watch).
    void SetWatch(const CString& name, const CString& text);
    CString WatchText(const CString& name);
    void ClearWatches();
    // With an engine, in the module in view and with a panel taller than half a unit: a
    // redraw of the status panel (any thread).
    void RedrawStatusPanel();
    // The first connector whose label is exactly the text, or -1.
    int InputIndexOfLabel(const CString& label) const;
    int OutputIndexOfLabel(const CString& label) const;

    // ---- the box in the editor (CInstRubyEditBody.cpp; grid units relative to the
    // component unless said) ----
    // The whole component: the code area (W by H) with a unit around it, and a unit more on
    // each side for the connectors.
    Gdiplus::RectF GetRect(float zoom) override;
    // w and h are the whole component's: the code area keeps a width of 1 and two units per
    // connector row; every output moves to the right edge.
    void SetSize(float w, float h) override;
    bool IsResizable() override { return true; }
    // Every connector offers the same 18 types.
    std::vector<int> GetInputTypeChoices(int inIndex) override;
    std::vector<int> GetOutputTypeChoices(int outIndex) override;
    float GetCodeWidth() const { return m_codeWidth; }
    float GetCodeHeight() const { return m_codeHeight; }
    // The status panel's height as drawn: the setting, less what the code area needs to keep
    // (two units per connector row, at least two), never below 0.
    float GetStatusHeight() const;
    float GetStatusHeightSetting() const { return m_statusHeight; }
    float GetStatusHeightAlt() const { return m_statusHeightAlt; }
    // The status text's height as the last drawing measured it, and its scroll offset.
    float GetStatusTextHeight() const { return m_statusTextHeight; }
    float GetStatusScroll() const { return m_statusScroll; }
    // The frame, the code, the status panel (error, result or the watches), the ON/OFF tab,
    // the snippets button, the add-connector handles, the connectors and the caption.
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    // Code 1 the code, 2 the status panel's scroll strip, 3 the tab or the snippets button,
    // 7 an add-connector handle, 9 the splitter; null elsewhere.
    HitRecord* HitTest(Gdiplus::PointF point) override;
    // The ON/OFF tab, the splitter (a drag, and a double click that shows the whole status
    // text and back), the handles (a connector added or removed per two units dragged, each an
    // undoable edit of the editor window) and the status scroll bar.
    void OnSchematicMouse(CMouseEventInfo& event) override;
    // Pixel rectangles at a position (grid units) and zoom, less a pixel offset. The snippets
    // button's is empty (at -1, -1) when the code area is two units high or less.
    Gdiplus::RectF GetSnippetsButtonRect(Gdiplus::PointF pos, float zoom,
                                         Gdiplus::PointF offset) const;
    Gdiplus::RectF GetStatusPanelRect(Gdiplus::PointF pos, float zoom,
                                      Gdiplus::PointF offset) const;
    Gdiplus::RectF GetInputHandleRect(Gdiplus::PointF pos, float zoom,
                                      Gdiplus::PointF offset) const;
    Gdiplus::RectF GetOutputHandleRect(Gdiplus::PointF pos, float zoom,
                                       Gdiplus::PointF offset) const;
    bool IsDraggingHandle() const { return m_bDragInputHandle || m_bDragOutputHandle; }
    // The ON/OFF tab shows (hidden while a live editor opened over a panel lower than two
    // units is open).
    bool IsSwitchTabShown() const { return m_bShowSwitchTab; }

    // ---- snippets (CInstRubyEditSnippets.cpp) ----
    // The snippet files of the snippets folder (made, and filled from the installation's, on
    // first use), depth first, each folder's files and subfolders in name order: labels (file
    // names without ".txt"; a subfolder is a heading one level deeper), levels and texts (one
    // per label, empty for a heading). "{default}.txt" (the default code) is no snippet.
    void LoadSnippets();
    const std::vector<CString>& GetSnippetLabels() const { return m_snippetLabels; }
    const std::vector<int32_t>& GetSnippetLevels() const { return m_snippetLevels; }
    const std::vector<CString>& GetSnippetTexts() const { return m_snippetTexts; }
    // The menu: the title, the snippets (commands from 64000 in menu order, headings take
    // none), then "Set Default", "Save Snippet..." and "Open Snippets Folder...".
    std::unique_ptr<CPopupMenu> BuildSnippetsMenu() const;
    // Tracked below the snippets button through the engine's control parent; false without one.
    bool ShowSnippetsMenu();
    // The labels that are menu commands (all but the headings followed by a deeper label), in
    // menu order: command k is label SnippetCommandLabels()[k].
    std::vector<size_t> SnippetCommandLabels() const;
    // Index n (the number of commands) saves the default code, n + 1 saves the code as a
    // snippet file, n + 2 opens the folder; below n the snippet is appended to the code, after
    // a blank line, as one undoable code change of the editor window, and the code runs.
    void ApplySnippetCommand(int index);
    // The first line and the line feeds of the last inserted snippet (for the live editor).
    int GetLastSnippetFirstLine() const { return m_lastSnippetFirstLine; }
    // An undo or redo of a code change: the code, its line flags and first line go to both
    // editors (recoloured), then as an edit of the live editor: the script restarts.
    void SetData(CStateData* state) override;

    // ---- the live editor (CInstRubyEditEditor.cpp) ----
    // The code editor's view over the code area while the user types: opened by a press on
    // the code (the caret goes where the click was, when one is given) or after a snippet is
    // inserted; false when it is open already or there is no editor window to hold it.
    bool OpenEditor(const Gdiplus::PointF* click);
    // Made on first use; tests hand it a window of their own.
    CMultiLineEditor& GetLiveEditor();
    // The box's drawing view.
    CMultiLineEditor& GetRenderer();
    // Twice the zoom of the module that shows the component.
    float GetEditorZoom() override;
    CMultiLineEditorParser* GetParser() override { return &m_parser; }
    // Each change of the live editor's text: the code follows, the script restarts, the
    // editor recolours and the status panel is redrawn.
    void OnEditorTextChanged() override;
    // The live editor lost the focus: the box's view takes the final state, the editor window
    // records the change (equal states record nothing) and passes the closing click on, the
    // window goes and the ON/OFF tab shows again.
    void CloseEditor(const CMultiLineStateData& oldState,
                     const CMultiLineStateData& newState) override;

    // ---- window requests of the script (window thread, delivered by their events) ----
    // A drop list (the item text in SplitNestedList's form) at a point of the view at the
    // input; false when refused: no editor window, no such input, no window area for it.
    bool ShowDropList(int inIndex, int32_t id, const Gdiplus::PointF& at, const CString& items,
                      int32_t selected, const CString& style, const std::vector<int32_t>& disabled);
    // The picked entry of the drop list, or the snippets menu's command while that is open.
    void OnPopupMenuCommand(int index) override;
    // dropListFinished(id, index, label); the view is redrawn and the item text forgotten.
    void OnDropListChoice(int index);
    // An edit over the area of the view at the input; false when refused (no such input, no
    // window area, one already open). The font is only read during the call.
    bool ShowInPlaceEdit(int inIndex, int32_t id, const Gdiplus::RectF& area, const CString& text,
                         const Gdiplus::Font* font, uint32_t textArgb, uint32_t backArgb,
                         bool multiLine, bool password);
    // editChanged / editFinished(id, the edit's text); after the end the view is redrawn.
    void OnEditChanged(const CString& text);
    void OnEditFinished(const CString& text);
    // A message box with the text, caption and MessageBox style bits, owned by the editor
    // window; messageBoxFinished(id, the button's name) follows. Nothing without an engine.
    void ShowMessageBox(int32_t id, const CString& text, const CString& caption, uint32_t type);
    // The error line's flag (bit 0 of the line's flags; every line's cleared for no line) and
    // a redraw of the component when it is shown.
    void RefreshEditor();
    int32_t GetPopupRequestId() const { return m_popupRequestId; }
    const CString& GetDropListItems() const { return m_dropListItems; }
    const std::map<int32_t, int32_t>& GetLineFlags() const { return m_lineFlags; }
    CVXGuiEditRuby* GetInPlaceEdit() const { return m_pInPlaceEdit.get(); }

    // ---- interpreter thread ----
    RubyValue ToRuby(const RubyArg& arg);
    // to_s of @outs[index] (empty when there is no such element or to_s raises).
    CString OutputText(int index);
    void SetInputValue(int index, const RubyArg& value);
    void SetOutputValue(int index, RubyValue value);
    void HoldValue(int32_t key, RubyValue value);
    RubyValue LookupHeldValue(int32_t key);
    void ReleaseHeldValue(int32_t key);
    void RunCode(const CString& code, bool init, bool system, bool reset);
    // The script's draw with a View over the draw pass in progress (and the connector, when
    // draw takes two arguments).
    void RunDraw(int inIndex, const CString& label);
    // The script's parse with the text and a LineFormat over the lines.
    void RunParse(const CString& text, ColourRangeLines* lines);
    // Calls the script's method with the arguments fitted to its arity; *result (when given)
    // the returned value, nil after a failure. False when the method does not exist.
    bool RunMethodCall(const CString& name, int count, const RubyValue* args, RubyValue* result);
    // A due scheduled method with the elements of the Array (as many as the method takes).
    void RunScheduledMethodCall(const CString& name, RubyValue argArray);
    // Cancels the component's queued events and empties what the run produced so far.
    void ClearEvents();
    int GetMethodArity(const CString& name);
    void ReportRubyError(const CString& methodName);
    void CreateRubyValues();
    void BindRubyGlobals();
    // The six values become garbage-collector roots (once).
    void RegisterRubyRoots();
    void SetRubyInstanceVariables();
    void CleanupRubySide();
    void DetachRubySide();
    // A call into the script's object under protection and the time limit in force.
    RubyValue CallWithTimeLimit(RubyId method, int count, const RubyValue* args, int* state);

    // The Ruby values, kept in a block of their own (RubyRootSlots): the references name its
    // slots.
    std::unique_ptr<RubyRootSlots> m_pRoots = std::make_unique<RubyRootSlots>();
    RubyValue& m_rubyIn = m_pRoots->in;
    RubyValue& m_rubyIns = m_pRoots->ins;
    RubyValue& m_rubyOuts = m_pRoots->outs;
    RubyValue& m_rubyThis = m_pRoots->self;
    RubyValue& m_rubyHeld = m_pRoots->held;
    // The Proc of m_procCode, made by the last run that compiled it (a root with the others).
    RubyValue& m_rubyProc = m_pRoots->proc;
    CString m_procCode;
    int32_t m_methodTimeoutMs = kUseAppTimeout;

  private:
    // A new component takes the default code in the editing environment (run mode 0).
    static CString CodeOfNewComponent();
    // Mirrors one connector edit in @ins (inputs) or @outs by the statement, run in the
    // component's object.
    void MirrorConnectorEdit(bool inputs, const std::string& statement);

    CString m_code = CodeOfNewComponent();
    CRubyParser m_parser{this};
    // The draw pass in progress: its graphics (null outside a pass), grid step and view.
    Gdiplus::Graphics* m_pDrawGraphics = nullptr;
    float m_drawZoom = 8.0f;
    ViewArea m_drawArea;
    // Whether the last mouse move was inside the view, and the answer of position queries.
    bool m_bMouseInside = false;
    MousePositionInfo m_hitInfo;
    float m_codeWidth = 18.0f;
    float m_codeHeight = 18.0f;
    float m_statusHeight = 6.0f;
    float m_statusHeightAlt = 0.5f;
    // The drags of the box (at most one at a time), the value and pointer height a drag
    // started from, and the status panel's scroll and measured text height.
    bool m_bDragSplitter = false;
    bool m_bDragInputHandle = false;
    bool m_bDragOutputHandle = false;
    bool m_bDragScrollThumb = false;
    bool m_bShowSwitchTab = true;
    float m_dragStartValue = 0;
    float m_dragStartY = 0;
    float m_statusScroll = 0;
    float m_statusTextHeight = 0;
    // Draws the code into the box; it takes the code again when the code or its line flags
    // changed.
    std::unique_ptr<CMultiLineEditor> m_pRenderer;
    CString m_renderedCode;
    std::map<int32_t, int32_t> m_renderedFlags;
    // The live editor, and whether an error was shown when it opened.
    std::unique_ptr<CMultiLineEditor> m_pEditor;
    bool m_bErrorShownAtOpen = false;
    // The code, its flags and the box's first line as an editor state.
    CMultiLineStateData CodeState();
    // Both editors take the state and colour it (the box's draws it next).
    void ShowStateInEditors(const CMultiLineStateData& state);
    void DrawStatusPanel(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, uint32_t frame);
    void DragHandleTo(bool inputs, float pointerY);
    bool StartDrag(CMouseEventInfo& event);
    std::map<int32_t, int32_t> m_lineFlags;
    // In an inert engine (IsCodeInert) no script runs, so the state block cannot come from the
    // script: the one read is saved again as it was.
    std::string m_inertState;
    bool m_bGlobalsRegistered = false;
    bool m_bRubyValuesCreated = false;
    bool m_bHasResult = false;
    bool m_bHasEventMethod = false;
    bool m_bInterpreterOff = false;
    bool m_bCleanedUp = false;
    CString m_lastErrorEventName;
    bool m_bInTrigger = false;
    std::vector<int> m_deferredOutputs;
    std::vector<int32_t> m_deferredStamps;
    std::deque<RubyKeptOutputValues> m_keptValues;
    std::mutex m_mutex;
    CString m_errorText;
    CString m_resultText;
    std::vector<std::pair<CString, CString>> m_watches;
    int m_errorLine = -1;
    // The latest drop-list or edit request's id, the open drop list's items, and whether the
    // popup being tracked is the snippets menu (never, until there is one).
    int32_t m_popupRequestId = 0;
    CString m_dropListItems;
    bool m_bSnippetMenuOpen = false;
    std::vector<CString> m_snippetLabels;
    std::vector<int32_t> m_snippetLevels;
    std::vector<CString> m_snippetTexts;
    int m_lastSnippetFirstLine = 0;
    int m_lastSnippetLineFeeds = 0;
    void InsertSnippet(const CString& snippet);
    void SaveSnippet();
    // Answers of message boxes reach the component only while this lives (let go when the
    // component is released).
    dialogsupport::LifeToken m_life = dialogsupport::NewLifeToken();
    // The script's one in-place edit, made on first use; deleted on the UI loop.
    struct InPlaceEditDeleter
    {
        void operator()(CVXGuiEditRuby* edit) const;
    };
    std::unique_ptr<CVXGuiEditRuby, InPlaceEditDeleter> m_pInPlaceEdit;
};

// The run of the component's code (with an input value when inIndex >= 0, not yet carried).
class CTimedEventRunRuby : public CTimedEventBase
{
  public:
    CTimedEventRunRuby() : CTimedEventBase(22) {}
    CString GetName() override { return "RunRuby"; }
    void Run() override;
    int16_t m_inIndex = -1;
    RubyArg m_value;
    bool m_init = true;
    bool m_system = false;
    bool m_reset = true;
};

// A call of one of the script's methods; name "RunRubyMethod-" + method, no space.
class CTimedEventRunRubyMethod : public CTimedEventBase
{
  public:
    CTimedEventRunRubyMethod() : CTimedEventBase(22) {}
    CString GetName() override
    {
        CString name("RunRubyMethod-");
        name += m_methodName;
        return name;
    }
    void Run() override;
    CString m_methodName;
    RubyValue m_args[8] = {};
    int32_t m_argCount = 0;
    RubyValue* m_pResult = nullptr;
    // Arguments and answer that cross threads, for posters off the interpreter thread: when
    // m_valueCount or m_pAnswer is set they take the place of m_args and m_pResult. The answer
    // is shared: a run whose poster stopped waiting still writes into a live value.
    RubyArg m_values[8];
    int32_t m_valueCount = 0;
    std::shared_ptr<RubyArg> m_pAnswer;
};

// The hold of a draw pass on its graphics, shared by the pass and its draw event (defined in
// CInstRubyEdit.cpp).
struct RubyDrawLease;

// The script's draw during a draw pass of the front panel.
class CTimedEventRunRubyDraw : public CTimedEventBase
{
  public:
    CTimedEventRunRubyDraw() : CTimedEventBase(kRubyEventRun) {}
    CString GetName() override { return "RunRubyDraw"; }
    void Run() override;
    int32_t m_inIndex = 0;
    CString m_label;
    // Set by a draw pass: the script draws only while the pass still holds its graphics, and
    // the pass does not let go of them while the script draws.
    std::shared_ptr<RubyDrawLease> m_pLease;
};

// The colouring of a code text by the script's parse method.
class CTimedEventRunRubyParseText : public CTimedEventBase
{
  public:
    CTimedEventRunRubyParseText() : CTimedEventBase(kRubyEventRun) {}
    CString GetName() override { return "RunRubyParseText"; }
    void Run() override;
    CString m_text;
    // Shared with the poster, read by it only after a completed run: a run whose poster
    // stopped waiting still writes into live lines.
    std::shared_ptr<ColourRangeLines> m_pLines;
};

// Binds the Ruby globals and the instance variables to the component.
class CTimedEventSetupGlobalAndInputVars : public CTimedEventBase
{
  public:
    CTimedEventSetupGlobalAndInputVars() : CTimedEventBase(kRubyEventSetup) {}
    CString GetName() override { return "SetupGlobalAndInputVars"; }
    void Run() override;
};

class CTimedEventCleanupRuby : public CTimedEventBase
{
  public:
    CTimedEventCleanupRuby() : CTimedEventBase(22) {}
    CString GetName() override { return "CleanupRuby"; }
    void Run() override;
    // Set instead of a target by a destroyed component: the roots it left, detached and freed
    // when the event runs (an event that never runs leaves them registered).
    RubyRootSlots* m_pRoots = nullptr;
};

// The script's event method with (connector, value, time).
class CTimedEventRunRubyEventMethod : public CTimedEventBase
{
  public:
    CTimedEventRunRubyEventMethod() : CTimedEventBase(22) {}
    CString GetName() override { return "RunRubyEventMethod"; }
    void Run() override;
    RubyArg m_args[3];
};

// A value the script sent to an output for a later time (kept: it is deleted on the Ruby
// thread). Its delivery first sets @outs through the component, then fires the output.
class CTimedEventValue : public CTimedEventBase
{
  public:
    CTimedEventValue() : CTimedEventBase(21) {}
    CString GetName() override { return "Value"; }
    void Deliver() override;
    // A value event (not kept) carrying a Ruby value that something else keeps alive (a root)
    // out of the output at the time, from the target component.
    static CTimedEventValue* Carrying(RubyValue value, CInstOutput* output, CInst* target,
                                      double time);
    // The message of a Ruby Midi value (read while the interpreter is idle, once), else null:
    // a component that takes MIDI receives a value event carrying a Midi object as MIDI.
    MidiMessage* GetMidiMessage() override;
    RubyValue m_value = 0x08;
    int32_t m_outIndex = 0;
    int32_t m_key = 0;

  private:
    int m_midiState = 0; // 0 not read yet, 1 a Midi value (m_midi), 2 none
    MidiMessage m_midi;
};

class CTimedEventRunRubySetOutValue : public CTimedEventBase
{
  public:
    CTimedEventRunRubySetOutValue() : CTimedEventBase(22) {}
    CString GetName() override { return "SetOutValue"; }
    void Run() override;
    int32_t m_outIndex = 0;
    int32_t m_key = 0;
    RubyValue m_value = 0x08;
    bool m_lookup = false;
};

class CTimedEventRunRubyLoadSave : public CTimedEventBase
{
  public:
    CTimedEventRunRubyLoadSave() : CTimedEventBase(22) {}
    CString GetName() override { return "RunRubyLoadSave"; }
    void Run() override;
    // The state's bytes, shared with the poster (read by a save's poster only after a completed
    // run): a run whose poster stopped waiting reads and writes live bytes.
    std::shared_ptr<std::string> m_pBytes;
    bool m_load = false;
};

// The text of one of the component's outputs, read and converted in the same run.
class CTimedEventRunRubyOutputText : public CTimedEventBase
{
  public:
    CTimedEventRunRubyOutputText() : CTimedEventBase(22) {}
    CString GetName() override { return "RunRubyToS"; }
    void Run() override;
    int32_t m_outIndex = 0;
    // Shared with the poster, read by it only after a completed run: a run whose poster
    // stopped waiting still writes into a live text.
    std::shared_ptr<CString> m_pText;
};

// Lets go of a held value whose event has used it.
class CTimedEventReleaseHeldValue : public CTimedEventBase
{
  public:
    CTimedEventReleaseHeldValue() : CTimedEventBase(22) {}
    CString GetName() override { return "ReleaseHeldValue"; }
    void Run() override;
    int32_t m_key = -1;
};

// A trigger from the trigger heap: for an output, the Ruby owner's output value is set from the
// held value first and the output fires with a new stamp; for an input, the input fires;
// otherwise the target's T_Event.
class CTimedEventTrigger : public CTimedEventBase
{
  public:
    CTimedEventTrigger() : CTimedEventBase(kTimedEventTrigger) {}
    CString GetName() override { return "Trigger"; }
    void Deliver() override;
    // A kept trigger of the output with the value held under key.
    static CTimedEventTrigger* ForOutput(CInstOutput* output, RubyValue value, int32_t key,
                                         double time);
    CInstInput* m_pTargetInput = nullptr;
    RubyValue m_value = 0x08;
    int32_t m_key = -1;
};

// A method call the script scheduled: due, it posts the run of the method (kept: deleted on
// the Ruby thread). The arguments are a held Array, named by its key.
class CTimedEventScheduledMethod : public CTimedEventBase
{
  public:
    CTimedEventScheduledMethod() : CTimedEventBase(21) {}
    CString GetName() override { return "ScheduleMethod"; }
    void Deliver() override;
    CString m_methodName;
    RubyValue m_args = 0x08;
    int32_t m_key = -1;
};

class CTimedEventRunRubyScheduledMethod : public CTimedEventBase
{
  public:
    CTimedEventRunRubyScheduledMethod() : CTimedEventBase(22) {}
    CString GetName() override
    {
        CString name("RunRubyScheduledMethod-");
        name += m_methodName;
        return name;
    }
    void Run() override;
    CString m_methodName;
    RubyValue m_args = 0x08;
    int32_t m_key = -1;
};

// Requests of scripts to the window side (message boxes, the cursor, drop lists and edits over
// a view, a view's size, showing a view in its parent panel), made on the interpreter thread and
// queued on the trigger heap, which only the editor window's 10 ms tick drains: without an
// editor window they wait. Delivered there, on the window's thread, they do the work.
class CTimedEventShowCursor : public CTimedEventBase
{
  public:
    CTimedEventShowCursor() : CTimedEventBase(kTimedEventTrigger) {}
    CString GetName() override { return "ShowCursor"; }
    // Raises (shown) or lowers the process's cursor display count.
    void Deliver() override;
    bool m_show = true;
};

class CTimedEventMessageBox : public CTimedEventBase
{
  public:
    CTimedEventMessageBox() : CTimedEventBase(kTimedEventTrigger) {}
    CString GetName() override { return "MessageBox"; }
    // With a target Ruby component: its ShowMessageBox.
    void Deliver() override;
    int32_t m_id = 0;
    CString m_text;
    CString m_title;
    int32_t m_flags = 0;
};

// The size (m_width, m_height, grid units) of the module GUI that the target component's
// input m_inputIndex reaches; the view input is named by index (not by pointer), so that a
// request whose input went meanwhile finds nothing instead of a freed connector.
class CTimedEventSetViewSize : public CTimedEventBase
{
  public:
    CTimedEventSetViewSize() : CTimedEventBase(kTimedEventTrigger) {}
    CString GetName() override { return "SetViewSize"; }
    void Deliver() override;
    int32_t m_inputIndex = 0;
    uint32_t m_stamp = 0;
    float m_width = 0, m_height = 0;
};

class CTimedEventSetShowInParent : public CTimedEventBase
{
  public:
    CTimedEventSetShowInParent() : CTimedEventBase(kTimedEventTrigger) {}
    CString GetName() override { return "SetShowInParent"; }
    void Deliver() override;
    int32_t m_inputIndex = 0;
    uint32_t m_stamp = 0;
    bool m_show = false;
};

class CTimedEventCreateDropList : public CTimedEventBase
{
  public:
    CTimedEventCreateDropList() : CTimedEventBase(kTimedEventTrigger) {}
    CString GetName() override { return "CreateDropList"; }
    // With a target Ruby component: its ShowDropList.
    void Deliver() override;
    int32_t m_inputIndex = 0;
    int32_t m_id = 0;
    float m_x = 0, m_y = 0;
    CString m_items;
    int32_t m_selected = -1;
    std::vector<int32_t> m_disabled;
    CString m_style;
};

class CTimedEventCreateEdit : public CTimedEventBase
{
  public:
    CTimedEventCreateEdit();
    ~CTimedEventCreateEdit() override;
    CString GetName() override { return "CreateEdit"; }
    // With a target Ruby component: its ShowInPlaceEdit; then the font goes (the edit took
    // what it needs of it during the call).
    void Deliver() override;
    int32_t m_inputIndex = 0;
    int32_t m_id = 0;
    float m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    CString m_text;
    // A copy of the script's Font object's font, owned by the event; null for none.
    std::unique_ptr<Gdiplus::Font> m_pFont;
    uint32_t m_textArgb = 0xFF000000u;
    uint32_t m_backArgb = 0xFFFFFFFFu;
    bool m_multiLine = false;
    bool m_password = false;
};

// Posted when the line of the component's error changes: its delivery refreshes the error-line
// flag of the code and redraws the component.
class CTimedEventRefreshRubyEditor : public CTimedEventBase
{
  public:
    CTimedEventRefreshRubyEditor() : CTimedEventBase(kTimedEventRubyRun) {}
    CString GetName() override { return "RunRuby"; }
    void Deliver() override;
};
