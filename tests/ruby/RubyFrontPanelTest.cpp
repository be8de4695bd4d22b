// The Ruby component on a front panel: the script's mouse methods, the position test with its
// cursor and tooltip, mouse entry and exit, view-size notices, the view-chain operations it
// passes on along its View connectors, and the draw pass's graphics state and geometry.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "gui/GuiValues.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "ruby/RubyConvert.h"
#include "schematic/CInstCustom.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace modeltest;
using RubyTest::EvalOnRuby;

namespace
{
// Before a View input of the component: answers the view area, the window area and the
// module GUI, and counts what comes back up.
class PanelSource : public CInst
{
  public:
    explicit PanelSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeView, 4, 3);
    }
    ViewArea* R2L_GetViewArea(uint32_t, int) override { return &area; }
    WndArea* R2L_GetWndArea(uint32_t, Gdiplus::RectF*, float, int) override { return &wnd; }
    CInstModuleGui* R2L_GetModuleGui(uint32_t, int) override
    {
        return reinterpret_cast<CInstModuleGui*>(&wnd);
    }
    void R2L_Invalidate(uint32_t, int) override { ++invalidates; }
    void R2L_InvalidateRect(uint32_t, Gdiplus::RectF*, int) override { ++rects; }
    void R2L_SetMouseCapture(uint32_t, CLink*, int) override { ++captures; }
    void R2L_ClearMouseCapture(uint32_t, int) override { ++releases; }
    ViewArea area{0, 0, 10, 6};
    WndArea wnd;
    int invalidates = 0, rects = 0, captures = 0, releases = 0;
};

// Behind a View output: sees events first, may take them or answer position queries.
class PanelSink : public CInst
{
  public:
    explicit PanelSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeView, 0, 3);
    }
    void L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int) override
    {
        kinds.push_back(event->m_kind);
        handledOnArrival.push_back(event->m_result);
        if (takes)
            event->m_result = 1;
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, Gdiplus::PointF*, int) override
    {
        return answers ? &info : nullptr;
    }
    void L2R_ViewAreaChanged(uint32_t, int) override { ++viewChanges; }
    void L2R_GetGuiItems(uint32_t, GuiItemList*, int) override { ++guiItems; }
    void L2R_GetWirelessOuts(int, CInstList*, int) override { ++wireless; }
    std::vector<int> kinds;
    std::vector<int> handledOnArrival;
    bool takes = false;
    bool answers = false;
    MousePositionInfo info{5, "behind"};
    int viewChanges = 0, guiItems = 0, wireless = 0;
};

// A Ruby component with View input 0 (labelled "panel") and View output 0, between a source
// and a sink.
struct Panel
{
    Panel()
    {
        RubyTest::StartHost();
        ruby = Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
        ruby->SetInputType(0, kConnectorTypeView);
        ruby->SetOutputType(0, kConnectorTypeView);
        ruby->m_inputs[0]->m_label = "panel";
        source = Place(t.root, new PanelSource(t.root));
        sink = Place(t.root, new PanelSink(t.root));
        Wire(t.root, source, 0, ruby, 0);
        Wire(t.root, ruby, 0, sink, 0);
    }
    void Code(const std::string& code)
    {
        ruby->SetCode(code.c_str());
        ASSERT_TRUE(ruby->PostRunCode(false, true));
        ASSERT_STREQ(ruby->GetErrorText().GetString(), "") << code;
        EvalOnRuby("$log = []");
    }
    // Sends a mouse event of the kind at (x, y) into input 0; the handled byte afterwards.
    int Mouse(int kind, float x, float y, float wheel = 0)
    {
        CMouseEventInfo event(kind, x, y, 8.0f);
        event.m_value = wheel;
        ruby->L2R_MouseEvent(ruby->NewStamp(), &event, 0);
        return event.m_result;
    }
    std::string Log() { return EvalOnRuby("$log.join(' ')"); }
    EngineLock lock;
    TestEngine t;
    CInstRubyEdit* ruby = nullptr;
    PanelSource* source = nullptr;
    PanelSink* sink = nullptr;
};

// Every mouse method of the script logs its name and arguments.
std::string LoggingMouseMethods(const char* answer)
{
    std::string code = "def isInMousePoint(i, x, y)\n x < 5\nend\n";
    for (const char* name :
         {"mouseLDown", "mouseLUp", "mouseLUpCaptured", "mouseMove", "mouseMoveCaptured",
          "mouseRDown", "mouseRUp", "mouseLDouble", "mouseRDouble"})
        code += std::string("def ") + name + "(i, x, y)\n $log << \"" + name +
                ":#{i.index}#{i.name}:#{x}:#{y}\"\n " + answer + "\nend\n";
    for (const char* name : {"mouseWheel", "mouseWheelCaptured"})
        code += std::string("def ") + name + "(i, x, y, d)\n $log << \"" + name +
                ":#{x}:#{d}\"\n " + answer + "\nend\n";
    return code;
}
} // namespace

TEST(RubyFrontPanel, EachMouseKindCallsItsMethodAfterThePositionTestWhereTheTableHasOne)
{
    Panel p;
    p.Code(LoggingMouseMethods("nil"));
    struct Row
    {
        int kind;
        float x;
        const char* log;
    };
    const Row rows[] = {
        {0, 1.5f, "mouseLDown:0panel:1.5:2.0"},
        {0, 7, ""}, // outside the script's position test
        {1, 1, "mouseLUp:0panel:1.0:2.0"},
        {2, 7, "mouseLUpCaptured:0panel:7.0:2.0"}, // no position test
        {4, 7, "mouseMoveCaptured:0panel:7.0:2.0"},
        {5, 1, "mouseRDown:0panel:1.0:2.0"},
        {6, 1, "mouseRUp:0panel:1.0:2.0"},
        {7, 1, "mouseLDouble:0panel:1.0:2.0"},
        {8, 1, "mouseRDouble:0panel:1.0:2.0"},
        {8, 6, ""},
        {9, 1, "mouseWheel:1.0:-3.0"},
        {9, 6, ""},
        {10, 6, "mouseWheelCaptured:6.0:-3.0"},
        {11, 1, ""}, // no method for this kind
    };
    for (const Row& row : rows)
    {
        EvalOnRuby("$log = []");
        EXPECT_EQ(p.Mouse(row.kind, row.x, 2, -3), 0) << row.kind;
        EXPECT_EQ(p.Log(), row.log) << row.kind << " at " << row.x;
    }
    EXPECT_STREQ(p.ruby->GetErrorText().GetString(), "");
}

TEST(RubyFrontPanel, OnlyTrueOrOneMarksTheEventHandled)
{
    Panel p;
    struct Row
    {
        const char* answer;
        int handled;
    };
    for (const Row& row : {Row{"true", 1}, Row{"1", 1}, Row{"2", 0}, Row{"false", 0}, Row{"nil", 0},
                           Row{"'1'", 0}, Row{"1.0", 0}})
    {
        p.Code(LoggingMouseMethods(row.answer));
        EXPECT_EQ(p.Mouse(0, 1, 1), row.handled) << row.answer;
        EXPECT_EQ(p.Mouse(9, 1, 1, 2), row.handled) << row.answer;
    }
    // Two-argument methods get the point without the connector.
    p.Code("def isInMousePoint(x, y)\n true\nend\n"
           "def mouseLDown(x, y)\n $log << [x, y].inspect\n true\nend");
    EXPECT_EQ(p.Mouse(0, 2.25f, 3), 1);
    EXPECT_EQ(p.Log(), "[2.25, 3.0]");
}

TEST(RubyFrontPanel, EventsReachTheViewOutputsFirstAndOneHandledThereSkipsTheScript)
{
    Panel p;
    p.Code(LoggingMouseMethods("true"));
    EXPECT_EQ(p.Mouse(0, 1, 1), 1);
    EXPECT_EQ(p.Log(), "mouseLDown:0panel:1.0:1.0");
    ASSERT_EQ(p.sink->handledOnArrival.size(), 1u);
    EXPECT_EQ(p.sink->handledOnArrival[0], 0); // the script had not answered yet

    p.sink->takes = true;
    EvalOnRuby("$log = []");
    for (int kind : {0, 1, 3, 9})
        EXPECT_EQ(p.Mouse(kind, 1, 1), 1);
    EXPECT_EQ(p.Log(), "");
    EXPECT_EQ(p.sink->kinds, (std::vector<int>{0, 0, 1, 3, 9}));

    // A position the sink answers is the sink's answer, and the script is not asked.
    p.sink->takes = false;
    p.sink->answers = true;
    p.Code("def isInMousePoint(x, y)\n $log << 'asked'\n true\nend");
    Gdiplus::PointF point(1, 1);
    EXPECT_EQ(p.ruby->L2R_GetMousePositionInfo(p.ruby->NewStamp(), &point, 0), &p.sink->info);
    EXPECT_EQ(p.Log(), "");
}

TEST(RubyFrontPanel, MovesCallEnterOnceAndLeaveOnce)
{
    Panel p;
    p.source->area = ViewArea{2, 1, 4, 3}; // x in [2, 6), y in [1, 4)
    p.Code("def isInMousePoint(x, y)\n x >= 3\nend\n"
           "def mouseEnter(i)\n $log << \"enter:#{i.name}\"\nend\n"
           "def mouseLeave(i)\n $log << 'leave'\nend\n"
           "def mouseMove(x, y)\n $log << \"move:#{x}\"\nend\n"
           "def mouseMoveCaptured(x, y)\n $log << \"drag:#{x}\"\nend");
    EXPECT_FALSE(p.ruby->IsMouseInside());
    p.Mouse(3, 1, 2); // outside: nothing changes
    p.Mouse(3, 2, 2); // the left edge is inside; the position test fails
    p.Mouse(3, 4, 2);
    p.Mouse(4, 5, 3.5f);
    EXPECT_TRUE(p.ruby->IsMouseInside());
    p.Mouse(3, 6, 2); // the right edge is outside
    p.Mouse(4, 7, 4);
    EXPECT_FALSE(p.ruby->IsMouseInside());
    EXPECT_EQ(p.Log(), "enter:panel move:4.0 drag:5.0 leave move:6.0 drag:7.0");
    // Clicks do not track the mouse.
    EvalOnRuby("$log = []");
    p.Mouse(0, 4, 2);
    EXPECT_FALSE(p.ruby->IsMouseInside());
    EXPECT_EQ(p.Log(), "");
}

TEST(RubyFrontPanel, ThePositionAnswerCarriesTheScriptsCursorAndTooltip)
{
    Panel p;
    struct Row
    {
        const char* inside;
        const char* cursor;
        const char* tooltip;
        int id; // -1: no answer
        const char* text;
    };
    const Row rows[] = {
        {"true", "'HandPointer'", "'Turn me'", 3, "Turn me"},
        {"true", "'handPOINTER'", "nil", 3, ""},
        {"true", "'ibeam'", "12", 1, ""},
        {"true", "'Null'", "''", 14, ""},
        {"true", "'hand pointer'", "nil", 0, ""},
        {"true", "9", "nil", 9, ""},
        {"true", ":move", "nil", 0, ""},
        {"1", "nil", "nil", 0, ""},
        {"-2", "'deny'", "nil", 13, ""},
        {"0", "'deny'", "nil", -1, ""},
        {"false", "'deny'", "nil", -1, ""},
        {"'yes'", "'deny'", "nil", -1, ""},
    };
    for (const Row& row : rows)
    {
        p.Code(std::string("def isInMousePoint(i, x, y)\n ") + row.inside +
               "\nend\ndef mouseCursor(i, x, y)\n " + row.cursor +
               "\nend\ndef mouseTooltip(i, x, y)\n " + row.tooltip + "\nend");
        Gdiplus::PointF point(1, 1);
        MousePositionInfo* info = p.ruby->L2R_GetMousePositionInfo(p.ruby->NewStamp(), &point, 0);
        if (row.id < 0)
        {
            EXPECT_EQ(info, nullptr) << row.inside;
            continue;
        }
        ASSERT_NE(info, nullptr) << row.inside;
        EXPECT_EQ(info->cursor, row.id) << row.cursor;
        EXPECT_STREQ(info->text.GetString(), row.text) << row.tooltip;
    }
    // Without isInMousePoint the script never takes the mouse.
    p.Code("def mouseLDown(x, y)\n $log << 'down'\n true\nend");
    Gdiplus::PointF point(1, 1);
    EXPECT_EQ(p.ruby->L2R_GetMousePositionInfo(p.ruby->NewStamp(), &point, 0), nullptr);
    EXPECT_EQ(p.Mouse(0, 1, 1), 0);
    EXPECT_EQ(p.Log(), "");
}

TEST(RubyFrontPanel, ViewSizeGoesToTheScriptThenOnAlongTheViewOutputs)
{
    Panel p;
    p.source->area = ViewArea{1, 2, 30.5f, 12};
    p.Code("def viewSize(i, x, y, w, h)\n $log << [i.name, x, y, w, h].inspect\nend");
    p.ruby->L2R_ViewAreaChanged(p.ruby->NewStamp(), 0);
    EXPECT_EQ(p.Log(), "[\"panel\", 1.0, 2.0, 30.5, 12.0]");
    EXPECT_EQ(p.sink->viewChanges, 1);
    // From an input without a view area the script hears nothing; the change still goes on.
    EvalOnRuby("$log = []");
    p.ruby->L2R_ViewAreaChanged(p.ruby->NewStamp(), 3);
    EXPECT_EQ(p.Log(), "");
    EXPECT_EQ(p.sink->viewChanges, 2);
}

TEST(RubyFrontPanel, ChainOperationsTravelAlongEveryViewConnector)
{
    Panel p;
    // A second View input and output, and an Int input and output in between.
    p.ruby->AppendInput(kConnectorTypeInt, 0, 5);
    p.ruby->AppendInput(kConnectorTypeView, 0, 7);
    p.ruby->AppendOutput(kConnectorTypeInt, 20, 5);
    p.ruby->AppendOutput(kConnectorTypeView, 20, 7);
    auto* second = Place(p.t.root, new PanelSource(p.t.root));
    auto* other = Place(p.t.root, new PanelSource(p.t.root));
    auto* behind = Place(p.t.root, new PanelSink(p.t.root));
    auto* notView = Place(p.t.root, new PanelSink(p.t.root));
    Wire(p.t.root, second, 0, p.ruby, 2);
    Wire(p.t.root, other, 0, p.ruby, 1);
    Wire(p.t.root, p.ruby, 2, behind, 0);
    Wire(p.t.root, p.ruby, 1, notView, 0);

    CInstRubyEdit* c = p.ruby;
    Gdiplus::RectF rect(0, 0, 1, 1);
    c->R2L_Invalidate(c->NewStamp(), 0);
    c->R2L_InvalidateRect(c->NewStamp(), &rect, 0);
    c->R2L_SetMouseCapture(c->NewStamp(), nullptr, 0);
    c->R2L_ClearMouseCapture(c->NewStamp(), 0);
    for (PanelSource* s : {p.source, second})
    {
        EXPECT_EQ(s->invalidates, 1);
        EXPECT_EQ(s->rects, 1);
        EXPECT_EQ(s->captures, 1);
        EXPECT_EQ(s->releases, 1);
    }
    EXPECT_EQ(other->invalidates + other->rects + other->captures + other->releases, 0);
    // The queries answer what the first View input answers.
    EXPECT_EQ(c->R2L_GetViewArea(c->NewStamp(), 0), &p.source->area);
    EXPECT_EQ(c->R2L_GetWndArea(c->NewStamp(), &rect, 8, 0), &p.source->wnd);
    EXPECT_EQ(c->R2L_GetModuleGui(c->NewStamp(), 0),
              reinterpret_cast<CInstModuleGui*>(&p.source->wnd));

    GuiItemList items;
    CInstList outs;
    c->L2R_GetGuiItems(c->NewStamp(), &items, 0);
    c->L2R_GetWirelessOuts(0, &outs, 0);
    c->L2R_ViewAreaChanged(c->NewStamp(), 0);
    for (PanelSink* s : {p.sink, behind})
    {
        EXPECT_EQ(s->guiItems, 1);
        EXPECT_EQ(s->wireless, 1);
        EXPECT_EQ(s->viewChanges, 1);
    }
    EXPECT_EQ(notView->guiItems + notView->wireless + notView->viewChanges, 0);
    // Position queries ask the View outputs from the last to the first.
    p.sink->answers = true;
    behind->answers = true;
    Gdiplus::PointF point(1, 1);
    EXPECT_EQ(c->L2R_GetMousePositionInfo(c->NewStamp(), &point, 0), &behind->info);
    p.Mouse(0, 1, 1);
    EXPECT_EQ(p.sink->kinds.size(), 1u);
    EXPECT_EQ(behind->kinds.size(), 1u);
    EXPECT_TRUE(notView->kinds.empty());
}

TEST(RubyFrontPanel, NothingOfTheScriptRunsWhileRubyIsOffForTheComponent)
{
    Panel p;
    p.Code(LoggingMouseMethods("true") + "def viewSize(i, x, y, w, h)\n $log << 'size'\nend");
    p.ruby->SetTimedOut(true, false);
    Gdiplus::PointF point(1, 1);
    EXPECT_EQ(p.ruby->L2R_GetMousePositionInfo(p.ruby->NewStamp(), &point, 0), nullptr);
    EXPECT_EQ(p.Mouse(0, 1, 1), 0);
    p.ruby->L2R_ViewAreaChanged(p.ruby->NewStamp(), 0);
    EXPECT_EQ(p.Log(), "");
    EXPECT_EQ(p.sink->kinds.size(), 1u); // the chain still passes it on
    EXPECT_EQ(p.sink->viewChanges, 1);
    p.ruby->SetTimedOut(false, false);
}

TEST(RubyFrontPanel, ARaisingDrawLeavesThePassesGraphicsAsItWas)
{
    Panel p;
    constexpr int kSide = 32;
    std::vector<uint32_t> pixels(kSide * kSide, 0);
    Gdiplus::Graphics g(pixels.data(), kSide, kSide, kSide * 4);
    g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintSingleBitPerPixel);
    g.SetClip(Gdiplus::RectF(2, 2, 20, 20));
    g.TranslateTransform(1, 1);
    p.Code("def draw(v)\n v.setSmoothingMode(4)\n v.setTextRenderingHint(5)\n"
           " v.setClip([0, 0, 1, 1])\n raise 'spoilt'\nend");
    p.ruby->L2R_Draw(p.ruby->NewStamp(), &g, 6, 3, 8, 0, nullptr);
    EXPECT_NE(std::string(p.ruby->GetErrorText().GetString()).find("(in method 'draw')"),
              std::string::npos);
    Gdiplus::Matrix m;
    g.GetTransform(&m);
    EXPECT_EQ(m.OffsetX(), 1.0f);
    EXPECT_EQ(m.OffsetY(), 1.0f);
    EXPECT_EQ(g.GetSmoothingMode(), Gdiplus::SmoothingModeNone);
    EXPECT_EQ(g.GetTextRenderingHint(), Gdiplus::TextRenderingHintSingleBitPerPixel);
    Gdiplus::RectF clip;
    g.GetClipBounds(&clip);
    EXPECT_EQ(clip.X, 1.0f); // (2, 2) seen through the translation by (1, 1)
    EXPECT_EQ(clip.Width, 20.0f);
    ASSERT_EQ(p.sink->kinds.size(), 0u);
}

// A rectangle the script fills, with antialiasing, at fractional grid positions in a pass
// with an offset, against pycairo's coverage of the same rectangle in pixels.
TEST(RubyFrontPanel, AScriptsRectangleMatchesCairo)
{
    Panel p;
    constexpr int kW = 40, kH = 24;
    std::vector<uint32_t> pixels(kW * kH, 0);
    Gdiplus::Graphics g(pixels.data(), kW, kH, kW * 4);
    p.Code("def draw(v)\n v.setSmoothingMode('AA')\n"
           " v.drawRectangle(Brush.new(Color.new(0, 0, 0)), [1.3, 0.7, 2.45, 1.6])\nend");
    const float zoom = 8, offsetX = 4, offsetY = 2;
    p.ruby->L2R_Draw(p.ruby->NewStamp(), &g, offsetX, offsetY, zoom, 0, nullptr);
    ASSERT_STREQ(p.ruby->GetErrorText().GetString(), "");
    auto f = [](double v) { return std::to_string(v); };
    const auto lines = pythonoracle::Lines(pythonoracle::Run(
        "ruby/panel_rect.py", {std::to_string(kW), std::to_string(kH), f(1.3 * zoom - offsetX),
                               f(0.7 * zoom - offsetY), f(2.45 * zoom), f(1.6 * zoom)}));
    ASSERT_EQ(lines.size(), size_t(kH));
    int worst = 0, covered = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const int expected = std::stoi(lines[size_t(y)].substr(size_t(x) * 2, 2), nullptr, 16);
            const int got = int(pixels[size_t(y * kW + x)] >> 24);
            worst = std::max(worst, std::abs(expected - got));
            covered += got == 255;
        }
    EXPECT_LE(worst, 2);
    EXPECT_GT(covered, 180); // about 19.6 × 12.8 pixels, the partly covered edges left out
}

// A draw that outlasts the poster's wait (a negative "Ruby timeout" limits the wait, not the
// call): the pass keeps its graphics until the script has finished with them, so nothing is
// drawn on them after the pass has returned.
TEST(RubyFrontPanel, APassWhoseWaitRunsOutKeepsItsGraphicsUntilTheScriptHasDrawn)
{
    Panel p;
    constexpr int kSide = 16;
    std::vector<uint32_t> pixels(kSide * kSide, 0);
    Gdiplus::Graphics g(pixels.data(), kSide, kSide, kSide * 4);
    p.Code("def draw(v)\n sleep 0.2\n v.drawRectangle(Brush.new(Color.new(255, 0, 0)),"
           " [0, 0, 1, 1])\n $log << 'drawn'\nend");
    const int timeout = GetAppSettings()->m_rubyTimeout;
    GetAppSettings()->m_rubyTimeout = -20; // the poster waits 20 ms
    p.ruby->L2R_Draw(p.ruby->NewStamp(), &g, 0, 0, 8, 0, nullptr);
    const uint32_t drawn = pixels[size_t(3 * kSide + 3)];
    GetAppSettings()->m_rubyTimeout = timeout;
    EXPECT_EQ(drawn, 0xFFFF0000u);
    EXPECT_TRUE(p.ruby->IsInterpreterOff()); // the post itself timed out
    p.ruby->SetTimedOut(false, false);
    EXPECT_EQ(p.Log(), "drawn");
}

TEST(RubyFrontPanel, AnswersCrossAsTheirConnectorValues)
{
    RubyTest::StartHost();
    struct Row
    {
        const char* code;
        int type;
        double number;
        const char* text;
    };
    const Row rows[] = {
        {"true", kConnectorTypeBoolean, 1, ""},
        {"false", kConnectorTypeBoolean, 0, ""},
        {"nil", 0, 0, ""},
        {"0.1", kConnectorTypeFloat, double(0.1f), ""},
        {"'Deny'", kConnectorTypeString, 0, "Deny"},
        {"-7", kConnectorTypeInt, -7, ""},
        {"2**32 + 5", kConnectorTypeInt, 5, ""}, // a Fixnum: its low 32 bits
        {"2**80", 0, 0, ""},                     // a Bignum
        {":handpointer", 0, 0, ""},
        {"[1]", 0, 0, ""},
    };
    for (const Row& row : rows)
    {
        RubyArg arg;
        EXPECT_TRUE(RubyTest::OnRuby(
            [&]
            {
                int state = 0;
                const RubyValue v = EvalRubySource(row.code, &state);
                if (state == 0)
                    arg = RubyArgFromRuby(v);
            }));
        EXPECT_EQ(arg.type, row.type) << row.code;
        EXPECT_EQ(arg.number, row.number) << row.code;
        EXPECT_STREQ(arg.text.GetString(), row.text) << row.code;
    }
}
