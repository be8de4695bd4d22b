// The rule components' parsers over Boost Spirit classic. This is the one translation unit
// that includes Spirit.
#include "components/strings/CInstParseRules.h"

#include "engine/CInstOutput.h"
#include "resources/StringResources.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_stored_rule.hpp>

#include <charconv>
#include <string>

namespace sc = boost::spirit::classic;

namespace
{
using scanner_t =
    sc::scanner<const char*, sc::scanner_policies<sc::skipper_iteration_policy<>, sc::match_policy,
                                                  sc::action_policy>>;
using rule_t = sc::stored_rule<scanner_t>;
} // namespace

// The shared home of one component's parser. A rebuild replaces `rule` inside the same cell, so
// references to the cell follow it without being rebuilt. `alive` is separate from the cell's
// lifetime because a parse may hold a lock on the cell after its component is gone.
struct RuleCell
{
    rule_t rule;
    bool alive = true;
};

namespace
{
// The parse in progress on this thread: its reference depth, whether the depth limit was
// reached (which fails the whole parse), and the owner slots of the reporting classes.
thread_local int t_depth = 0;
// Once set, every reference fails at once, so an alternative or a repetition cannot turn a parse
// that went too deep into a match.
thread_local bool t_limitHit = false;
thread_local CInstRuleBase* t_owner[3] = {nullptr, nullptr, nullptr};

// Int and Real have slots of their own; the remaining kinds share slot 2, of which Action is the
// one that reports.
int OwnerSlot(RuleKind kind)
{
    return kind == RuleKind::Int ? 0 : kind == RuleKind::Real ? 1 : 2;
}

bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A reference to another component's handle: follows its rebuilds, fails once that
// component is gone or the nesting is too deep.
struct RefParser : public sc::parser<RefParser>
{
    typedef RefParser self_t;
    explicit RefParser(std::weak_ptr<RuleCell> c) : cell(std::move(c)) {}
    template <typename ScannerT>
    typename sc::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const
    {
        // The lock holds the cell through the nested parse below, during which reports can trigger
        // other components.
        std::shared_ptr<RuleCell> c = cell.lock();
        if (!c || !c->alive || t_limitHit)
            return scan.no_match();
        if (t_depth >= kMaxRuleDepth)
        {
            t_limitHit = true;
            return scan.no_match();
        }
        // Counts nesting, not the number of references: two operands of a sequence run at the same
        // depth, one after the other. With the limit at 400, the 400th nested reference still
        // parses and the 401st sets the flag.
        ++t_depth;
        auto hit = c->rule.parse(scan);
        --t_depth;
        return hit;
    }
    std::weak_ptr<RuleCell> cell;
};

// Zero or more (or one or more) of an operand; a match that consumes nothing ends the
// repetition, so an operand that can match empty text does not loop forever.
struct RepeatParser : public sc::parser<RepeatParser>
{
    typedef RepeatParser self_t;
    RepeatParser(std::weak_ptr<RuleCell> c, int minimum) : ref(std::move(c)), min(minimum) {}
    template <typename ScannerT>
    typename sc::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const
    {
        // Starts as a match of length 0, so zero repetitions are a success unless `min` asks for
        // one.
        auto hit = scan.empty_match();
        int count = 0;
        for (;;)
        {
            const char* save = scan.first;
            auto next = ref.parse(scan);
            // A failed operand may have moved the scanner, so it goes back to where this round
            // began. An empty match still counts once: one or more of an operand that matches
            // empty text succeeds with a count of 1.
            if (!next || scan.first == save)
            {
                scan.first = save;
                if (next)
                    ++count;
                break;
            }
            scan.concat_match(hit, next);
            ++count;
        }
        if (count < min)
            return scan.no_match();
        return hit;
    }
    RefParser ref;
    int min;
};

// A literal held by value: white space is skipped before it, then its characters must
// follow one by one.
struct LiteralParser : public sc::parser<LiteralParser>
{
    typedef LiteralParser self_t;
    explicit LiteralParser(std::string t) : text(std::move(t)) {}
    template <typename ScannerT>
    typename sc::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const
    {
        scan.at_end(); // lets the skipper pass the white space
        const char* save = scan.first;
        // Characters are read straight from the scanner, so no white space is skipped between
        // them: "ab" does not match "a b". An empty literal matches with length 0.
        for (char c : text)
        {
            if (scan.first == scan.last || *scan.first != c)
                return scan.no_match();
            ++scan.first;
        }
        return scan.create_match(text.size(), sc::nil_t(), save, scan.first);
    }
    std::string text;
};

// The report of a matching reporting rule.
struct Report
{
    CInstRuleBase* owner;
    RuleKind kind;
    std::weak_ptr<RuleCell> cell;
    void operator()(const char* first, const char* last) const
    {
        // `owner` is a plain pointer, so the cell's `alive` flag is checked before it is used.
        std::shared_ptr<RuleCell> c = cell.lock();
        if (!c || !c->alive)
            return;
        CInstRuleBase*& slot = t_owner[OwnerSlot(kind)];
        slot = owner;
        if (slot)
            slot->OnMatch(first, last);
    }
};

// Operands hang on outputs, so asking an output for its rule makes the linked component build
// first; this is how a refresh walks down the graph. With no rule there, the result is an empty
// reference, which Has reports as absent.
std::weak_ptr<RuleCell> Operand(CInst* c, int outIndex, uint32_t stamp)
{
    CInstOutput* out = c->GetOutput(outIndex);
    ParseRule* rule = out ? out->L2R_GetRule(stamp) : nullptr;
    return rule && rule->cell ? std::weak_ptr<RuleCell>(rule->cell) : std::weak_ptr<RuleCell>();
}

bool Has(const std::weak_ptr<RuleCell>& w)
{
    return !w.expired();
}

// `p` followed by the operand when there is one.
template <class P> rule_t FollowedBy(const P& p, const std::weak_ptr<RuleCell>& next)
{
    if (Has(next))
        return rule_t(p >> RefParser(next));
    return rule_t(p);
}

const auto kAlpha = sc::range_p('a', 'z') | sc::range_p('A', 'Z');
const auto kAlnum = sc::range_p('a', 'z') | sc::range_p('A', 'Z') | sc::range_p('0', '9');
} // namespace

KESTRUNE_STRING_TEXTS(CInstRuleAlnum, 25101, 25100)
KESTRUNE_STRING_TEXTS(CInstRuleAlpha, 25103, 25102)
KESTRUNE_STRING_TEXTS(CInstRuleInt, 25105, 25104)
KESTRUNE_STRING_TEXTS(CInstRuleReal, 25115, 25114)
KESTRUNE_STRING_TEXTS(CInstRuleString, 25121, 25120)
KESTRUNE_STRING_TEXTS(CInstRuleRange, 25113, 25112)
KESTRUNE_STRING_TEXTS(CInstRuleSequence, 25117, 25116)
KESTRUNE_STRING_TEXTS(CInstRuleOr, 25109, 25108)
KESTRUNE_STRING_TEXTS(CInstRuleStar, 25119, 25118)
KESTRUNE_STRING_TEXTS(CInstRulePlus, 25111, 25110)
KESTRUNE_STRING_TEXTS(CInstRuleOptional, 25107, 25106)
KESTRUNE_STRING_TEXTS(CInstRuleAction, 25099, 25098)
KESTRUNE_STRING_TEXTS(CInstCustomParser, 21176, 21175)

CInstRuleBase::CInstRuleBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    // Created once and kept for the component's whole life, so a cycle can refer to this cell
    // before its first parser is built.
    m_rule.cell = std::make_shared<RuleCell>();
}

CInstRuleBase::~CInstRuleBase()
{
    // Marked dead before the parser is dropped, so a holder of the cell fails rather than parses.
    // The slots cleared here are those of the thread running the destructor.
    m_rule.cell->alive = false;
    m_rule.cell->rule = rule_t();
    for (CInstRuleBase*& slot : t_owner)
        if (slot == this)
            slot = nullptr;
}

ParseRule* CInstRuleBase::L2R_GetRule(uint32_t stamp, int)
{
    // The stamp is recorded before Build because Build can come back here through a cycle. The
    // second call then finds its own stamp and returns the handle instead of recursing without
    // end.
    if (static_cast<int32_t>(stamp) != m_lastBuild)
    {
        m_lastBuild = static_cast<int32_t>(stamp);
        Build(stamp);
    }
    return &m_rule;
}

// Collects the operands, composes a parser for the kind and puts it into the cell as the last
// step. Until then, references to this cell see the previous parser.
void CInstRuleBase::Build(uint32_t stamp)
{
    const RuleKind kind = Kind();
    if (kind == RuleKind::String || kind == RuleKind::Range)
        m_text = kestrune::PullString(this, 1, stamp);
    const std::weak_ptr<RuleCell> r0 = Operand(this, 0, stamp);
    const std::weak_ptr<RuleCell> r1 =
        kind == RuleKind::Sequence || kind == RuleKind::Or || kind == RuleKind::Action
            ? Operand(this, 1, stamp)
            : std::weak_ptr<RuleCell>();
    const Report report{this, kind, m_rule.cell};
    // Takes over the operand's parser as it stands now, without a reference, so it adds no nesting
    // level.
    auto share = [](const std::weak_ptr<RuleCell>& w)
    {
        std::shared_ptr<RuleCell> c = w.lock();
        return c ? c->rule : rule_t();
    };
    // An empty rule matches nothing. It stays so for a range text shorter than two characters and
    // for combinators without an operand.
    rule_t built;
    switch (kind)
    {
    case RuleKind::Alnum:
        built = FollowedBy(kAlnum, r0);
        break;
    case RuleKind::Alpha:
        built = FollowedBy(kAlpha, r0);
        break;
    case RuleKind::Int:
        // The added eps_p leaves the sequence without a value, so Spirit hands the report the
        // matched character range instead of the parsed number. The report sits on the number
        // alone and runs before the next operand is tried.
        built = FollowedBy((sc::int_parser<int, 10, 1, -1>() >> sc::eps_p)[report], r0);
        break;
    case RuleKind::Real:
        built = FollowedBy(
            (sc::real_parser<double, sc::real_parser_policies<double>>() >> sc::eps_p)[report], r0);
        break;
    case RuleKind::String:
        built = FollowedBy(LiteralParser(m_text.Str()), r0);
        break;
    case RuleKind::Range:
        if (m_text.GetLength() >= 2)
        {
            // Just the first two characters count: "az" accepts a to z. Spirit's range requires
            // its bounds in order, so a reversed pair such as "za" becomes a parser that fails.
            const char first = m_text[0], last = m_text[1];
            if (first <= last)
                built = FollowedBy(sc::range<char>(first, last), r0);
            else
                built = FollowedBy(sc::nothing_p, r0);
        }
        break;
    case RuleKind::Sequence:
    case RuleKind::Or:
        // With a single operand, both kinds behave as that operand alone.
        if (Has(r0) && Has(r1))
            built = kind == RuleKind::Sequence ? rule_t(RefParser(r0) >> RefParser(r1))
                                               : rule_t(RefParser(r0) | RefParser(r1));
        else
            built = share(Has(r0) ? r0 : r1);
        break;
    case RuleKind::Star:
    case RuleKind::Plus:
        if (Has(r0))
            built = RepeatParser(r0, kind == RuleKind::Plus ? 1 : 0);
        break;
    case RuleKind::Optional:
        if (Has(r0))
            built = !RefParser(r0);
        break;
    case RuleKind::Action:
        // Operand 1 is what gets reported and operand 0 is what must follow it. Without operand 1
        // the rule is operand 0 and reports nothing.
        if (Has(r1))
            built = FollowedBy(RefParser(r1)[report], r0);
        else if (Has(r0))
            built = share(r0);
        break;
    }
    m_rule.cell->rule = built;
}

// Runs inside the parse. The value is stored before the output is triggered, so a component that
// reads it back in response gets this match and not the previous one. An empty match is allowed
// and gives an empty text.
void CInstRuleBase::OnMatch(const char* first, const char* last)
{
    while (first < last && IsCSpace(*first))
        ++first;
    while (last > first && IsCSpace(last[-1]))
        --last;
    const std::string text(first, last);
    switch (Kind())
    {
    case RuleKind::Int:
    {
        // The matched digits fit an int (the parser fails on an overflow); a '+' is skipped.
        const char* begin = text.c_str() + (text.size() && text[0] == '+');
        int value = 0;
        std::from_chars(begin, text.c_str() + text.size(), value);
        m_intValue = value;
        kestrune::TriggerOutput(this, 1, NewStamp());
        break;
    }
    case RuleKind::Real:
    {
        const char* begin = text.c_str() + (text.size() && text[0] == '+');
        double value = 0;
        std::from_chars(begin, text.c_str() + text.size(), value);
        m_realValue = static_cast<float>(value);
        kestrune::TriggerOutput(this, 1, NewStamp());
        break;
    }
    default:
        m_text = CString(text);
        kestrune::TriggerOutput(this, 2, NewStamp());
        break;
    }
}

void CInstCustomParser::ReLinkStreamInputs()
{
    RefreshRules();
}

void CInstCustomParser::RefreshRules()
{
    if (!GetSynth())
        return;
    // One new stamp serves the whole walk, so a component reached by several paths is built once.
    const std::weak_ptr<RuleCell> top = Operand(this, 0, NewStamp());
    m_top = top;
    m_hasTop = Has(top);
}

// Output 2 is triggered before the parse and output 3 after it, so the reports fall between the
// two. Output 1 announces the result, also when there is no usable top rule; in that case it is
// the sole output triggered.
void CInstCustomParser::L2R_TriggerId(uint32_t stamp, int)
{
    const CString text = kestrune::PullString(this, 0, stamp);
    std::shared_ptr<RuleCell> top = m_hasTop ? m_top.lock() : nullptr;
    if (!top || !top->alive)
    {
        m_matched = false;
        kestrune::TriggerOutput(this, 1, stamp);
        return;
    }
    kestrune::TriggerOutput(this, 2, stamp);
    const char* first = text.GetString(); // up to the first NUL
    const char* last = first + std::char_traits<char>::length(first);
    while (first < last && IsCSpace(*first))
        ++first;
    t_depth = 0;
    t_limitHit = false;
    // The scanner refers to `first` and moves it along while parsing. That is why comparing
    // `first` with `last` afterwards tells whether the whole text was used: a single letter rule
    // on "a1" hits but stops at "1", so it does not count as matched.
    scanner_t scan(first, last);
    const rule_t rule = top->rule; // keeps the parser alive through the parse
    const bool hit = static_cast<bool>(rule.parse(scan));
    m_matched = hit && first == last && !t_limitHit;
    t_limitHit = false;
    kestrune::TriggerOutput(this, 1, stamp);
    kestrune::TriggerOutput(this, 3, stamp);
}

bool CInstCustomParser::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 1 && m_matched;
}
