// The expression evaluator (see MathEvaluator.h).
#include "code/maths/MathEvaluator.h"

#include "platform/text/Numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The parser emits a postfix program of stack items: operands come first, then the function that
// uses them. A literal or named constant becomes this kind, and Evaluate also puts one in place of
// each constant subexpression it folds.
class MathEvaluator::StackItemConst : public StackItem
{
  public:
    explicit StackItemConst(double v) : m_value(v) {}
    // The pointer moves before the write, so it rests on the top value afterwards. The first push
    // therefore lands in element 1 of the stack block.
    void Execute(double*& sp) override { *++sp = m_value; }
    bool IsFunction() const override { return false; }
    bool IsConstant() const override { return true; }
    int GetItemCount() const override { return 1; }

  private:
    double m_value;
};

// Holds the address of the variable rather than its value, so one compiled program gives new
// results as the variable changes. The double must outlive the program.
class MathEvaluator::StackItemVar : public StackItem
{
  public:
    explicit StackItemVar(double* source) : m_source(source) {}
    void Execute(double*& sp) override { *++sp = *m_source; }
    bool IsFunction() const override { return false; }
    bool IsConstant() const override { return false; }
    int GetItemCount() const override { return 1; }

  private:
    double* m_source;
};

// Applies a function to the values on top of the stack. It keeps its own copy of the MathFunction,
// so registering another function under the same name later does not change a program already
// compiled.
class MathEvaluator::StackItemFunc : public StackItem
{
  public:
    StackItemFunc(const MathFunction& f, bool argsConstant) : m_function(f), m_args(argsConstant) {}
    void Execute(double*& sp) override { m_function.operation(sp); }
    bool IsFunction() const override { return true; }
    // Constant only if the function is pure and each of its arguments was constant at parse time.
    // An impure function stays in the program and runs on every evaluation.
    bool IsConstant() const override { return m_function.pure && m_args; }
    // Counts the operands plus the function itself; Evaluate takes one off to learn how many
    // operand items to erase.
    int GetItemCount() const override { return m_function.arity + 1; }

  private:
    MathFunction m_function;
    bool m_args;
};

namespace
{
// Arity-1 operations replace the top; arity-2 ones drop one element and store there, the
// deeper element being the first operand.
template <double (*F)(double)> void Unary(double*& sp)
{
    *sp = F(*sp);
}
template <double (*F)(double, double)> void Binary(double*& sp)
{
    // After the drop the second operand is still in memory just above the new top, so it can be
    // read as sp[1]. For 7-2 the slots hold 7 and 2, and the 7 is overwritten with 5.
    --sp;
    sp[0] = F(sp[0], sp[1]);
}

double Negate(double a)
{
    return -a;
}
double Add(double a, double b)
{
    return a + b;
}
double Subtract(double a, double b)
{
    return a - b;
}
double Multiply(double a, double b)
{
    return a * b;
}
double Divide(double a, double b)
{
    // A zero divisor is not rejected: IEEE division gives an infinity, or NaN for 0/0, and
    // evaluation still succeeds.
    return a / b;
}
double Remainder(double a, double b)
{
    // The result takes the sign of the first operand: -7 % 3 gives -1, not 2.
    return std::fmod(a, b);
}
double Power(double a, double b)
{
    return std::pow(a, b);
}
double Abs(double a)
{
    return std::fabs(a);
}
double Sign(double a)
{
    // Zero of either sign gives 0, and so does NaN, because both comparisons are false for it.
    return a < 0 ? -1.0 : (a > 0 ? 1.0 : 0.0);
}
double Trunc(double a)
{
    return std::trunc(a);
}
double Ceil(double a)
{
    return std::ceil(a);
}
double Floor(double a)
{
    return std::floor(a);
}
double Round(double a)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::round(a);
}
double Sqrt(double a)
{
    return std::sqrt(a);
}
double Exp(double a)
{
    return std::exp(a);
}
double Log2(double a)
{
    return std::log2(a);
}
double Log10(double a)
{
    return std::log10(a);
}
double Ln(double a)
{
    return std::log(a);
}
// The base is the first argument: log(2, 8) is ln 8 / ln 2, which is 3.
double LogBase(double a, double b)
{
    return std::log(b) / std::log(a);
}
double Rad(double a)
{
    // The factor is pi/180. The trigonometric functions work in radians, so an angle in degrees is
    // written sin(rad(30)).
    return a * 0.017453292519943295;
}
double Deg(double a)
{
    return a * 57.29577951308232;
}
double Sin(double a)
{
    return std::sin(a);
}
double Cos(double a)
{
    return std::cos(a);
}
double Tan(double a)
{
    return std::tan(a);
}
double Sinh(double a)
{
    return std::sinh(a);
}
double Cosh(double a)
{
    return std::cosh(a);
}
double Tanh(double a)
{
    return std::tanh(a);
}
double Asin(double a)
{
    return std::asin(a);
}
double Acos(double a)
{
    return std::acos(a);
}
double Atan(double a)
{
    return std::atan(a);
}
double Atan2(double a, double b)
{
    return std::atan2(a, b);
}
double Min(double a, double b)
{
    // When either operand is NaN the comparison is false and the first operand is returned. Max
    // behaves the same way, so the order of arguments matters with NaN.
    return a > b ? b : a;
}
double Max(double a, double b)
{
    return b > a ? b : a;
}
double Hypot(double a, double b)
{
    return std::hypot(a, b);
}

// Wraps a plain function as a table entry with its arity, marked pure so that calls with constant
// arguments can be folded. Something that returns a different value each time must not be
// registered through this or Fn2.
template <double (*F)(double)> MathFunction Fn1()
{
    return MathFunction{&Unary<F>, 1, true};
}
template <double (*F)(double, double)> MathFunction Fn2()
{
    return MathFunction{&Binary<F>, 2, true};
}

std::string Lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes above 127 would give where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The unit-prefix factor of a letter, or 0 when it is none.
double PrefixFactor(unsigned char c)
{
    // Case matters here, unlike in names: 5m is 0.005 but 5M is 5000000.
    switch (c)
    {
    case 'E':
        return 1e18;
    case 'P':
        return 1e15;
    case 'T':
        return 1e12;
    case 'G':
        return 1e9;
    case 'M':
        return 1e6;
    case 'k':
        return 1e3;
    case 'm':
        return 1e-3;
    // The micro sign as a single Latin-1 byte. The parameter is unsigned so that this label can
    // match.
    case 0xB5:
        return 1e-6;
    case 'n':
        return 1e-9;
    case 'p':
        return 1e-12;
    case 'f':
        return 1e-15;
    case 'a':
        return 1e-18;
    default:
        return 0.0;
    }
}

// Holds the nesting depth for one recursive step.
class DepthGuard
{
  public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    // Undoing the count in the destructor covers the many early returns of the parser, so sibling
    // expressions do not add to each other's depth.
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    int& m_depth;
};
} // namespace

MathEvaluator::MathEvaluator()
{
    Reset();
}

MathEvaluator::~MathEvaluator() = default;

// Goes back to the built-in functions and constants. Added functions, constants and variables are
// dropped, and so is the compiled program.
void MathEvaluator::Reset()
{
    m_functions.clear();
    m_variables.clear();
    m_constants.clear();
    AddFunction("pow", Fn2<Power>());
    AddFunction("abs", Fn1<Abs>());
    AddFunction("sign", Fn1<Sign>());
    AddFunction("trunc", Fn1<Trunc>());
    AddFunction("int", Fn1<Trunc>());
    AddFunction("ceil", Fn1<Ceil>());
    AddFunction("floor", Fn1<Floor>());
    AddFunction("round", Fn1<Round>());
    AddFunction("sqrt", Fn1<Sqrt>());
    AddFunction("exp", Fn1<Exp>());
    AddFunction("log2", Fn1<Log2>());
    AddFunction("log10", Fn1<Log10>());
    AddFunction("ln", Fn1<Ln>());
    AddFunction("log", Fn2<LogBase>());
    AddFunction("rad", Fn1<Rad>());
    AddFunction("deg", Fn1<Deg>());
    AddFunction("sin", Fn1<Sin>());
    AddFunction("cos", Fn1<Cos>());
    AddFunction("tan", Fn1<Tan>());
    AddFunction("sinh", Fn1<Sinh>());
    AddFunction("cosh", Fn1<Cosh>());
    AddFunction("tanh", Fn1<Tanh>());
    AddFunction("asin", Fn1<Asin>());
    AddFunction("acos", Fn1<Acos>());
    AddFunction("atan", Fn1<Atan>());
    AddFunction("atan2", Fn2<Atan2>());
    AddFunction("min", Fn2<Min>());
    AddFunction("max", Fn2<Max>());
    AddFunction("hypot", Fn2<Hypot>());
    AddConstant("pi", 3.141592653589793);
    AddConstant("e", 2.718281828459045);
    Clear();
}

void MathEvaluator::AddFunction(const std::string& name, MathFunction function)
{
    // Names are stored in lower case and ParseName lowers what it reads, so lookup ignores case. A
    // name already present is replaced.
    m_functions[Lower(name)] = function;
}

void MathEvaluator::AddConstant(const std::string& name, double value)
{
    m_constants[Lower(name)] = value;
}

void MathEvaluator::Clear()
{
    m_program.clear();
    // Evaluate folds a program once; without this reset the next compiled program would never be
    // folded.
    m_folded = false;
}

bool MathEvaluator::Compile(const char* text)
{
    Clear();
    if (!text)
        return false;
    m_cursor = text;
    m_depth = 0;
    const bool parsed = ParseExpression();
    // The whole text must be used up: in "1)" the expression parses as 1, but the leftover
    // parenthesis makes the compile fail.
    return parsed && *m_cursor == '\0' && !m_program.empty();
}

void MathEvaluator::SkipSpaces()
{
    while (*m_cursor == ' ')
        ++m_cursor;
}

void MathEvaluator::EmitConst(double value)
{
    m_program.push_back(std::make_unique<StackItemConst>(value));
}

void MathEvaluator::EmitFunction(const MathFunction& function, bool argsConstant)
{
    m_program.push_back(std::make_unique<StackItemFunc>(function, argsConstant));
}

bool MathEvaluator::LastIsConstant() const
{
    // In postfix order the last item is the root of the subexpression just parsed, so its answer
    // holds for that whole subexpression.
    return !m_program.empty() && m_program.back()->IsConstant();
}

// Lowest precedence level: each operand is a full term, so products bind tighter. The operator is
// emitted after both operands, which groups from the left: 8-3-2 becomes 8 3 - 2 - and gives 3.
bool MathEvaluator::ParseExpression()
{
    if (!ParseTerm())
        return false;
    while (*m_cursor == '+' || *m_cursor == '-')
    {
        const char op = *m_cursor++;
        // This must be asked before the next term is parsed, while the last item is still the root
        // of the left operand.
        const bool first = LastIsConstant();
        if (!ParseTerm())
            return false;
        const bool constant = first && LastIsConstant();
        EmitFunction(op == '+' ? Fn2<Add>() : Fn2<Subtract>(), constant);
    }
    return true;
}

bool MathEvaluator::ParseTerm()
{
    if (!ParsePower())
        return false;
    while (*m_cursor == '*' || *m_cursor == '/' || *m_cursor == '%')
    {
        const char op = *m_cursor++;
        const bool first = LastIsConstant();
        if (!ParsePower())
            return false;
        const bool constant = first && LastIsConstant();
        EmitFunction(op == '*'   ? Fn2<Multiply>()
                     : op == '/' ? Fn2<Divide>()
                                 : Fn2<Remainder>(),
                     constant);
    }
    return true;
}

// Powers group from the left too: 2^3^2 is 64. A sign belongs to the factor, so it binds tighter
// than the power and -2^2 is 4.
bool MathEvaluator::ParsePower()
{
    if (!ParseFactor())
        return false;
    while (*m_cursor == '^')
    {
        ++m_cursor;
        const bool first = LastIsConstant();
        if (!ParseFactor())
            return false;
        EmitFunction(Fn2<Power>(), first && LastIsConstant());
    }
    return true;
}

bool MathEvaluator::ParseFactor()
{
    DepthGuard guard(m_depth);
    // Each parenthesis, sign or call recurses through here, so this limit keeps a long run of "("
    // or "-" from exhausting the call stack. A nested call uses two levels, as ParseArguments
    // counts one as well.
    if (m_depth > kMaxNesting)
        return false;
    SkipSpaces();
    const char c = *m_cursor;
    // Tested before the plain number case, which also accepts a leading 0. The prefix is skipped
    // by hand since strtoull gets the base: 0b101 is 5.
    if (c == '0' && (m_cursor[1] == 'x' || m_cursor[1] == 'b' || m_cursor[1] == 'o'))
    {
        const int base = m_cursor[1] == 'x' ? 16 : (m_cursor[1] == 'b' ? 2 : 8);
        m_cursor += 2;
        return ParseBasedInteger(base);
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
        return ParseNumber();
    if (c == '$')
    {
        ++m_cursor;
        return ParseBasedInteger(16);
    }
    if (c == '-')
    {
        ++m_cursor;
        if (!ParseFactor())
            return false;
        // The minus has one operand, so it is constant exactly when the factor just parsed is.
        EmitFunction(Fn1<Negate>(), LastIsConstant());
        return true;
    }
    if (c == '+')
    {
        ++m_cursor;
        return ParseFactor();
    }
    if (c == '(')
    {
        ++m_cursor;
        if (!ParseExpression() || *m_cursor != ')')
            return false;
        ++m_cursor;
        // The operator loops look only at the very next character, so without this "(1) + 2" would
        // stop at the blank.
        SkipSpaces();
        return true;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
        return ParseName();
    return false;
}

bool MathEvaluator::ParseNumber()
{
    const char* end = m_cursor;
    double value = kestrune::ParseDoubleC(m_cursor, &end);
    if (end == m_cursor)
        return false;
    m_cursor = end;
    // Blanks may stand between a number and its prefix letter: "5 k" is 5000.
    SkipSpaces();
    if (const double factor = PrefixFactor(static_cast<unsigned char>(*m_cursor)); factor != 0.0)
    {
        value *= factor;
        ++m_cursor;
    }
    EmitConst(value);
    return true;
}

bool MathEvaluator::ParseBasedInteger(int base)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(m_cursor, &end, base);
    // Reading stops at the first character that is no digit of the base. In 0b102 the value is 2
    // and the last digit stays unread, so Compile fails.
    m_cursor = end;
    EmitConst(static_cast<double>(value));
    return true;
}

bool MathEvaluator::ParseName()
{
    const char* start = m_cursor;
    while (std::isalnum(static_cast<unsigned char>(*m_cursor)) || *m_cursor == '_')
        ++m_cursor;
    const std::string name = Lower(std::string(start, m_cursor));
    SkipSpaces();
    // Only a following parenthesis makes a name a function, so a function and a constant may share
    // a name without conflict.
    if (*m_cursor == '(')
    {
        const auto f = m_functions.find(name);
        if (f == m_functions.end())
            return false;
        const MathFunction function = f->second;
        ++m_cursor;
        bool constant = true;
        if (!ParseArguments(function.arity, constant) || *m_cursor != ')')
            return false;
        // Blanks after a call's ")" are skipped as after a parenthesis, so that "sqrt(16) * 2"
        // reads like "(16) * 2" instead of leaving " * 2" unread.
        ++m_cursor;
        SkipSpaces();
        EmitFunction(function, constant);
        return true;
    }
    // Constants are looked up before variables, so a variable named pi or e is hidden by the
    // built-in constant.
    if (const auto k = m_constants.find(name); k != m_constants.end())
    {
        EmitConst(k->second);
        return true;
    }
    if (const auto v = m_variables.find(name); v != m_variables.end())
    {
        m_program.push_back(std::make_unique<StackItemVar>(v->second));
        return true;
    }
    return false;
}

bool MathEvaluator::ParseArguments(int arity, bool& allConstant)
{
    allConstant = true;
    if (arity == 0)
        return true;
    DepthGuard guard(m_depth);
    if (m_depth > kMaxNesting)
        return false;
    if (!ParseExpression())
        return false;
    // Taken after each argument, while that argument's root is still the last item; asking once at
    // the end would test only the last argument.
    allConstant = LastIsConstant();
    int count = 1;
    // Stops at the expected count, so a surplus comma is left for the caller, which wants ")"
    // there: sin(1,2) fails. Too few arguments fail in the count test below.
    while (*m_cursor == ',' && count < arity)
    {
        ++m_cursor;
        if (!ParseExpression())
            return false;
        allConstant = allConstant && LastIsConstant();
        ++count;
    }
    return count == arity;
}

// Runs the program from left to right on a fresh stack. The first run without noFold also shortens
// the program, so later runs do less work. An empty program returns false and leaves the result
// untouched.
bool MathEvaluator::Evaluate(double& result, bool noFold)
{
    if (m_program.empty())
        return false;
    // Element 0 stands for "below the first push", so the pointer never leaves the block.
    std::vector<double> stack(m_program.size() + 1);
    double* sp = stack.data();
    // A program of one item has nothing to fold.
    if (!m_folded && !noFold && m_program.size() > 1)
    {
        // Folds while evaluating. For 2*3+x the items are 2 3 * x +; at the product the top is 6,
        // so the program becomes 6 x +, and the run goes on with the stack already right.
        for (size_t i = 0; i < m_program.size(); ++i)
        {
            StackItem* item = m_program[i].get();
            item->Execute(sp);
            if (!(item->IsFunction() && item->IsConstant()))
                continue;
            // Read before the item is replaced, since the assignment below destroys it. Each
            // operand is a single item by now, because constant operands that were calls have
            // already been folded.
            const size_t operands = static_cast<size_t>(item->GetItemCount() - 1);
            m_program[i] = std::make_unique<StackItemConst>(*sp);
            m_program.erase(m_program.begin() + static_cast<std::ptrdiff_t>(i - operands),
                            m_program.begin() + static_cast<std::ptrdiff_t>(i));
            // The erased operands stood before this item, so it has moved down by that many
            // places; the index follows it, or the loop would skip items.
            i -= operands;
        }
        m_folded = true;
    }
    else
    {
        for (const auto& item : m_program)
            item->Execute(sp);
    }
    result = *sp;
    return true;
}
