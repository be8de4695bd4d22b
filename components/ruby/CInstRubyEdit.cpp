// The Ruby component's poster side: the gate to the interpreter thread, the status texts and
// the switch-off. The interpreter-thread side is RubyEditSide.cpp.
#include "components/ruby/CInstRubyEdit.h"

#include "components/gui/CMultiLineEditor.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "gui/GuiValues.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/text/GridOffset.h"
#include "platform/text/Win1252.h"
#include "resources/StringResources.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyMidi.h"
#include "schematic/CInstCustom.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

namespace
{
constexpr unsigned kTimedOutMessageId = 19242;
constexpr char kSystemModuleName[] = "___SYSTEM___";

// The gate lets these through while the interpreter is off for the component.
bool PassesOffGate(const CString& name)
{
    if (name == CString("RunRubyParseText"))
        return true;
    return name == CString("RunRubyLoadSave") && GetAppSettings()->m_allowSaveIoWhenRubyOff;
}
} // namespace

CInstRubyEdit::CInstRubyEdit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    // A component made for a toolbox or catalogue entry keeps the 18 by 18 code area.
    if (engine)
        SetSize(44.0f, 27.0f);
    // A file that is only inspected or exported runs no script: no interpreter for it.
    if (!IsCodeInert())
        GetRubyHost()->StartRubyThread();
    RegisterWithParentModule();
    QueueForAfterLoad();
    PostRunCode(true, true);
}

CInstRubyEdit::~CInstRubyEdit()
{
    if (m_bCleanedUp || !m_bGlobalsRegistered)
        return;
    // The Ruby side lets go of this component on the interpreter thread before anything runs
    // there again. The roots go with the cleanup, not the component: the collector may scan
    // them until then, and this object is gone by then. No waiting here, so a busy interpreter
    // can neither hold up the deletion nor leave roots in freed memory.
    auto* event = new CTimedEventCleanupRuby;
    event->m_pRoots = m_pRoots.release();
    GetRubyHost()->RunBeforeNextRun(event);
}

CString CInstRubyEdit::GetHelp()
{
    return "Allows you to run Ruby code within a schematic. You can process input data and send "
           "out results.";
}

bool CInstRubyEdit::PostEvent(CTimedEventBase* event)
{
    if (IsCodeInert())
    {
        delete event;
        return false;
    }
    const CString name = event->GetName();
    const bool forcedOff = GetAppSettings()->m_forceOffAllRubyComponents;
    if ((m_bInterpreterOff || forcedOff) && !PassesOffGate(name))
    {
        delete event;
        return false;
    }
    const CString before = GetErrorText();
    if (name == m_lastErrorEventName)
        SetErrorText("", -1);
    RubyHost* host = GetRubyHost();
    bool ran = false;
    if (host->AcceptsPosts())
        ran = host->PostRubyEvent(event);
    else
        delete event; // a refused post leaves the event with its poster
    const CString after = GetErrorText();
    if (after.GetLength() != 0 && after != before)
        m_lastErrorEventName = name;
    CInstCustom* module = GetParent();
    if (GetSynth() && !IsEngineShuttingDown() && module)
    {
        if (after.GetLength() != 0 && !module->DrawsTexturedBorder())
            SetRecursionWarning(module);
        else if (after.GetLength() == 0 && module->DrawsTexturedBorder())
            module->ClearRecursionWarning();
    }
    return ran;
}

bool CInstRubyEdit::PostRunCode(bool init, bool reset)
{
    auto* event = new CTimedEventRunRuby;
    event->m_pTargetComponent = this;
    event->m_init = init;
    event->m_reset = reset;
    CInstCustom* module = GetParent();
    event->m_system = GetSynth() && module && module->m_caption == CString(kSystemModuleName);
    return PostEvent(event);
}

CString CInstRubyEdit::GetErrorText()
{
    std::lock_guard lock(m_mutex);
    return m_errorText;
}

int CInstRubyEdit::GetErrorLine()
{
    std::lock_guard lock(m_mutex);
    return m_errorLine;
}

CString CInstRubyEdit::GetResultText()
{
    std::lock_guard lock(m_mutex);
    return m_resultText;
}

bool CInstRubyEdit::HasResult()
{
    std::lock_guard lock(m_mutex);
    return m_bHasResult;
}

void CInstRubyEdit::SetErrorText(const CString& text, int line)
{
    {
        std::lock_guard lock(m_mutex);
        m_errorText = text;
        if (line == m_errorLine)
            return;
        m_errorLine = line;
    }
    // The code's error-line flag follows on the window side (posted outside the mutex). Only
    // an editor window drains the trigger heap and shows the code: without one, refreshes
    // would pile up there for as long as the engine runs.
    CSynth* engine = GetSynth();
    if (engine && engine->GetEditorWindow())
    {
        auto* refresh = new CTimedEventRefreshRubyEditor;
        refresh->m_pTargetComponent = this;
        refresh->m_time = engine->GetSchedulerTime();
        engine->PostTimedTrigger(refresh);
    }
}

void CInstRubyEdit::ClearErrors()
{
    SetErrorText("", -1);
    std::lock_guard lock(m_mutex);
    m_resultText = CString();
    m_bHasResult = false;
}

void CInstRubyEdit::SetTimedOut(bool off, bool showMessage)
{
    if (off == m_bInterpreterOff)
        return;
    m_bInterpreterOff = off;
    if (!off)
    {
        // Back on: an open live editor's text is the code; the script starts again.
        if (m_pEditor && m_pEditor->HasWindow())
            OnEditorTextChanged();
        else
        {
            RestartScript();
            RedrawStatusPanel();
        }
    }
    else
    {
        ClearErrors();
        if (showMessage)
        {
            SetErrorText(LoadResourceString(kTimedOutMessageId), -1);
            CInstCustom* module = GetParent();
            if (GetSynth() && !IsEngineShuttingDown() && module && !module->DrawsTexturedBorder())
                SetRecursionWarning(module);
        }
    }
    // The frame, the tab and the status panel change colour and words.
    if (CSynth* engine = GetSynth())
        engine->QueueRedraw(this, Gdiplus::RectF(), true);
}

int32_t CInstRubyEdit::GetMethodTimeoutInForce() const
{
    return m_methodTimeoutMs >= 0 ? m_methodTimeoutMs : GetAppSettings()->m_rubyTimeout;
}

void CInstRubyEdit::ReleaseForDeletion()
{
    if (m_bCleanedUp)
        return;
    m_life.reset();
    // The live editor's window belongs to the window thread (this one); the component may go
    // on the interpreter thread.
    if (m_pEditor)
        m_pEditor->DestroyWindow();
    DeleteConnectors();
    // The collector frees the Ruby object, and with it the component, at a time of its own, on
    // the interpreter thread: by then the engine and the module may be gone. Nothing there may
    // still name the component, and the component names neither.
    if (CSynth* engine = GetSynth())
    {
        CancelTimedEventsBeforeDeletion(engine);
        engine->DropRedrawRequests(this);
        engine->ForgetRelink(this);
    }
    UnregisterFromParentModule();
    SetParent(nullptr);
    RubyHost* host = GetRubyHost();
    const bool hasRubySide = m_bGlobalsRegistered;
    m_bCleanedUp = true; // set first: the cleanup's own collection may free the object
    if (!hasRubySide)
    {
        delete this; // no Ruby object was ever made: nothing else will delete it
        return;
    }
    // Not through the gate: a cleanup runs no script, also while Ruby is off for the component.
    // The component may be gone once the post returns.
    auto* event = new CTimedEventCleanupRuby;
    event->m_pTargetComponent = this;
    if (host->AcceptsPosts())
        host->PostRubyEvent(event);
    else
        delete event;
}

bool CInstRubyEdit::PostMethodCall(const CString& name)
{
    auto* event = new CTimedEventRunRubyMethod;
    event->m_pTargetComponent = this;
    event->m_methodName = name;
    return PostEvent(event);
}

void CInstRubyEdit::RestartScript()
{
    ClearWatches();
    PostRunCode(true, true);
    PostMethodCall("ready");
    for (CInstInput* input : std::vector<CInstInput*>(m_inputs))
        if (input->GetType() == kConnectorTypeView)
            input->R2L_Invalidate(NewStamp());
}

void CInstRubyEdit::RegisterWithSynth()
{
    if (CInstCustom* module = GetParent(); module && GetErrorText().GetLength() != 0)
        SetRecursionWarning(module);
    RestartScript();
}

void CInstRubyEdit::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
    {
        engine->CancelTimedEvents(this);
        engine->DropRedrawRequests(this);
    }
    if (CInstCustom* module = GetParent())
        module->ClearRecursionWarning();
}

void CInstRubyEdit::ReLinkStreamInputs()
{
    if (std::string(m_code.GetString()).find("def ") != std::string::npos)
        PostMethodCall("ready");
}

void CInstRubyEdit::MirrorConnectorEdit(bool inputs, const std::string& statement)
{
    const RubyValue array = inputs ? m_rubyIns : m_rubyOuts;
    if (!array || array == kRubyNil)
        return; // no Ruby arrays yet: the next run builds them from the connector list
    // The statement names $intern_this, which is whichever component ran last: bound to this
    // one first, for deletions too (else another component's array would lose an element).
    auto* setup = new CTimedEventSetupGlobalAndInputVars;
    setup->m_pTargetComponent = this;
    PostEvent(setup);
    auto* edit = new CTimedEventRunRubyCode;
    edit->m_pTargetComponent = this;
    const std::string source = "$intern_this.instance_eval do \n " + statement + " \n end";
    edit->m_source = CString(source.c_str(), static_cast<int>(source.size()));
    PostEvent(edit);
    PostRunCode(false, true);
}

namespace
{
std::string InsertAt(const char* array, int i)
{
    return std::string(array) + ".insert " + std::to_string(i) + ",nil";
}
std::string DeleteAt(const char* array, int i)
{
    return std::string(array) + ".delete_at " + std::to_string(i);
}
// Swaps the elements i and j (the neighbour above when up, else below).
std::string Swap(const char* array, int i, int up)
{
    const std::string a = std::string(array) + "[" + std::to_string(i) + "]";
    const std::string b = std::string(array) + "[" + std::to_string(up ? i - 1 : i + 1) + "]";
    return a + "," + b + " = " + b + "," + a;
}
} // namespace

void CInstRubyEdit::InputInserted(int index)
{
    MirrorConnectorEdit(true, InsertAt("@ins", index));
}

void CInstRubyEdit::InputDeleted(int index)
{
    MirrorConnectorEdit(true, DeleteAt("@ins", index));
}

void CInstRubyEdit::InputChanged(int index, int up)
{
    MirrorConnectorEdit(true, Swap("@ins", index, up));
}

void CInstRubyEdit::OutputInserted(int index)
{
    MirrorConnectorEdit(false, InsertAt("@outs", index));
}

void CInstRubyEdit::OutputDeleted(int index)
{
    MirrorConnectorEdit(false, DeleteAt("@outs", index));
}

void CInstRubyEdit::OutputChanged(int index, int up)
{
    MirrorConnectorEdit(false, Swap("@outs", index, up));
}

struct RubyDrawLease
{
    // Interpreter thread: false (and nothing to draw) once the pass has let go.
    bool Begin()
    {
        std::lock_guard lock(mutex);
        drawing = held;
        return drawing;
    }
    void End()
    {
        {
            std::lock_guard lock(mutex);
            drawing = false;
        }
        ended.notify_all();
    }
    // The pass: lets go, after the draw in progress (if any) has ended.
    void Release()
    {
        std::unique_lock lock(mutex);
        held = false;
        ended.wait(lock, [this] { return !drawing; });
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool held = true;
    bool drawing = false;
};

void CInstRubyEdit::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                             int inIndex, const Gdiplus::RectF* clip)
{
    if (g && m_rubyThis && m_rubyThis != kRubyNil)
    {
        m_pDrawGraphics = g;
        m_drawZoom = zoom;
        {
            SavedClipScope savedClip(g);
            const Gdiplus::SmoothingMode smoothing = g->GetSmoothingMode();
            const Gdiplus::TextRenderingHint textHint = g->GetTextRenderingHint();
            CInstInput* input = inIndex >= 0 && inIndex < GetInputCount()
                                    ? m_inputs[static_cast<size_t>(inIndex)]
                                    : nullptr;
            const ViewArea* area = input ? input->R2L_GetViewArea(stamp) : nullptr;
            m_drawArea = ViewArea{x, y, area ? area->width : 0.0f, area ? area->height : 0.0f};
            // The script draws from the view's origin.
            const bool shifted = x != 0 || y != 0;
            if (shifted)
                g->TranslateTransform(-x, -y, Gdiplus::MatrixOrderPrepend);
            auto* draw = new CTimedEventRunRubyDraw;
            draw->m_pTargetComponent = this;
            draw->m_inIndex = inIndex;
            if (input)
                draw->m_label = input->m_label;
            auto lease = std::make_shared<RubyDrawLease>();
            draw->m_pLease = lease;
            PostEvent(draw);
            // A post whose wait ran out leaves the run going: the graphics stay ours until
            // the script has stopped drawing, and a run that starts later draws nothing.
            lease->Release();
            if (shifted)
                g->TranslateTransform(x, y, Gdiplus::MatrixOrderPrepend);
            g->SetSmoothingMode(smoothing);
            g->SetTextRenderingHint(textHint);
        }
        m_pDrawGraphics = nullptr;
    }
    for (CInstOutput* output : m_outputs)
        if (output->GetType() == kConnectorTypeView)
            output->L2R_Draw(stamp, g, x, y, zoom, clip);
}

namespace
{
// The front panel's mouse event types, in order, with the script's method of each and whether
// the point must pass the position test first. Later types call no method but are tested.
struct MouseMethod
{
    const char* name;
    bool positionTest;
    bool wheel; // the wheel delta is a fourth argument
};
constexpr MouseMethod kMouseMethods[] = {
    {"mouseLDown", true, false},         {"mouseLUp", true, false},
    {"mouseLUpCaptured", false, false},  {"mouseMove", true, false},
    {"mouseMoveCaptured", false, false}, {"mouseRDown", true, false},
    {"mouseRUp", true, false},           {"mouseLDouble", true, false},
    {"mouseRDouble", true, false},       {"mouseWheel", true, true},
    {"mouseWheelCaptured", false, true},
};
constexpr int kPanelMouseMove = 3;
constexpr int kPanelMouseMoveCaptured = 4;

struct CursorName
{
    const char* name;
    int32_t id;
};
constexpr CursorName kCursorNames[] = {
    {"ibeam", 1},      {"pointer", 2},    {"handpointer", 3},  {"move", 4},
    {"pointeradd", 5}, {"pointerdel", 6}, {"smallpointer", 7}, {"resizeew", 8},
    {"resizens", 9},   {"handopen", 10},  {"handclosed", 11},  {"crosshair", 12},
    {"deny", 13},      {"hidden", 14},    {"none", 14},        {"null", 14},
};

// The cursor of a name the script's mouseCursor answered (any case); 0 for other names.
int32_t CursorIdOfName(CString name)
{
    name.MakeLower();
    for (const CursorName& entry : kCursorNames)
        if (name == CString(entry.name))
            return entry.id;
    return 0;
}

RubyArg FloatArg(float value)
{
    RubyArg arg;
    arg.type = kConnectorTypeFloat;
    arg.number = value;
    return arg;
}

bool IsTrueOrOne(const RubyArg& answer)
{
    return (answer.type == kConnectorTypeBoolean || answer.type == kConnectorTypeInt) &&
           answer.number == 1;
}

template <class Connector>
std::vector<Connector*> ViewConnectors(const std::vector<Connector*>& connectors)
{
    std::vector<Connector*> views;
    for (Connector* connector : connectors)
        if (connector->GetType() == kConnectorTypeView)
            views.push_back(connector);
    return views;
}
} // namespace

bool CInstRubyEdit::PostMethodCall(const CString& name, int count, const RubyArg* args,
                                   RubyArg* result)
{
    if (result)
        *result = RubyArg();
    auto* event = new CTimedEventRunRubyMethod;
    event->m_pTargetComponent = this;
    event->m_methodName = name;
    event->m_valueCount = std::clamp(count, 0, 8);
    for (int32_t i = 0; i < event->m_valueCount; ++i)
        event->m_values[i] = args[i];
    // Read only after a completed run: a run whose poster stopped waiting writes it later.
    auto answer = std::make_shared<RubyArg>();
    event->m_pAnswer = answer;
    const bool ran = PostEvent(event);
    if (result && ran)
        *result = *answer;
    return ran;
}

void CInstRubyEdit::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex)
{
    if (!event)
        return;
    for (CInstOutput* output : ViewConnectors(m_outputs))
        output->L2R_MouseEvent(stamp, event);
    if (event->m_result || !m_rubyThis || m_rubyThis == kRubyNil)
        return;
    const int kind = event->m_kind;
    const MouseMethod* method = kind >= 0 && kind < static_cast<int>(std::size(kMouseMethods))
                                    ? &kMouseMethods[kind]
                                    : nullptr;
    Gdiplus::PointF point(event->m_x, event->m_y);
    if (kind == kPanelMouseMove || kind == kPanelMouseMoveCaptured)
        TrackMouseInside(stamp, &point, inIndex);
    if ((!method || method->positionTest) && !L2R_GetMousePositionInfo(stamp, &point, inIndex))
        return;
    if (!method)
        return;
    CInstInput* input = GetInput(inIndex);
    RubyArg args[4];
    args[0].type = RubyArg::kConnectorReference;
    args[0].number = inIndex;
    if (input)
        args[0].text = input->m_label;
    args[1] = FloatArg(event->m_x);
    args[2] = FloatArg(event->m_y);
    args[3] = FloatArg(event->m_value);
    RubyArg answer;
    PostMethodCall(method->name, method->wheel ? 4 : 3, args, &answer);
    if (IsTrueOrOne(answer))
        event->m_result = 1;
}

MousePositionInfo* CInstRubyEdit::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                           int inIndex)
{
    const std::vector<CInstOutput*> outputs = ViewConnectors(m_outputs);
    for (size_t i = outputs.size(); i-- > 0;)
        if (MousePositionInfo* info = outputs[i]->L2R_GetMousePositionInfo(stamp, point))
            return info;
    if (!point || !m_rubyThis || m_rubyThis == kRubyNil)
        return nullptr;
    CInstInput* input = GetInput(inIndex);
    RubyArg args[3];
    args[0].type = RubyArg::kConnectorReference;
    args[0].number = inIndex;
    if (input)
        args[0].text = input->m_label;
    args[1] = FloatArg(point->X);
    args[2] = FloatArg(point->Y);
    RubyArg answer;
    PostMethodCall("isInMousePoint", 3, args, &answer);
    const bool inside = answer.type == kConnectorTypeBoolean
                            ? answer.number != 0
                            : answer.type == kConnectorTypeInt && answer.number != 0;
    if (!inside)
        return nullptr;
    m_hitInfo.cursor = 0;
    PostMethodCall("mouseCursor", 3, args, &answer);
    if (answer.type == kConnectorTypeInt)
        m_hitInfo.cursor = static_cast<int32_t>(answer.number);
    else if (answer.type == kConnectorTypeString)
        m_hitInfo.cursor = CursorIdOfName(answer.text);
    PostMethodCall("mouseTooltip", 3, args, &answer);
    m_hitInfo.text = answer.type == kConnectorTypeString ? answer.text : CString();
    return &m_hitInfo;
}

void CInstRubyEdit::TrackMouseInside(uint32_t stamp, Gdiplus::PointF* point, int inIndex)
{
    CInstInput* input = GetInput(inIndex);
    const ViewArea* area = input ? input->R2L_GetViewArea(stamp) : nullptr;
    if (!area || !point)
        return;
    const bool inside = point->X >= area->x && point->X < area->x + area->width &&
                        point->Y >= area->y && point->Y < area->y + area->height;
    if (inside == m_bMouseInside)
        return;
    m_bMouseInside = inside;
    RubyArg connector;
    connector.type = RubyArg::kConnectorReference;
    connector.number = inIndex;
    connector.text = input->m_label;
    PostMethodCall(inside ? "mouseEnter" : "mouseLeave", 1, &connector, nullptr);
}

void CInstRubyEdit::L2R_ViewAreaChanged(uint32_t stamp, int inIndex)
{
    CInstInput* input = GetInput(inIndex);
    if (const ViewArea* area = input ? input->R2L_GetViewArea(stamp) : nullptr)
    {
        RubyArg args[5];
        args[0].type = RubyArg::kConnectorReference;
        args[0].number = inIndex;
        args[0].text = input->m_label;
        args[1] = FloatArg(area->x);
        args[2] = FloatArg(area->y);
        args[3] = FloatArg(area->width);
        args[4] = FloatArg(area->height);
        PostMethodCall("viewSize", 5, args, nullptr);
    }
    for (CInstOutput* output : ViewConnectors(m_outputs))
        output->L2R_ViewAreaChanged(stamp);
}

void CInstRubyEdit::L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int)
{
    for (CInstOutput* output : ViewConnectors(m_outputs))
        output->L2R_GetGuiItems(stamp, items);
}

void CInstRubyEdit::L2R_GetWirelessOuts(int level, CInstList* outs, int)
{
    for (CInstOutput* output : ViewConnectors(m_outputs))
        output->L2R_GetWirelessOuts(level, outs);
}

void CInstRubyEdit::R2L_Invalidate(uint32_t stamp, int)
{
    for (CInstInput* input : ViewConnectors(m_inputs))
        input->R2L_Invalidate(stamp);
}

void CInstRubyEdit::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int)
{
    for (CInstInput* input : ViewConnectors(m_inputs))
        input->R2L_InvalidateRect(stamp, rect);
}

void CInstRubyEdit::R2L_SetMouseCapture(uint32_t stamp, CLink* link, int)
{
    for (CInstInput* input : ViewConnectors(m_inputs))
        input->R2L_SetMouseCapture(stamp, link);
}

void CInstRubyEdit::R2L_ClearMouseCapture(uint32_t stamp, int)
{
    for (CInstInput* input : ViewConnectors(m_inputs))
        input->R2L_ClearMouseCapture(stamp);
}

ViewArea* CInstRubyEdit::R2L_GetViewArea(uint32_t stamp, int)
{
    const std::vector<CInstInput*> inputs = ViewConnectors(m_inputs);
    return inputs.empty() ? nullptr : inputs.front()->R2L_GetViewArea(stamp);
}

WndArea* CInstRubyEdit::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom, int)
{
    const std::vector<CInstInput*> inputs = ViewConnectors(m_inputs);
    return inputs.empty() ? nullptr : inputs.front()->R2L_GetWndArea(stamp, rect, zoom);
}

CInstModuleGui* CInstRubyEdit::R2L_GetModuleGui(uint32_t stamp, int)
{
    const std::vector<CInstInput*> inputs = ViewConnectors(m_inputs);
    return inputs.empty() ? nullptr : inputs.front()->R2L_GetModuleGui(stamp);
}

void CRubyParser::Parse(const CString& text, ColourRangeLines* out)
{
    if (!out)
        return;
    out->clear();
    if (text.GetLength() == 0 || !m_pOwner)
        return;
    auto* parse = new CTimedEventRunRubyParseText;
    parse->m_pTargetComponent = m_pOwner;
    parse->m_text = text;
    const auto lines = std::make_shared<ColourRangeLines>();
    parse->m_pLines = lines;
    if (m_pOwner->PostEvent(parse))
        *out = *lines;
}

void CTimedEventRunRubyDraw::Run()
{
    auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!c)
        return;
    if (!m_pLease)
    {
        c->RunDraw(m_inIndex, m_label);
        return;
    }
    if (!m_pLease->Begin())
        return;
    c->RunDraw(m_inIndex, m_label);
    m_pLease->End();
}

void CTimedEventRunRubyParseText::Run()
{
    if (auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent))
        c->RunParse(m_text, m_pLines.get());
}

void CTimedEventSetupGlobalAndInputVars::Run()
{
    if (auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent))
    {
        c->BindRubyGlobals();
        c->SetRubyInstanceVariables();
    }
}

void CTimedEventRunRuby::Run()
{
    if (auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent))
    {
        if (m_inIndex >= 0)
            c->SetInputValue(m_inIndex, m_value);
        c->RunCode(c->GetCode(), m_init, m_system, m_reset);
    }
}

void CTimedEventRunRubyEventMethod::Run()
{
    auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!c)
        return;
    const int index =
        (m_args[0].type == kConnectorTypeInt || m_args[0].type == RubyArg::kConnectorReference)
            ? static_cast<int>(m_args[0].number)
            : 0;
    c->SetInputValue(index, m_args[1]);
    RubyValue args[3] = {c->ToRuby(m_args[0]), c->ToRuby(m_args[1]), c->ToRuby(m_args[2])};
    c->RunMethodCall("event", 3, args, nullptr);
}

void CTimedEventRunRubySetOutValue::Run()
{
    auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!c)
        return;
    RubyValue value = m_lookup ? c->LookupHeldValue(m_key) : m_value;
    c->SetOutputValue(m_outIndex, value);
    c->ReleaseHeldValue(m_key);
}

void CTimedEventRunRubyScheduledMethod::Run()
{
    auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!c)
        return;
    // The Array is read from the held values: the copy carried here is not a root.
    c->RunScheduledMethodCall(m_methodName, m_key >= 0 ? c->LookupHeldValue(m_key) : m_args);
    if (m_key >= 0)
        c->ReleaseHeldValue(m_key);
}

void CTimedEventRunRubyOutputText::Run()
{
    if (auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent))
        if (m_pText)
            *m_pText = c->OutputText(m_outIndex);
}

void CTimedEventReleaseHeldValue::Run()
{
    if (auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent))
        c->ReleaseHeldValue(m_key);
}

void CTimedEventRunRubyMethod::Run()
{
    auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!c)
    {
        if (m_pResult)
            *m_pResult = 0x08; // nil
        if (m_pAnswer)
            *m_pAnswer = RubyArg();
        return;
    }
    if (m_valueCount == 0 && !m_pAnswer)
    {
        c->RunMethodCall(m_methodName, m_argCount, m_args, m_pResult);
        return;
    }
    // Made here, on the interpreter thread's stack, where the collector sees them.
    RubyValue args[8] = {};
    for (int32_t i = 0; i < m_valueCount && i < 8; ++i)
        args[i] = c->ToRuby(m_values[i]);
    RubyValue result = 0x08;
    c->RunMethodCall(m_methodName, m_valueCount, args, &result);
    if (m_pAnswer)
        *m_pAnswer = RubyArgFromRuby(result);
}

void CTimedEventCleanupRuby::Run()
{
    if (m_pRoots)
    {
        DetachRubyRoots(*m_pRoots);
        delete m_pRoots;
        m_pRoots = nullptr;
        return;
    }
    auto* c = static_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!c)
        return;
    c->CleanupRubySide();
}

RubyArg CInstRubyEdit::ReadInput(int index)
{
    RubyArg arg;
    if (index < 0 || index >= GetInputCount())
        return arg;
    CInstInput* input = m_inputs[static_cast<size_t>(index)];
    const uint32_t stamp = NewStamp();
    switch (input->GetType())
    {
    case kConnectorTypeString:
        arg.type = kConnectorTypeString;
        arg.text = input->R2L_GetString(stamp);
        break;
    case kConnectorTypeFloat:
        arg.type = kConnectorTypeFloat;
        arg.number = input->R2L_GetFloat(stamp);
        break;
    case kConnectorTypeInt:
        arg.type = kConnectorTypeInt;
        arg.number = input->R2L_GetInt(stamp);
        break;
    case kConnectorTypeBoolean:
        arg.type = kConnectorTypeBoolean;
        arg.number = input->R2L_GetBoolean(stamp) ? 1 : 0;
        break;
    case kConnectorTypeColour:
    {
        arg.type = kConnectorTypeColour;
        const ColourValue* colour = input->R2L_GetColor(stamp);
        arg.number = colour ? colour->argb : ColourValue().argb;
        break;
    }
    // The drawing values are read at zoom 1: scripts draw in grid units.
    case kConnectorTypePen:
        arg.type = kConnectorTypePen;
        if (const PenValue* pen = input->R2L_GetPen(stamp, 1.0f))
            arg.pen = std::make_shared<const PenValue>(*pen);
        break;
    case kConnectorTypeFont:
        arg.type = kConnectorTypeFont;
        if (const FontValue* font = input->R2L_GetFont(stamp, 1.0f))
            arg.font = std::make_shared<const FontValue>(*font);
        break;
    case kConnectorTypeStringFormat:
        arg.type = kConnectorTypeStringFormat;
        if (const StringFormatValue* format = input->R2L_GetStringFormat(stamp))
            arg.format = std::make_shared<const StringFormatValue>(*format);
        break;
    case kConnectorTypeBitmap:
        arg.type = kConnectorTypeBitmap;
        if (const Gdiplus::Bitmap* bitmap = input->R2L_GetBitmap(stamp))
            arg.bitmap.reset(CopyWholeBitmap(*bitmap));
        break;
    case kConnectorTypeArea:
        arg.type = kConnectorTypeArea;
        if (const AreaValue* area = input->R2L_GetArea(stamp))
            arg.area = *area;
        break;
    case kConnectorTypeFloatArray:
        arg.type = kConnectorTypeFloatArray;
        if (const std::vector<float>* floats = input->R2L_GetFloatArray(stamp))
            arg.floats = *floats;
        break;
    case kConnectorTypeIntArray:
        arg.type = kConnectorTypeIntArray;
        if (const std::vector<int32_t>* ints = input->R2L_GetIntArray(stamp))
            arg.ints = *ints;
        break;
    case kConnectorTypeStringArray:
        arg.type = kConnectorTypeStringArray;
        if (const std::vector<CString>* strings = input->R2L_GetStringArray(stamp))
            arg.strings = *strings;
        break;
    case kConnectorTypeTrigger:
        arg.type = kConnectorTypeTrigger;
        break;
    default:
        break;
    }
    return arg;
}

bool CInstRubyEdit::PostEventMethod(int index, const RubyArg& value, double time)
{
    auto* event = new CTimedEventRunRubyEventMethod;
    event->m_pTargetComponent = this;
    event->m_time = time;
    RubyArg& connector = event->m_args[0];
    connector.type = RubyArg::kConnectorReference;
    connector.number = index;
    if (index >= 0 && index < GetInputCount())
        connector.text = m_inputs[static_cast<size_t>(index)]->m_label;
    event->m_args[1] = value;
    event->m_args[2].type = kConnectorTypeFloat;
    event->m_args[2].number = static_cast<float>(time);
    return PostEvent(event);
}

void CInstRubyEdit::HandToRuby(int index, const RubyArg& value, double time)
{
    if (m_bHasEventMethod)
    {
        PostEventMethod(index, value, time);
        return;
    }
    auto* event = new CTimedEventRunRuby;
    event->m_pTargetComponent = this;
    event->m_inIndex = static_cast<int16_t>(index);
    event->m_value = value;
    event->m_init = false;
    PostEvent(event);
}

void CInstRubyEdit::DeferOutput(int index, int32_t key)
{
    m_deferredOutputs.push_back(index);
    m_deferredStamps.push_back(key);
}

void CInstRubyEdit::L2R_TriggerId(uint32_t, int index)
{
    if (index < 0 || index >= GetInputCount() ||
        m_inputs[static_cast<size_t>(index)]->GetType() == kConnectorTypeValue)
        return;
    if (m_bInterpreterOff)
        return;
    const RubyArg value = ReadInput(index);
    CSynth* engine = GetSynth();
    const double now = engine ? engine->GetSchedulerTime() : 0.0;
    m_bInTrigger = true;
    HandToRuby(index, value, now);
    m_bInTrigger = false;
    std::vector<int> outputs;
    std::vector<int32_t> keys;
    outputs.swap(m_deferredOutputs);
    keys.swap(m_deferredStamps);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        PostSetOutValue(outputs[i], keys[i], 0x08);
        if (outputs[i] >= 0 && outputs[i] < GetOutputCount())
            m_outputs[static_cast<size_t>(outputs[i])]->L2R_TriggerId(NewStamp());
    }
}

void CInstRubyEdit::SetInputType(int inIndex, int type)
{
    CInst::SetInputType(inIndex, type);
    if (inIndex < 0 || inIndex >= GetInputCount())
        return;
    if (type == kConnectorTypeValue || type == kConnectorTypeMidi)
    {
        if (m_bInterpreterOff)
            return;
        RubyArg nil;
        nil.type = kConnectorTypeValue;
        nil.value = 0x08;
        CSynth* engine = GetSynth();
        HandToRuby(inIndex, nil, engine ? engine->GetSchedulerTime() : 0.0);
    }
    else
        L2R_TriggerId(NewStamp(), inIndex);
}

void CInstRubyEdit::L2R_MidiEvent(uint32_t, MidiMessage* message, int index)
{
    if (!message || index < 0 || index >= GetInputCount())
        return;
    RubyArg value;
    value.type = kConnectorTypeMidi;
    value.midi.CopyFrom(*message);
    CSynth* engine = GetSynth();
    HandToRuby(index, value, engine ? engine->GetSchedulerTime() : 0.0);
}

void CInstRubyEdit::T_Event(CTimedEventBase* event, int16_t index)
{
    m_bInTrigger = false;
    if (index < 0 || m_bInterpreterOff || !event || !m_rubyThis || m_rubyThis == 0x08)
        return;
    if (event->GetEventType() == kTimedEventMidi)
    {
        if (MidiMessage* message = event->GetMidiMessage())
        {
            RubyArg value;
            value.type = kConnectorTypeMidi;
            value.midi.CopyFrom(*message);
            HandToRuby(index, value, event->m_time);
        }
        return;
    }
    if (event->GetEventType() != 21)
        return;
    RubyArg value;
    value.type = kConnectorTypeValue;
    auto* v = dynamic_cast<CTimedEventValue*>(event);
    value.value = v ? v->m_value : 0x08;
    HandToRuby(index, value, event->m_time);
    // A value the script sent to its own input was held until it arrived.
    if (v && v->m_key >= 0 && v->m_pTargetComponent == this)
    {
        auto* release = new CTimedEventReleaseHeldValue;
        release->m_pTargetComponent = this;
        release->m_key = v->m_key;
        PostEvent(release);
    }
}

void CTimedEventValue::Deliver()
{
    CInstOutput* output = m_pTargetOutput;
    if (!output)
    {
        CTimedEventBase::Deliver();
        return;
    }
    CInst* owner = output->m_pOwner;
    if (output->GetType() != kConnectorTypeValue)
    {
        // The output fires from the trigger heap, like every other trigger of the window side.
        CSynth* engine = owner ? owner->GetSynth() : nullptr;
        if (!engine)
            return;
        engine->PostTimedTrigger(CTimedEventTrigger::ForOutput(output, m_value, m_key, m_time));
        m_key = -1; // the trigger releases the held value now
        return;
    }
    if (auto* ruby = dynamic_cast<CInstRubyEdit*>(owner))
    {
        ruby->PostSetOutValue(m_outIndex, m_key, m_value);
    }
    CTimedEventBase::Deliver();
}

CTimedEventValue* CTimedEventValue::Carrying(RubyValue value, CInstOutput* output, CInst* target,
                                             double time)
{
    auto* event = new CTimedEventValue;
    event->m_value = value;
    event->m_pTargetOutput = output;
    event->m_pTargetComponent = target;
    event->m_outIndex = output ? output->m_index : 0;
    event->m_key = -1;
    event->m_time = time;
    return event;
}

MidiMessage* CTimedEventValue::GetMidiMessage()
{
    if (m_midiState == 0)
    {
        bool isMidi = false;
        const RubyValue value = m_value;
        MidiMessage* out = &m_midi;
        auto read = [&] { isMidi = RubyToMidi(value, out); };
        m_midiState = GetRubyHost()->RunWhileIdle(read) && isMidi ? 1 : 2;
    }
    return m_midiState == 1 ? &m_midi : nullptr;
}

void CInstRubyEdit::PostSetOutValue(int outIndex, int32_t key, RubyValue value)
{
    auto* set = new CTimedEventRunRubySetOutValue;
    set->m_pTargetComponent = this;
    set->m_outIndex = outIndex;
    set->m_key = key;
    set->m_value = value;
    // A held value is taken from the held values on the interpreter thread: the copy carried
    // here is not a root the garbage collector updates.
    set->m_lookup = key >= 0;
    PostEvent(set);
}

CTimedEventTrigger* CTimedEventTrigger::ForOutput(CInstOutput* output, RubyValue value, int32_t key,
                                                  double time)
{
    auto* trigger = new CTimedEventTrigger;
    trigger->m_keep = true;
    trigger->m_time = time;
    trigger->m_pTargetOutput = output;
    trigger->m_value = value;
    trigger->m_key = key;
    return trigger;
}

void CTimedEventTrigger::Deliver()
{
    if (CInstOutput* output = m_pTargetOutput)
    {
        CInst* owner = output->m_pOwner;
        if (auto* ruby = dynamic_cast<CInstRubyEdit*>(owner))
        {
            ruby->PostSetOutValue(output->m_index, m_key, m_value);
        }
        output->L2R_TriggerId(owner ? owner->NewStamp() : 0);
    }
    else if (m_pTargetInput)
        m_pTargetInput->L2R_TriggerId(
            m_pTargetInput->m_pOwner ? m_pTargetInput->m_pOwner->NewStamp() : 0);
    else if (m_pTargetComponent)
        m_pTargetComponent->T_Event(this, m_connectorIndex);
}

void CTimedEventScheduledMethod::Deliver()
{
    auto* ruby = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!ruby)
        return;
    auto* run = new CTimedEventRunRubyScheduledMethod;
    run->m_pTargetComponent = ruby;
    run->m_methodName = m_methodName;
    run->m_args = m_args;
    run->m_key = m_key;
    ruby->PostEvent(run);
}

void CInstRubyEdit::SetWatch(const CString& name, const CString& text)
{
    const CString key = name.GetLength() == 0 ? CString("Quick Watch") : name;
    std::lock_guard lock(m_mutex);
    for (auto& [watch, shown] : m_watches)
        if (watch == key)
        {
            shown = text;
            return;
        }
    m_watches.emplace_back(key, text);
}

void CInstRubyEdit::ClearWatches()
{
    std::lock_guard lock(m_mutex);
    m_watches.clear();
}

CString CInstRubyEdit::WatchText(const CString& name)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [watch, shown] : m_watches)
        if (watch == name)
            return shown;
    return CString();
}

int CInstRubyEdit::InputIndexOfLabel(const CString& label) const
{
    for (size_t i = 0; i < m_inputs.size(); ++i)
        if (m_inputs[i]->m_label == label)
            return static_cast<int>(i);
    return -1;
}

int CInstRubyEdit::OutputIndexOfLabel(const CString& label) const
{
    for (size_t i = 0; i < m_outputs.size(); ++i)
        if (m_outputs[i]->m_label == label)
            return static_cast<int>(i);
    return -1;
}

void CTimedEventRunRubyLoadSave::Run()
{
    if (auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent))
        if (m_pBytes)
            c->RunLoadSave(m_pBytes.get(), m_load);
}

namespace
{
constexpr int32_t kMaxConnectors = 255; // connector indexes are bytes

int32_t ReadCount(CArchive& ar, uint64_t bytesEach, int32_t most)
{
    const auto n = ar.ReadValue<int32_t>();
    if (n < 0 || n > most)
        throw CArchiveException(CArchiveException::badIndex);
    ar.RequireBytes(static_cast<uint64_t>(n) * bytesEach);
    return n;
}
} // namespace

void CInstRubyEdit::SaveBinData(CArchive& ar)
{
    ar << m_code << m_codeWidth << m_codeHeight << m_statusHeight << m_statusHeightAlt;
    ar << static_cast<uint8_t>(m_bInterpreterOff ? 1 : 0);
    ar << static_cast<int32_t>(m_inputs.size()) << static_cast<int32_t>(m_outputs.size());
    for (CInstInput* input : m_inputs)
        ar << static_cast<int16_t>(input->GetType()) << input->m_label;
    for (CInstOutput* output : m_outputs)
        ar << static_cast<int16_t>(output->GetType()) << output->m_label;
    std::string state;
    if (IsCodeInert())
        state = m_inertState;
    else
    {
        const auto bytes = std::make_shared<std::string>();
        auto* event = new CTimedEventRunRubyLoadSave;
        event->m_pTargetComponent = this;
        event->m_pBytes = bytes;
        if (PostEvent(event))
            state = *bytes;
    }
    ar << static_cast<int32_t>(state.size());
    if (!state.empty())
        ar.Write(state.data(), state.size());
    // The line flags came with format version 144: an older file ends after the state block.
    if (GetSynth() && GetSynth()->GetSchematicWriteVersion() < 144)
        return;
    ar << static_cast<int32_t>(m_lineFlags.size());
    for (const auto& [line, value] : m_lineFlags)
        ar << line << value;
}

void CInstRubyEdit::LoadBinData(CArchive& ar, int16_t version)
{
    ar >> m_code;
    m_codeWidth = ar.ReadValue<float>();
    m_codeHeight = ar.ReadValue<float>();
    if (version >= 119)
    {
        m_statusHeight = ar.ReadValue<float>();
        m_statusHeightAlt = ar.ReadValue<float>();
    }
    if (version >= 120)
        m_bInterpreterOff = ar.ReadValue<uint8_t>() == 1;
    if (GetAppSettings()->m_forceOnAllRubyComponents)
        m_bInterpreterOff = false;
    if (GetAppSettings()->m_forceOffAllRubyComponents)
        m_bInterpreterOff = true;
    if (version >= 116)
    {
        const int32_t inputs = ReadCount(ar, 0, kMaxConnectors);
        const int32_t outputs = ReadCount(ar, 0, kMaxConnectors);
        ar.RequireBytes(static_cast<uint64_t>(inputs + outputs) * 3);
        while (static_cast<int32_t>(m_inputs.size()) > inputs)
        {
            delete m_inputs.back();
            m_inputs.pop_back();
        }
        while (static_cast<int32_t>(m_outputs.size()) > outputs)
        {
            delete m_outputs.back();
            m_outputs.pop_back();
        }
        for (int32_t j = 0; j < inputs; ++j)
        {
            const auto type = ar.ReadValue<int16_t>();
            CString label;
            ar >> label;
            CInstInput* input = j < static_cast<int32_t>(m_inputs.size())
                                    ? m_inputs[static_cast<size_t>(j)]
                                    : AppendInput(type, 0, static_cast<int16_t>(2 * j + 1));
            input->SetType(type);
            input->m_label = label;
            input->m_index = static_cast<uint8_t>(j);
        }
        for (int32_t j = 0; j < outputs; ++j)
        {
            const auto type = ar.ReadValue<int16_t>();
            CString label;
            ar >> label;
            CInstOutput* output = j < static_cast<int32_t>(m_outputs.size())
                                      ? m_outputs[static_cast<size_t>(j)]
                                      : AppendOutput(type, SaturateToInt16(m_codeWidth + 2),
                                                     static_cast<int16_t>(2 * j + 1));
            output->SetType(type);
            output->m_label = label;
            output->m_index = static_cast<uint8_t>(j);
        }
    }
    std::string state;
    if (version >= 118)
    {
        const int32_t length = ReadCount(ar, 1, INT32_MAX);
        state.resize(static_cast<size_t>(length));
        if (length)
            ar.ReadExact(state.data(), state.size());
    }
    if (version >= 153)
    {
        const int32_t n = ReadCount(ar, 8, INT32_MAX);
        m_lineFlags.clear();
        for (int32_t i = 0; i < n; ++i)
        {
            const auto line = ar.ReadValue<int32_t>();
            m_lineFlags[line] = ar.ReadValue<int32_t>();
        }
    }
    else if (version >= 144)
    {
        const int32_t n = ReadCount(ar, 4, INT32_MAX);
        if (n > 0)
        {
            m_lineFlags.clear();
            for (int32_t i = 0; i < n; ++i)
                if (const auto value = ar.ReadValue<int32_t>())
                    m_lineFlags[i] = value;
        }
    }
    if (IsCodeInert())
        m_inertState = state;
    const bool hasMethods = std::string(m_code.GetString()).find("def ") != std::string::npos;
    if (hasMethods)
        PostRunCode(false, true);
    else
        for (const auto& [line, value] : m_lineFlags)
            if (value & 0xFF)
            {
                SetErrorText(
                    CString("Line ") + CString(std::to_string(line + 1).c_str()) + ": error", line);
                break;
            }
    if (!state.empty())
    {
        auto* event = new CTimedEventRunRubyLoadSave;
        event->m_pTargetComponent = this;
        event->m_pBytes = std::make_shared<std::string>(std::move(state));
        event->m_load = true;
        PostEvent(event);
    }
    if (GetErrorText().GetLength() == 0 && hasMethods)
        PostRunCode(false, true);
}

// ---- the default code ----

CString GetDefaultCodePath()
{
    return GetAppDataFolder() + "/Snippets/{default}.txt";
}

bool ReadCodeFile(const CString& path, CString* code)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return false;
    if (!code)
        return true;
    CString text;
    constexpr uint32_t kChunk = 100;
    char chunk[kChunk];
    for (;;)
    {
        const uint32_t n = file.Read(chunk, kChunk);
        // A chunk counts up to its first zero byte.
        const auto* zero = static_cast<const char*>(std::memchr(chunk, 0, n));
        text += CString(chunk, static_cast<int>(zero ? zero - chunk : n));
        if (n < kChunk)
            break;
    }
    *code = text;
    return true;
}

CString LoadDefaultCode()
{
    CString code;
    ReadCodeFile(GetDefaultCodePath(), &code);
    return code;
}

CString CInstRubyEdit::CodeOfNewComponent()
{
    return GetRunMode() == kRunModeEditor ? LoadDefaultCode() : CString();
}

bool CInstRubyEdit::SaveDefaultCode()
{
    const std::string path = kestrune::Win1252ToUtf8(GetDefaultCodePath().View());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const size_t size = static_cast<size_t>(m_code.GetLength());
    bool ok = size == 0 || std::fwrite(m_code.GetString(), 1, size, file) == size;
    ok = std::fflush(file) == 0 && ok;
    return std::fclose(file) == 0 && ok;
}
