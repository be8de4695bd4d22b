// The Ruby component's runs on a headless engine: the code runs in its RubyEdit object, errors
// become the component's error text (line numbers of the code, the method named), time limits
// switch the component off while others run on, and the kill switch refuses every run.
#include "components/ruby/CInstRubyEdit.h"
#include "platform/app/CAppSettings.h"
#include "resources/StringResources.h"
#include "ruby/RubyConvert.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
class RubyEdit : public testing::Test
{
  protected:
    void SetUp() override
    {
        RubyTest::StartHost();
        timeout = GetAppSettings()->m_rubyTimeout;
    }
    void TearDown() override
    {
        GetAppSettings()->m_rubyTimeout = timeout;
        GetAppSettings()->m_forceOffAllRubyComponents = false;
    }
    CInstRubyEdit* Make(const char* code)
    {
        auto* c = modeltest::Place(engine.root,
                                   new CInstRubyEdit(1110, &engine.engine, engine.root, 0, 0));
        c->SetCode(code);
        return c;
    }
    std::string Eval(const char* source)
    {
        std::string out;
        EXPECT_TRUE(RubyTest::OnRuby(
            [&]
            {
                int state = 0;
                RubyValue v = EvalRubySource(source, &state);
                out = state == 0 ? RubyToCString(v).GetString() : "<error>";
            }));
        return out;
    }
    modeltest::TestEngine engine;
    int timeout = 0;
};
} // namespace

TEST_F(RubyEdit, CodeRunsAsTheComponentsObjectAndGivesItsResult)
{
    CInstRubyEdit* c = Make("def event(*a)\nend\n@seen = self.class.name\n6 * 7");
    ASSERT_TRUE(c->PostRunCode(true, true));
    EXPECT_STREQ(c->GetErrorText().GetString(), "");
    EXPECT_STREQ(c->GetResultText().GetString(), "42");
    EXPECT_TRUE(c->HasResult());
    EXPECT_TRUE(c->HasEventMethod());
    EXPECT_EQ(Eval("$intern_this.instance_variable_get(:@seen)"), "RubyEdit");
    EXPECT_EQ(Eval("$intern_this.methodArgCount('event')"), "-1");
    EXPECT_EQ(Eval("$intern_this.methodArgCount('nothing')"), "-999");
    // The next run removes the methods the code defined before.
    c->SetCode("nil");
    ASSERT_TRUE(c->PostRunCode(false, true));
    EXPECT_FALSE(c->HasEventMethod());
    EXPECT_FALSE(c->HasResult());
    EXPECT_EQ(Eval("$intern_this.respond_to?(:event).inspect"), "false");
}

TEST_F(RubyEdit, ErrorsNameTheCodeLineAndTheMethod)
{
    struct Row
    {
        const char* code;
        const char* error;
    };
    const Row rows[] = {
        {"raise 'first line'", "Line 1: first line"},
        {"x = 1\n\nraise ArgumentError, 'third'", "Line 3: third"},
        {"def init\n  nosuch_name\nend",
         "Line 2: undefined local variable or method `nosuch_name' (in method 'init')"},
        {"throw :away", "Line 1: uncaught throw :away"},
        {"exit", "Line 1: exit"},
        {"def deep(n)\n deep(n + 1)\nend\ndeep(0)", "Line 2: stack level too deep"},
    };
    for (const Row& row : rows)
    {
        CInstRubyEdit* c = Make(row.code);
        ASSERT_TRUE(c->PostRunCode(true, true)) << row.code;
        EXPECT_STREQ(c->GetErrorText().GetString(), row.error) << row.code;
        EXPECT_FALSE(c->IsInterpreterOff());
    }
    EXPECT_EQ(Eval("1 + 1"), "2"); // the host survives all of them
}

TEST_F(RubyEdit, ASyntaxErrorIsReportedWithItsLine)
{
    CInstRubyEdit* c = Make("x = 1\ny = (2 +\n");
    ASSERT_TRUE(c->PostRunCode(true, true));
    const std::string error = c->GetErrorText().GetString();
    EXPECT_EQ(error.rfind("Line ", 0), 0u) << error;
    EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
}

TEST_F(RubyEdit, MethodCallsFitTheirArgumentsAndTheFirstErrorStays)
{
    CInstRubyEdit* c = Make("def two(x, y)\n [x, y].inspect\nend\ndef boom\n raise 'one'\nend\ndef "
                            "boom2\n raise 'two'\nend");
    ASSERT_TRUE(c->PostRunCode(false, true));
    std::string seen;
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            RubyValue args[3] = {IntToRuby(0), IntToRuby(5), IntToRuby(6)};
            RubyValue result = 0;
            EXPECT_TRUE(c->RunMethodCall("two", 3, args, &result));
            seen = RubyToCString(result).GetString();
            EXPECT_FALSE(c->RunMethodCall("missing", 0, nullptr, &result));
            EXPECT_EQ(result, kRubyNil);
            c->RunMethodCall("boom", 0, nullptr, nullptr);
            c->RunMethodCall("boom2", 0, nullptr, nullptr);
        }));
    EXPECT_EQ(seen, "[5, 6]");
    EXPECT_STREQ(c->GetErrorText().GetString(), "Line 5: one (in method 'boom')");
}

TEST_F(RubyEdit, AnEndlessLoopIsStoppedAtItsTimeLimitAndOnlyItsComponentGoesOff)
{
    CInstRubyEdit* looping = Make("setTimeout 200\ndef spin\n loop {}\nend");
    CInstRubyEdit* other = Make("1");
    ASSERT_TRUE(looping->PostRunCode(true, true));
    EXPECT_FALSE(looping->IsInterpreterOff());
    auto* call = new CTimedEventRunRubyMethod;
    call->m_pTargetComponent = looping;
    call->m_methodName = "spin";
    EXPECT_STREQ(call->GetName().GetString(), "RunRubyMethod-spin");
    EXPECT_TRUE(looping->PostEvent(call)); // the run completes: the call inside it was stopped
    EXPECT_TRUE(looping->IsInterpreterOff());
    EXPECT_STREQ(looping->GetErrorText().GetString(), LoadResourceString(19242).GetString());
    EXPECT_NE(LoadResourceString(19242).GetLength(), 0); // the message has a text of its own
    EXPECT_FALSE(looping->PostRunCode(true, true));      // refused while off
    ASSERT_TRUE(other->PostRunCode(true, true));
    EXPECT_STREQ(other->GetResultText().GetString(), "1");
    EXPECT_EQ(Eval("100.times { break if Thread.list.size == 1; sleep 0.01 }; Thread.list.size"),
              "1");
}

TEST_F(RubyEdit, TimeLimitsFollowSetTimeout)
{
    CInstRubyEdit* c =
        Make("[setTimeout(-1), setTimeout('x'), setTimeout(0), timeout, setTimeout(250)].inspect");
    ASSERT_TRUE(c->PostRunCode(true, true));
    const std::string app = std::to_string(GetAppSettings()->m_rubyTimeout);
    EXPECT_EQ(std::string(c->GetResultText().GetString()), "[" + app + ", " + app + ", 0, 0, 250]");
    EXPECT_EQ(c->m_methodTimeoutMs, 250);
}

namespace
{
// Lays a pattern over the stack below the caller, where the frames of a pull that has returned
// were, runs `release` and answers whether the pattern is still whole: nothing wrote into
// those dead frames meanwhile.
[[gnu::noinline]] bool DeadFramesStayUntouchedWhile(const std::function<void()>& release)
{
    volatile unsigned char pattern[64 * 1024];
    for (volatile unsigned char& b : pattern)
        b = 0xA5;
    release();
    for (const volatile unsigned char& b : pattern)
        if (b != 0xA5)
            return false;
    return true;
}

bool Holds(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}
} // namespace

// With "Ruby timeout" at 0 in the editor's run mode a pull gives up at once, and the
// interpreter runs what it was posted later: that late run writes into the event's own result,
// never into the returned poster's frame. The script's to_s and saveState wait for a gate file
// so the late run comes after the poster has left.
TEST_F(RubyEdit, APullOrSaveThatTimesOutLeavesThePostersFrameAlone)
{
    utilstest::TempFolder folder;
    const std::string gate = folder / "gate";
    const std::string code = "$gate = '" + gate +
                             "'\n"
                             "class Gated\n def to_s\n  sleep 0.001 until File.exist?($gate)\n"
                             "  $late = 'text'\n  '123'\n end\nend\n"
                             "@outs[0] = Gated.new\n"
                             "def saveState\n sleep 0.001 until File.exist?($gate)\n"
                             " $late = 'save'\n 'state ' * 3\nend\n";
    // What saveState answers; the code holds only the expression that makes it.
    static const std::string kState = "state state state ";
    struct Row
    {
        const char* late; // what the late run leaves in $late
        std::function<void(CInstRubyEdit*)> post;
    };
    const Row rows[] = {
        {"text", [](CInstRubyEdit* c) { EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 0), 0); }},
        {"save", [](CInstRubyEdit* c) { EXPECT_FALSE(Holds(SavePayload(c), kState)); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.late);
        std::filesystem::remove(gate);
        GetAppSettings()->m_rubyTimeout = 1000;
        CInstRubyEdit* c = Make(code.c_str());
        c->SetOutputType(0, modeltest::kInt);
        ASSERT_TRUE(c->PostRunCode(true, true));
        ASSERT_STREQ(c->GetErrorText().GetString(), "");
        Eval("$late = nil");
        GetAppSettings()->m_rubyTimeout = 0;
        row.post(c);
        EXPECT_TRUE(DeadFramesStayUntouchedWhile(
            [&]
            {
                utilstest::WriteFile(gate, "");
                GetAppSettings()->m_rubyTimeout = 1000;
                // The late run holds the interpreter until it is done; then posts go through.
                for (int i = 0; i < 3000 && !RubyTest::OnRuby([] {}); ++i)
                {
                }
            }));
        EXPECT_EQ(Eval("$late"), row.late); // the late run did happen
    }
    // Waited for, the same pull and save give the script's answers.
    CInstRubyEdit* c = Make(code.c_str());
    c->SetOutputType(0, modeltest::kInt);
    ASSERT_TRUE(c->PostRunCode(true, true));
    EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 0), 123);
    EXPECT_TRUE(Holds(SavePayload(c), kState));
}

TEST_F(RubyEdit, TheForceOffSwitchRefusesEveryRun)
{
    CInstRubyEdit* c = Make("$ran = true");
    GetAppSettings()->m_forceOffAllRubyComponents = true;
    EXPECT_FALSE(c->PostRunCode(true, true));
    EXPECT_EQ(Eval("$ran.inspect"), "nil");
    GetAppSettings()->m_forceOffAllRubyComponents = false;
    EXPECT_TRUE(c->PostRunCode(true, true));
    EXPECT_EQ(Eval("$ran.inspect"), "true");
}

TEST_F(RubyEdit, TheNativeCallMethodTakesOnlyTokensOfCallsInProgress)
{
    // An address-sized Integer reaches nothing: the call gives nil.
    CInstRubyEdit* c = Make("[send(:ostvRunMethod, 0x7fff0000), send(:ostvRunMethod, 'x'), "
                            "send(:ostvRunMethod, 10**9)].inspect");
    ASSERT_TRUE(c->PostRunCode(true, true));
    EXPECT_STREQ(c->GetErrorText().GetString(), "");
    EXPECT_STREQ(c->GetResultText().GetString(), "[nil, nil, nil]");
}

TEST_F(RubyEdit, LabelsBecomeInstanceVariablesAsPlainNames)
{
    CInstRubyEdit* c =
        Make("[@in, @ins, @outs.class, @this.class, instance_variables.sort].inspect");
    ASSERT_GE(c->GetInputCount(), 1);
    c->m_inputs[0]->m_label = "gain";
    if (c->GetOutputCount() > 0)
        c->m_outputs[0]->m_label = "x\"#{exit}";
    ASSERT_TRUE(c->PostRunCode(true, true));
    EXPECT_STREQ(c->GetResultText().GetString(),
                 "[\"\", [\"\"], Array, RubyEdit, [:@gain, :@in, :@ins, :@outs, :@this]]");
}
