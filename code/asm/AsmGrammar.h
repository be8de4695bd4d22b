// The grammar of the assembler language, behind an action interface so that the assembler and
// the code editor's colouring share one definition: the same rules, keywords and literals,
// differing only in what their actions and conditions do.
//
// Actions run the moment their rule matches and are not undone when an enclosing alternative
// fails; every operand form therefore starts with ResetOperands, every bracketed address with
// AddressStart, and an instruction's Encode runs only once its whole statement, ";" included,
// has matched. Statements for an architecture other than the code's are parsed with actions
// switched off (the conditions are still asked). The parser is hand-written (AsmGrammar.cpp
// says how it keeps the rules of an ordered-choice grammar); this header is all it exposes.
#pragma once

#include <memory>
#include <string_view>

struct AsmFormRow;

enum class AsmAction
{
    // operands
    ResetOperands,
    AddressStart,
    VariableName,
    BaseRegister,
    IndexRegister,
    Scale,
    ByteDisplacement,
    Displacement,
    ConstantName,
    FirstRegister,
    SecondRegister,
    StIndex,
    ImmediateNumber,
    ImmediateName,
    LabelOperand,
    Mnemonic,
    // statements and directives
    LabelDefinitionName,
    DefineLabel,
    StageDigit,
    Stage,
    Arch32,
    Arch64,
    ArchBoth,
    Compat,
    // declarations
    DeclarationKeyword,
    BeginDeclaration,
    ArraySize,
    AllChannelValues,
    ChannelValue0,
    ChannelValue1,
    ChannelValue2,
    ChannelValue3,
    RandomLow,
    RandomHigh,
    RandomInit,
    DeclareFloat,
    DeclareDouble,
    DeclareInt,
    DeclareBool,
    DeclareFloatArray,
    DeclareDoubleArray,
    DeclareIntArray,
    DeclareBoolArray,
    DeclareInput,
    DeclareOutput,
    DeclareArrayInput,
    DeclareMemRefInput,
    DeclareMemArrayRefInput,
    // what only the code editor's colouring needs
    StRegister,        // a whole "st(i)" operand, after its digit
    ConstName,         // a name declared with "__const"
    RandomWord,        // the word "rand" of a random initialiser
    InactiveStatement, // a whole statement parsed with actions switched off (fired all the same)
};

class IAsmActions
{
  public:
    virtual ~IAsmActions() = default;
    // [first, last) is the text the rule matched (one character for the digit actions).
    virtual void OnAction(AsmAction action, const char* first, const char* last) = 0;
    // The statement matched this row of the form table.
    virtual void Encode(const AsmFormRow& row) = 0;
    // The conditions. Their answers may change only through the directives' actions (Compat,
    // Arch32, Arch64, ArchBoth): the parser asks them at the start of the statements and again
    // after each architecture directive.
    virtual bool ArchSectionMatchesKind() = 0;
    virtual bool ArchAllows64BitForms() = 0;
    virtual bool IsCompatibilityMode() = 0;
};

class AsmGrammar
{
  public:
    explicit AsmGrammar(IAsmActions& actions);
    ~AsmGrammar();
    AsmGrammar(const AsmGrammar&) = delete;
    AsmGrammar& operator=(const AsmGrammar&) = delete;

    struct Result
    {
        bool full;        // the whole text matched (trailing white space and comments aside)
        const char* stop; // where matching stopped
    };
    Result Parse(const char* first, const char* last);

    // Empties both name tables and puts the eight wave names into the external-name table.
    void ResetNameTables();

    // Whether the name is in the declared-name table now (its variables, and the named
    // constants outside compatibility mode).
    bool IsDeclaredName(std::string_view name) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
