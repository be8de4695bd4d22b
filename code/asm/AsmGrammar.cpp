// The assembler grammar in Boost.Spirit classic. Every rule is instantiated for one scanner
// type only (a `const char*` scanner skipping white space and comments): statements for the
// other architecture are parsed with a run-time action gate instead of a second, action-less
// scanner, which halves the template work. Mnemonics are not spelled out as rules: the
// instruction parser looks the mnemonic word up in the form table and tries that mnemonic's
// forms in table order, each form being one of the 36 operand-form rules below.
//
// Notation of the language and its Spirit spelling:
//   A | B  ordered choice      [A] !A      {A} *A      A except B  A - B
//   A before B  A >> eps_p(B)  A not before B  A >> ~eps_p(B)   A, ...  list_p(A, ',')
#include "code/asm/AsmGrammar.h"

#include "code/asm/CodeNames.h"

#include "code/asm/AsmForms.h"

#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_lists.hpp>
#include <boost/spirit/include/classic_loops.hpp>
#include <boost/spirit/include/classic_symbols.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sp = boost::spirit::classic;

namespace
{
bool IsIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One skip item: a white-space character, "//" to the end of the line (or text), or "/*" to the
// first "*/". An unterminated "/*" is not skipped, so the text fails there.
struct SkipParser : sp::parser<SkipParser>
{
    typedef SkipParser self_t;
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        const char* const start = scan.first;
        const char* p = start;
        const char* const end = scan.last;
        if (p == end)
            return scan.no_match();
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        {
            ++p;
        }
        else if (c == '/' && p + 1 != end && p[1] == '/')
        {
            p += 2;
            while (p != end && *p != '\n' && *p != '\r')
                ++p;
            if (p != end && *p == '\r')
                ++p;
            if (p != end && *p == '\n')
                ++p;
        }
        else if (c == '/' && p + 1 != end && p[1] == '*')
        {
            p += 2;
            while (p != end && !(*p == '*' && p + 1 != end && p[1] == '/'))
                ++p;
            if (p == end)
                return scan.no_match();
            p += 2;
        }
        else
        {
            return scan.no_match();
        }
        scan.first = p;
        return scan.create_match(static_cast<std::size_t>(p - start), sp::nil_t(), start, p);
    }
};

typedef sp::skip_parser_iteration_policy<SkipParser> IterPolicy;
typedef sp::scanner_policies<IterPolicy> ScannerPolicies;
typedef sp::scanner<const char*, ScannerPolicies> Scanner;
typedef sp::rule<Scanner> Rule;
typedef sp::match<sp::nil_t> Match;

// A keyword: exactly its characters, not followed by a letter, digit or underscore; or, with a
// list of words, any of them. Reads the whole run of identifier characters and compares it.
struct WordParser : sp::parser<WordParser>
{
    typedef WordParser self_t;
    const char* const* words;
    int count;

    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        scan.at_end(); // let the skipper run
        const char* const start = scan.first;
        const char* p = start;
        while (p != scan.last && IsIdentChar(*p))
            ++p;
        const std::string_view run(start, static_cast<size_t>(p - start));
        if (run.empty()) // every keyword has a character
            return scan.no_match();
        for (int i = 0; i < count; ++i)
        {
            // the first character decides most words without measuring them
            if (words[i][0] == run[0] && run == words[i])
            {
                scan.first = p;
                return scan.create_match(run.size(), sp::nil_t(), start, p);
            }
        }
        return scan.no_match();
    }
};

// A declared or external name table entry that is not followed by an identifier character.
template <class Table> struct WholeEntryParser : sp::parser<WholeEntryParser<Table>>
{
    typedef WholeEntryParser self_t;
    const Table* table;
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        scan.at_end();
        const char* const start = scan.first;
        if (!table->parse(scan) || (scan.first != scan.last && IsIdentChar(*scan.first)))
        {
            scan.first = start;
            return scan.no_match();
        }
        return scan.create_match(static_cast<size_t>(scan.first - start), sp::nil_t(), start,
                                 scan.first);
    }
};

// An array size: "0x" and 1-8 hexadecimal digits, or a decimal integer; the value 1 to 2^31-1.
struct ArraySizeParser : sp::parser<ArraySizeParser>
{
    typedef ArraySizeParser self_t;
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        scan.at_end();
        const char* const start = scan.first;
        const char* p = start;
        unsigned long long value = 0;
        auto hex = [](char c)
        { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
        auto hexValue = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        if (scan.last - p >= 3 && p[0] == '0' && p[1] == 'x' && hex(p[2]))
        {
            p += 2;
            for (int n = 0; n < 8 && p != scan.last && hex(*p); ++n, ++p)
                value = value * 16 + static_cast<unsigned>(hexValue(*p));
        }
        else
        {
            bool negative = false;
            if (p != scan.last && (*p == '+' || *p == '-'))
                negative = *p++ == '-';
            const char* digits = p;
            while (p != scan.last && *p >= '0' && *p <= '9' && value <= 0xFFFFFFFFull)
                value = value * 10 + static_cast<unsigned>(*p++ - '0');
            if (p == digits || (p != scan.last && *p >= '0' && *p <= '9') || negative)
                value = 0; // no digits, too long, or below 1
        }
        if (value < 1 || value > 2147483647ull)
            return scan.no_match();
        scan.first = p;
        return scan.create_match(static_cast<size_t>(p - start), sp::nil_t(), start, p);
    }
};

// The set behind the declared and external name tables: a trie held in flat arrays, so that a
// name of any length costs memory and time in proportion to its length and is never walked
// recursively (Spirit's own tree frees its nodes recursively, one stack frame per character).
// It answers what that tree answers: the longest entry that is a prefix of the text.
template <class T> class FlatNameSet
{
  public:
    struct search_info
    {
        T* data;
        std::size_t length;
    };

    FlatNameSet() : m_data(1) {}

    template <typename ScannerT> search_info find(ScannerT const& scan) const
    {
        search_info result = {nullptr, 0};
        const auto save = scan.first;
        auto latest = scan.first;
        uint32_t node = 0;
        std::size_t length = 0;
        while (!scan.at_end())
        {
            auto it = m_children.find(Edge(node, *scan));
            if (it == m_children.end())
                break;
            node = it->second;
            ++scan;
            ++length;
            if (m_data[node])
            {
                result = {m_data[node].get(), length};
                latest = scan.first;
            }
        }
        scan.first = result.data ? latest : save;
        return result;
    }

    template <typename IteratorT> T* add(IteratorT first, IteratorT const& last, T const& data)
    {
        uint32_t node = 0;
        for (; first != last; ++first)
        {
            auto [it, inserted] =
                m_children.try_emplace(Edge(node, *first), static_cast<uint32_t>(m_data.size()));
            if (inserted)
                m_data.emplace_back();
            node = it->second;
        }
        if (node == 0 || m_data[node])
            return nullptr; // the empty name and a second addition are refused
        m_data[node] = std::make_unique<T>(data);
        return m_data[node].get();
    }

    FlatNameSet(const FlatNameSet& other) : m_children(other.m_children)
    {
        m_data.reserve(other.m_data.size());
        for (const auto& d : other.m_data)
            m_data.push_back(d ? std::make_unique<T>(*d) : nullptr);
    }
    FlatNameSet& operator=(const FlatNameSet& other)
    {
        if (this != &other)
        {
            FlatNameSet copy(other);
            m_children.swap(copy.m_children);
            m_data.swap(copy.m_data);
        }
        return *this;
    }

  private:
    static uint64_t Edge(uint32_t node, char c)
    {
        return static_cast<uint64_t>(node) << 8 | static_cast<unsigned char>(c);
    }
    std::unordered_map<uint64_t, uint32_t> m_children; // (node, character) -> child node
    std::vector<std::unique_ptr<T>> m_data;            // per node; set where an entry ends
};

typedef sp::symbols<int, char, FlatNameSet<int>> NameTable;

const char* const kReg32[] = {"eax", "ebx", "ecx", "edx", "ebp", "edi", "esi", "esp"};
const char* const kReg64[] = {"rax", "rbx", "rcx", "rdx", "rbp", "rdi", "rsi", "rsp"};
const char* const kInputKinds[] = {"streamin",       "polyin",       "monoin",
                                   "streamdoublein", "polydoublein", "monodoublein",
                                   "polyboolin",     "streamboolin", "polyintin"};
const char* const kOutputKinds[] = {"streamout",       "polyout",       "monoout",
                                    "streamdoubleout", "polydoubleout", "monodoubleout",
                                    "polyboolout",     "streamboolout", "polyintout"};
const char* const kArrayInputKinds[] = {"memin", "floatarrayin", "intarrayin"};

template <size_t N> WordParser Words(const char* const (&list)[N], int count = N)
{
    return WordParser{{}, list, count};
}
template <size_t N> WordParser Words(const std::array<const char*, N>& list)
{
    return WordParser{{}, list.data(), static_cast<int>(N)};
}
} // namespace

struct AsmGrammar::Impl
{
    explicit Impl(IAsmActions& a) : actions(a) { Build(); }

    IAsmActions& actions;
    bool actionsOn = true;
    NameTable declared;
    NameTable external;
    std::unordered_map<std::string_view, const AsmMnemonic*> mnemonics;
    Rule forms[static_cast<size_t>(AsmForm::Count)];
    // Rules are referenced, not copied, by the rules that use them: helper rules live here.
    std::deque<Rule> owned;
    template <class P> const Rule& Own(const P& p)
    {
        owned.emplace_back(p);
        return owned.back();
    }
    Rule program;

    // Every rule that other rules name.
    Rule identifier, reg32, reg64, reg32NoEsp, reg64NoRsp, xmmReg, stReg, st0, cl, declaredName,
        externalName, reservedName, reservedWord, knownVariable, plainName, freshName, hex8, hex16,
        floatValue, doubleValue, intValue, intValueWhole, int64Value, imm32, imm64, imm8, imm3,
        labelRef, memOperand, variableIndex, bracketAddress, addr64, addrFull, addressStart,
        baseReg, indexReg, scaledIndex, scaleFactor, dispNumber, signedDisp, constDisp, plusConst,
        statement, guardedStatement, instruction, stageDirective, labelDefinition, compatDirective,
        archDirective, declarationStatement, newVariable, newArrayVariable, arrayDim,
        constDeclarator;

    // ---- actions ----------------------------------------------------------------------------
    struct Act
    {
        Impl* g;
        AsmAction a;
        void operator()(const char* f, const char* l) const
        {
            if (g->actionsOn)
                g->actions.OnAction(a, f, l);
        }
        void operator()(char c) const
        {
            if (g->actionsOn)
                g->actions.OnAction(a, &c, &c + 1);
        }
    };
    Act A(AsmAction a) { return Act{this, a}; }

    struct InsertName
    {
        NameTable* table;
        void operator()(const char* f, const char* l) const
        {
            sp::add(*table, std::string(f, l).c_str(), 0);
        }
    };

    // Conditions for eps_p: asked whether actions are on or off.
    struct Cond
    {
        Impl* g;
        bool (IAsmActions::*pred)();
        bool negate;
        bool operator()() const { return (g->actions.*pred)() != negate; }
    };
    Cond Allows64(bool negate = false)
    {
        return Cond{this, &IAsmActions::ArchAllows64BitForms, negate};
    }
    Cond Compat() { return Cond{this, &IAsmActions::IsCompatibilityMode, false}; }

    // A statement, with actions only when it is for the kind of code being built.
    struct GuardedParser : sp::parser<GuardedParser>
    {
        typedef GuardedParser self_t;
        Impl* g;
        template <typename ScannerT>
        typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
        {
            const bool wasOn = g->actionsOn;
            g->actionsOn = wasOn && g->actions.ArchSectionMatchesKind();
            Match m = g->statement.parse(scan);
            g->actionsOn = wasOn;
            return m;
        }
    };

    // A mnemonic and the first of its forms that matches up to its ";"; then its encoder.
    struct InstructionParser : sp::parser<InstructionParser>
    {
        typedef InstructionParser self_t;
        Impl* g;
        template <typename ScannerT>
        typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
        {
            scan.at_end();
            const char* const start = scan.first;
            const char* p = start;
            while (p != scan.last && IsIdentChar(*p))
                ++p;
            auto it = g->mnemonics.find(std::string_view(start, static_cast<size_t>(p - start)));
            if (it == g->mnemonics.end())
                return scan.no_match();
            scan.first = p;
            const auto rows = GetAsmFormRows();
            for (int i = 0; i < it->second->rowCount; ++i)
            {
                const AsmFormRow& row = rows[it->second->firstRow + i];
                if (row.condition != AsmRowCondition::Any &&
                    g->actions.ArchAllows64BitForms() != (row.condition == AsmRowCondition::Only64))
                    continue;
                if (g->forms[static_cast<size_t>(row.form)].parse(scan))
                {
                    if (g->actionsOn)
                        g->actions.Encode(row);
                    return scan.create_match(static_cast<size_t>(scan.first - start), sp::nil_t(),
                                             start, scan.first);
                }
                scan.first = p;
            }
            scan.first = start;
            return scan.no_match();
        }
    };

    void AddNamedConstantNames()
    {
        if (!actions.IsCompatibilityMode())
            for (const char* n : CodeConstantNames)
                sp::add(declared, n, 0);
    }

    void ResetNameTables()
    {
        declared = NameTable();
        external = NameTable();
        for (const char* n : WaveShapeNames)
            sp::add(external, n, 0);
    }

    void Build();
    void BuildOperands();
    void BuildForms();
    void BuildDeclarations();
};

void AsmGrammar::Impl::BuildOperands()
{
    using sp::ch_p;
    using sp::eps_p;
    using sp::lexeme_d;
    using sp::str_p;
    const auto identChar = sp::chset_p("a-zA-Z0-9_");
    const auto xdigit = sp::chset_p("0-9a-fA-F");
    const sp::int_parser<int32_t> int32_p;
    const sp::int_parser<int64_t> int64_p;
    const WordParser kwEsp{{}, kReg32 + 7, 1};
    static const char* const trueFalse[] = {"true", "false"};
    static const char* const stWord[] = {"st"};
    static const char* const clWord[] = {"cl"};
    static const char* const byteWord[] = {"byte"};

    identifier = lexeme_d[sp::chset_p("a-zA-Z_") >> *identChar];
    reg32 = Words(kReg32);
    reg64 = Words(kReg64);
    reg32NoEsp = Words(kReg32, 7);
    reg64NoRsp = Words(kReg64, 7);
    xmmReg = lexeme_d[str_p("xmm") >> sp::range_p('0', '7')];
    stReg = Words(stWord) >> '(' >> sp::range_p('0', '7')[A(AsmAction::StIndex)] >> ')';
    st0 = Words(stWord) >> '(' >> '0' >> ')';
    cl = Words(clWord);
    declaredName = declared >> eps_p;
    externalName = external >> eps_p;

    reservedName = reg32 | reg64 | xmmReg | externalName;
    reservedWord =
        (reservedName | (Words(stWord) >> eps_p('('))) - (eps_p(Compat()) >> Words(WaveShapeNames));
    knownVariable = WholeEntryParser<NameTable>{{}, &declared};
    plainName = identifier - reservedWord;
    freshName = identifier - (reservedName | declaredName);

    // Numbers: hexadecimal only with a lower-case "0x", stopping after its largest digit count.
    hex8 = lexeme_d[str_p("0x") >> sp::repeat_p(1, 8)[xdigit]];
    hex16 = lexeme_d[str_p("0x") >> sp::repeat_p(1, 16)[xdigit]];
    floatValue = hex8 | (sp::real_p >> eps_p) | Words(trueFalse);
    doubleValue = hex16 | (sp::real_p >> eps_p) | Words(trueFalse);
    intValue = hex8 | (int32_p >> eps_p) | Words(trueFalse);
    // In a 64-bit immediate a hexadecimal number of more than 8 digits is read whole.
    intValueWhole =
        (hex8 >> ~eps_p(xdigit)) | (~eps_p(str_p("0x")) >> ((int32_p >> eps_p) | Words(trueFalse)));
    int64Value = hex16 | (int64_p >> eps_p) | Words(trueFalse);

    const Act immNum = A(AsmAction::ImmediateNumber), immName = A(AsmAction::ImmediateName);
    imm32 = (eps_p(Allows64()) >> intValue[immNum]) |
            (eps_p(Allows64(true)) >>
             ((intValue[immNum] >> !('+' >> externalName[immName])) |
              (externalName[immName] >> !(eps_p(ch_p('+') | '-') >> intValue[immNum]))));
    imm64 = (intValueWhole[immNum] >> !('+' >> externalName[immName])) | int64Value[immNum] |
            (externalName[immName] >> !(eps_p(ch_p('+') | '-') >> intValue[immNum]));
    imm8 = (lexeme_d[str_p("0x") >> sp::repeat_p(1, 2)[xdigit]] |
            (sp::limit_d(0u, 255u)[sp::uint_p] >> eps_p))[immNum];
    imm3 = lexeme_d[!str_p("0x") >> sp::range_p('0', '7')][immNum];
    labelRef = freshName[A(AsmAction::LabelOperand)];

    // Memory operands.
    addressStart = eps_p[A(AsmAction::AddressStart)];
    baseReg = ((reg32NoEsp | reg64NoRsp | kwEsp) >> ~eps_p('*'))[A(AsmAction::BaseRegister)];
    indexReg = (reg32NoEsp | reg64NoRsp)[A(AsmAction::IndexRegister)];
    scaleFactor = lexeme_d[!str_p("0x") >> sp::chset_p("1248")][A(AsmAction::Scale)];
    scaledIndex = (indexReg >> '*' >> scaleFactor) | (scaleFactor >> '*' >> indexReg);
    dispNumber = ((hex8 | (int32_p >> eps_p)) >> !Words(byteWord)[A(AsmAction::ByteDisplacement)] >>
                  ~eps_p('*'))[A(AsmAction::Displacement)];
    signedDisp = !(eps_p(ch_p('+') | '-') >> dispNumber);
    constDisp = externalName[A(AsmAction::ConstantName)];
    plusConst = !('+' >> constDisp);

    const Rule& B = baseReg;
    const Rule& N = dispNumber;
    const Rule& D = signedDisp;
    const Rule& K = constDisp;
    const Rule& C = plusConst;
    const Rule& I = Own(scaledIndex | indexReg);
    const Rule& X = scaledIndex;
    const Rule& S = addressStart;
    addr64 = (S >> B >> !('+' >> I) >> D >> ']') | (S >> B >> D >> !('+' >> I) >> ']') |
             (S >> X >> !('+' >> B) >> D >> ']') | (S >> X >> D >> !('+' >> B) >> ']') |
             (S >> N >> !('+' >> B) >> !('+' >> I) >> ']') |
             (S >> N >> !('+' >> X) >> !('+' >> B) >> ']');
    addrFull = (S >> B >> !('+' >> I) >> D >> C >> ']') | (S >> B >> D >> !('+' >> I) >> C >> ']') |
               (S >> B >> !('+' >> I) >> C >> D >> ']') | (S >> B >> D >> C >> !('+' >> I) >> ']') |
               (S >> B >> C >> !('+' >> I) >> D >> ']') | (S >> B >> C >> D >> !('+' >> I) >> ']') |
               (S >> X >> !('+' >> B) >> D >> C >> ']') | (S >> X >> D >> !('+' >> B) >> C >> ']') |
               (S >> X >> !('+' >> B) >> C >> D >> ']') | (S >> X >> D >> C >> !('+' >> B) >> ']') |
               (S >> X >> C >> !('+' >> B) >> D >> ']') | (S >> X >> C >> D >> !('+' >> B) >> ']') |
               (S >> N >> !('+' >> B) >> !('+' >> I) >> C >> ']') |
               (S >> N >> !('+' >> X) >> !('+' >> B) >> C >> ']') |
               (S >> N >> !('+' >> B) >> C >> !('+' >> I) >> ']') |
               (S >> N >> !('+' >> X) >> C >> !('+' >> B) >> ']') |
               (S >> N >> C >> !('+' >> B) >> !('+' >> I) >> ']') |
               (S >> N >> C >> !('+' >> X) >> !('+' >> B) >> ']') |
               (S >> K >> !('+' >> B) >> !('+' >> I) >> D >> ']') |
               (S >> K >> !('+' >> X) >> !('+' >> B) >> D >> ']') |
               (S >> K >> !('+' >> B) >> D >> !('+' >> I) >> ']') |
               (S >> K >> !('+' >> X) >> D >> !('+' >> B) >> ']') |
               (S >> K >> D >> !('+' >> B) >> !('+' >> I) >> ']') |
               (S >> K >> D >> !('+' >> X) >> !('+' >> B) >> ']');
    bracketAddress =
        ch_p('[') >> ((eps_p(Allows64()) >> addr64) | (eps_p(Allows64(true)) >> addrFull));
    variableIndex = ch_p('[') >> ((S >> (scaledIndex | indexReg) >> D) |
                                  (S >> N >> !('+' >> (scaledIndex | indexReg)))) >>
                    ']';
    memOperand = ((knownVariable | plainName)[A(AsmAction::VariableName)] >> !variableIndex) |
                 bracketAddress;
}

void AsmGrammar::Impl::BuildForms()
{
    using sp::eps_p;
    const Act first = A(AsmAction::FirstRegister), second = A(AsmAction::SecondRegister);
    const Rule& m = memOperand;
    const Rule &r32m1 = Own(reg32[first] | m), &r32m2 = Own(reg32[second] | m);
    const Rule &x1 = Own(xmmReg[first]), &x2 = Own(xmmReg[second]);
    const Rule &xm1 = Own(xmmReg[first] | m), &xm2 = Own(xmmReg[second] | m);
    const Rule &r3264_1 = Own((reg32 | reg64)[first]), &r3264_2 = Own((reg32 | reg64)[second]);
    const Rule &r3264m1 = Own(r3264_1 | m), &r3264m2 = Own(r3264_2 | m);
    const Rule &r64m1 = Own(reg64[first] | m), &r64m2 = Own(reg64[second] | m);
    const Rule& start = Own(eps_p[A(AsmAction::ResetOperands)]);
    auto F = [this](AsmForm f) -> Rule& { return forms[static_cast<size_t>(f)]; };
    using enum AsmForm;
    F(RM32_IMM32) = start >> r32m1 >> ',' >> imm32 >> ';';
    F(R32_RM32) = start >> reg32[first] >> ',' >> r32m2 >> ';';
    F(RM32_R32) = start >> r32m1 >> ',' >> reg32[second] >> ';';
    F(RM32_CL) = start >> r32m1 >> ',' >> cl[second] >> ';';
    F(CL_RM32) = start >> cl[first] >> ',' >> r32m2 >> ';';
    F(R32_IMM32) = start >> reg32[first] >> ',' >> imm32 >> ';';
    F(RM32_IMM8) = start >> r32m1 >> ',' >> imm8 >> ';';
    F(R32_RM32_IMM32) = start >> reg32[first] >> ',' >> r32m2 >> ',' >> imm32 >> ';';
    F(XMM_XMM) = start >> x1 >> ',' >> x2 >> ';';
    F(XMM_M) = start >> x1 >> ',' >> m >> ';';
    F(XMM_XMMM) = start >> x1 >> ',' >> xm2 >> ';';
    F(M_XMM) = start >> m >> ',' >> x2 >> ';';
    F(RM32_XMM) = start >> r32m1 >> ',' >> x2 >> ';';
    F(XMM_RM32) = start >> x1 >> ',' >> r32m2 >> ';';
    F(XMMM_XMM) = start >> xm1 >> ',' >> x2 >> ';';
    F(R32_XMMM) = start >> reg32[first] >> ',' >> xm2 >> ';';
    F(XMM_IMM8) = start >> x1 >> ',' >> imm8 >> ';';
    F(ST0_STI) = start >> st0 >> ',' >> stReg >> ';';
    F(STI_ST0) = start >> stReg >> ',' >> st0 >> ';';
    F(M) = start >> m >> ';';
    F(RM32) = start >> r32m1 >> ';';
    F(IMM32) = start >> imm32 >> ';';
    F(LABEL) = start >> labelRef >> ';';
    F(STI) = start >> stReg >> ';';
    F(XMM_XMMM_IMM3) = start >> x1 >> ',' >> xm2 >> ',' >> imm3 >> ';';
    F(XMM_XMMM_IMM8) = start >> x1 >> ',' >> xm2 >> ',' >> imm8 >> ';';
    F(RM3264) = start >> r3264m1 >> ';';
    F(R64_RM64) = start >> reg64[first] >> ',' >> r64m2 >> ';';
    F(RM64_R64) = start >> r64m1 >> ',' >> reg64[second] >> ';';
    F(R64_IMM64) = start >> reg64[first] >> ',' >> imm64 >> ';';
    F(RM64_IMM32) = start >> r64m1 >> ',' >> imm32 >> ';';
    F(R64_RM32) = start >> reg64[first] >> ',' >> r32m2 >> ';';
    F(RM3264_IMM32) = start >> r3264m1 >> ',' >> imm32 >> ';';
    F(R3264_RM3264) = start >> r3264_1 >> ',' >> r3264m2 >> ';';
    F(RM3264_R3264) = start >> r3264m1 >> ',' >> r3264_2 >> ';';
    F(NONE) = start >> ';';
}

void AsmGrammar::Impl::BuildDeclarations()
{
    using sp::ch_p;
    using sp::eps_p;
    using sp::list_p;
    static const char* const w[] = {"memrefin", "memarrayrefin", "float",   "double",
                                    "int",      "bool",          "__const", "rand"};
    auto kw = [](int i) { return WordParser{{}, w + i, 1}; };
    const Act keyword = A(AsmAction::DeclarationKeyword), begin = A(AsmAction::BeginDeclaration);
    const InsertName insertDeclared{&declared};

    newVariable = ((plainName - declaredName) >> ~eps_p('['))[insertDeclared][begin];
    newArrayVariable = ((plainName - declaredName) >> eps_p('['))[insertDeclared][begin];
    arrayDim = ch_p('[') >> ArraySizeParser()[A(AsmAction::ArraySize)] >> ']';
    constDeclarator = freshName[InsertName{&external}];

    // floatDeclarator and its twins: a scalar with an optional initialiser, or an array with
    // an optional initialiser or (not for bool) rand(...).
    auto declarator = [&](const Rule& value, AsmAction scalar, AsmAction array,
                          bool withRand) -> const Rule&
    {
        const Rule& init =
            Own(value[A(AsmAction::AllChannelValues)] |
                (ch_p('{') >> value[A(AsmAction::ChannelValue0)] >> ',' >>
                 value[A(AsmAction::ChannelValue1)] >> ',' >> value[A(AsmAction::ChannelValue2)] >>
                 ',' >> value[A(AsmAction::ChannelValue3)] >> '}'));
        const Rule& rnd = Own((kw(7) >> '(' >> !(value[A(AsmAction::RandomLow)] >>
                                                 !(',' >> value[A(AsmAction::RandomHigh)])) >>
                               ')')[A(AsmAction::RandomInit)]);
        const Rule& arrayInit = withRand ? Own(init | rnd) : init;
        return Own((newVariable >> !('=' >> init))[A(scalar)] |
                   (newArrayVariable >> arrayDim >> !('=' >> arrayInit))[A(array)]);
    };
    const Rule& floatDecl =
        declarator(floatValue, AsmAction::DeclareFloat, AsmAction::DeclareFloatArray, true);
    const Rule& doubleDecl =
        declarator(doubleValue, AsmAction::DeclareDouble, AsmAction::DeclareDoubleArray, true);
    const Rule& intDecl =
        declarator(intValue, AsmAction::DeclareInt, AsmAction::DeclareIntArray, true);
    const Rule& boolDecl =
        declarator(intValue, AsmAction::DeclareBool, AsmAction::DeclareBoolArray, false);

    declarationStatement =
        (Words(kInputKinds)[keyword] >> list_p(newVariable[A(AsmAction::DeclareInput)], ',') >>
         ';') |
        (Words(kArrayInputKinds)[keyword] >>
         list_p((newArrayVariable >> arrayDim)[A(AsmAction::DeclareArrayInput)], ',') >> ';') |
        (kw(0)[keyword] >> list_p(newVariable[A(AsmAction::DeclareMemRefInput)], ',') >> ';') |
        (kw(1)[keyword] >> list_p(newVariable[A(AsmAction::DeclareMemArrayRefInput)], ',') >> ';') |
        (Words(kOutputKinds)[keyword] >> list_p(newVariable[A(AsmAction::DeclareOutput)], ',') >>
         ';') |
        (kw(2)[keyword] >> list_p(floatDecl, ',') >> ';') |
        (kw(3)[keyword] >> list_p(doubleDecl, ',') >> ';') |
        (kw(4)[keyword] >> list_p(intDecl, ',') >> ';') |
        (kw(5)[keyword] >> list_p(boolDecl, ',') >> ';') |
        (kw(6)[keyword] >> list_p(constDeclarator, ',') >> ';');
}

void AsmGrammar::Impl::Build()
{
    using sp::ch_p;
    using sp::eps_p;
    for (const AsmMnemonic& mn : GetAsmMnemonics())
        mnemonics.emplace(mn.name, &mn);
    ResetNameTables();
    BuildOperands();
    BuildForms();
    BuildDeclarations();

    static const char* const arch32[] = {"x86_32"};
    static const char* const arch64[] = {"x86_64"};
    static const char* const archBoth[] = {"x86", "x86_32_64", "x86_64_32"};
    static const char* const compat[] = {"COMPATIBILITY_3_0_8"};

    instruction = InstructionParser{{}, this};
    stageDirective = (sp::str_p("stage") >> sp::range_p('0', '3')[A(AsmAction::StageDigit)] >>
                      ';')[A(AsmAction::Stage)];
    labelDefinition =
        (freshName[A(AsmAction::LabelDefinitionName)] >> ':')[A(AsmAction::DefineLabel)];
    statement = instruction | stageDirective | labelDefinition;
    guardedStatement = GuardedParser{{}, this};
    compatDirective = (ch_p('#') >> Words(compat))[A(AsmAction::Compat)];
    archDirective = (Words(arch32) >> ';')[A(AsmAction::Arch32)] |
                    (Words(arch64) >> ';')[A(AsmAction::Arch64)] |
                    (Words(archBoth) >> ';')[A(AsmAction::ArchBoth)];
    struct AddNames
    {
        Impl* g;
        void operator()(const char*, const char*) const { g->AddNamedConstantNames(); }
    };
    program = *compatDirective >> eps_p[AddNames{this}] >>
              *(archDirective | declarationStatement | guardedStatement);
}

AsmGrammar::AsmGrammar(IAsmActions& actions) : m_impl(std::make_unique<Impl>(actions)) {}

AsmGrammar::~AsmGrammar() = default;

AsmGrammar::Result AsmGrammar::Parse(const char* first, const char* last)
{
    m_impl->actionsOn = true;
    sp::parse_info<const char*> info = sp::parse(first, last, m_impl->program, SkipParser());
    // trailing white space and comments belong to the text; the rest is the error's place
    const char* stop = info.stop;
    sp::scanner<const char*> rest(stop, last);
    while (SkipParser().parse(rest))
        ;
    return {info.hit && stop == last, stop};
}

void AsmGrammar::ResetNameTables()
{
    m_impl->ResetNameTables();
}
