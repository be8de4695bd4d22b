// The DSP grammar as recursive descent: one function per rule, each on the cursor `p`, answering
// whether the rule matched; a rule that fails puts the cursor back where it started. Every
// token function skips blanks and comments first.
#include "code/dsp/DspGrammar.h"

#include "code/asm/CharClasses.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

namespace
{
// The character tests here read the shared class table through one helper each, so the lexical
// rules below agree on what counts as a letter, digit, word character or blank.
bool IsAlpha(char c)
{
    return codechars::Is(c, codechars::kAlpha);
}
bool IsDigit(char c)
{
    return codechars::Is(c, codechars::kDigit);
}
// Built from the digit test plus both letter cases, so "0xff" and "0xFF" are read alike.
// HexLiteral relies on this test before it converts a letter to its value.
bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsWordChar(char c)
{
    return codechars::Is(c, codechars::kWord);
}
bool IsBlank(char c)
{
    return codechars::Is(c, codechars::kBlank);
}

// Register names that NewName refuses in both modes. The comparison is exact and case-sensitive,
// so "eax" is refused as a declared name while "EAX" is accepted.
constexpr const char* kAlwaysReserved[] = {"eax", "ebx", "ecx", "edx", "ebp", "edi", "esi",
                                           "rax", "rbx", "rcx", "rdx", "rbp", "rdi", "rsi"};
// Refused as declared names too, but not once the compatibility directive has been read;
// IsReserved makes that distinction.
constexpr const char* kTableNames[] = {"sine",     "dsine",     "cosine",   "dcosine",
                                       "sawtooth", "dsawtooth", "triangle", "dtriangle"};
// Program puts these in `scalars` before the first declaration unless compatibility mode is on.
// They then read like declared scalars, and a declaration that reuses one fails because the name
// is already known.
constexpr const char* kBuiltinNames[] = {"KT_CHANNEL_GATE_OFFSET",
                                         "KT_CHANNEL_TRIGGER_OFFSET",
                                         "KT_SAMPLE_POS_OFFSET",
                                         "KT_FRAME_POS_OFFSET",
                                         "KT_CHANNEL_MASK_OFFSET",
                                         "KT_CHANNEL_GLOBAL_ID_OFFSET",
                                         "KT_IS_POLY_PROCESS",
                                         "PI",
                                         "DPI",
                                         "E",
                                         "DE",
                                         "SQRT2",
                                         "DSQRT2"};

// Connector keywords (no initialiser, no size) and the array connector keywords.
constexpr const char* kConnectorKeywords[] = {
    "streamin",     "streamout",      "polyin",          "polyout",       "monoin",
    "monoout",      "streamdoublein", "streamdoubleout", "polydoublein",  "polydoubleout",
    "monodoublein", "monodoubleout",  "streamboolin",    "streamboolout", "polyboolin",
    "polyboolout",  "polyintin",      "polyintout"};
// Names declared with these go into `arrays` and need a size in brackets; a list entry without one
// makes the declaration fail.
constexpr const char* kArrayConnectorKeywords[] = {"memin", "floatarrayin"};
// The first letters differ, and Declaration picks the literal kind from that letter alone. A new
// keyword that shares a first letter with one of these would get the wrong kind.
constexpr const char* kVariableKeywords[] = {"float", "double", "int", "bool"};

struct FunctionKeyword
{
    std::string_view name;
    // FunctionCall tests this against 2: a two-argument function needs a comma and a second
    // expression, and one with another value here takes a single expression.
    int arguments;
};
constexpr FunctionKeyword kFunctions[] = {
    {"abs", 1},   {"sign", 1},  {"sqrt", 1}, {"ln", 1},  {"log10", 1},  {"log2", 1},
    {"sin1", 1},  {"cos1", 1},  {"tan1", 1}, {"exp", 1}, {"rndint", 1}, {"round", 1},
    {"trunc", 1}, {"floor", 1}, {"ceil", 1}, {"int", 1}, {"float", 1},  {"double", 1},
    {"bool", 1},  {"pow", 2},   {"max", 2},  {"min", 2}};

// Kept as text because HopBlock compares the written digits, not their value. "16" matches, while
// "016" and "0x10" do not.
constexpr const char* kHopSizes[] = {"2",   "4",   "8",    "16",   "32",   "64",  "128",
                                     "256", "512", "1024", "2048", "4096", "8192"};

// Declared names, looked up by the text's own characters (no copy per lookup).
struct NameHash
{
    using is_transparent = void;
    // Taking a string_view lets stored strings and pieces of the source text hash alike. Lookup by
    // string_view needs both this transparent hash and the transparent std::equal_to<> in NameSet;
    // with one of them missing, the `find` calls would no longer compile.
    size_t operator()(std::string_view name) const noexcept
    {
        return std::hash<std::string_view>{}(name);
    }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

enum class LiteralKind
{
    Float,
    Double,
    Int,
    Bool
};
} // namespace

// State of one parse. The rules move `p` towards `end`, report what they match through `actions`
// and look names up in the two sets. An action goes out as soon as its piece matches and is not
// withdrawn when an enclosing rule fails and moves `p` back, so the receiver can see actions from
// an attempt that is later given up.
struct DspGrammar::Impl
{
    explicit Impl(IDspActions& a) : actions(a) {}

    // Held by reference, so the receiver has to outlive the grammar object.
    IDspActions& actions;
    // `p` and `end` point into the caller's text, as do the ranges passed to the actions. The text
    // is not copied, so it has to stay in place for the whole parse.
    const char* p = nullptr;
    const char* end = nullptr;
    // Set by the directive at the top of the text. It affects which names are reserved and whether
    // the builtin names are registered, and it keeps its value after the parse for
    // IsCompatibilityMode.
    bool compatibility = false;
    bool colours = false; // the actions colour the text
    // Nesting count shared by Statement, Expression and Unary, the three rules through which the
    // recursion passes. Nest raises and lowers it.
    int depth = 0;
    // A name is in at most one of the two sets, because NewName refuses a name found in either.
    // That is what lets Primary and Assignment try the scalar form and then the array form without
    // ambiguity.
    NameSet scalars;
    NameSet arrays;

    void Act(DspAction action, const char* first, const char* last)
    {
        actions.OnAction(action, first, last);
    }
    void Colour(DspColour colour, const char* first, const char* last)
    {
        if (colours)
            actions.OnColour(colour, first, last);
    }

    // ---- lexical ----
    void Skip()
    {
        for (;;)
        {
            while (p < end && IsBlank(*p))
                ++p;
            // A line comment takes its line ending with it, "\r\n" counting as one. At the end of
            // the text it simply stops.
            if (end - p >= 2 && p[0] == '/' && p[1] == '/')
            {
                p += 2;
                while (p < end && *p != '\r' && *p != '\n')
                    ++p;
                if (p < end && *p == '\r')
                    ++p;
                if (p < end && *p == '\n')
                    ++p;
                continue;
            }
            if (end - p >= 2 && p[0] == '/' && p[1] == '*')
            {
                const std::string_view rest(p + 2, static_cast<size_t>(end - p - 2));
                const size_t close = rest.find("*/");
                if (close == std::string_view::npos)
                    return; // not a comment: the text fails here
                p += 2 + close + 2;
                continue;
            }
            return;
        }
    }

    // A punctuation token (coloured as an operator).
    bool Char(char c)
    {
        // CharPlain has just moved past the character, so it lies at p - 1 whatever blanks were
        // skipped before it.
        if (!CharPlain(c))
            return false;
        Colour(DspColour::Operator, p - 1, p);
        return true;
    }
    // On a mismatch the cursor stays after the skipped blanks and comments. Rules that need their
    // exact starting point save it themselves before they call this or Char.
    bool CharPlain(char c)
    {
        Skip();
        if (p < end && *p == c)
        {
            ++p;
            return true;
        }
        return false;
    }
    // Whether `c` is the next token; consumes nothing.
    bool Next(char c)
    {
        const char* save = p;
        const bool next = CharPlain(c);
        p = save;
        return next;
    }
    // A character not followed by `notNext`.
    bool CharNotBefore(char c, char notNext)
    {
        const char* save = p;
        Skip();
        if (p < end && *p == c && !(p + 1 < end && p[1] == notNext))
        {
            ++p;
            return true;
        }
        p = save;
        return false;
    }
    bool Text(const char* t)
    {
        const char* save = p;
        Skip();
        const size_t n = std::strlen(t);
        // The length is checked first so that memcmp does not read beyond `end`; the text need not
        // be null-terminated.
        if (static_cast<size_t>(end - p) >= n && std::memcmp(p, t, n) == 0)
        {
            p += n;
            return true;
        }
        p = save;
        return false;
    }
    // `t` at the cursor, which is past blanks and comments already.
    bool TextHere(const char* t)
    {
        const size_t n = std::strlen(t);
        if (static_cast<size_t>(end - p) >= n && std::memcmp(p, t, n) == 0)
        {
            p += n;
            return true;
        }
        return false;
    }
    // An operator at the cursor, coloured when it matches.
    bool Operator(const char* op)
    {
        const char* start = p;
        if (!TextHere(op))
            return false;
        Colour(DspColour::Operator, start, p);
        return true;
    }
    // Whether the character at the cursor begins one of the operators (a cheap test before
    // they are tried one by one).
    template <class Ops> bool StartsAnOperator(const Ops& ops) const
    {
        if (p >= end)
            return false;
        // Looks at the first character alone, so a true answer still needs the full comparison in
        // Operator. It expects blanks to be skipped already, as Level and ComparisonLevel do.
        for (const char* op : ops)
            if (op[0] == *p)
                return true;
        return false;
    }
    // A keyword as a whole word.
    bool Keyword(const char* k)
    {
        const char* save = p;
        Skip();
        const size_t n = std::strlen(k);
        // The last condition refuses a keyword that is merely the start of a longer word: "int"
        // does not match in "integer". It also makes the order of the keyword lists irrelevant,
        // since "streamin" cannot match the front of "streaminx".
        if (static_cast<size_t>(end - p) >= n && std::memcmp(p, k, n) == 0 &&
            !(p + n < end && IsWordChar(p[n])))
        {
            p += n;
            return true;
        }
        p = save;
        return false;
    }
    // Returns the list's own string, so the caller can use its length and letters; null means that
    // none matched and the cursor has not moved.
    template <size_t N> const char* AnyKeyword(const char* const (&list)[N])
    {
        for (const char* k : list)
            if (Keyword(k))
                return k;
        return nullptr;
    }
    // A keyword, coloured when it matches.
    bool Keyword(const char* k, DspColour colour)
    {
        if (!Keyword(k))
            return false;
        // The start is counted back from the cursor because Keyword may have skipped blanks before
        // the word.
        Colour(colour, p - std::strlen(k), p);
        return true;
    }
    // An identifier at the cursor (after skipping); [first, last) on success.
    bool Identifier(const char** first, const char** last)
    {
        const char* save = p;
        Skip();
        if (p < end && (IsAlpha(*p) || *p == '_'))
        {
            const char* start = p;
            while (p < end && IsWordChar(*p))
                ++p;
            *first = start;
            *last = p;
            return true;
        }
        p = save;
        return false;
    }
    bool IsReserved(std::string_view name) const
    {
        for (const char* r : kAlwaysReserved)
            if (name == r)
                return true;
        if (!compatibility)
            for (const char* r : kTableNames)
                if (name == r)
                    return true;
        return false;
    }
    bool Known(std::string_view name) const
    {
        return scalars.find(name) != scalars.end() || arrays.find(name) != arrays.end();
    }
    // Matches an identifier that may still be declared: not reserved and not in either set. It
    // does not record the name; the declaration rules insert it once they have matched enough. The
    // two outputs may be written even when the answer is false.
    bool NewName(const char** first, const char** last)
    {
        const char* save = p;
        if (Identifier(first, last))
        {
            const std::string_view name(*first, static_cast<size_t>(*last - *first));
            if (!IsReserved(name) && !Known(name))
                return true;
        }
        p = save;
        return false;
    }
    bool KnownScalar(const char** first, const char** last)
    {
        const char* save = p;
        if (Identifier(first, last) &&
            scalars.find(std::string_view(*first, static_cast<size_t>(*last - *first))) !=
                scalars.end())
            return true;
        p = save;
        return false;
    }
    bool KnownArray(const char** first, const char** last)
    {
        const char* save = p;
        if (Identifier(first, last) &&
            arrays.find(std::string_view(*first, static_cast<size_t>(*last - *first))) !=
                arrays.end())
        {
            // An array name counts as one only with "[" after it. Next leaves the bracket in place
            // for the caller, which matches it with Char and so colours it.
            if (Next('['))
                return true;
        }
        p = save;
        return false;
    }

    // "0x" and 1 to maxDigits hexadecimal digits (after skipping); the value in *value.
    bool HexLiteral(int maxDigits, uint64_t* value)
    {
        // At least one digit must follow the "x", so "0x" alone is not taken here. The caller has
        // to skip blanks first.
        if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHex(p[2]))
        {
            const char* q = p + 2;
            uint64_t v = 0;
            int n = 0;
            while (q < end && IsHex(*q))
            {
                // Too many digits means no match and an unmoved cursor. With a limit of 8,
                // "0x123456789" falls through to the caller's decimal rule, which takes the "0",
                // and the token after it then fails on the "x". The largest limit passed, 16
                // digits, just fills the 64 bits of `v`.
                if (++n > maxDigits)
                    return false;
                const char c = *q++;
                // Setting bit 0x20 turns an upper-case letter into lower case, so one subtraction
                // serves both. For "1B", `v` is 1, then 1 * 16 + ('b' - 'a' + 10) = 27.
                v = v * 16 + static_cast<uint64_t>(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
            }
            p = q;
            *value = v;
            return true;
        }
        return false;
    }
    // Decimal real: optional sign, digits with optional "." and fraction (leading or trailing
    // "." allowed), optional exponent.
    bool DecimalReal()
    {
        const char* q = p;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        const char* digits = q;
        while (q < end && IsDigit(*q))
            ++q;
        bool any = q > digits;
        if (q < end && *q == '.')
        {
            const char* frac = ++q;
            while (q < end && IsDigit(*q))
                ++q;
            any = any || q > frac;
        }
        // A digit is needed on one side of the point: "1.", ".5" and "1.5" match, a lone "." or
        // "+" does not.
        if (!any)
            return false;
        if (q < end && (*q == 'e' || *q == 'E'))
        {
            const char* e = q + 1;
            if (e < end && (*e == '+' || *e == '-'))
                ++e;
            // The exponent is taken only if it has a digit. In "2e+" the match ends after the "2",
            // and the "e+" is left for the next token.
            if (e < end && IsDigit(*e))
            {
                while (e < end && IsDigit(*e))
                    ++e;
                q = e;
            }
        }
        p = q;
        return true;
    }
    // Decimal integer with an optional sign, within [low, high].
    bool DecimalInteger(bool sign, int64_t low, int64_t high)
    {
        const char* q = p;
        bool negative = false;
        // With `sign` false a leading "+" or "-" stays where it is, so no digits are found and the
        // rule fails. Array sizes and loop counts use it that way.
        if (sign && q < end && (*q == '+' || *q == '-'))
            negative = *q++ == '-';
        const char* digits = q;
        int64_t v = 0;
        while (q < end && IsDigit(*q))
        {
            v = v * 10 + (*q++ - '0');
            // Stops long digit strings before the 64-bit value can overflow. A value that passes
            // is at most 2^40, and ten times that plus 9 still fits easily.
            if (v > (int64_t{1} << 40))
                return false;
        }
        if (q == digits)
            return false;
        if (negative)
            v = -v;
        // The comparison is made on the signed 64-bit value, so -2147483648 is accepted for an int
        // although 2147483648 is not.
        if (v < low || v > high)
            return false;
        p = q;
        return true;
    }

    // A literal of a declared type (after skipping); [first, last) the text.
    bool Literal(LiteralKind kind, const char** first, const char** last)
    {
        const char* save = p;
        Skip();
        const char* start = p;
        uint64_t hex = 0;
        bool ok = false;
        switch (kind)
        {
        case LiteralKind::Float:
            ok = HexLiteral(8, &hex) || DecimalReal();
            break;
        case LiteralKind::Double:
            ok = HexLiteral(16, &hex) || DecimalReal();
            break;
        case LiteralKind::Int:
            // The hexadecimal form is limited by digit count and not by signed range: "0xFFFFFFFF"
            // is accepted, while 4294967295 in decimal is refused.
            ok = HexLiteral(8, &hex) || DecimalInteger(true, INT32_MIN, INT32_MAX);
            break;
        case LiteralKind::Bool:
            ok = Keyword("true") || Keyword("false");
            break;
        }
        if (!ok)
        {
            p = save;
            return false;
        }
        *first = start;
        *last = p;
        return true;
    }

    // ---- program ----
    bool Program(const char** stop)
    {
        *stop = p;
        // `stop` follows the end of the last directive, declaration or top-level statement that
        // matched. An error deep inside a block therefore leaves it before the whole enclosing
        // top-level statement, because the failed block gives back its text.
        while (CompatibilityDirective())
            *stop = p;
        // Sent exactly once per parse, after the directives, since the compatibility mode has to
        // be settled before names are registered.
        Act(DspAction::RegisterBuiltinNames, p, p);
        if (!compatibility)
            for (const char* name : kBuiltinNames)
                scalars.insert(name);
        // Declarations come before statements: once this loop ends, a further declaration is not
        // recognised and stops the parse. A name has to be declared before its use, because the
        // statement rules match against the two sets.
        while (Declaration())
            *stop = p;
        while (Statement(true))
            *stop = p;
        Skip();
        // Whatever is left after blanks and comments means failure. Empty text, or text of
        // comments alone, matches.
        return p == end;
    }

    bool CompatibilityDirective()
    {
        const char* save = p;
        Skip();
        const char* start = p;
        // CharPlain keeps the "#" from being coloured as an operator; the whole directive gets one
        // colour below. Keyword skips blanks, so a gap after the "#" is allowed.
        if (CharPlain('#') && Keyword("COMPATIBILITY_3_0_8"))
        {
            compatibility = true;
            Colour(DspColour::Directive, start, p);
            Act(DspAction::CompatibilityLine, start, p);
            return true;
        }
        p = save;
        return false;
    }

    bool Declaration()
    {
        // NameList and DeclaratorList leave the cursor where they failed; it is put back at the
        // end of this function.
        const char* save = p;
        Skip();
        const char* start = p;
        if (const char* k = AnyKeyword(kConnectorKeywords))
        {
            Colour(DspColour::Operator, start, p);
            Act(DspAction::DeclarationType, start, start + std::strlen(k));
            if (NameList(false))
                return true;
        }
        else if (const char* a = AnyKeyword(kArrayConnectorKeywords))
        {
            Colour(DspColour::Operator, start, p);
            Act(DspAction::DeclarationType, start, start + std::strlen(a));
            if (NameList(true))
                return true;
        }
        else if (const char* v = AnyKeyword(kVariableKeywords))
        {
            Colour(DspColour::Builtin, start, p);
            Act(DspAction::DeclarationType, start, start + std::strlen(v));
            // The first letter is enough here because AnyKeyword has already matched one of the
            // four words.
            const LiteralKind kind = v[0] == 'f'   ? LiteralKind::Float
                                     : v[0] == 'd' ? LiteralKind::Double
                                     : v[0] == 'i' ? LiteralKind::Int
                                                   : LiteralKind::Bool;
            if (DeclaratorList(kind))
                return true;
        }
        p = save;
        return false;
    }

    // Connector names (arrays: name "[" size "]" each), separated by ",", then ";".
    bool NameList(bool arraysOnly)
    {
        do
        {
            const char *f, *l;
            if (!NewName(&f, &l))
                return false;
            ColourNewName(f, l, arraysOnly);
            Act(DspAction::DeclarationName, f, l);
            // The size comes between the name and the commit, so the receiver gets
            // DeclarationName, DeclarationArraySize and CommitDeclaration in that order for an
            // array connector, and the same without the size for a plain one.
            if (arraysOnly && !ArraySize())
                return false;
            // The name is entered right after its commit, before the next comma is read. In
            // "streamin a, a;" the second "a" is then already known and the declaration fails.
            Act(DspAction::CommitDeclaration, l, l);
            (arraysOnly ? arrays : scalars).insert(std::string(f, static_cast<size_t>(l - f)));
        } while (Char(','));
        return Char(';');
    }

    // A new name is coloured when it is the kind of name its place asks for: an array name
    // when "[" follows, a scalar name when it does not.
    void ColourNewName(const char* f, const char* l, bool array)
    {
        // Declarator calls this twice for a scalar, first with `array` true and then false. For
        // "x;" the first call colours nothing and the second colours the name; for "x[8]" the
        // first does and there is no second.
        if (Next('[') == array)
            Colour(DspColour::Name, f, l);
    }

    bool ArraySize()
    {
        const char* save = p;
        if (Char('['))
        {
            Skip();
            const char* start = p;
            uint64_t hex = 0;
            bool ok = false;
            if (HexLiteral(8, &hex))
                ok = hex >= 1 && hex <= 2147483647u;
            else
                ok = DecimalInteger(false, 1, 2147483647);
            if (ok)
            {
                const char* stop = p;
                Colour(DspColour::Literal, start, stop);
                if (Char(']'))
                {
                    // Sent after the "]" has matched, so an unfinished size is coloured but not
                    // reported.
                    Act(DspAction::DeclarationArraySize, start, stop);
                    return true;
                }
            }
        }
        p = save;
        return false;
    }

    bool DeclaratorList(LiteralKind kind)
    {
        do
        {
            if (!Declarator(kind))
                return false;
        } while (Char(','));
        return Char(';');
    }

    // Tries the array form first and, if no size follows the name, starts again as a scalar. A
    // scalar "x" thus sends DeclarationName twice before its one CommitDeclaration, and the
    // receiver has to take the second as a replacement for the first.
    bool Declarator(LiteralKind kind)
    {
        const char* save = p;
        const char *f, *l;
        // name "[" size "]" [ "=" ( random | initialiser ) ]
        if (NewName(&f, &l))
        {
            ColourNewName(f, l, true);
            Act(DspAction::DeclarationName, f, l);
            if (ArraySize())
            {
                // Arrays of bool get no random initialiser; the flag turns that form off for them.
                Initialiser(kind, kind != LiteralKind::Bool);
                Act(DspAction::CommitDeclaration, p, p);
                // The name is entered after the size has matched. Were it entered before, the
                // scalar attempt below would find it known and refuse it.
                arrays.insert(std::string(f, static_cast<size_t>(l - f)));
                return true;
            }
        }
        p = save;
        // name [ "=" initialiser ]
        if (NewName(&f, &l))
        {
            ColourNewName(f, l, false);
            Act(DspAction::DeclarationName, f, l);
            Initialiser(kind, false);
            Act(DspAction::CommitDeclaration, p, p);
            scalars.insert(std::string(f, static_cast<size_t>(l - f)));
            return true;
        }
        p = save;
        return false;
    }

    // Optional "=" and initialiser; the action gets the text from "=" on.
    void Initialiser(LiteralKind kind, bool allowRandom)
    {
        const char* save = p;
        Skip();
        const char* start = p;
        if (!Char('='))
        {
            p = save;
            return;
        }
        const char *f, *l;
        const char* afterEq = p;
        if (allowRandom && Keyword("rand", DspColour::Builtin) && Char('('))
        {
            // Both bounds are optional: "rand()", "rand(1)" and "rand(0, 1)" match. A comma
            // without a second literal gives up the whole initialiser at once.
            if (Literal(kind, &f, &l))
                if (Char(','))
                    if (!Literal(kind, &f, &l))
                    {
                        p = save;
                        return;
                    }
            if (Char(')'))
            {
                Act(DspAction::DeclarationInit, start, p);
                return;
            }
        }
        p = afterEq;
        if (Literal(kind, &f, &l))
        {
            Colour(DspColour::Literal, f, l);
            Act(DspAction::DeclarationInit, start, p);
            return;
        }
        p = afterEq;
        Skip();
        const char* brace = p;
        // The braced form needs exactly four literals of the declared kind, as in "{1, 2, 3, 4}".
        // `f` and `l` are overwritten by each one, since the action takes the text from "="
        // onwards instead.
        if (Char('{') && Literal(kind, &f, &l) && Char(',') && Literal(kind, &f, &l) && Char(',') &&
            Literal(kind, &f, &l) && Char(',') && Literal(kind, &f, &l) && Char('}'))
        {
            Colour(DspColour::Literal, brace, p); // the braces and commas too
            Act(DspAction::DeclarationInit, start, p);
            return;
        }
        p = save;
    }

    // ---- statements ----
    struct Nest
    {
        // Counts one level for as long as the object lives, so the depth is restored on each early
        // return from the rule that made it.
        explicit Nest(Impl& i) : impl(i) { ++impl.depth; }
        ~Nest() { --impl.depth; }
        Impl& impl;
    };

    bool Statement(bool topLevel)
    {
        // Too deep a nesting counts as a failed match, not as a separate error. The limit keeps
        // nested text from using up the call stack, since each level is a chain of real function
        // calls.
        if (depth >= kMaxNesting)
            return false;
        Nest nest(*this);
        if (topLevel && StageBlock())
            return true;
        // Assignment comes first and needs a declared name at the start, so "hop(" and "loop("
        // normally fall through to their own rules. A stage block is tried at top level alone: the
        // nested calls pass false.
        return Assignment() || HopBlock() || LoopBlock();
    }

    bool Block()
    {
        if (!Char('{'))
            return false;
        // Ends at the first thing that is not a statement. That is the closing brace in a
        // well-formed block; otherwise the caller's Char('}') fails and the error travels
        // outwards.
        while (Statement(false))
        {
        }
        return true; // the caller matches the "}"
    }

    bool StageBlock()
    {
        const char* save = p;
        if (Keyword("stage", DspColour::Builtin) && Char('('))
        {
            Skip();
            const char* start = p;
            const char* q = p;
            // The number is one digit from 0 to 3, optionally after "0x". "stage(10)" takes the
            // "1" and then fails, because BlockAfterHead finds "0" instead of ")".
            if (end - q >= 2 && q[0] == '0' && q[1] == 'x')
                q += 2;
            if (q < end && *q >= '0' && *q <= '3')
            {
                p = q + 1;
                Colour(DspColour::Literal, start, p);
                if (BlockAfterHead(DspAction::StageStart, start, p, DspAction::StageEnd))
                    return true;
            }
        }
        p = save;
        return false;
    }

    // After a block's head: ")" and the braced block. The start action covers [start, stop),
    // the end action the closing brace.
    bool BlockAfterHead(DspAction startAction, const char* start, const char* stop,
                        DspAction endAction)
    {
        if (!Char(')'))
            return false;
        // Sent before the body is read, so the actions of the inner statements fall between the
        // start and the end action. This function does not restore the cursor; StageBlock and
        // HopBlock do.
        Act(startAction, start, stop);
        if (!(Block() && Char('}')))
            return false;
        Act(endAction, p - 1, p);
        return true;
    }

    bool HopBlock()
    {
        const char* save = p;
        if (Keyword("hop", DspColour::Builtin) && Char('('))
        {
            Skip();
            const char* start = p;
            const char* q = p;
            while (q < end && IsDigit(*q))
                ++q;
            const std::string_view size(start, static_cast<size_t>(q - start));
            bool known = false;
            for (const char* h : kHopSizes)
                known = known || size == h;
            // Refuses a size that runs on into a word, such as "16x". A digit cannot follow here,
            // as the loop above took the whole run.
            if (known && !(q < end && IsWordChar(*q)))
            {
                p = q;
                Colour(DspColour::Literal, start, q);
                if (BlockAfterHead(DspAction::HopStart, start, q, DspAction::HopEnd))
                    return true;
            }
        }
        p = save;
        return false;
    }

    bool LoopBlock()
    {
        const char* save = p;
        if (!(Keyword("loop", DspColour::Builtin) && Char('(')))
        {
            p = save;
            return false;
        }
        const char* afterParen = p;
        bool count = false;
        {
            Skip();
            const char* start = p;
            uint64_t hex = 0;
            bool ok = false;
            // 32768 is 0x8000, so four hexadecimal digits cover the range. A literal outside it,
            // such as "40000", is not a literal count but still matches below as an expression.
            if (HexLiteral(4, &hex))
                ok = hex >= 1 && hex <= 32768;
            else
                ok = DecimalInteger(false, 1, 32768);
            if (ok)
            {
                Colour(DspColour::Literal, start, p);
                Act(DspAction::LoopCountLiteral, start, p);
                // A literal may be just the start of a longer count. For "loop(4*n)" the "4"
                // matches and LoopCountLiteral goes out, ")" fails, and the count is read again as
                // an expression, which ends with LoopCountExpression.
                count = Char(')');
            }
        }
        if (!count)
        {
            p = afterParen;
            if (Expression() && Char(')'))
            {
                Act(DspAction::LoopCountExpression, p, p);
                count = true;
            }
        }
        if (count)
        {
            Skip();
            const char* brace = p;
            if (Char('{'))
            {
                // The loop handles its own braces because LoopStart covers the "{" and is sent
                // after it has matched, whereas BlockAfterHead sends its start action before the
                // brace is looked for.
                Act(DspAction::LoopStart, brace, brace + 1);
                while (Statement(false))
                {
                }
                if (Char('}'))
                {
                    Act(DspAction::LoopEnd, p - 1, p);
                    return true;
                }
            }
        }
        p = save;
        return false;
    }

    // Channel list "{" d { "," d } "}" and single channel "(" d ")", both optional.
    void Selection(DspAction listAction, DspAction singleAction)
    {
        const char* save = p;
        if (Char('{'))
        {
            bool ok = false;
            do
            {
                Skip();
                if (p < end && *p >= '0' && *p <= '3')
                {
                    Colour(DspColour::Literal, p, p + 1);
                    Act(listAction, p, p + 1);
                    ++p;
                    ok = true;
                }
                else
                {
                    ok = false;
                    break;
                }
            } while (Char(','));
            // `ok` is false when the last comma had no digit after it, so "{0,}" is not a list and
            // the cursor returns to the "{".
            if (!(ok && Char('}')))
                p = save;
        }
        const char* save2 = p;
        if (Char('('))
        {
            Skip();
            if (p < end && *p >= '0' && *p <= '3')
            {
                const char* digit = p++;
                Colour(DspColour::Literal, digit, p);
                if (Char(')'))
                {
                    Act(singleAction, digit, digit + 1);
                    return;
                }
            }
            p = save2;
        }
    }

    bool AssignmentOperator()
    {
        const char* save = p;
        Skip();
        const char* start = p;
        if (Char('='))
        {
            Act(DspAction::AssignOperator, start, p);
            return true;
        }
        // A compound operator is matched as two tokens, so "+ =" works like "+=" and the reported
        // text then includes the blank. Each try starts again from `save`, since Char may have
        // moved past blanks.
        for (char c : {'+', '-', '*', '/', '&', '|', '~', '%', '^'})
        {
            p = save;
            if (Char(c) && Char('='))
            {
                Act(DspAction::AssignOperator, start, p);
                return true;
            }
        }
        p = save;
        return false;
    }

    bool Assignment()
    {
        const char* save = p;
        const char *f, *l;
        if (KnownScalar(&f, &l))
        {
            Colour(DspColour::Name, f, l);
            Act(DspAction::TargetName, f, l);
            Selection(DspAction::TargetChannel, DspAction::TargetSingleChannel);
            // The actions come in source order: target name, channels, operator, those of the
            // right-hand side, and then ScalarAssignment with an empty range to say that the
            // statement is complete.
            if (AssignmentOperator() && Expression() && Char(';'))
            {
                Act(DspAction::ScalarAssignment, p, p);
                return true;
            }
        }
        p = save;
        if (KnownArray(&f, &l))
        {
            Colour(DspColour::Name, f, l);
            Act(DspAction::TargetName, f, l);
            // The index is a full expression, and its actions come between TargetName and the
            // channels, before the operator and the value to store.
            if (Char('[') && Expression() && Char(']'))
            {
                Selection(DspAction::TargetChannel, DspAction::TargetSingleChannel);
                if (AssignmentOperator() && Expression() && Char(';'))
                {
                    Act(DspAction::ArrayAssignment, p, p);
                    return true;
                }
            }
        }
        p = save;
        return false;
    }

    // ---- expressions ----
    bool Expression()
    {
        if (depth >= kMaxNesting)
            return false;
        Nest nest(*this);
        if (!Shift())
            return false;
        for (;;)
        {
            const char* save = p;
            // The branches are Shift and not Expression, so a conditional inside the middle needs
            // parentheses. Repeating the loop groups to the left: "a ? b : c ? d : e" is read as
            // "(a ? b : c) ? d : e".
            if (Char('?') && Shift() && Char(':') && Shift())
            {
                // Sent after the condition and both branches have sent theirs. The range starts at
                // the cursor before "?" and can therefore begin with blanks.
                Act(DspAction::Conditional, save, p);
                continue;
            }
            p = save;
            return true;
        }
    }

    // One left-associative level: operand { op operand }, the operators tried in order.
    template <class Operand>
    bool Level(Operand operand, std::initializer_list<const char*> ops, DspAction action)
    {
        if (!(this->*operand)())
            return false;
        for (;;)
        {
            const char* save = p;
            Skip();
            const char* start = p;
            bool matched = false;
            if (StartsAnOperator(ops))
                for (const char* op : ops)
                {
                    p = start;
                    // An operator counts only with an operand after it, which settles operators
                    // that share a beginning. In "a >>> b", ">>" matches first, its operand fails
                    // on the remaining ">", and ">>>" is tried from `start`.
                    if (Operator(op) && (this->*operand)())
                    {
                        Act(action, start, start + std::strlen(op));
                        matched = true;
                        break;
                    }
                }
            if (!matched)
            {
                // Goes back before the skipped blanks and the unmatched operator, so that a looser
                // level can try it. This is success: the operands read so far form the result.
                p = save;
                return true;
            }
        }
    }

    // The loosest level under the conditional. Binding tightens from here through addition,
    // comparison, multiplication and power to the unary operators, so "a << b + c" is "a << (b +
    // c)".
    bool Shift() { return Level(&Impl::Additive, {"<<", ">>", ">>>"}, DspAction::Binary); }
    // Comparisons bind tighter than addition in this grammar: "a + b < c" is read as "a + (b <
    // c)".
    bool Additive() { return Level(&Impl::ComparisonLevel, {"+", "-"}, DspAction::Binary); }
    bool ComparisonLevel()
    {
        if (!Multiplicative())
            return false;
        for (;;)
        {
            const char* save = p;
            Skip();
            const char* start = p;
            bool matched = false;
            // In "a << b" the "<" is tried here and fails for want of an operand, which leaves
            // "<<" to Shift. "<=" likewise matches after the shorter "<" has failed on the "=".
            static constexpr const char* kOps[] = {"<", "<=", ">", ">=", "==", "!=", "&", "|", "~"};
            if (StartsAnOperator(kOps))
                for (const char* op : kOps)
                {
                    p = start;
                    if (Operator(op) && Multiplicative())
                    {
                        // The bitwise operators share this level, but are reported as Binary where
                        // the others are reported as Comparison; the loop is otherwise that of
                        // Level.
                        const bool bitwise = op[0] == '&' || op[0] == '|' || op[0] == '~';
                        Act(bitwise ? DspAction::Binary : DspAction::Comparison, start,
                            start + std::strlen(op));
                        matched = true;
                        break;
                    }
                }
            if (!matched)
            {
                p = save;
                return true;
            }
        }
    }
    bool Multiplicative() { return Level(&Impl::Power, {"%", "*", "/"}, DspAction::Binary); }
    // Left-associative like the other levels: "2^3^2" is "(2^3)^2". The operands are Unary, so
    // "-a^b" is "(-a)^b".
    bool Power() { return Level(&Impl::Unary, {"^"}, DspAction::Binary); }

    bool Unary()
    {
        if (depth >= kMaxNesting)
            return false;
        Nest nest(*this);
        const char* save = p;
        Skip();
        const char* start = p;
        if (p < end && (*p == '-' || *p == '+'))
        {
            const char sign = *p;
            const char* q = p + 1;
            const char* after = q;
            p = q;
            Skip();
            // Looks past blanks to see whether a number follows the sign. In "-5" the sign belongs
            // to the number: Primary reads "-5" whole and sends one Number action without Unary.
            // In "a-5" the "-" has already been taken as a binary operator by Additive.
            const bool numberNext = p < end && (IsDigit(*p) || *p == '.');
            p = after;
            if (!numberNext)
                Colour(DspColour::Operator, start, after);
            if (!numberNext && Unary())
            {
                // A plus sign before an operand is matched and coloured but sends no action, since
                // it changes nothing.
                if (sign == '-')
                    Act(DspAction::Unary, start, start + 1);
                return true;
            }
            p = save;
            if (numberNext)
                return Primary();
            return false;
        }
        // "!" directly before "=" is left for the comparison "!=", and "~" before "=" for the
        // assignment operator.
        if (p < end && (*p == '!' || *p == '~') && !(p + 1 < end && p[1] == '='))
        {
            ++p;
            Colour(DspColour::Operator, start, p);
            if (Unary())
            {
                Act(DspAction::Unary, start, start + 1);
                return true;
            }
            p = save;
            return false;
        }
        p = save;
        return Primary();
    }

    bool Primary()
    {
        const char* save = p;
        // Functions are tried before names. A declared scalar may be called "max": without a
        // matching call the cursor goes back and the name is read as a scalar.
        if (FunctionCall())
            return true;
        p = save;
        if (NumberOperand())
            return true;
        p = save;
        const char *f, *l;
        if (KnownScalar(&f, &l))
        {
            Colour(DspColour::Name, f, l);
            Act(DspAction::OperandName, f, l);
            Selection(DspAction::ReadChannel, DspAction::ReadSingleChannel);
            // Sent after the channel selection, so the receiver knows the channels by the time the
            // read is complete. It repeats the range of the name.
            Act(DspAction::OperandRead, f, l);
            return true;
        }
        p = save;
        if (KnownArray(&f, &l))
        {
            Colour(DspColour::Name, f, l);
            Act(DspAction::ArrayName, f, l);
            if (Char('[') && Expression() && Char(']'))
            {
                Selection(DspAction::ReadChannel, DspAction::ReadSingleChannel);
                Act(DspAction::ArrayRead, f, l);
                return true;
            }
        }
        p = save;
        // Parentheses send no action of their own; the order in which the inner actions arrive
        // already carries the grouping.
        if (Char('(') && Expression() && Char(')'))
            return true;
        p = save;
        return false;
    }

    bool NumberOperand()
    {
        Skip();
        const char* start = p;
        uint64_t hex = 0;
        // The hexadecimal form has to be tried first, because the decimal rule would match the "0"
        // of "0x10" and leave the rest.
        if (HexLiteral(8, &hex) || DecimalReal())
        {
            Colour(DspColour::Literal, start, p);
            Act(DspAction::Number, start, p);
            return true;
        }
        return false;
    }

    bool FunctionCall()
    {
        const char* save = p;
        Skip();
        const char* start = p;
        // The names are whole words: only the one equal to the word here can match.
        const char* wordEnd = p;
        while (wordEnd < end && IsWordChar(*wordEnd))
            ++wordEnd;
        // The word is empty when the cursor is on punctuation, and then equals none of the names.
        const std::string_view word(start, static_cast<size_t>(wordEnd - start));
        for (const FunctionKeyword& fn : kFunctions)
        {
            if (word != fn.name)
                continue;
            p = wordEnd;
            Colour(DspColour::Builtin, start, wordEnd);
            if (Char('(') && Expression() && (fn.arguments != 2 || (Char(',') && Expression())) &&
                Char(')'))
            {
                // Comes after the actions of the arguments, in keeping with the postfix order of
                // the operators, and covers the name alone.
                Act(DspAction::Function, start, start + word.size());
                return true;
            }
            // The names in the table are distinct, so once this one has failed no other entry can
            // match.
            break;
        }
        p = save;
        return false;
    }
};

DspGrammar::DspGrammar(IDspActions& actions) : m_impl(std::make_unique<Impl>(actions)) {}
// Defined here, where Impl is a complete type, because destroying the owned Impl needs its
// definition.
DspGrammar::~DspGrammar() = default;

// Resets the state left by an earlier call, so one object can parse several texts in turn. The
// actions run during this call on the same state, so they must not start another parse on this
// object.
DspGrammar::Result DspGrammar::Parse(const char* first, const char* last)
{
    Impl& i = *m_impl;
    i.p = first;
    i.end = last;
    i.compatibility = false;
    i.colours = i.actions.WantsColours();
    i.depth = 0;
    i.scalars.clear();
    i.arrays.clear();
    const char* stop = first;
    const bool full = i.Program(&stop);
    if (full)
        return {true, last, last};
    // On failure the result holds two places: the end of the last piece that matched, and the
    // start of the next one after blanks and comments, which is where the unmatched text begins.
    i.p = stop;
    i.Skip();
    return {false, stop, i.p};
}

// Reflects the most recent parse, including a failed one whose directive had matched, and is false
// before the first.
bool DspGrammar::IsCompatibilityMode() const
{
    return m_impl->compatibility;
}
