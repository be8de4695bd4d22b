// The multi-line text box (see CInstMultiLineEdit.h).
#include "components/gui/CInstMultiLineEdit.h"
#include "components/gui/CodeChangeNotice.h"
#include "components/gui/DeferredRedraw.h"
#include "components/gui/TextBoxBody.h"

#include "components/strings/StringComponent.h"
#include "components/values/TextForms.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "engine/MidiDeviceTables.h"
#include "gui/SchematicDrawing.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "platform/midi/MidiMessage.h"
#include "platform/text/GridOffset.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"

#include <cmath>

namespace
{
constexpr Gdiplus::ARGB kBodyColour = 0xFF006000;
// The version picks the layout of the line flags: below 144 none are read, from 144 to 152 one
// value per line, from 153 on (line, value) pairs.
constexpr int16_t kLineFlagPairsVersion = 153;
constexpr int16_t kLineFlagListVersion = 144;

// A count, then (line, value) pairs or one value per line from line 0; zero values are none.
void ReadLineFlags(CArchive& ar, bool pairs, std::map<int32_t, int32_t>& flags)
{
    int32_t count = 0;
    ar >> count;
    // The size is required before the loop, so a count larger than the data cannot start a long
    // run of reads. Three entries need 24 bytes as pairs and 12 as a list; the product is taken in
    // 64 bits so that a large count does not overflow. A negative count reads no entries.
    if (count > 0)
        ar.RequireBytes(static_cast<uint64_t>(count) * (pairs ? 8 : 4));
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t line = i;
        if (pairs)
            ar >> line;
        int32_t flag = 0;
        ar >> flag;
        // A zero is read but not stored, so this adds only lines with a flag set.
        if (flag != 0)
            flags[line] = flag;
    }
}

} // namespace

// The base class always gets kTypeId, whatever id was asked for. The id given is kept in
// m_keptTypeId, because LoadBinData needs it to know the payload layout.
CInstMultiLineEdit::CInstMultiLineEdit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(kTypeId, engine, parent, x, y), m_keptTypeId(typeId), m_editView(this),
      m_displayView(this)
{
    SetSize(m_width + 4.0f, m_height + 2.0f);
}

CInstMultiLineEdit::~CInstMultiLineEdit()
{
    // A redraw that is still pending refers to this object and its flag, so it must be cancelled
    // before they go.
    deferredredraw::Cancel(this, this, &m_bRedrawPending);
}

KESTRUNE_STRING_TEXTS(CInstMultiLineEdit, 23642, 23641)

// ---- payload ----

void CInstMultiLineEdit::LoadBinData(CArchive& ar, int16_t version)
{
    if (m_keptTypeId == kOlderTypeId)
    {
        // The older type stores only the text; the size stays as it is.
        ar >> m_state.m_text;
    }
    else
    {
        float width = 0.0f;
        float height = 0.0f;
        ar >> width >> height >> m_state.m_text;
        m_state.m_lineFlags.clear();
        if (version >= kLineFlagListVersion)
            ReadLineFlags(ar, version >= kLineFlagPairsVersion, m_state.m_lineFlags);
        // The stored numbers are the inner size, while SetSize takes the outer one and subtracts 4
        // and 2, hence the additions.
        SetSize(width + 4.0f, height + 2.0f);
    }
    m_state.m_topLine = 0;
    MarkConversionsDirty();
    // The conversions and the display view do not follow m_state by themselves; both must be told
    // after a load.
    m_displayView.SetState(m_state);
}

void CInstMultiLineEdit::SaveBinData(CArchive& ar)
{
    ar << m_width << m_height << m_state.m_text;
    // The flags are written as pairs, the layout read from version 153 on, and in the same order:
    // count, then line and value.
    ar << static_cast<int32_t>(m_state.m_lineFlags.size());
    for (const auto& [line, flag] : m_state.m_lineFlags)
        ar << line << flag;
}

// ---- engine ----

void CInstMultiLineEdit::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
}

void CInstMultiLineEdit::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    // Once the component has left the engine no redraw should run for it. Detach comes through
    // here too.
    deferredredraw::Cancel(this, this, &m_bRedrawPending);
}

// ---- geometry ----

Gdiplus::RectF CInstMultiLineEdit::GetRect(float zoom)
{
    // The rectangle begins one unit left of and above the position. With m_x = 10, width 100 and
    // zoom 2, it starts at 18 and is 208 wide.
    return Gdiplus::RectF((m_x - 1.0f) * zoom, (m_y - 1.0f) * zoom, (m_width + 4.0f) * zoom,
                          (m_height + 2.0f) * zoom);
}

// NaN and sizes below the least give the least (1 by 2).
void CInstMultiLineEdit::SetSize(float w, float h)
{
    m_width = w - 4.0f >= 1.0f ? w - 4.0f : 1.0f;
    m_height = h - 2.0f >= 2.0f ? h - 2.0f : 2.0f;
    // The outputs sit at the right edge, so their offsets must follow each change of width; this
    // is why sizes go through SetSize.
    const int16_t x = SaturateToInt16(m_width + 2.0f);
    for (size_t i = 0; i < m_outputs.size(); ++i)
    {
        m_outputs[i]->m_index = static_cast<uint8_t>(i);
        m_outputs[i]->m_offsetX = x;
    }
}

HitRecord* CInstMultiLineEdit::HitTest(Gdiplus::PointF point)
{
    // The left and top edges belong to the text area, the right and bottom ones do not: with width
    // 100, x runs from 1 up to but not including 101.
    if (point.X >= 1.0f && point.X < m_width + 1.0f && point.Y >= 0.0f && point.Y < m_height)
    {
        m_hitRecord = 1;
        return reinterpret_cast<HitRecord*>(&m_hitRecord);
    }
    return nullptr;
}

// ---- text ----

void CInstMultiLineEdit::MarkConversionsDirty()
{
    // Each array has its own flag because each is converted only when its own getter is called.
    // Every change of m_state.m_text has to be followed by this, or the getters go on returning
    // arrays of the old text.
    m_floatArrayDirty = true;
    m_intArrayDirty = true;
    m_stringArrayDirty = true;
}

void CInstMultiLineEdit::FireText(uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

void CInstMultiLineEdit::SetText(const CString& text, uint32_t stamp)
{
    // While the edit window is open, incoming text is dropped, not kept for later, so it cannot
    // replace what the user is typing.
    if (m_editView.HasWindow())
        return;
    // An equal text fires nothing and leaves line flags and scroll position alone.
    if (text == m_state.m_text)
        return;
    m_state.m_text = text;
    // The flags are keyed by line number and would mark the wrong lines of a new text.
    m_state.m_lineFlags.clear();
    m_state.m_topLine = 0;
    // The display view takes the new state at the next DrawAt, so several changes between two
    // drawings cost one update.
    m_bDisplayRefresh = true;
    MarkConversionsDirty();
    FireText(stamp);
    CSynth* engine = GetSynth();
    // No redraw is requested while another module is on view; the refresh flag stays set until the
    // box is next drawn.
    if (engine && GetParent() && engine->GetViewedModule() == GetParent())
        RequestRedraw();
}

void CInstMultiLineEdit::RequestRedraw()
{
    deferredredraw::Request(this, this, &m_bRedrawPending);
}

bool CInstMultiLineEdit::OnTimerCallback()
{
    deferredredraw::Run(this, &m_bRedrawPending);
    return true;
}

bool CInstMultiLineEdit::DefersMidi(MidiMessage*, int)
{
    return true;
}

void CInstMultiLineEdit::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    CString text;
    // A message without a text form leaves the box unchanged.
    if (message && textforms::MidiMessageText(*message, text))
        SetText(text, NewStamp());
}

void CInstMultiLineEdit::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        SetText(kestrune::PullString(this, 0, stamp), stamp);
}

CString CInstMultiLineEdit::R2L_GetString(uint32_t, int)
{
    return m_state.m_text;
}

CStateData* CInstMultiLineEdit::GetData()
{
    // The caller gets a separate copy on the heap, which later edits do not change; no pointer to
    // it is kept here.
    return new CMultiLineStateData(m_state);
}

void CInstMultiLineEdit::SetData(CStateData* state)
{
    const auto* data = dynamic_cast<const CMultiLineStateData*>(state);
    // Null, or a state of another type, changes nothing.
    if (!data)
        return;
    m_state = *data;
    // Both views are updated, the editing one as well, so that it does not go on with the old
    // state. Unlike SetText, this fires the output even when the text is the same.
    m_editView.SetState(m_state);
    m_displayView.SetState(m_state);
    MarkConversionsDirty();
    FireText(NewStamp());
}

// ---- the editing view ----

void CInstMultiLineEdit::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind == kMouseLeftDown)
        OpenEditor(Gdiplus::PointF(event.m_x, event.m_y));
}

void CInstMultiLineEdit::OpenEditor(Gdiplus::PointF point)
{
    if (m_editView.HasWindow())
        return;
    const TextEditorPlace place = FindTextEditorPlace(*this);
    if (!place.window)
        return;
    const Gdiplus::RectF area = TextAreaInWindow(*this, *place.module, m_width, m_height);
    // The editing view gets the state before its window is created, so that editing starts from
    // the current text.
    m_editView.SetState(m_state);
    if (!m_editView.CreateEditWindow(place.window->GetSystemWindowId(), RoundedPixelRect(area),
                                     kEditControlId))
        return;
    FocusTextEditor(m_editView, *this, point, place.module->m_zoom);
}

float CInstMultiLineEdit::GetEditorZoom()
{
    return TextEditorZoom(GetParent());
}

void CInstMultiLineEdit::OnEditorTextChanged()
{
    // The output follows each edit as it is made. The display view is left behind meanwhile and
    // catches up in CloseEditor.
    m_editView.GetState(m_state);
    MarkConversionsDirty();
    if (GetSynth())
        FireText(NewStamp());
}

void CInstMultiLineEdit::CloseEditor(const CMultiLineStateData& oldState,
                                     const CMultiLineStateData& newState)
{
    m_displayView.SetState(newState);
    // A window that puts its first text back (Escape) may not report that as a change: the
    // box keeps what the window ended with.
    if (!m_state.SameAs(newState))
    {
        m_state = newState;
        MarkConversionsDirty();
        if (GetSynth())
            FireText(NewStamp());
    }
    m_editView.Hide();
    // The window is hidden first, then the change is reported with the states before and after,
    // and the window is destroyed last.
    SendCodeChange(this, oldState, newState, true);
    m_editView.DestroyWindow();
}

// ---- drawing ----

void CInstMultiLineEdit::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    if (m_bDisplayRefresh)
    {
        m_bDisplayRefresh = false;
        m_displayView.SetState(m_state);
    }
    DrawTextBoxBody(*this, g, pos, zoom, TextBoxLook{m_width, m_height, kBodyColour, 0},
                    m_displayView);
}

// ---- text conversions ----

bool CInstMultiLineEdit::R2L_GetBoolean(uint32_t, int)
{
    // The whole text must match one of the words, in either case: "yes" is true, while "yes " with
    // a space and "1" are false.
    CString upper = m_state.m_text;
    upper.MakeUpper();
    for (const char* word : {"TRUE", "YES", "T", "Y", "ON"})
        if (upper == word)
            return true;
    return false;
}

AreaValue* CInstMultiLineEdit::R2L_GetArea(uint32_t, int)
{
    // The result is kept in a member and its address returned, as in the getters below: the caller
    // does not own it, and the next call overwrites it.
    m_area = textforms::ParseArea(m_state.m_text);
    return &m_area;
}

ColourValue* CInstMultiLineEdit::R2L_GetColor(uint32_t, int)
{
    m_colour.argb = textforms::ParseColour(m_state.m_text);
    return &m_colour;
}

PenValue* CInstMultiLineEdit::R2L_GetPen(uint32_t, float zoom, int)
{
    m_pen = textforms::ParsePen(m_state.m_text, zoom, m_colour.argb);
    SetCreationStatus(m_pen);
    return &m_pen;
}

// The family is taken only together with a size: a text of one piece keeps Arial at 1.
FontValue* CInstMultiLineEdit::R2L_GetFont(uint32_t, float zoom, int)
{
    m_font = textforms::SplitFields(m_state.m_text).size() >= 2
                 ? textforms::ParseFont(m_state.m_text)
                 : FontValue();
    // The size is scaled here because the unit is set to pixels: a size of 12 at zoom 2 becomes
    // 24.
    m_font.size *= zoom;
    m_font.unit = Gdiplus::UnitPixel;
    SetCreationStatus(m_font);
    return &m_font;
}

StringFormatValue* CInstMultiLineEdit::R2L_GetStringFormat(uint32_t, int)
{
    m_stringFormat = textforms::ParseStringFormat(m_state.m_text);
    SetCreationStatus(m_stringFormat);
    return &m_stringFormat;
}

namespace
{
// The held array, read again from the text only when the text changed since.
template <class T, class Parse>
std::vector<T>* CachedArray(std::unique_ptr<std::vector<T>>& held, bool& dirty, const CString& text,
                            Parse parse)
{
    if (dirty)
    {
        // The old array is freed here, so a pointer from an earlier call is valid only until the
        // first call after the text changes. An empty text gives null, not an empty array, and
        // callers must expect that.
        held.reset();
        if (!text.IsEmpty())
            held = std::make_unique<std::vector<T>>(parse(text));
        // The flag is cleared for an empty text too, so the null result is also remembered until
        // the next change.
        dirty = false;
    }
    return held.get();
}
} // namespace

std::vector<float>* CInstMultiLineEdit::R2L_GetFloatArray(uint32_t, int)
{
    return CachedArray(m_floatArray, m_floatArrayDirty, m_state.m_text, textforms::ParseFloatArray);
}

std::vector<int32_t>* CInstMultiLineEdit::R2L_GetIntArray(uint32_t, int)
{
    return CachedArray(m_intArray, m_intArrayDirty, m_state.m_text, textforms::ParseIntArray);
}

std::vector<CString>* CInstMultiLineEdit::R2L_GetStringArray(uint32_t, int)
{
    return CachedArray(m_stringArray, m_stringArrayDirty, m_state.m_text,
                       textforms::ParseStringArray);
}
