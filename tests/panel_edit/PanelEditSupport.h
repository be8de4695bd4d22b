// The rig of the front-panel edit control's tests: a view above it that answers window-area
// queries as a module GUI does (the area times 8 plus an origin, in pixels, with the scale
// asked times a factor of its own, hosted by a control parent of the test), value sources on
// its inputs, recorders on its outputs and a view below it. The member editor can be replaced
// by a scripted one that keeps the text, the text it had when it got the focus, and ends the
// way an in-place edit window does.
#pragma once

#include "components/gui/CInstGuiEdit.h"
#include "engine/ComponentFactory.h"
#include "engine/ISchematicControlParent.h"
#include "schematic/CInstModuleGui.h"
#include "tests/gui/ViewChainSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/NullSchematicWnd.h"

#include <optional>
#include <string>
#include <vector>

namespace paneledit
{
struct FakeControlParent : ISchematicControlParent
{
    bool TrackPopupMenu(ITrackPopupMenu*, const Gdiplus::PointF&, CPopupMenu*) override
    {
        return false;
    }
    kestrune::X11Window* GetWnd() override { return nullptr; }
};

// A module GUI's answer: origin (100, 50) pixels, 8 pixels per grid unit, scale = asked x 2.
class PanelAbove : public CInst
{
  public:
    explicit PanelAbove(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0), area(nullptr)
    {
        AppendOutput(kConnectorTypeView, 4, 3);
    }
    WndArea* R2L_GetWndArea(uint32_t, Gdiplus::RectF* rect, float zoom, int) override
    {
        asked.push_back(*rect);
        askedZooms.push_back(zoom);
        if (!answers)
            return nullptr;
        area.SetRect(
            Gdiplus::RectF(100 + rect->X * 8, 50 + rect->Y * 8, rect->Width * 8, rect->Height * 8));
        area.SetZoom(zoom * 2);
        area.SetParent(&parent);
        return &area;
    }
    void R2L_SetMouseCapture(uint32_t, CLink*, int) override { ++captures; }
    bool answers = true;
    CSchematicControlArea area;
    FakeControlParent parent;
    std::vector<Gdiplus::RectF> asked;
    std::vector<float> askedZooms;
    int captures = 0;
};

class FontSource : public CInst
{
  public:
    explicit FontSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeFont, 4, 3);
    }
    FontValue* R2L_GetFont(uint32_t, float zoom, int) override
    {
        zooms.push_back(zoom);
        answered = font;
        return &answered;
    }
    FontValue font;
    FontValue answered;
    std::vector<float> zooms;
};

class ColourSource : public CInst
{
  public:
    ColourSource(CInstCustom* parent, Gdiplus::ARGB argb) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeColour, 4, 3);
        value.argb = argb;
    }
    ColourValue* R2L_GetColor(uint32_t, int) override { return &value; }
    ColourValue value;
};

// The editor as an in-place edit window behaves, without a window system.
class ScriptedEditor : public GuiEditWindow
{
  public:
    using GuiEditWindow::GuiEditWindow;
    // A window destroyed with its editor loses the focus, which ends its edit.
    ~ScriptedEditor() override
    {
        if (open)
            End(false, false);
    }
    bool HasWindow() const override { return open; }
    bool Create(uint32_t s, const PixelRect& r, ISchematicControlParent* p, int id) override
    {
        ++creates;
        style = s;
        rect = r;
        parent = p;
        controlId = id;
        if (refuse)
            return false;
        open = true;
        ended = false;
        m_bCommitted = false;
        return true;
    }
    void SetTextFont(const CString& f, int s, float size) override
    {
        face = f;
        fontStyle = s;
        fontSize = size;
    }
    void SetColours(uint32_t t, uint32_t b) override
    {
        textColour = t;
        backColour = b;
    }
    void SetWindowText(const CString& t) override
    {
        text = t;
        ReportTextChanged(); // an edit control reports a set text as a change
    }
    CString GetWindowText() const override { return text; }
    void FocusAndSelectAll() override { initial = text; }

    // A key typed: the text becomes `t`.
    void Type(const char* t)
    {
        text = t;
        ReportTextChanged();
    }
    void Escape()
    {
        text = initial;
        ReportTextChanged();
        End(false, false);
    }
    // The derived editor's end, then the base's: destroying the window enters the end once
    // more (the focus goes), which reports nothing.
    void End(bool byTab, bool)
    {
        ReportEnd(initial, text, byTab);
        if (!open)
            return;
        if (!ended)
            ++notices;
        ended = true;
        open = false;
        ReportEnd(initial, text, false);
    }

    bool open = false;
    bool ended = false;
    bool refuse = false;
    int creates = 0;
    int notices = 0;
    uint32_t style = 0;
    PixelRect rect;
    ISchematicControlParent* parent = nullptr;
    int controlId = 0;
    CString face;
    int fontStyle = -1;
    float fontSize = -1;
    uint32_t textColour = 0x12345678;
    uint32_t backColour = 0x12345678;
    CString text;
    CString initial;
};

struct CountingWnd : NullSchematicWnd
{
    void Redraw() override { ++redraws; }
    void RefreshNavigator(int mode) override { navigatorModes.push_back(mode); }
    int redraws = 0;
    std::vector<int> navigatorModes;
};

struct Rig
{
    Rig()
    {
        using namespace modeltest;
        above = Place(t.root, new PanelAbove(t.root));
        edit = Place(t.root, static_cast<CInstGuiEdit*>(CreateComponentById(
                                 CInstGuiEdit::kTypeId, &t.engine, t.root, 0, 0)));
        auto scripted = std::make_unique<ScriptedEditor>(edit);
        editor = scripted.get();
        edit->SetEditor(std::move(scripted));
        below = Place(t.root, new viewtest::Below(t.root));
        Wire(t.root, above, 0, edit, 0);
        Wire(t.root, edit, 0, below, 0);
        areaSource = Place(t.root, new TestSource(t.root, kArea));
        areaSource->area = &area;
        Wire(t.root, areaSource, 0, edit, 1);
        text = Place(t.root, new TestSource(t.root, kString));
        Wire(t.root, text, 0, edit, 5);
        sendOnEnd = Place(t.root, new TestSource(t.root, kBoolean));
        Wire(t.root, sendOnEnd, 0, edit, 6);
        open = Place(t.root, new TestSource(t.root, kConnectorTypeTrigger));
        Wire(t.root, open, 0, edit, 7);
        multiLine = Place(t.root, new TestSource(t.root, kBoolean));
        Wire(t.root, multiLine, 0, edit, 8);
        password = Place(t.root, new TestSource(t.root, kBoolean));
        Wire(t.root, password, 0, edit, 9);
        textOut = Place(t.root, new TestSink(t.root, kString));
        Wire(t.root, edit, 1, textOut, 0);
        editingOut = Place(t.root, new TestSink(t.root, kBoolean));
        Wire(t.root, edit, 2, editingOut, 0);
    }
    FontSource* AddFont(float size, int style = 0, const char* family = "DejaVu Sans")
    {
        auto* f = modeltest::Place(t.root, new FontSource(t.root));
        f->font.family = family;
        f->font.size = size;
        f->font.style = style;
        modeltest::Wire(t.root, f, 0, edit, 2);
        return f;
    }
    void AddColour(int input, Gdiplus::ARGB argb)
    {
        auto* c = modeltest::Place(t.root, new ColourSource(t.root, argb));
        modeltest::Wire(t.root, c, 0, edit, input);
    }
    // Input 5's text, taken with a trigger.
    void SetText(const char* s)
    {
        text->s = s;
        text->Fire();
    }
    modeltest::TestEngine t;
    PanelAbove* above = nullptr;
    CInstGuiEdit* edit = nullptr;
    ScriptedEditor* editor = nullptr;
    viewtest::Below* below = nullptr;
    Area area{2, 3, 10, 2};
    modeltest::TestSource* areaSource = nullptr;
    modeltest::TestSource* text = nullptr;
    modeltest::TestSource* sendOnEnd = nullptr;
    modeltest::TestSource* open = nullptr;
    modeltest::TestSource* multiLine = nullptr;
    modeltest::TestSource* password = nullptr;
    modeltest::TestSink* textOut = nullptr;
    modeltest::TestSink* editingOut = nullptr;
};
} // namespace paneledit
