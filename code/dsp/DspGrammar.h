// The grammar of the DSP code language, behind an action interface so that the translator and
// the code editor's colouring share one definition of the language: the same rules, keywords,
// literals and name sets, differing only in what their actions do.
//
// The parser is hand-written recursive descent with the semantics of an ordered-choice
// grammar: alternatives are tried in order and the first that matches wins; actions run the
// moment their construct has matched and are not undone when an enclosing alternative fails
// later (the translator relies on the language being built so that this only happens on the
// way to a syntax error, or for a loop count that starts like a literal). Blanks and comments
// are skipped before every token, never inside one; an unterminated "/*" is not skipped, so the
// text fails there.
//
// The two name sets (scalar names and array names) belong to the grammar: a declaration adds
// its name when the declarator has matched, and the set decides what a name in a statement is.
// Nesting (parentheses, unary chains, blocks) is limited to kMaxNesting levels; a deeper text
// does not match, so hostile texts cannot exhaust the stack.
#pragma once

#include <memory>

enum class DspAction
{
    CompatibilityLine,    // "#" up to the end of the keyword
    RegisterBuiltinNames, // after the compatibility lines, before the declarations
    // declarations
    DeclarationType,      // the type keyword
    DeclarationName,      // each new name
    DeclarationArraySize, // the count between "[" and "]"
    DeclarationInit,      // "=" up to the end of the initialiser, as written
    CommitDeclaration,    // the end of each declarator
    // operands
    Number,            // a number literal in an expression
    OperandName,       // a known scalar name being read
    ReadChannel,       // one digit of the operand's channel list
    ReadSingleChannel, // the operand's single channel digit
    OperandRead,       // the scalar read is complete
    ArrayName,         // a known array name being read, before its index
    ArrayRead,         // the element read is complete
    // operators: the text is the operator as written ("+", "<<", ">>>", "<=", "?", ...)
    Unary,       // prefix "-", "!" or "~" ("+" does nothing and has no action)
    Binary,      // + - * / % ^ & | ~ << >> >>>
    Comparison,  // == < <= != >= >
    Conditional, // after "c ? a : b"
    Function,    // after the arguments; the text is the function keyword
    // statements
    AssignOperator,      // the assignment operator as written ("=", "+=", "+ =")
    TargetName,          // the target's name (scalar or array)
    TargetChannel,       // one digit of the target's channel list
    TargetSingleChannel, // the target's single channel digit
    ScalarAssignment,    // end of an assignment to a scalar
    ArrayAssignment,     // end of an assignment to an array element
    // blocks
    HopStart,            // the hop size text
    HopEnd,              // the hop's "}"
    LoopCountLiteral,    // a literal loop count
    LoopCountExpression, // an expression loop count has matched
    LoopStart,           // the loop's "{"
    LoopEnd,             // the loop's "}"
    StageStart,          // the stage number text
    StageEnd,            // the stage's "}"
};

// The colours of the code editor's colouring: what each token or construct is.
enum class DspColour
{
    Directive, // the compatibility line
    Literal,   // initial values, sizes, lanes, hop sizes, loop counts, stage numbers, numbers
    Name,      // declared names, where declared and where used, and the named constants
    Builtin,   // type words, "rand", function names, "hop", "loop", "stage"
    Operator,  // operators, punctuation, the connector declaration words
};

class IDspActions
{
  public:
    virtual ~IDspActions() = default;
    // [first, last) is the text the construct matched. An action may throw; the parse then
    // ends with the exception.
    virtual void OnAction(DspAction action, const char* first, const char* last) = 0;
    // Colouring, asked once per parse: only an object that answers true gets OnColour, once
    // for each token the moment it matches and for each coloured construct after its tokens,
    // failed alternatives included (the later of two overlapping colours is the one shown).
    virtual bool WantsColours() const { return false; }
    virtual void OnColour(DspColour, const char* /*first*/, const char* /*last*/) {}
};

class DspGrammar
{
  public:
    static constexpr int kMaxNesting = 256;

    explicit DspGrammar(IDspActions& actions);
    ~DspGrammar();
    DspGrammar(const DspGrammar&) = delete;
    DspGrammar& operator=(const DspGrammar&) = delete;

    struct Result
    {
        bool full;        // the whole text matched (trailing blanks and comments included)
        const char* stop; // where matching stopped: after the last complete item
        const char* next; // the first character after `stop` that is no blank or comment
    };
    // Empties both name sets and parses [first, last).
    Result Parse(const char* first, const char* last);
    // The compatibility directive was met in the last parse.
    bool IsCompatibilityMode() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
