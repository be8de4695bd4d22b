// MathEvaluator: compiles an arithmetic expression typed as text into a postfix program and
// runs it on a stack of doubles. The grammar (recursive descent, only the space character
// skips):
//
//   expression := term { ("+" | "-") term }
//   term       := power { ("*" | "/" | "%") power }
//   power      := factor { "^" factor }              left-associative: 2^3^2 = 64
//   factor     := based | number | "$" hex | "-" factor | "+" factor | "(" expression ")"
//               | name [ "(" arguments ")" ]
//
// Numbers are read by the C library's strtod (C locale) and may end in one unit-prefix
// letter (E P T G M k m, 0xB5 for micro, n p f a); based integers ("0x", "0b", "0o", "$") by
// strtoull, so both accept exactly what the C library accepts. Names are case-insensitive:
// 29 functions and the constants pi and e. Nesting (parentheses, signs, arguments) is bounded
// by kMaxNesting so that a hostile text fails to compile instead of exhausting the stack.
//
// The first evaluation folds constant sub-expressions into single constants; an evaluation
// makes one allocation (the stack) and no recursion.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct MathFunction
{
    // Applies the operation at the stack pointer (which points at the top element).
    void (*operation)(double*& sp) = nullptr;
    int arity = 1;
    bool pure = true;
};

class MathEvaluator
{
  public:
    static constexpr int kMaxNesting = 256;

    class StackItem
    {
      public:
        virtual ~StackItem() = default;
        virtual void Execute(double*& sp) = 0;
        virtual bool IsFunction() const = 0;
        virtual bool IsConstant() const = 0;
        virtual int GetItemCount() const = 0;
    };
    class StackItemConst;
    class StackItemVar;
    class StackItemFunc;

    MathEvaluator();
    ~MathEvaluator();
    MathEvaluator(const MathEvaluator&) = delete;
    MathEvaluator& operator=(const MathEvaluator&) = delete;

    void Reset();
    void AddFunction(const std::string& name, MathFunction function);
    void AddConstant(const std::string& name, double value);
    void Clear();
    bool Compile(const char* text);
    // False for an empty program (result unchanged).
    bool Evaluate(double& result, bool noFold);

    size_t GetProgramSize() const { return m_program.size(); }

  private:
    bool ParseExpression();
    bool ParseTerm();
    bool ParsePower();
    bool ParseFactor();
    bool ParseNumber();
    bool ParseBasedInteger(int base);
    bool ParseName();
    bool ParseArguments(int arity, bool& allConstant);
    void SkipSpaces();
    void EmitConst(double value);
    // Emits a function item; its operands are the last `arity` sub-expressions.
    void EmitFunction(const MathFunction& function, bool argsConstant);
    bool LastIsConstant() const;

    bool m_folded = false;
    std::map<std::string, MathFunction> m_functions;
    std::map<std::string, double*> m_variables;
    std::map<std::string, double> m_constants;
    std::vector<std::unique_ptr<StackItem>> m_program;

    const char* m_cursor = nullptr;
    int m_depth = 0;
};
