// Grammars drawn from rule components: reports fire during the parse (after output 2, before
// output 1), a recursive grammar parses nested text, regular grammars agree with Python's
// re, and a left-recursive grammar fails at the nesting limit instead of overflowing.
#include "components/strings/CInstParseRules.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/strings/StringsTestSupport.h"

namespace
{
using namespace stringstest;

// Appends its name to a shared log on every trigger.
class OrderSink : public CInst
{
  public:
    OrderSink(CInstCustom* parent, int type, std::vector<std::string>* log, std::string name)
        : CInst(0, nullptr, parent, 0, 0), m_log(log), m_name(std::move(name))
    {
        AppendInput(type, 0, 3);
    }
    void L2R_TriggerId(uint32_t, int) override { m_log->push_back(m_name); }

  private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

struct Grammar
{
    Grammar()
    {
        parser = Make<CInstCustomParser>(t, 243);
        text = Feed(t, parser, 0, kString);
        for (int out : {1, 2, 3})
            Link(t, parser, out,
                 Place(t.root, new OrderSink(t.root, out == 1 ? kBoolean : kTrigger, &log,
                                             "out" + std::to_string(out))),
                 0);
    }
    CInst* Rule(int typeId) { return Make(t, typeId); }
    // The rule asked through output `out` of `user` is `rule`.
    void Use(CInst* user, int out, CInst* rule) { Link(t, user, out, rule, 0); }
    bool Parse(const CString& s)
    {
        parser->RefreshRules();
        text->s = s;
        log.clear();
        parser->L2R_TriggerId(1000, 0);
        return parser->m_matched;
    }
    TestEngine t;
    CInstCustomParser* parser;
    TestSource* text;
    std::vector<std::string> log;
};

TEST(ParseRules, AnIntegerReportsBetweenTheTriggersAndTrailingBlanksFail)
{
    Grammar g;
    auto* number = static_cast<CInstRuleInt*>(g.Rule(245));
    g.Use(g.parser, 0, number);
    Link(g.t, number, 1, Place(g.t.root, new OrderSink(g.t.root, kInt, &g.log, "int")), 0);
    EXPECT_TRUE(g.Parse("  42"));
    EXPECT_EQ(g.log, (std::vector<std::string>{"out2", "int", "out1", "out3"}));
    EXPECT_EQ(number->m_intValue, 42);
    number->m_intValue = 0;
    EXPECT_FALSE(g.Parse("42 "));
    EXPECT_EQ(number->m_intValue, 42);
    EXPECT_FALSE(g.Parse("12abc"));
    EXPECT_EQ(number->m_intValue, 12);
    EXPECT_TRUE(g.Parse("-12"));
    EXPECT_EQ(number->m_intValue, -12);
    EXPECT_TRUE(g.Parse("+7"));
    EXPECT_EQ(number->m_intValue, 7);
    EXPECT_FALSE(g.Parse("99999999999")); // overflows an int: no match
}

TEST(ParseRules, WithoutARuleOnlyTheResultFires)
{
    Grammar g;
    EXPECT_FALSE(g.Parse("x"));
    EXPECT_EQ(g.log, (std::vector<std::string>{"out1"}));
    CInst* empty = g.Rule(246); // an alternative without operands: an empty handle
    g.Use(g.parser, 0, empty);
    EXPECT_FALSE(g.Parse("x"));
    EXPECT_EQ(g.log, (std::vector<std::string>{"out2", "out1", "out3"}));
}

TEST(ParseRules, ARecursiveGrammarParsesNestedText)
{
    // nest := "(" (nest)? ")"
    Grammar g;
    CInst* open = g.Rule(247);
    Feed(g.t, open, 1, kString)->s = "(";
    CInst* close = g.Rule(247);
    Feed(g.t, close, 1, kString)->s = ")";
    CInst* inner = g.Rule(252);
    CInst* optional = g.Rule(264);
    g.Use(g.parser, 0, open);
    g.Use(open, 0, inner);
    g.Use(inner, 0, optional);
    g.Use(optional, 0, open);
    g.Use(inner, 1, close);
    for (auto [text, ok] : {std::pair{"()", true},
                            {"(())", true},
                            {"( ( ( ) ) )", true},
                            {"(()", false},
                            {"())", false},
                            {"", false}})
        EXPECT_EQ(g.Parse(text), ok) << text;
    // Each level passes three references (open, inner, optional): 100 levels stay below the
    // nesting limit, 200 levels reach it and fail.
    auto nested = [](size_t n) { return CString(std::string(n, '(') + std::string(n, ')')); };
    EXPECT_TRUE(g.Parse(nested(100)));
    EXPECT_FALSE(g.Parse(nested(200)));
}

TEST(ParseRules, LeftRecursionFailsAtTheNestingLimit)
{
    // left := left letter
    Grammar g;
    CInst* left = g.Rule(252);
    CInst* letter = g.Rule(254);
    g.Use(g.parser, 0, left);
    g.Use(left, 0, left);
    g.Use(left, 1, letter);
    EXPECT_FALSE(g.Parse("abc"));
    EXPECT_EQ(g.log, (std::vector<std::string>{"out2", "out1", "out3"}));
    // A repetition of something that matches empty text ends.
    Grammar h;
    CInst* star = h.Rule(248);
    CInst* maybe = h.Rule(264);
    h.Use(h.parser, 0, star);
    h.Use(star, 0, maybe);
    h.Use(maybe, 0, h.Rule(254));
    EXPECT_TRUE(h.Parse("ab c"));
    EXPECT_FALSE(h.Parse("ab1"));
}

TEST(ParseRules, RegularGrammarsAgreeWithPythonRe)
{
    const std::vector<std::string> texts = {"abc12", "abc 12",   "  a b c -7", "abc", "12",
                                            "a+3",   "ab cd",    "abcd",       "",    "cdab",
                                            "abc",   " ab  cd ", "x12y",       "Z0",  "a\t\n5"};
    std::vector<std::string> hexTexts;
    for (const std::string& s : texts)
        hexTexts.push_back(ToHex(s));
    // letters then an integer: (\s*[A-Za-z])+\s*[+-]?[0-9]+
    {
        Grammar g;
        CInst* plus = g.Rule(255);
        CInst* letter = g.Rule(254);
        CInst* seq = g.Rule(252);
        g.Use(g.parser, 0, seq);
        g.Use(seq, 0, plus);
        g.Use(plus, 0, letter);
        g.Use(seq, 1, g.Rule(245));
        std::vector<std::string> args{ToHex("(?:\\s*[A-Za-z])+\\s*[+-]?[0-9]+")};
        args.insert(args.end(), hexTexts.begin(), hexTexts.end());
        const auto lines = Oracle("re", args);
        ASSERT_EQ(lines.size(), texts.size());
        for (size_t k = 0; k < texts.size(); ++k)
            EXPECT_EQ(g.Parse(CString(texts[k])), lines[k][0] == "1") << texts[k];
    }
    // any number of "ab" or "cd": (\s*(ab|cd))*, after leading white space
    {
        Grammar g;
        CInst* star = g.Rule(248);
        CInst* either = g.Rule(246);
        CInst* ab = g.Rule(247);
        Feed(g.t, ab, 1, kString)->s = "ab";
        CInst* cd = g.Rule(247);
        Feed(g.t, cd, 1, kString)->s = "cd";
        g.Use(g.parser, 0, star);
        g.Use(star, 0, either);
        g.Use(either, 0, ab);
        g.Use(either, 1, cd);
        std::vector<std::string> args{ToHex("\\s*(?:\\s*(?:ab|cd))*")};
        args.insert(args.end(), hexTexts.begin(), hexTexts.end());
        const auto lines = Oracle("re", args);
        ASSERT_EQ(lines.size(), texts.size());
        for (size_t k = 0; k < texts.size(); ++k)
            EXPECT_EQ(g.Parse(CString(texts[k])), lines[k][0] == "1") << texts[k];
    }
}

TEST(ParseRules, AnActionReportsTheTextItsRuleMatched)
{
    Grammar g;
    auto* action = static_cast<CInstRuleAction*>(g.Rule(250));
    CInst* plus = g.Rule(255);
    g.Use(g.parser, 0, action);
    g.Use(action, 1, plus);
    g.Use(plus, 0, g.Rule(254));
    EXPECT_TRUE(g.Parse("ab cd"));
    EXPECT_EQ(action->m_text, "ab cd");
    // Ranges compare characters as signed char; a reversed range accepts nothing.
    Grammar r;
    CInst* range = r.Rule(265);
    TestSource* bounds = Feed(r.t, range, 1, kString);
    r.Use(r.parser, 0, range);
    for (auto [b, text, ok] : {std::tuple{"az", "q", true},
                               {"za", "q", false},
                               {"a-z", "b", false},
                               {"a", "a", false},
                               {"\x80\xff", "\x90", true}})
    {
        bounds->s = b;
        EXPECT_EQ(r.Parse(text), ok) << b << " " << text;
    }
}
} // namespace

namespace
{
// A rule component deleted after the last refresh takes its parser with it: the parsers that
// referred to it fail there instead of reaching freed memory.
TEST(ParseRules, DeletingARuleInvalidatesTheParsersThatUseIt)
{
    Grammar g;
    CInst* plus = g.Rule(255);
    CInst* letter = g.Rule(254);
    g.Use(g.parser, 0, plus);
    g.Use(plus, 0, letter);
    EXPECT_TRUE(g.Parse("ab"));
    g.parser->RefreshRules();
    g.t.root->m_pContents->RemoveComponent(letter);
    delete letter;
    g.text->s = "ab";
    g.parser->L2R_TriggerId(2000, 0);
    EXPECT_FALSE(g.parser->m_matched);
    // The top rule itself deleted: the parser has no rule until the next refresh.
    g.t.root->m_pContents->RemoveComponent(plus);
    delete plus;
    g.log.clear();
    g.parser->L2R_TriggerId(2001, 0);
    EXPECT_EQ(g.log, (std::vector<std::string>{"out1"}));
}
} // namespace
