// The Ruby component's life: the first run posted by the constructor, ready after a load,
// registration with an engine (restart, flags, cancelled events), connector edits mirrored in
// @ins and @outs, the front panel's draw pass, the code colouring, the set-up of the globals,
// and the release that stands in for deleting the component.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/TimedEventScheduler.h"
#include "gui/GuiValues.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyHost.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <memory>
#include <string>
#include <vector>

using namespace modeltest;
using RubyTest::EvalOnRuby;

namespace
{
// The far end of a View link into the component: answers a view area and counts redraw
// requests.
class ViewSource : public CInst
{
  public:
    explicit ViewSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeView, 4, 3);
    }
    ViewArea* R2L_GetViewArea(uint32_t, int) override { return &area; }
    void R2L_Invalidate(uint32_t, int) override { ++invalidates; }
    ViewArea area{0, 0, 5, 3};
    int invalidates = 0;
};

// Behind a View output of the component: records the draws passed on.
class ViewSink : public CInst
{
  public:
    explicit ViewSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeView, 0, 3);
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics*, float x, float y, float, int,
                  const Gdiplus::RectF*) override
    {
        draws.push_back({x, y});
    }
    std::vector<Gdiplus::PointF> draws;
};

int g_deleted = 0;
class CountedRuby : public CInstRubyEdit
{
  public:
    using CInstRubyEdit::CInstRubyEdit;
    ~CountedRuby() override { ++g_deleted; }
};

struct Rig
{
    Rig() { RubyTest::StartHost(); }
    CInstRubyEdit* Make(const char* code, CInstRubyEdit* c = nullptr)
    {
        if (!c)
            c = new CInstRubyEdit(1110, &t.engine, t.root, 0, 0);
        Place(t.root, c);
        c->SetCode(code);
        EXPECT_TRUE(c->PostRunCode(false, true));
        EXPECT_STREQ(c->GetErrorText().GetString(), "") << code;
        return c;
    }
    EngineLock lock;
    TestEngine t;
};

// Interpreter thread: the component's Ruby object.
bool IsRubyObjectOf(CInstRubyEdit* c, const char* global)
{
    return EvalOnRuby(std::string(global) + ".equal?($intern_this)") == "true" &&
           c->m_rubyThis != 0 && c->m_rubyThis != kRubyNil;
}
} // namespace

TEST(RubyLifeCycle, TheNewEventsAreNamedTypedAndDoNothingWithoutATarget)
{
    RubyTest::StartHost();
    struct Row
    {
        CTimedEventBase* event;
        const char* name;
        int type;
    };
    const Row rows[] = {
        {new CTimedEventRunRubyDraw, "RunRubyDraw", 22},
        {new CTimedEventRunRubyParseText, "RunRubyParseText", 22},
        {new CTimedEventSetupGlobalAndInputVars, "SetupGlobalAndInputVars", 14},
    };
    for (const Row& row : rows)
    {
        EXPECT_STREQ(row.event->GetName().GetString(), row.name);
        EXPECT_EQ(row.event->GetEventType(), row.type) << row.name;
        EXPECT_TRUE(GetRubyHost()->PostRubyEvent(row.event)) << row.name;
    }
}

TEST(RubyLifeCycle, TheConstructorRegistersAndPostsTheFirstRun)
{
    Rig r;
    auto* c = new CInstRubyEdit(1110, &r.t.engine, r.t.root, 0, 0);
    // The first run made the component's object and its arrays, before anything else asked.
    EXPECT_NE(c->m_rubyThis, 0u);
    EXPECT_NE(c->m_rubyThis, kRubyNil);
    EXPECT_EQ(EvalOnRuby("$intern_ins.class"), "Array");
    const auto& notified = r.t.root->m_notifyList;
    EXPECT_NE(std::find(notified.begin(), notified.end(), c), notified.end());
    Place(r.t.root, c);
    // Without an engine (a toolbox entry) the first run is posted all the same.
    auto template_ = std::make_unique<CInstRubyEdit>(1110, nullptr, nullptr, 0, 0);
    EXPECT_NE(template_->m_rubyThis, 0u);
    EXPECT_NE(template_->m_rubyThis, kRubyNil);
}

TEST(RubyLifeCycle, ReadyIsCalledAfterALoadWhenTheCodeDefinesMethods)
{
    Rig r;
    struct Row
    {
        const char* code;
        int readies;
    };
    const Row rows[] = {
        {"def ready\n $readies += 1\nend", 1},
        // "define" has no blank after "def": not called, although the method exists.
        {"define_singleton_method(:ready) { $readies += 1 }", 0},
        {"# undef here\ndefine_singleton_method(:ready) { $readies += 1 }", 1},
        {"def other\nend", 0},
    };
    for (const Row& row : rows)
    {
        EvalOnRuby("$readies = 0");
        CInstRubyEdit* c = r.Make(row.code);
        c->ReLinkStreamInputs();
        EXPECT_EQ(EvalOnRuby("$readies"), std::to_string(row.readies)) << row.code;
    }
    // Through the engine: a component made while a schematic loads is relinked after it.
    EvalOnRuby("$readies = 0");
    CInstRubyEdit* loaded = nullptr;
    {
        ModuleLoadScope loading(&r.t.engine, true);
        loaded = new CInstRubyEdit(1110, &r.t.engine, r.t.root, 0, 0);
        Place(r.t.root, loaded);
        loaded->SetCode("def ready\n $readies += 10\nend");
        ASSERT_TRUE(loaded->PostRunCode(false, true));
        EXPECT_EQ(EvalOnRuby("$readies"), "0");
    }
    r.t.engine.RelinkQueuedComponents();
    EXPECT_EQ(EvalOnRuby("$readies"), "10");
}

TEST(RubyLifeCycle, RegisteringRestartsTheScriptAndUnregisteringCancelsItsEvents)
{
    Rig r;
    auto* c = new CInstRubyEdit(1110, &r.t.engine, r.t.root, 0, 0);
    Place(r.t.root, c);
    c->SetInputType(0, kConnectorTypeView);
    c->m_inputs[0]->m_label = "view";
    auto* view = Place(r.t.root, new ViewSource(r.t.root));
    Wire(r.t.root, view, 0, c, 0);
    EvalOnRuby("$runs = 0; $inits = 0; $readies = 0");
    c->SetCode("$runs += 1\ndef init\n $inits += 1\nend\ndef ready\n $readies += 1\nend\n"
               "def later\nend\nscheduleMethod 'later', time + 100");
    ASSERT_TRUE(c->PostRunCode(false, true));
    c->SetWatch("w", "1");
    TimedEventScheduler* scheduler = r.t.engine.GetScheduler();
    EXPECT_EQ(scheduler->PendingEvents(), 1u);

    c->RegisterWithSynth();
    EXPECT_EQ(EvalOnRuby("[$runs, $inits, $readies].inspect"), "[2, 1, 1]");
    EXPECT_STREQ(c->WatchText("w").GetString(), ""); // watches cleared
    EXPECT_EQ(view->invalidates, 1);
    EXPECT_EQ(scheduler->PendingEvents(), 2u);

    c->UnregisterFromSynth();
    EXPECT_EQ(scheduler->PendingEvents(), 0u);

    // A component with an error flags its modules when it comes back; leaving clears the
    // flag once no child holds it.
    c->SetCode("raise 'broken'");
    ASSERT_TRUE(c->PostRunCode(false, true));
    ASSERT_TRUE(c->DrawsTexturedBorder());
    r.t.root->m_recursionWarning = false;
    c->RegisterWithSynth();
    EXPECT_TRUE(r.t.root->DrawsTexturedBorder());
    c->UnregisterFromSynth();
    EXPECT_TRUE(r.t.root->DrawsTexturedBorder()); // the component still holds it
    c->SetErrorText("", -1);
    EXPECT_FALSE(c->DrawsTexturedBorder());
    c->UnregisterFromSynth();
    EXPECT_FALSE(r.t.root->DrawsTexturedBorder());
}

TEST(RubyLifeCycle, ConnectorEditsFollowInTheRubyArraysOfTheEditedComponent)
{
    Rig r;
    enum Kind
    {
        kInsert,
        kDelete,
        kMove
    };
    struct Edit
    {
        Kind kind;
        int index;
        int up;
        const char* after;
    };
    const Edit edits[] = {
        {kInsert, 2, 0, "[\"a\", \"b\", nil, \"c\", \"d\"]"},
        {kDelete, 1, 0, "[\"a\", \"c\", \"d\"]"},
        {kMove, 3, 1, "[\"a\", \"b\", \"d\", \"c\"]"}, // up: with the one above
        {kMove, 1, 0, "[\"a\", \"c\", \"b\", \"d\"]"}, // down: with the one below
    };
    CInstRubyEdit* other = r.Make("1");
    EvalOnRuby("$other = $intern_this; $runs = 0; $inits = 0");
    for (bool inputs : {true, false})
        for (const Edit& e : edits)
        {
            const std::string array =
                std::string(inputs ? "@ins" : "@outs") + " " + std::to_string(e.kind);
            const std::string get =
                std::string(".instance_variable_get(:") + (inputs ? "@ins" : "@outs") + ")";
            CInstRubyEdit* c = r.Make("$runs += 1\ndef init\n $inits += 1\nend");
            EvalOnRuby("$edited = $intern_this; $edited" + get +
                       ".replace(%w[a b c d]); $runs = 0; $inits = 0");
            // Another component ran last: the globals name it, not the edited one.
            ASSERT_TRUE(other->PostRunCode(false, true));
            EvalOnRuby("$other" + get + ".replace(%w[p q r s]); $other_before = $other" + get +
                       ".dup");
            if (e.kind == kInsert)
                inputs ? c->InputInserted(e.index) : c->OutputInserted(e.index);
            else if (e.kind == kDelete)
                inputs ? c->InputDeleted(e.index) : c->OutputDeleted(e.index);
            else
                inputs ? c->InputChanged(e.index, e.up) : c->OutputChanged(e.index, e.up);
            EXPECT_EQ(EvalOnRuby("$edited" + get + ".inspect"), e.after) << array;
            EXPECT_EQ(EvalOnRuby("($other" + get + " == $other_before).inspect"), "true") << array;
            // The code ran again, without init.
            EXPECT_EQ(EvalOnRuby("[$runs, $inits].inspect"), "[1, 0]") << array;
            EXPECT_STREQ(c->GetErrorText().GetString(), "") << array;
        }
}

namespace
{
// What the host was handed for one component, in post order: each event's name, then the
// Ruby text of a code event or the flags of a run ("init=0 reset=1"), the text and label of
// the colouring and drawing events.
struct PostLog
{
    PostLog(CInst* target)
    {
        s_target = target;
        s_lines.clear();
        SetRubyPostHook(&Record);
    }
    ~PostLog() { SetRubyPostHook(nullptr); }
    static void Record(CTimedEventBase* e)
    {
        if (e->m_pTargetComponent != s_target)
            return;
        std::string line = e->GetName().GetString();
        if (auto* code = dynamic_cast<CTimedEventRunRubyCode*>(e))
            line += std::string(" ") + code->m_source.GetString();
        else if (auto* run = dynamic_cast<CTimedEventRunRuby*>(e))
            line += std::string(" init=") + (run->m_init ? "1" : "0") +
                    " reset=" + (run->m_reset ? "1" : "0");
        else if (auto* parse = dynamic_cast<CTimedEventRunRubyParseText*>(e))
            line += std::string(" ") + parse->m_text.GetString();
        else if (auto* draw = dynamic_cast<CTimedEventRunRubyDraw*>(e))
            line += " " + std::to_string(draw->m_inIndex) + " " + draw->m_label.GetString();
        s_lines.push_back(line);
    }
    std::vector<std::string> Take() { return std::exchange(s_lines, {}); }
    static inline CInst* s_target = nullptr;
    static inline std::vector<std::string> s_lines;
};
} // namespace

TEST(RubyLifeCycle, ConnectorEditsPostTheSetUpTheirTextAndARunInThatOrder)
{
    Rig r;
    CInstRubyEdit* c = r.Make("1");
    const std::string head = "RunRubyCode $intern_this.instance_eval do \n ";
    const std::string tail = " \n end";
    const std::string setup = "SetupGlobalAndInputVars", run = "RunRuby init=0 reset=1";
    struct Row
    {
        std::function<void()> edit;
        std::string text;
    };
    const Row rows[] = {
        {[&] { c->InputInserted(2); }, "@ins.insert 2,nil"},
        {[&] { c->InputChanged(3, 1); }, "@ins[3],@ins[2] = @ins[2],@ins[3]"},
        {[&] { c->InputChanged(3, 0); }, "@ins[3],@ins[4] = @ins[4],@ins[3]"},
        {[&] { c->InputDeleted(1); }, "@ins.delete_at 1"},
        {[&] { c->OutputInserted(0); }, "@outs.insert 0,nil"},
        {[&] { c->OutputChanged(1, 1); }, "@outs[1],@outs[0] = @outs[0],@outs[1]"},
        // Deletions bind the globals first too: the text names $intern_this, which is
        // whichever component ran last.
        {[&] { c->OutputDeleted(0); }, "@outs.delete_at 0"},
    };
    PostLog log(c);
    for (const Row& row : rows)
    {
        row.edit();
        EXPECT_EQ(log.Take(), (std::vector<std::string>{setup, head + row.text + tail, run}))
            << row.text;
    }

    // The colouring posts the text with the parser's list; a draw pass the input's index and
    // label.
    ColourRangeLines out;
    c->GetRubyParser().Parse("x = 1", &out);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"RunRubyParseText x = 1"}));
    c->m_inputs[0]->m_label = "view";
    std::vector<uint32_t> pixels(16 * 16, 0);
    Gdiplus::Graphics g(pixels.data(), 16, 16, 16 * 4);
    c->L2R_Draw(c->NewStamp(), &g, 0, 0, 8, 0, nullptr);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"RunRubyDraw 0 view"}));
}

TEST(RubyLifeCycle, ConnectorEditsBeforeTheFirstRunChangeNothingInRuby)
{
    Rig r;
    GetAppSettings()->m_rubyInterpreterOn = false;
    auto* c = Place(r.t.root, new CInstRubyEdit(1110, &r.t.engine, r.t.root, 0, 0));
    GetAppSettings()->m_rubyInterpreterOn = true;
    EXPECT_EQ(c->m_rubyIns, 0u);
    const double posts = GetRubyHost()->GetPostCounter();
    c->InputInserted(0);
    c->OutputDeleted(0);
    c->InputChanged(0, 0);
    EXPECT_EQ(GetRubyHost()->GetPostCounter(), posts);
}

TEST(RubyLifeCycle, TheScriptDrawsThePassInTheViewsCoordinatesAndTheDrawGoesOn)
{
    Rig r;
    auto* c = Place(r.t.root, new CInstRubyEdit(1110, &r.t.engine, r.t.root, 0, 0));
    c->SetInputType(0, kConnectorTypeView);
    c->SetOutputType(0, kConnectorTypeView);
    c->m_inputs[0]->m_label = "view";
    auto* source = Place(r.t.root, new ViewSource(r.t.root));
    auto* behind = Place(r.t.root, new ViewSink(r.t.root));
    Wire(r.t.root, source, 0, c, 0);
    Wire(r.t.root, c, 0, behind, 0);

    constexpr int kSide = 40;
    std::vector<uint32_t> pixels(kSide * kSide, 0);
    Gdiplus::Graphics g(pixels.data(), kSide, kSide, kSide * 4);
    g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    auto pixel = [&](int x, int y) { return pixels[static_cast<size_t>(y * kSide + x)]; };

    c->SetCode("def draw(v)\n $drawn = [v.width, v.height, v.gridStep]\n"
               " v.setSmoothingMode(4)\n v.drawRectangle(Brush.new(Color.new(255, 0, 0)), "
               "[1, 1, 1, 1])\n v.setClip([0, 0, 1, 1])\n $kept = v\nend");
    ASSERT_TRUE(c->PostRunCode(false, true));
    c->L2R_Draw(c->NewStamp(), &g, 4, 0, 8, 0, nullptr);
    EXPECT_STREQ(c->GetErrorText().GetString(), "");
    EXPECT_EQ(EvalOnRuby("$drawn.inspect"), "[5.0, 3.0, 8.0]");
    // One grid unit of 8 pixels at (1, 1), seen from the view's origin 4 pixels to the right.
    EXPECT_EQ(pixel(6, 10), 0xFFFF0000u);
    EXPECT_EQ(pixel(11, 15), 0xFFFF0000u);
    EXPECT_EQ(pixel(13, 10), 0u);
    EXPECT_EQ(pixel(3, 10), 0u);
    // The pass's graphics is as it was; a View kept by the script draws nothing later.
    Gdiplus::Matrix m;
    g.GetTransform(&m);
    EXPECT_EQ(m.OffsetX(), 0.0f);
    EXPECT_EQ(g.GetSmoothingMode(), Gdiplus::SmoothingModeNone);
    EXPECT_TRUE(g.IsVisible(30, 30));
    EXPECT_EQ(EvalOnRuby("$kept.drawRectangle(Brush.new(Color.new(0, 0, 255)), [3, 3, 1, 1])."
                         "inspect"),
              "nil");
    EXPECT_EQ(pixel(22, 26), 0u);
    ASSERT_EQ(behind->draws.size(), 1u);
    EXPECT_EQ(behind->draws[0].X, 4.0f);

    struct Row
    {
        const char* code;
        const char* drawn;
        const char* error; // a part of the error text
    };
    const Row rows[] = {
        {"def draw(i, v)\n $drawn = [i.index, i.name, v.width].inspect\nend", "[0, \"view\", 5.0]",
         ""},
        {"def draw\nend", "", "(in method 'draw')"},
        {"def draw(v)\n raise 'no paint'\nend", "", "Line 2: no paint (in method 'draw')"},
        {"1", "", ""}, // no draw: nothing to call
    };
    for (const Row& row : rows)
    {
        EvalOnRuby("$drawn = ''");
        c->SetCode(row.code);
        ASSERT_TRUE(c->PostRunCode(false, true));
        c->L2R_Draw(c->NewStamp(), &g, 0, 0, 8, 0, nullptr);
        EXPECT_EQ(EvalOnRuby("$drawn"), row.drawn) << row.code;
        const std::string error = c->GetErrorText().GetString();
        if (*row.error)
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        else
            EXPECT_EQ(error, "") << row.code;
    }
    EXPECT_EQ(behind->draws.size(), 5u);
}

TEST(RubyLifeCycle, TheScriptColoursItsCodeAlsoWhileOff)
{
    Rig r;
    CInstRubyEdit* c = r.Make("def parse(t, f)\n f.newLine\n f.addSection(0, 1, [255, 0, 0])\n"
                              " f.endLine(t.size)\nend");
    ColourRangeLines out(3);
    c->GetRubyParser().Parse("abcd", &out);
    ASSERT_EQ(out.size(), 1u);
    const std::vector<ColourRange> expected = {{0, 1, 0x0000FFu}, {2, 3, 0u}};
    EXPECT_EQ(out[0].Ranges(), expected);
    c->GetRubyParser().Parse("", &out);
    EXPECT_TRUE(out.empty());
    c->SetTimedOut(true, false);
    c->GetRubyParser().Parse("ab", &out);
    EXPECT_EQ(out.size(), 1u);
    c->SetTimedOut(false, false);

    c->SetCode("def parse(t, f)\n raise 'no colours'\nend");
    ASSERT_TRUE(c->PostRunCode(false, true));
    c->GetRubyParser().Parse("ab", &out);
    EXPECT_TRUE(out.empty());
    EXPECT_STREQ(c->GetErrorText().GetString(), "Line 2: no colours (in method 'parse')");
    // The class's own parse colours nothing.
    c->SetCode("1");
    ASSERT_TRUE(c->PostRunCode(false, true));
    c->GetRubyParser().Parse("ab", &out);
    EXPECT_TRUE(out.empty());
}

TEST(RubyLifeCycle, TheSetUpEventBindsTheGlobalsToItsComponent)
{
    Rig r;
    CInstRubyEdit* a = r.Make("1");
    EvalOnRuby("$a = $intern_this");
    CInstRubyEdit* b = r.Make("2");
    ASSERT_FALSE(IsRubyObjectOf(a, "$a"));
    auto* setup = new CTimedEventSetupGlobalAndInputVars;
    setup->m_pTargetComponent = a;
    ASSERT_TRUE(a->PostEvent(setup));
    EXPECT_TRUE(IsRubyObjectOf(a, "$a"));
    EXPECT_EQ(EvalOnRuby("$intern_ins.equal?($a.instance_variable_get(:@ins))"), "true");
    (void)b;
}

TEST(RubyLifeCycle, AReleasedComponentLosesItsConnectorsAtOnceAndGoesWithItsObject)
{
    Rig r;
    g_deleted = 0;
    auto* source = Place(r.t.root, new TestSource(r.t.root, kConnectorTypeString));
    auto* sink = Place(r.t.root, new TestSink(r.t.root, kConnectorTypeString));
    auto release = [&](CInstRubyEdit* c)
    {
        r.t.root->m_pContents->RemoveComponent(c); // what the owner does before it deletes
        c->ReleaseForDeletion();
    };
    // The component goes on the interpreter thread before the run after its cleanup.
    auto collect = [&] { EvalOnRuby("1"); };

    CInstRubyEdit* c =
        r.Make("def event(*a)\nend", new CountedRuby(1110, &r.t.engine, r.t.root, 0, 0));
    Wire(r.t.root, source, 0, c, 0);
    Wire(r.t.root, c, 0, sink, 0);
    EvalOnRuby("$kept = $intern_this");
    release(c);
    EXPECT_EQ(g_deleted, 0); // not during its own cleanup run
    EXPECT_TRUE(source->m_outputs[0]->m_links.empty());
    EXPECT_TRUE(sink->m_inputs[0]->m_links.empty());
    EXPECT_TRUE(r.t.root->m_pContents->m_links.empty());
    collect();
    EXPECT_EQ(g_deleted, 1);
    // A script that kept the object reaches no component through it.
    EXPECT_EQ(EvalOnRuby("begin; $kept.caption; rescue => e; e.message; end"),
              "the component of this object is gone");

    // Switched off, it is cleaned up all the same.
    g_deleted = 0;
    c = r.Make("1", new CountedRuby(1110, &r.t.engine, r.t.root, 0, 0));
    c->SetTimedOut(true, false);
    release(c);
    collect();
    EXPECT_EQ(g_deleted, 1);

    // One that never reached Ruby goes at once.
    g_deleted = 0;
    GetAppSettings()->m_rubyInterpreterOn = false;
    c = Place(r.t.root, new CountedRuby(1110, &r.t.engine, r.t.root, 0, 0));
    GetAppSettings()->m_rubyInterpreterOn = true;
    release(c);
    EXPECT_EQ(g_deleted, 1);
}

// A component deleted outright (not released) while its script's object is still held, once
// with the interpreter idle and once while a run that outlasts its poster's wait (a wait of
// 20 ms) keeps it busy, so that nothing could run the cleanup at the deletion: the object lets
// go of the component before anything runs again, and the collector's roots are never left in
// the freed component.
TEST(RubyLifeCycle, ADeletedComponentsObjectLetsGoOfItEvenWhileTheInterpreterIsBusy)
{
    Rig r;
    const int timeout = GetAppSettings()->m_rubyTimeout;
    for (const bool busy : {false, true})
    {
        SCOPED_TRACE(busy);
        CInstRubyEdit* c = r.Make("def event(*a)\nend");
        EvalOnRuby("$kept = $intern_this");
        std::atomic<bool> running{false}, finished{false};
        if (busy)
        {
            GetAppSettings()->m_rubyTimeout = -20;
            EXPECT_FALSE(RubyTest::OnRuby(
                [&]
                {
                    running = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    finished = true;
                }));
            EXPECT_TRUE(running);
        }
        r.t.root->m_pContents->RemoveComponent(c);
        delete c;
        EXPECT_FALSE(finished && busy); // deleted while the run was still going
        GetAppSettings()->m_rubyTimeout = timeout;
        while (busy && !finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(GetRubyHost()->WaitUntilReady(5000));
        EXPECT_EQ(EvalOnRuby("GC.start; begin; $kept.caption; rescue => e; e.message; end"),
                  "the component of this object is gone");
        EvalOnRuby("$kept = nil; GC.start; 1");
    }
}
