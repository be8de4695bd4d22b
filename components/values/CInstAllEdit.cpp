// The edit box (see CInstAllEdit.h).
#include "components/values/CInstAllEdit.h"

#include "code/maths/MathEvaluator.h"
#include "components/values/TextForms.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/EngineSettings.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CArchive.h"
#include "platform/midi/MidiMessage.h"
#include "platform/text/Numbers.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// Keeps one value in two forms, the displayed text and a float, integer, boolean or string field
// chosen by the kind, and converts between them. Entered text goes through SendText into the
// field; triggers, panel changes and pulls fill the field first and then call UpdateText.
// Triggers, panel changes and mouse edits record their stamp in m_triggerStamp before firing the
// output, which stops echoes from the panel and needless reads of the input. The area, colour,
// pen, font, format and array getters parse the string field, the arrays through caches that are
// rebuilt only when marked dirty.
struct KindRow
{
    int connectorType;
    int typeId;
    unsigned nameId;
    unsigned helpId;
};
// By kind: the row the box is drawn from and its texts.
constexpr KindRow kKinds[] = {
    {kConnectorTypeFloat, 11, 20106, 20102},
    {kConnectorTypeInt, 29, 20107, 20103},
    {kConnectorTypeString, 88, 20109, 20105},
    {kConnectorTypeBoolean, 406, 20108, 20104},
};

// Null means the type has no box of its own, as with the array types. ChangeKind uses that to
// refuse a type, and the text getters fall back to the string box.
const KindRow* RowOfKind(int kind)
{
    for (const KindRow& r : kKinds)
        if (r.connectorType == kind)
            return &r;
    return nullptr;
}

// The type ids of earlier versions are read as the current boxes.
int16_t CurrentTypeId(int16_t typeId)
{
    switch (typeId)
    {
    case 117:
        return 88;
    case 118:
        return 11;
    case 119:
        return 29;
    default:
        return typeId;
    }
}

// Reports both keys as up, so a drag works before any reader is installed.
void NoKeys(bool& control, bool& shift)
{
    control = false;
    shift = false;
}
// Holds a callable reader at all times, because SetKeyStateReader replaces null with NoKeys; the
// drag code can therefore call it without a test.
std::atomic<CInstAllEdit::KeyStateReader> g_keyStateReader{&NoKeys};

// One drag unit is eight pixels of mouse travel at zoom 1.
constexpr float kDragUnitPerPixel = 0.125f;
// Caps the steps that grow as powers of ten. The plain float drag to the right uses the distance
// itself as its step and is not capped.
constexpr float kMaxDragStep = 100000.0f;
// Keeps the finest step of a control drag at one millionth.
constexpr float kMaxDragDivisor = 1000000.0f;
} // namespace

void CInstAllEdit::SetKeyStateReader(KeyStateReader reader)
{
    g_keyStateReader.store(reader ? reader : &NoKeys);
}

CInstAllEdit::CInstAllEdit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstEditBase(CurrentTypeId(typeId), engine, parent, x, y)
{
    // The kind follows the row of the symbol, not the id passed in; without a symbol the box
    // becomes a string box.
    const int row = m_pSymbol ? m_pSymbol->GetTypeId() : 88;
    int kind = kConnectorTypeString;
    if (row == 11)
        kind = kConnectorTypeFloat;
    else if (row == 29)
        kind = kConnectorTypeInt;
    else if (row == 406)
    {
        kind = kConnectorTypeBoolean;
        m_editWidth = 6.0f;
    }
    SetKindSymbol(kind);
    // SendText chooses its conversion by m_kind, so the kind has to be in place before the initial
    // text is sent.
    m_kind = kind;
    SendTextBlocked();
    // SendText fills the string field for string boxes only, yet getters such as R2L_GetColor read
    // it for any kind, so it is copied here.
    m_stringValue = m_text;
    SetConnectorTypes(kind);
}

CInstAllEdit::~CInstAllEdit() = default;

CString CInstAllEdit::GetName()
{
    const KindRow* r = RowOfKind(m_kind);
    return LoadResourceString(r ? r->nameId : 20109);
}

CString CInstAllEdit::GetHelp()
{
    const KindRow* r = RowOfKind(m_kind);
    return LoadResourceString(r ? r->helpId : 20105);
}

void CInstAllEdit::SetKindSymbol(int kind)
{
    // A kind without a row, or a row without a symbol, leaves the current symbol in place.
    const KindRow* r = RowOfKind(kind);
    if (!r)
        return;
    if (CPrimitiveSymbol* symbol = GetPrimitiveSymbol(r->typeId))
        m_pSymbol = symbol;
}

void CInstAllEdit::SetConnectorTypes(int type)
{
    // Input and output carry the same type, since the box passes its one value through; either may
    // be absent.
    if (CInstInput* in = GetInput(0))
        in->SetType(type);
    if (CInstOutput* out = GetOutput(0))
        out->SetType(type);
}

void CInstAllEdit::MarkArraysDirty()
{
    // Three flags rather than one, because each array is rebuilt separately when its own getter is
    // called.
    m_floatArrayDirty = m_intArrayDirty = m_stringArrayDirty = true;
}

void CInstAllEdit::LoadBinData(CArchive& ar, int16_t version)
{
    // The base part comes first, then exactly one value in the form of the current kind.
    // SaveBinData writes the same layout, so the two must change together.
    CInstEditBase::LoadBinData(ar, version);
    if (m_kind == kConnectorTypeFloat)
        ar >> m_floatValue;
    else if (m_kind == kConnectorTypeInt)
        ar >> m_intValue;
    else if (m_kind == kConnectorTypeBoolean)
    {
        // Read as a byte so that any nonzero value becomes true.
        uint8_t b = 0;
        ar >> b;
        m_boolValue = b != 0;
    }
    else
    {
        ar >> m_stringValue;
        // Marked here because UpdateText marks the arrays only when the string differs from the
        // text, and the two may already agree after the base part is loaded.
        MarkArraysDirty();
    }
    UpdateText();
}

void CInstAllEdit::SaveBinData(CArchive& ar)
{
    CInstEditBase::SaveBinData(ar);
    if (m_kind == kConnectorTypeFloat)
        ar << m_floatValue;
    else if (m_kind == kConnectorTypeInt)
        ar << m_intValue;
    else if (m_kind == kConnectorTypeBoolean)
        ar << m_boolValue;
    else
        ar << m_stringValue;
}

void CInstAllEdit::UpdateText()
{
    // The short form keeps six significant digits, the exact form eight: 1234567 shows as
    // 1.23457e+06 or as 1234567.
    if (m_kind == kConnectorTypeFloat)
        m_text = kestrune::FormatC(engine_settings::GetDisplayExactFloats() ? "%.8g" : "%g",
                                   static_cast<double>(m_floatValue))
                     .c_str();
    else if (m_kind == kConnectorTypeInt)
        m_text = kestrune::FormatC("%d", m_intValue).c_str();
    else if (m_kind == kConnectorTypeBoolean)
        m_text = m_boolValue ? "True" : "False";
    else if (!(m_stringValue == m_text))
    {
        // This difference test is how a string written by ReadInput or ReadPropertiesPanel gets
        // its arrays marked dirty; an unchanged string keeps the parsed arrays.
        m_text = m_stringValue;
        MarkArraysDirty();
    }
}

void CInstAllEdit::SendText()
{
    if (m_kind == kConnectorTypeFloat || m_kind == kConnectorTypeInt)
    {
        double result = 0.0;
        MathEvaluator evaluator;
        // Text that does not compile or evaluate counts as 0, whatever the evaluator left in
        // result, and UpdateText then replaces the entry with "0".
        if (!evaluator.Compile(m_text.GetString()) || !evaluator.Evaluate(result, false))
            result = 0.0;
        if (m_kind == kConnectorTypeFloat)
            m_floatValue = static_cast<float>(result);
        else
            m_intValue = TruncateToInt32(result);
    }
    else if (m_kind == kConnectorTypeBoolean)
        m_boolValue = m_text == "True";
    else if (!(m_text == m_stringValue))
    {
        m_stringValue = m_text;
        MarkArraysDirty();
    }
    // Rewrites the entry in its normal form: "2.9" in an integer box becomes 2 and then shows as
    // "2", and anything but "True" in a boolean box shows as "False".
    UpdateText();
    // The panel is triggered after the conversion, so a read set off by the trigger meets the new
    // value.
    if (!m_bSendBlocked && m_bShowProperties && m_pPropertiesPanel)
        m_pPropertiesPanel->TriggerModule(NewStamp(), 0);
    CInstEditBase::SendText();
}

void CInstAllEdit::ReadInput(uint32_t stamp)
{
    // Fills only the typed field, and leaves it alone without an input. L2R_TriggerId follows with
    // UpdateText, which brings the text and the array flags into step.
    CInstInput* in = GetInput(0);
    if (!in)
        return;
    if (m_kind == kConnectorTypeFloat)
        m_floatValue = in->R2L_GetFloat(stamp);
    else if (m_kind == kConnectorTypeInt)
        m_intValue = in->R2L_GetInt(stamp);
    else if (m_kind == kConnectorTypeBoolean)
        m_boolValue = in->R2L_GetBoolean(stamp);
    else
        m_stringValue = in->R2L_GetString(stamp);
}

void CInstAllEdit::ReadPropertiesPanel(uint32_t stamp)
{
    // The counterpart of ReadInput for the panel; it too leaves the text to UpdateText.
    if (!m_pPropertiesPanel)
        return;
    if (m_kind == kConnectorTypeFloat)
        m_floatValue = m_pPropertiesPanel->GetModuleFloat(stamp);
    else if (m_kind == kConnectorTypeInt)
        m_intValue = m_pPropertiesPanel->GetModuleInt(stamp);
    else if (m_kind == kConnectorTypeBoolean)
        m_boolValue = m_pPropertiesPanel->GetModuleBoolean(stamp);
    else
        m_stringValue = m_pPropertiesPanel->GetModuleString(stamp);
}

void CInstAllEdit::ChangeKind(int type)
{
    // Setting the current kind again, or a type without a box, changes nothing.
    if (type == m_kind || !RowOfKind(type))
        return;
    SetKindSymbol(type);
    // The value crosses over as text, read under the new kind, so m_kind must change before the
    // text is sent: a float 2.7 turned into an integer box gives 2.
    m_kind = type;
    SendTextBlocked();
    m_stringValue = m_text;
    SetConnectorTypes(type);
}

// The side on which the type is set makes no difference, because both connectors share the kind.
void CInstAllEdit::SetInputType(int, int type)
{
    ChangeKind(type);
}
void CInstAllEdit::SetOutputType(int, int type)
{
    ChangeKind(type);
}

std::vector<int> CInstAllEdit::GetInputTypeChoices(int inIndex)
{
    if (inIndex != 0)
        return {};
    return {kConnectorTypeFloat, kConnectorTypeInt, kConnectorTypeString, kConnectorTypeBoolean};
}
std::vector<int> CInstAllEdit::GetOutputTypeChoices(int)
{
    return GetInputTypeChoices(0);
}

void CInstAllEdit::FireOutput(uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

void CInstAllEdit::RedrawIfViewed()
{
    CSynth* engine = GetSynth();
    // Without the test of GetParent(), a box with no parent would match an engine whose viewed
    // module is null.
    if (engine && GetParent() && engine->GetViewedModule() == GetParent())
        engine->RedrawItem(this, false, nullptr, false, false);
}

void CInstAllEdit::OnPropertyChanged(uint32_t stamp, int, int)
{
    // L2R_TriggerId and the mouse edits record their stamp before triggering the panel, so the
    // panel's answer under that stamp ends here instead of firing the output again.
    if (!m_pPropertiesPanel || static_cast<int32_t>(stamp) == m_triggerStamp)
        return;
    // Recorded before firing, so that a pull under this stamp does not read the input over the
    // value from the panel.
    m_triggerStamp = static_cast<int32_t>(stamp);
    ReadPropertiesPanel(stamp);
    UpdateText();
    FireOutput(stamp);
    RedrawIfViewed();
}

void CInstAllEdit::CreatePropertiesPanel()
{
    // A boolean box has its own panel resource; the other kinds use the base panel.
    if (m_kind == kConnectorTypeBoolean)
        FillPanelFromResource(kBooleanPanelResourceId);
    else
        CInstEditBase::CreatePropertiesPanel();
}

void CInstAllEdit::L2R_TriggerId(uint32_t stamp, int)
{
    // The stamp, the field and the text are all current before the output fires, because
    // components further on may pull the value during that call.
    m_triggerStamp = static_cast<int32_t>(stamp);
    ReadInput(stamp);
    UpdateText();
    FireOutput(stamp);
    TriggerShownPanel(stamp);
    CSynth* engine = GetSynth();
    if (engine && GetParent() && engine->GetViewedModule() == GetParent() && m_editWidth > 1.0f)
        RequestRedraw();
}

void CInstAllEdit::L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int)
{
    if (message && textforms::MidiMessageText(*message, m_text))
        ReadInput(stamp);
    // The trigger passes on even when the message is null or yields no text.
    FireOutput(stamp);
    RedrawIfViewed();
}

// A pull reads through to the input only while a trigger fans out over several links, when
// the box may be asked before its own trigger arrives.
bool CInstAllEdit::ReadsThrough(uint32_t stamp)
{
    const auto s = static_cast<int32_t>(stamp);
    if (s == m_pullStamp)
        return false;
    // Set before the other conditions are tested, so the first pull under a stamp decides and
    // later ones get the stored value. It also ends a loop that leads back to this box while its
    // input is being read.
    m_pullStamp = s;
    CInstInput* in = GetInput(0);
    // After the box's own trigger the field is current already, and without a link the entered
    // value must stay. A true result implies that the input exists, which the getters rely on when
    // they use GetInput(0) directly.
    return s != m_triggerStamp && IsInMultiLinkSend() && in && in->GetLinkCount() > 0;
}

float CInstAllEdit::R2L_GetFloat(uint32_t stamp, int)
{
    if (ReadsThrough(stamp))
    {
        m_floatValue = GetInput(0)->R2L_GetFloat(stamp);
        UpdateText();
    }
    return m_floatValue;
}

int CInstAllEdit::R2L_GetInt(uint32_t stamp, int)
{
    if (ReadsThrough(stamp))
    {
        m_intValue = GetInput(0)->R2L_GetInt(stamp);
        UpdateText();
    }
    return m_intValue;
}

bool CInstAllEdit::R2L_GetBoolean(uint32_t stamp, int)
{
    if (ReadsThrough(stamp))
    {
        m_boolValue = GetInput(0)->R2L_GetBoolean(stamp);
        UpdateText();
    }
    return m_boolValue;
}

CString CInstAllEdit::R2L_GetString(uint32_t stamp, int)
{
    if (ReadsThrough(stamp))
    {
        m_stringValue = GetInput(0)->R2L_GetString(stamp);
        // Besides the text, this marks the arrays dirty if the string read from the input is a new
        // one.
        UpdateText();
    }
    return m_stringValue;
}

AreaValue* CInstAllEdit::R2L_GetArea(uint32_t stamp, int outIndex)
{
    // Called for its effect of bringing m_stringValue up to date; the returned string is not
    // needed. The getters below do the same.
    R2L_GetString(stamp, outIndex);
    m_area = textforms::ParseArea(m_stringValue);
    // Points to a member of the box, so the next call overwrites what an earlier caller received.
    return &m_area;
}

void CInstAllEdit::ParseColour(const CString& text)
{
    // The result stays in m_colour, which R2L_GetPen hands to the pen parser as the colour to fall
    // back on.
    m_colour.argb = textforms::ParseColour(text);
}

ColourValue* CInstAllEdit::R2L_GetColor(uint32_t stamp, int outIndex)
{
    R2L_GetString(stamp, outIndex);
    ParseColour(m_stringValue);
    return &m_colour;
}

// A pen of the colour the text gives (or the last colour parse left), the width times the
// zoom and the dash style.
PenValue* CInstAllEdit::R2L_GetPen(uint32_t stamp, float zoom, int outIndex)
{
    R2L_GetString(stamp, outIndex);
    m_pen = textforms::ParsePen(m_stringValue, zoom, m_colour.argb);
    SetCreationStatus(m_pen);
    return &m_pen;
}

// The text's size factor times the zoom, in pixels.
FontValue* CInstAllEdit::R2L_GetFont(uint32_t stamp, float zoom, int outIndex)
{
    R2L_GetString(stamp, outIndex);
    m_font = textforms::ParseFont(m_stringValue);
    // The font is parsed afresh at each call, so the zoom does not build up: a size of 12 at zoom
    // 1.5 gives 18 every time.
    m_font.size *= zoom;
    m_font.unit = Gdiplus::UnitPixel;
    SetCreationStatus(m_font);
    return &m_font;
}

StringFormatValue* CInstAllEdit::R2L_GetStringFormat(uint32_t stamp, int outIndex)
{
    R2L_GetString(stamp, outIndex);
    m_stringFormat = textforms::ParseStringFormat(m_stringValue);
    SetCreationStatus(m_stringFormat);
    return &m_stringFormat;
}

std::vector<float>* CInstAllEdit::R2L_GetFloatArray(uint32_t, int)
{
    if (m_floatArrayDirty)
    {
        m_floatArray.reset();
        // An empty string gives a null pointer, not an empty array, and CInstAllCompare answers
        // false for a null array.
        if (!m_stringValue.IsEmpty())
            m_floatArray =
                std::make_unique<std::vector<float>>(textforms::ParseFloatArray(m_stringValue));
        // Cleared for an empty string too, so null is remembered until the string changes. The box
        // owns the array, and a pointer handed out lasts until the next rebuild.
        m_floatArrayDirty = false;
    }
    return m_floatArray.get();
}

std::vector<int32_t>* CInstAllEdit::R2L_GetIntArray(uint32_t, int)
{
    if (m_intArrayDirty)
    {
        // Works as in R2L_GetFloatArray, under its own flag, so asking for one array type leaves
        // the others unparsed.
        m_intArray.reset();
        if (!m_stringValue.IsEmpty())
            m_intArray =
                std::make_unique<std::vector<int32_t>>(textforms::ParseIntArray(m_stringValue));
        m_intArrayDirty = false;
    }
    return m_intArray.get();
}

std::vector<CString>* CInstAllEdit::R2L_GetStringArray(uint32_t, int)
{
    if (m_stringArrayDirty)
    {
        m_stringArray.reset();
        if (!m_stringValue.IsEmpty())
            m_stringArray =
                std::make_unique<std::vector<CString>>(textforms::ParseStringArray(m_stringValue));
        m_stringArrayDirty = false;
    }
    return m_stringArray.get();
}

void CInstAllEdit::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    // The box takes one slot of 16 bytes per stamp, however many readers ask. With *next at 32 the
    // box gets offset 32 and the following one starts at 48.
    if (!next || static_cast<int32_t>(stamp) == m_offsetStamp)
        return;
    m_offsetStamp = static_cast<int32_t>(stamp);
    m_streamOffset = *next;
    *next += 16;
}

int CInstAllEdit::R2L_GetOffset(int)
{
    return m_streamOffset;
}

// The box's four floats, one per lane; a lane outside them or a block too small for them is
// not written.
void CInstAllEdit::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel, int)
{
    // The channel is part of the test because each of the four lanes is written by its own call
    // under the same stamp.
    if (static_cast<int32_t>(stamp) == m_initStamp && channel == m_initChannel)
        return;
    m_initStamp = static_cast<int32_t>(stamp);
    m_initChannel = channel;
    if (!process || channel < 0 || channel > 3 || m_streamOffset < 0)
        return;
    uint8_t* memory = process->GetDataMemory();
    // Lanes are four bytes apart: at offset 32, channel 3 is written at 44 and needs a block of at
    // least 48 bytes.
    const int at = m_streamOffset + 4 * channel;
    if (!memory || at + 4 > process->GetDataSize())
        return;
    // Copied as bytes, since the block is plain byte memory and promises no float alignment here.
    std::memcpy(memory + at, &m_floatValue, sizeof m_floatValue);
}

bool CInstAllEdit::GetHandleRect(Gdiplus::PointF origin, Gdiplus::RectF& rect) const
{
    const Gdiplus::RectF* area = EditArea();
    if (!area)
        return false;
    // The handle is a strip one unit wide at the right end of the edit field. HitValue passes a
    // zero origin for a point relative to the box, the mouse code passes the box's position.
    rect = Gdiplus::RectF(origin.X + m_editWidth, origin.Y + area->Y, 1.0f, area->Height);
    return true;
}

int CInstAllEdit::HitValue(Gdiplus::PointF point) const
{
    // The whole boolean box reacts, so each point counts as a hit.
    if (m_kind == kConnectorTypeBoolean)
        return 0;
    // The handle of a numeric box is tested before the edit field and gives the same code 0. Its
    // right and lower edges do not belong to it.
    if (m_kind == kConnectorTypeFloat || m_kind == kConnectorTypeInt)
    {
        Gdiplus::RectF h;
        if (GetHandleRect(Gdiplus::PointF(0, 0), h) && point.X >= h.X && point.X < h.X + h.Width &&
            point.Y >= h.Y && point.Y < h.Y + h.Height)
            return 0;
    }
    return EditHitValue(point);
}

HitRecord* CInstAllEdit::HitTest(Gdiplus::PointF point)
{
    const int value = HitValue(point);
    if (value < 0)
        return nullptr;
    // Kept in a member because the caller receives a pointer to it; the next hit overwrites it.
    m_hitCode = value;
    return reinterpret_cast<HitRecord*>(&m_hitCode);
}

void CInstAllEdit::OnSchematicMouse(CMouseEventInfo& event)
{
    if (m_kind == kConnectorTypeBoolean)
    {
        // Only the press toggles the value; moves and the release are ignored.
        if (event.m_kind != kMouseLeftDown)
            return;
        m_boolValue = !m_boolValue;
        m_text = m_boolValue ? "True" : "False";
        const uint32_t stamp = NewStamp();
        m_triggerStamp = static_cast<int32_t>(stamp);
        FireOutput(stamp);
        TriggerShownPanel(stamp);
        return;
    }
    if (m_kind == kConnectorTypeString)
    {
        CInstEditBase::OnSchematicMouse(event);
        return;
    }
    if (event.m_kind == kMouseLeftDown && !m_dragging)
    {
        Gdiplus::RectF h;
        const bool onHandle = GetHandleRect(Gdiplus::PointF(m_x, m_y), h) && event.m_x >= h.X &&
                              event.m_x < h.X + h.Width && event.m_y >= h.Y &&
                              event.m_y < h.Y + h.Height;
        // A press beside the handle belongs to text editing, which the base class handles.
        if (!onHandle)
        {
            CInstEditBase::OnSchematicMouse(event);
            return;
        }
        if (CSynth* engine = GetSynth())
            engine->CaptureMouseToEditor();
        m_dragging = true;
        // With shift held from the start there is no earlier step to reuse, so the value stays put
        // until a move without shift sets one.
        m_dragStep = 0.0f;
        // Each move is computed from this start value and start point, so rounding does not add up
        // over a drag.
        m_dragStartValue =
            m_kind == kConnectorTypeFloat ? m_floatValue : static_cast<float>(m_intValue);
        m_dragStartPoint = Gdiplus::PointF(event.m_x, event.m_y);
        return;
    }
    bool control = false;
    bool shift = false;
    g_keyStateReader.load()(control, shift);
    if (event.m_kind == kMouseCapturedMove && m_dragging)
        DragValue(event, control, shift);
    else if (event.m_kind == kMouseLeftUp && m_dragging)
    {
        m_dragging = false;
        if (CSynth* engine = GetSynth())
            engine->ReleaseMouseCapture();
        // The release position counts as a last move, made after the drag has ended and the
        // capture is released.
        DragValue(event, control, shift);
    }
}

void CInstAllEdit::DragValue(const CMouseEventInfo& event, bool control, bool shift)
{
    float zoom = 1.0f;
    if (GetParent())
        zoom = GetParent()->m_zoom;
    const float unit = zoom * kDragUnitPerPixel;
    const float dx = (event.m_x - m_dragStartPoint.X) * unit;
    const float dy = (event.m_y - m_dragStartPoint.Y) * unit;
    // Each four full units of sideways travel change the power of ten by one: a dx of 9.6 gives 9
    // / 4 = 2 and a control step of 100, and -9.6 gives 0.01.
    const int steps = static_cast<int>(std::trunc(dx)) / 4;
    float step = 0.0f;
    if (m_kind == kConnectorTypeFloat)
    {
        // Up to one unit of vertical travel is a dead zone, in which the value returns to the
        // start value.
        if (std::fabs(dy) <= 1.0f)
            step = 0.0f;
        else if (control && dx > 0)
            step = std::min(std::pow(10.0f, static_cast<float>(steps)), kMaxDragStep);
        else if (control && dx == 0)
            step = 1.0f;
        else if (control)
            step = 1.0f / std::min(std::pow(10.0f, static_cast<float>(-steps)), kMaxDragDivisor);
        else if (dx > 0)
            step = dx;
        else if (dx == 0)
            step = 0.0f;
        else
            step = 1.0f / std::pow(10.0f, std::fabs(dx) / 10.0f);
        // Shift keeps the step of the previous move, so sideways movement no longer alters it. The
        // step is stored again below and thus lasts as long as shift is held.
        if (shift)
            step = m_dragStep;
        // Screen coordinates grow downwards, so the subtraction makes an upward drag raise the
        // value: a dy of -3.4 with step 2 adds 6.
        m_floatValue = m_dragStartValue - std::trunc(dy) * step;
        UpdateText();
    }
    else
    {
        // Outside the dead zone an integer step is at least 1. Without control it grows smoothly
        // to the right, a dx of 4 giving 10, while control jumps between whole powers of ten.
        if (std::fabs(dy) <= 1.0f)
            step = 0.0f;
        else if (control)
            step =
                dx > 0 ? std::min(std::pow(10.0f, static_cast<float>(steps)), kMaxDragStep) : 1.0f;
        else
            step = dx > 0 ? std::min(std::pow(10.0f, dx * 0.25f), kMaxDragStep) : 1.0f;
        if (shift)
            step = m_dragStep;
        const double g = std::trunc(static_cast<double>(std::trunc(dy) * step) - 0.5);
        m_intValue = TruncateToInt32(std::trunc(static_cast<double>(m_dragStartValue) - g));
        m_text = kestrune::FormatC("%d", m_intValue).c_str();
    }
    m_dragStep = step;
    CSynth* engine = GetSynth();
    if (engine)
        engine->RedrawItem(this, false, nullptr, false, false);
    const uint32_t stamp = NewStamp();
    // Recorded before the output and the panel are triggered, so that neither a pull nor the
    // panel's answer under this stamp replaces the dragged value.
    m_triggerStamp = static_cast<int32_t>(stamp);
    FireOutput(stamp);
    TriggerShownPanel(stamp);
}
