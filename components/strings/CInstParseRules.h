// Grammars drawn as graphs. Each rule component owns one parse-rule handle (ParseRule) and
// rebuilds its parser, once per refresh stamp, from the handles of the rule components
// linked to its Rule outputs: primitives (letter, letter or digit, integer, real, literal,
// character range), combinators (sequence, alternative, zero or more, one or more,
// optional) and an action that reports the matched text. CInstCustomParser holds the top of
// such a graph and parses a text with it.
//
// Operands are referenced, not copied, so a later rebuild of an operand is seen and a cycle
// in the graph gives a recursive grammar. A reference is weak: a rule component that is
// deleted takes its parser with it, and every parser that referred to it then fails there
// (also one that had shared its parser), so nothing dangles between an edit and the next
// refresh. Nesting is limited to kMaxRuleDepth references: a left-recursive grammar makes the
// whole parse fail instead of overflowing the stack, and a repetition ends when its operand
// matches without consuming anything. Reports go to a per-thread owner slot of each
// reporting class, so parsers on different threads do not mix their reports. Letters and
// digits are ASCII only (the C locale). Boost Spirit classic is included by the .cpp only.
#pragma once

#include "components/strings/StringComponent.h"

#include <memory>

struct RuleCell;

// The parse-rule handle L2R_GetRule answers: the owning component's parser, shared with the
// parsers that refer to it (weakly).
class ParseRule
{
  public:
    std::shared_ptr<RuleCell> cell;
};

inline constexpr int kMaxRuleDepth = 400;

enum class RuleKind
{
    Alnum,
    Alpha,
    Int,
    Real,
    String,
    Range,
    Sequence,
    Or,
    Star,
    Plus,
    Optional,
    Action
};

class CInstRuleBase : public CInst
{
  public:
    CInstRuleBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstRuleBase() override;
    ParseRule* L2R_GetRule(uint32_t stamp, int inIndex) override;
    // A match report: the matched characters, white space at both ends removed.
    void OnMatch(const char* first, const char* last);

    int32_t m_intValue = 0;
    float m_realValue = 0;
    CString m_text; // the matched text of an action, the text of a literal or a range

  protected:
    virtual RuleKind Kind() const = 0;

  private:
    void Build(uint32_t stamp);
    ParseRule m_rule;
    int32_t m_lastBuild = -1;
};

// The declarations of a rule class of one kind; put at the top of its class.
#define KESTRUNE_RULE_COMPONENT(Class, kind)                                                       \
    KESTRUNE_STRING_COMPONENT(Class, CInstRuleBase)                                                \
  protected:                                                                                       \
    RuleKind Kind() const override                                                                 \
    {                                                                                              \
        return RuleKind::kind;                                                                     \
    }                                                                                              \
                                                                                                   \
  public:

class CInstRuleAlnum : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleAlnum, Alnum)
};

class CInstRuleAlpha : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleAlpha, Alpha)
};

class CInstRuleString : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleString, String)
};

class CInstRuleRange : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleRange, Range)
};

class CInstRuleSequence : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleSequence, Sequence)
};

class CInstRuleOr : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleOr, Or)
};

class CInstRuleStar : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleStar, Star)
};

class CInstRulePlus : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRulePlus, Plus)
};

class CInstRuleOptional : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleOptional, Optional)
};

class CInstRuleInt : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleInt, Int)
    int R2L_GetInt(uint32_t, int) override { return m_intValue; }
};

class CInstRuleReal : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleReal, Real)
    float R2L_GetFloat(uint32_t, int) override { return m_realValue; }
};

class CInstRuleAction : public CInstRuleBase
{
    KESTRUNE_RULE_COMPONENT(CInstRuleAction, Action)
    CString R2L_GetString(uint32_t, int) override { return m_text; }
};

class CInstCustomParser : public CInst
{
    KESTRUNE_STRING_COMPONENT_CREATED_AFTER_LOAD(CInstCustomParser, CInst)
    void ReLinkStreamInputs() override;
    void RefreshRules() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;

    bool m_matched = false;

  private:
    std::weak_ptr<RuleCell> m_top;
    bool m_hasTop = false;
};
