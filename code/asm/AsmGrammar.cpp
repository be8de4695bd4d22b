// The assembler grammar as a hand-written recursive-descent parser. Each rule is one function
// from a text position to the position after its match (null when it does not match), and
// the rules keep the semantics of an ordered-choice grammar exactly:
//
//   - A | B tries B only when A fails; the first alternative that matches wins, even when a
//     later one would match more text (so the length of a match, where it matters, is the
//     length of the first matching alternative).
//   - A - B (A except B) matches A unless B, tried at the same place, matches at least as many
//     characters; here A is always a name, so "B rejects the name" means B covers all of it.
//   - Actions fire the moment their rule matches and are not undone when an enclosing rule
//     fails later; the parser fires them in the same order, failed attempts included.
//   - Before every token, white space and comments are skipped: "//" to the end of the line
//     and "/*" to the first "*/". An unterminated "/*" is not skipped, so the text fails there.
//     Inside a token (a name, a number, "xmm3") nothing is skipped.
//
// The mnemonic is looked up whole and its rows are tried in table order, each row being one of
// the 36 operand forms of AsmForms.h. Statements for the other architecture are parsed with
// actions switched off. The conditions are asked once before the statements and again after
// each architecture directive (only directives change them).
//
// Notation used below for the grammar each function implements:
//   A | B  ordered choice    [A]  optional    {A}  any number    A, ...  a list with ","
//   A - B  A except B        &A   A follows (not consumed)    !A  A does not follow
#include "code/asm/AsmGrammar.h"

#include "code/asm/AsmForms.h"
#include "code/asm/CharClasses.h"
#include "code/asm/CodeNames.h"
#include "code/asm/NameIndex.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace
{
using Pos = const char*; // a text position; null: no match

bool IsIdentChar(char c)
{
    return codechars::Is(c, codechars::kWord);
}
bool IsIdentStart(char c)
{
    return codechars::Is(c, codechars::kWordStart);
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsXDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint64_t Mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
}

// A set of names with their own copies of the characters (the text they came from may go
// before the set is emptied).
class NameSet
{
  public:
    // false for the empty name and for a name already present
    bool Insert(std::string_view name)
    {
        return !name.empty() &&
               m_index.InsertKept(name, 1, [this](std::string_view n) { return Store(n); });
    }

    bool Contains(std::string_view name) const { return m_index.Find(name) != nullptr; }

    void Clear()
    {
        m_index.Clear();
        // the chunks are kept for the next text (a few: a text of 10^5 names fills ten)
        m_chunks.resize(std::min<size_t>(m_chunks.size(), kKeptChunks));
        m_big.clear();
        m_inUse = 0;
        m_chunkUsed = 0;
    }

  private:
    static constexpr size_t kChunk = 64 * 1024;
    static constexpr size_t kKeptChunks = 16;

    std::string_view Store(std::string_view name)
    {
        if (name.size() > kChunk / 4)
        {
            m_big.push_back(std::make_unique<char[]>(name.size()));
            std::memcpy(m_big.back().get(), name.data(), name.size());
            return std::string_view(m_big.back().get(), name.size());
        }
        if (m_inUse == 0 || m_chunkUsed + name.size() > kChunk)
        {
            if (m_inUse == m_chunks.size())
                m_chunks.push_back(std::make_unique<char[]>(kChunk));
            ++m_inUse;
            m_chunkUsed = 0;
        }
        char* p = m_chunks[m_inUse - 1].get() + m_chunkUsed;
        std::memcpy(p, name.data(), name.size());
        m_chunkUsed += name.size();
        return std::string_view(p, name.size());
    }

    NameIndex<char> m_index;
    std::vector<std::unique_ptr<char[]>> m_chunks; // kChunk characters each
    std::vector<std::unique_ptr<char[]>> m_big;    // one long name each
    size_t m_inUse = 0;                            // chunks begun in this text
    size_t m_chunkUsed = 0;                        // of the last of them
};

// A set of names that answers the longest entry which is a prefix of a text: a trie whose
// edges live in one open-addressing table, so a name of any length costs memory and time in
// proportion to its length and nothing walks it recursively.
class PrefixSet
{
  public:
    bool Insert(std::string_view name)
    {
        if (name.empty())
            return false;
        uint32_t node = 0;
        for (char c : name)
        {
            uint32_t child = Child(node, c);
            if (!child)
            {
                child = static_cast<uint32_t>(m_terminal.size());
                m_terminal.push_back(0);
                AddEdge(node, c, child);
            }
            node = child;
        }
        if (m_terminal[node])
            return false;
        m_terminal[node] = 1;
        return true;
    }

    // Length of the longest entry that [p, end) starts with; 0 for none.
    size_t LongestPrefix(Pos p, Pos end) const
    {
        size_t best = 0;
        uint32_t node = 0;
        for (Pos q = p; q != end; ++q)
        {
            node = Child(node, *q);
            if (!node)
                break;
            if (m_terminal[node])
                best = static_cast<size_t>(q + 1 - p);
        }
        return best;
    }

    void Clear()
    {
        std::memset(m_root, 0, sizeof m_root);
        m_edges.assign(16, Edge{});
        m_edgeCount = 0;
        m_terminal.assign(1, 0);
    }

  private:
    struct Edge
    {
        uint64_t key = 0; // (node << 8 | character) + 1; 0 for a free slot
        uint32_t child = 0;
    };

    static uint64_t Key(uint32_t node, char c)
    {
        return (static_cast<uint64_t>(node) << 8 | static_cast<unsigned char>(c)) + 1;
    }

    uint32_t Child(uint32_t node, char c) const
    {
        if (node == 0)
            return m_root[static_cast<unsigned char>(c)];
        const uint64_t key = Key(node, c);
        const size_t mask = m_edges.size() - 1;
        for (size_t i = Mix(key) & mask;; i = (i + 1) & mask)
        {
            if (m_edges[i].key == key)
                return m_edges[i].child;
            if (m_edges[i].key == 0)
                return 0;
        }
    }

    void AddEdge(uint32_t node, char c, uint32_t child)
    {
        if (node == 0)
        {
            m_root[static_cast<unsigned char>(c)] = child;
            return;
        }
        if ((m_edgeCount + 1) * 2 > m_edges.size())
        {
            std::vector<Edge> old(m_edges.size() * 2);
            old.swap(m_edges);
            for (const Edge& e : old)
                if (e.key)
                    Place(e);
        }
        Place(Edge{Key(node, c), child});
        ++m_edgeCount;
    }

    void Place(const Edge& e)
    {
        const size_t mask = m_edges.size() - 1;
        size_t i = Mix(e.key) & mask;
        while (m_edges[i].key)
            i = (i + 1) & mask;
        m_edges[i] = e;
    }

    uint32_t m_root[256] = {};
    std::vector<Edge> m_edges = std::vector<Edge>(16);
    size_t m_edgeCount = 0;
    std::vector<uint8_t> m_terminal = std::vector<uint8_t>(1); // per node: an entry ends here
};

constexpr std::string_view kInputKinds[] = {"streamin",       "polyin",       "monoin",
                                            "streamdoublein", "polydoublein", "monodoublein",
                                            "polyboolin",     "streamboolin", "polyintin"};
constexpr std::string_view kOutputKinds[] = {"streamout",       "polyout",       "monoout",
                                             "streamdoubleout", "polydoubleout", "monodoubleout",
                                             "polyboolout",     "streamboolout", "polyintout"};
constexpr std::string_view kArrayInputKinds[] = {"memin", "floatarrayin", "intarrayin"};

template <class List> bool InList(std::string_view word, const List& list)
{
    for (std::string_view w : list)
        if (w == word)
            return true;
    return false;
}

// A 32-bit (prefix 'e') or 64-bit (prefix 'r') general register name: ax bx cx dx bp di si,
// and sp when `withStack`.
bool IsReg(std::string_view w, char prefix, bool withStack)
{
    if (w.size() != 3 || w[0] != prefix)
        return false;
    switch (w[1])
    {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
        if (w[2] == 'x')
            return true;
        return (w[1] == 'b' && w[2] == 'p') || (w[1] == 'd' && w[2] == 'i');
    case 's':
        return w[2] == 'i' || (withStack && w[2] == 'p');
    default:
        return false;
    }
}

// What a statement's first word can start: a directive, a declaration, an instruction.
struct StatementWord
{
    enum Declaration : uint8_t
    {
        NoDeclaration,
        Input,
        ArrayInput,
        MemRefInput,
        MemArrayRefInput,
        Output,
        Float,
        Double,
        Int,
        Bool,
        Const
    };
    std::string_view word;
    const AsmMnemonic* mnemonic = nullptr;
    bool jumpsToLabel = false; // a mnemonic with a label form
    Declaration declaration = NoDeclaration;
    AsmAction arch = AsmAction::ResetOperands; // ResetOperands: not an architecture word
};

// The statement words, looked up by the whole word: one hash per statement.
class StatementWords
{
  public:
    StatementWords()
    {
        const auto rows = GetAsmFormRows();
        for (const AsmMnemonic& mn : GetAsmMnemonics())
        {
            StatementWord& w = Get(mn.name);
            w.mnemonic = &mn;
            for (int i = 0; i < mn.rowCount; ++i)
                w.jumpsToLabel |= rows[mn.firstRow + i].form == AsmForm::LABEL;
        }
        using D = StatementWord;
        for (std::string_view w : kInputKinds)
            Get(w).declaration = D::Input;
        for (std::string_view w : kArrayInputKinds)
            Get(w).declaration = D::ArrayInput;
        for (std::string_view w : kOutputKinds)
            Get(w).declaration = D::Output;
        const std::pair<const char*, D::Declaration> others[] = {
            {"memrefin", D::MemRefInput},
            {"memarrayrefin", D::MemArrayRefInput},
            {"float", D::Float},
            {"double", D::Double},
            {"int", D::Int},
            {"bool", D::Bool},
            {"__const", D::Const}};
        for (const auto& [w, d] : others)
            Get(w).declaration = d;
        Get("x86_32").arch = AsmAction::Arch32;
        Get("x86_64").arch = AsmAction::Arch64;
        for (const char* w : {"x86", "x86_32_64", "x86_64_32"})
            Get(w).arch = AsmAction::ArchBoth;
        for (size_t k = 0; k < m_words.size(); ++k)
            m_index.Insert(m_words[k].word, static_cast<uint32_t>(k));
    }

    const StatementWord* Find(std::string_view word) const
    {
        const uint32_t* k = m_index.Find(word);
        return k ? &m_words[*k] : nullptr;
    }

  private:
    StatementWord& Get(std::string_view w)
    {
        for (StatementWord& sw : m_words)
            if (sw.word == w)
                return sw;
        m_words.push_back(StatementWord{w});
        return m_words.back();
    }

    std::vector<StatementWord> m_words;
    NameIndex<uint32_t> m_index;
};

const StatementWords& Words()
{
    static const StatementWords words;
    return words;
}

// Spirit-compatible accumulation of decimal digits with the overflow checks of its numeric
// parsers: the same comparisons in the same type, so a number fails at the same digit.
template <class T> bool AddDigit(T& n, int digit, bool negative)
{
    if constexpr (std::numeric_limits<T>::is_integer)
    {
        if (!negative)
        {
            static constexpr T max = std::numeric_limits<T>::max();
            if (n > max / 10)
                return false;
            n *= 10;
            if (n > max - digit)
                return false;
            n += static_cast<T>(digit);
        }
        else
        {
            static constexpr T min = std::numeric_limits<T>::min();
            if (n < min / 10)
                return false;
            n *= 10;
            if (n < min + digit)
                return false;
            n -= static_cast<T>(digit);
        }
    }
    else
    {
        static const T max = std::numeric_limits<T>::max();
        static const T maxDiv = max / 10;
        static const T min = -max;
        static const T minDiv = min / 10;
        if (!negative)
        {
            if (n > maxDiv)
                return false;
            n *= 10;
            if (n > max - digit)
                return false;
            n += digit;
        }
        else
        {
            if (n < minDiv)
                return false;
            n *= 10;
            if (n < min + digit)
                return false;
            n -= digit;
        }
    }
    return true;
}
} // namespace

struct AsmGrammar::Impl
{
    explicit Impl(IAsmActions& a) : actions(a) { ResetNameTables(); }

    IAsmActions& actions;
    bool actionsOn = true;
    NameSet declared;
    PrefixSet external;
    Pos end = nullptr;
    // The conditions: only the directives' actions change them, so they are asked again
    // only after a directive.
    bool allows64 = false;
    bool compat = false;
    bool sectionMatches = false;

    void AskConditions()
    {
        allows64 = actions.ArchAllows64BitForms();
        compat = actions.IsCompatibilityMode();
        sectionMatches = actions.ArchSectionMatchesKind();
    }

    void ResetNameTables()
    {
        declared.Clear();
        external.Clear();
        for (const char* n : WaveShapeNames)
            external.Insert(n);
    }

    void Act(AsmAction a, Pos first, Pos last)
    {
        if (actionsOn)
        {
            if (recording)
                recorded.push_back({a, static_cast<uint32_t>(first - recordBase),
                                    static_cast<uint32_t>(last - recordBase)});
            actions.OnAction(a, first, last);
        }
    }

    // ---- repeated instructions ----------------------------------------------------------------
    // Generated text repeats a few distinct instructions many times. What an instruction's parse
    // reads besides its text is the name tables, which only declarations change (they forget
    // every record), and the conditions, which key the records; so an instruction whose text up
    // to its first ";" was parsed before under the same conditions fires the same actions and
    // matches the same row: they are replayed from the record instead of parsing again. Only
    // texts without "/" are kept (no comment inside can reach past the ";"), and no jump to a
    // label: label-dense text names each label from one or two jumps, so their texts would
    // fill the table without being hit. The table is a flat index of at most kMostRecords
    // texts per set of conditions, so that it stays in the caches however many distinct
    // instructions a text holds; a text past that is parsed.
    struct RecordedAction
    {
        AsmAction action;
        uint32_t first;
        uint32_t last;
    };
    struct RepeatEntry
    {
        const AsmFormRow* row;
        uint32_t firstAction;
        uint32_t actionCount;
    };
    // By the conditions (allows64, compat); the keys lie in the parsed text.
    NameIndex<RepeatEntry> repeats[4];
    std::vector<RecordedAction> recorded;
    static constexpr size_t kFreeRecords = 512;
    static constexpr size_t kMostRecords = 4096;
    size_t repeatHits = 0; // replays since the records were last forgotten
    bool recording = false;
    Pos recordBase = nullptr;
    const AsmFormRow* encodedRow = nullptr;

    // Runs at every declaration: its cost must follow what was recorded since the last one,
    // not the size the tables once reached (NameIndex::Clear sweeps nothing), or a text
    // alternating declarations and instructions, or any text after a large one, pays that
    // size per declaration.
    void ForgetRepeats()
    {
        for (auto& r : repeats)
            r.Clear();
        recorded.clear();
        repeatHits = 0;
    }

    // The statement at q is an instruction (first word up to w) that either repeats one parsed
    // before - replayed, the answer is its end - or is parsed now and kept. Null: not such an
    // instruction; the caller parses it the ordinary way.
    Pos RepeatableInstruction(Pos p, Pos q, Pos w, const StatementWord* sw, bool* handled)
    {
        *handled = false;
        const void* found = std::memchr(q, ';', static_cast<size_t>(end - q));
        if (!found)
            return nullptr;
        const Pos semicolon = static_cast<Pos>(found);
        const std::string_view text = View(q, semicolon + 1);
        if (text.find('/') != std::string_view::npos)
            return nullptr;
        *handled = true;
        auto& known = repeats[(allows64 ? 1 : 0) + (compat ? 2 : 0)];
        if (const RepeatEntry* found = known.Find(text))
        {
            const RepeatEntry& entry = *found;
            for (uint32_t k = 0; k < entry.actionCount; ++k)
            {
                const RecordedAction& a = recorded[entry.firstAction + k];
                actions.OnAction(a.action, q + a.first, q + a.last);
            }
            actions.Encode(*entry.row);
            ++repeatHits;
            return semicolon + 1;
        }
        // A text of few repeats (every line naming its own variable) would only fill the
        // table: past a few hundred records, one is kept only while records are being hit.
        if (known.Size() >= kMostRecords ||
            (known.Size() >= kFreeRecords && repeatHits < known.Size()))
            return GuardedStatement(p, w, sw);
        const size_t mark = recorded.size();
        recording = true;
        recordBase = q;
        encodedRow = nullptr;
        Pos r = GuardedStatement(p, w, sw);
        recording = false;
        if (r == semicolon + 1 && encodedRow)
            known.Insert(text, RepeatEntry{encodedRow, static_cast<uint32_t>(mark),
                                           static_cast<uint32_t>(recorded.size() - mark)});
        else
            recorded.resize(mark);
        return r;
    }

    // ---- tokens -----------------------------------------------------------------------------

    // White space and comments; stops before an unterminated "/*".
    Pos Skip(Pos p) const
    {
        while (p != end)
        {
            const char c = *p;
            if (codechars::Is(c, codechars::kBlank))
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
                Pos q = p + 2;
                while (q != end && !(*q == '*' && q + 1 != end && q[1] == '/'))
                    ++q;
                if (q == end)
                    return p;
                p = q + 2;
            }
            else
            {
                break;
            }
        }
        return p;
    }

    Pos Run(Pos q) const
    {
        while (q != end && IsIdentChar(*q))
            ++q;
        return q;
    }

    static std::string_view View(Pos first, Pos last)
    {
        return std::string_view(first, static_cast<size_t>(last - first));
    }

    // A character token.
    Pos Ch(Pos p, char c) const
    {
        p = Skip(p);
        return p != end && *p == c ? p + 1 : nullptr;
    }
    bool Follows(Pos p, char c) const { return Ch(p, c) != nullptr; }

    // A keyword: the whole run of identifier characters equals `word`.
    Pos Word(Pos p, std::string_view word) const
    {
        p = Skip(p);
        Pos r = Run(p);
        return r != p && View(p, r) == word ? r : nullptr;
    }

    // "0x" and 1 to `maxDigits` hexadecimal digits, at q (no skipping).
    Pos Hex(Pos q, int maxDigits) const
    {
        if (end - q < 3 || q[0] != '0' || q[1] != 'x' || !IsXDigit(q[2]))
            return nullptr;
        Pos r = q + 2;
        for (int n = 0; n < maxDigits && r != end && IsXDigit(*r); ++n)
            ++r;
        return r;
    }

    // A signed decimal integer of type T at q: optional sign, digits, no overflow.
    template <class T> Pos Int(Pos q) const
    {
        Pos r = q;
        bool negative = false;
        if (r != end && (*r == '-' || *r == '+'))
            negative = *r++ == '-';
        T n = 0;
        Pos digits = r;
        for (; r != end && IsDigit(*r); ++r)
            if (!AddDigit(n, *r - '0', negative))
                return nullptr;
        return r == digits ? nullptr : r;
    }

    // Unsigned decimal digits of type T at q; on overflow `stop` is where it was found.
    template <class T> Pos UInt(Pos q, T& n, Pos* stop = nullptr) const
    {
        n = 0;
        Pos r = q;
        for (; r != end && IsDigit(*r); ++r)
        {
            if (!AddDigit(n, *r - '0', false))
            {
                if (stop)
                    *stop = r;
                return nullptr;
            }
        }
        if (stop)
            *stop = r;
        return r == q ? nullptr : r;
    }

    // A real number at q: [sign] digits [. [digits]] | [sign] . digits, then [e|E [sign] digits].
    Pos Real(Pos q) const
    {
        if (q == end)
            return nullptr;
        Pos r = q;
        if (*r == '-' || *r == '+')
            ++r;
        double n;
        Pos stop;
        const bool gotNumber = UInt(r, n, &stop) != nullptr;
        r = stop;
        bool exponent = false;
        if (r != end && *r == '.')
        {
            ++r;
            if (!UInt(r, n, &stop) && !gotNumber)
                return nullptr;
            r = stop;
        }
        else if (!gotNumber)
        {
            return nullptr;
        }
        if (r != end && (*r == 'e' || *r == 'E'))
        {
            ++r;
            exponent = true;
        }
        if (exponent)
        {
            r = Int<double>(r);
            if (!r)
                return nullptr;
        }
        return r;
    }

    Pos TrueFalse(Pos q) const
    {
        Pos r = Run(q);
        const std::string_view w = View(q, r);
        return w == "true" || w == "false" ? r : nullptr;
    }

    // ---- names ------------------------------------------------------------------------------

    // The length of reg32 | reg64 | xmm0-7 | an external name at q (run: its identifier
    // characters); -1 when none matches.
    long ReservedNameLength(Pos q, Pos r) const
    {
        const std::string_view run = View(q, r);
        if (!run.empty() && (IsReg(run, 'e', true) || IsReg(run, 'r', true)))
            return static_cast<long>(run.size());
        if (end - q >= 4 && q[0] == 'x' && q[1] == 'm' && q[2] == 'm' && q[3] >= '0' && q[3] <= '7')
            return 4;
        const size_t ext = external.LongestPrefix(q, end);
        return ext ? static_cast<long>(ext) : -1;
    }

    // (reservedName | "st" &"(") - (compatibility mode: a wave-shape name)
    long ReservedWordLength(Pos q, Pos r) const
    {
        const std::string_view run = View(q, r);
        long left = ReservedNameLength(q, r);
        if (left < 0 && run == "st" && Follows(r, '('))
            left = 2;
        if (left < 0)
            return -1;
        if (compat && InList(run, WaveShapeNames) && static_cast<long>(run.size()) >= left)
            return -1;
        return left;
    }

    // identifier: a letter or "_", then letters, digits and "_". Sets q to its start.
    Pos Identifier(Pos p, Pos& q) const
    {
        q = Skip(p);
        return q != end && IsIdentStart(*q) ? Run(q) : nullptr;
    }

    // identifier - reservedWord
    Pos PlainName(Pos p, Pos& q) const
    {
        Pos r = Identifier(p, q);
        if (!r)
            return nullptr;
        const long reserved = ReservedWordLength(q, r);
        return reserved >= 0 && reserved >= r - q ? nullptr : r;
    }

    // identifier - (reservedName | declared name)
    Pos FreshName(Pos p, Pos& q) const
    {
        Pos r = Identifier(p, q);
        if (!r)
            return nullptr;
        long right = ReservedNameLength(q, r);
        if (right < 0 && declared.Contains(View(q, r)))
            right = r - q;
        return right >= r - q ? nullptr : r;
    }

    // a declared name, whole
    Pos KnownVariable(Pos p) const
    {
        Pos q = Skip(p);
        Pos r = Run(q);
        return r != q && declared.Contains(View(q, r)) ? r : nullptr;
    }

    // ---- values -----------------------------------------------------------------------------

    // hex8 | int32 | true | false   (int)
    Pos IntValue(Pos q) const
    {
        Pos r = Hex(q, 8);
        if (!r)
            r = Int<int32_t>(q);
        return r ? r : TrueFalse(q);
    }
    // hex8 | real | true | false (float), hex16 | real | true | false (double)
    Pos RealValue(Pos q, int hexDigits) const
    {
        Pos r = Hex(q, hexDigits);
        if (!r)
            r = Real(q);
        return r ? r : TrueFalse(q);
    }
    // (hex8 !xdigit) | (!"0x" (int32 | true | false))
    Pos IntValueWhole(Pos q) const
    {
        if (Pos r = Hex(q, 8))
        {
            Pos s = Skip(r);
            if (!(s != end && IsXDigit(*s)))
                return r;
        }
        if (end - q >= 2 && q[0] == '0' && q[1] == 'x')
            return nullptr;
        Pos r = Int<int32_t>(q);
        return r ? r : TrueFalse(q);
    }
    // hex16 | int64 | true | false
    Pos Int64Value(Pos q) const
    {
        Pos r = Hex(q, 16);
        if (!r)
            r = Int<int64_t>(q);
        return r ? r : TrueFalse(q);
    }

    // intValue[ImmediateNumber] at p
    Pos ImmNumber(Pos p, Pos (Impl::*value)(Pos) const)
    {
        Pos q = Skip(p);
        Pos r = (this->*value)(q);
        if (r)
            Act(AsmAction::ImmediateNumber, q, r);
        return r;
    }

    // externalName[ImmediateName] (the longest external name the text starts with)
    Pos ImmName(Pos p)
    {
        Pos q = Skip(p);
        const size_t n = external.LongestPrefix(q, end);
        if (!n)
            return nullptr;
        Act(AsmAction::ImmediateName, q, q + n);
        return q + n;
    }

    // value [ "+" externalName ]
    Pos WithPlusName(Pos r)
    {
        if (Pos s = Ch(r, '+'))
            if (Pos t = ImmName(s))
                return t;
        return r;
    }
    // externalName [ &("+" | "-") intValue ]
    Pos NameWithOffset(Pos p)
    {
        Pos r = ImmName(p);
        if (!r)
            return nullptr;
        Pos s = Skip(r);
        if (s != end && (*s == '+' || *s == '-'))
            if (Pos t = ImmNumber(s, &Impl::IntValue))
                return t;
        return r;
    }

    // 64-bit forms: intValue. Otherwise: intValue ["+" externalName] | externalName [&(+|-)
    // intValue]
    Pos Imm32(Pos p)
    {
        if (allows64)
            return ImmNumber(p, &Impl::IntValue);
        if (Pos r = ImmNumber(p, &Impl::IntValue))
            return WithPlusName(r);
        return NameWithOffset(p);
    }

    // intValueWhole ["+" externalName] | int64Value | externalName [&(+|-) intValue]
    Pos Imm64(Pos p)
    {
        if (Pos r = ImmNumber(p, &Impl::IntValueWhole))
            return WithPlusName(r);
        if (Pos r = ImmNumber(p, &Impl::Int64Value))
            return r;
        return NameWithOffset(p);
    }

    // ("0x" 1-2 hex digits | unsigned 0-255)[ImmediateNumber]
    Pos Imm8(Pos p)
    {
        Pos q = Skip(p);
        Pos r = Hex(q, 2);
        if (!r)
        {
            uint32_t v;
            r = UInt(q, v);
            if (r && v > 255)
                r = nullptr;
        }
        if (r)
            Act(AsmAction::ImmediateNumber, q, r);
        return r;
    }

    // (["0x"] 0-7)[ImmediateNumber]
    Pos Imm3(Pos p)
    {
        Pos q = Skip(p);
        Pos r = q;
        if (end - r >= 2 && r[0] == '0' && r[1] == 'x')
            r += 2;
        if (r == end || *r < '0' || *r > '7')
            return nullptr;
        Act(AsmAction::ImmediateNumber, q, r + 1);
        return r + 1;
    }

    // ---- registers --------------------------------------------------------------------------

    // A general register of the families asked for; fires `action` with its name.
    Pos Reg(Pos p, bool r32, bool r64, bool withStack, AsmAction action)
    {
        Pos q = Skip(p);
        Pos r = Run(q);
        const std::string_view w = View(q, r);
        if (!((r32 && IsReg(w, 'e', withStack)) || (r64 && IsReg(w, 'r', withStack))))
            return nullptr;
        Act(action, q, r);
        return r;
    }

    Pos Xmm(Pos p, AsmAction action)
    {
        Pos q = Skip(p);
        if (end - q < 4 || q[0] != 'x' || q[1] != 'm' || q[2] != 'm' || q[3] < '0' || q[3] > '7')
            return nullptr;
        Act(action, q, q + 4);
        return q + 4;
    }

    // "st" "(" digit ")"; st(0) only when `zeroOnly`, else the digit fires StIndex.
    Pos St(Pos p, bool zeroOnly)
    {
        Pos r = Word(p, "st");
        if (!r || !(r = Ch(r, '(')))
            return nullptr;
        Pos d = Skip(r);
        if (d == end || *d < '0' || *d > (zeroOnly ? '0' : '7'))
            return nullptr;
        if (!zeroOnly)
            Act(AsmAction::StIndex, d, d + 1);
        Pos e = Ch(d + 1, ')');
        if (e)
            Act(AsmAction::StRegister, Skip(p), e);
        return e;
    }

    // ---- memory operands --------------------------------------------------------------------

    Pos AddressStart(Pos p)
    {
        Pos q = Skip(p);
        Act(AsmAction::AddressStart, q, q);
        return q;
    }

    // (eax..esi | rax..rsi | esp) !"*"
    Pos BaseReg(Pos p)
    {
        Pos q = Skip(p);
        Pos r = Run(q);
        const std::string_view w = View(q, r);
        if (!(IsReg(w, 'e', true) || IsReg(w, 'r', false)) || Follows(r, '*'))
            return nullptr;
        Act(AsmAction::BaseRegister, q, r);
        return r;
    }

    Pos IndexReg(Pos p) { return Reg(p, true, true, false, AsmAction::IndexRegister); }

    // (["0x"] 1|2|4|8)[Scale]
    Pos ScaleFactor(Pos p)
    {
        Pos q = Skip(p);
        Pos r = q;
        if (end - r >= 2 && r[0] == '0' && r[1] == 'x')
            r += 2;
        if (r == end || !(*r == '1' || *r == '2' || *r == '4' || *r == '8'))
            return nullptr;
        Act(AsmAction::Scale, q, r + 1);
        return r + 1;
    }

    // indexReg "*" scale | scale "*" indexReg
    Pos ScaledIndex(Pos p)
    {
        if (Pos r = IndexReg(p))
            if ((r = Ch(r, '*')) && (r = ScaleFactor(r)))
                return r;
        if (Pos r = ScaleFactor(p))
            if ((r = Ch(r, '*')) && (r = IndexReg(r)))
                return r;
        return nullptr;
    }

    // scaledIndex | indexReg
    Pos AnyIndex(Pos p)
    {
        Pos r = ScaledIndex(p);
        return r ? r : IndexReg(p);
    }

    // ((hex8 | int32) ["byte"[ByteDisplacement]] !"*")[Displacement]
    Pos DispNumber(Pos p)
    {
        Pos q = Skip(p);
        Pos r = Hex(q, 8);
        if (!r)
            r = Int<int32_t>(q);
        if (!r)
            return nullptr;
        Pos b = Skip(r);
        if (Pos e = Word(b, "byte"))
        {
            Act(AsmAction::ByteDisplacement, b, e);
            r = e;
        }
        if (Follows(r, '*'))
            return nullptr;
        Act(AsmAction::Displacement, q, r);
        return r;
    }

    // [&("+" | "-") dispNumber]
    Pos SignedDisp(Pos p)
    {
        Pos s = Skip(p);
        if (s != end && (*s == '+' || *s == '-'))
            if (Pos r = DispNumber(s))
                return r;
        return p;
    }

    // externalName[ConstantName]
    Pos ConstDisp(Pos p)
    {
        Pos q = Skip(p);
        const size_t n = external.LongestPrefix(q, end);
        if (!n)
            return nullptr;
        Act(AsmAction::ConstantName, q, q + n);
        return q + n;
    }

    // One address alternative, spelled as a string of parts:
    //   S address start   B base   N number   X scaled index   K constant name
    //   D [signed number]   C ["+" constant name]   i ["+" (scaled) index]
    //   b ["+" base]   x ["+" scaled index]   ] the closing bracket
    Pos AddressShape(Pos p, const char* shape)
    {
        for (; *shape; ++shape)
        {
            Pos r = nullptr;
            switch (*shape)
            {
            case 'S':
                r = AddressStart(p);
                break;
            case 'B':
                r = BaseReg(p);
                break;
            case 'N':
                r = DispNumber(p);
                break;
            case 'X':
                r = ScaledIndex(p);
                break;
            case 'K':
                r = ConstDisp(p);
                break;
            case 'D':
                r = SignedDisp(p);
                break;
            case ']':
                r = Ch(p, ']');
                break;
            default: // an optional "+" part
            {
                Pos s = Ch(p, '+');
                if (s)
                {
                    if (*shape == 'C')
                        s = ConstDisp(s);
                    else if (*shape == 'i')
                        s = AnyIndex(s);
                    else if (*shape == 'b')
                        s = BaseReg(s);
                    else
                        s = ScaledIndex(s);
                }
                r = s ? s : p;
                break;
            }
            }
            if (!r)
                return nullptr;
            p = r;
        }
        return p;
    }

    Pos Alternatives(Pos p, std::initializer_list<const char*> shapes)
    {
        for (const char* shape : shapes)
            if (Pos r = AddressShape(p, shape))
                return r;
        return nullptr;
    }

    // "[" address "]": base, index and number in 64-bit forms; constant names too otherwise.
    Pos BracketAddress(Pos p)
    {
        Pos r = Ch(p, '[');
        if (!r)
            return nullptr;
        if (allows64)
            return Alternatives(r, {"SBiD]", "SBDi]", "SXbD]", "SXDb]", "SNbi]", "SNxb]"});
        return Alternatives(r, {"SBiDC]", "SBDiC]", "SBiCD]", "SBDCi]", "SBCiD]", "SBCDi]",
                                "SXbDC]", "SXDbC]", "SXbCD]", "SXDCb]", "SXCbD]", "SXCDb]",
                                "SNbiC]", "SNxbC]", "SNbCi]", "SNxCb]", "SNCbi]", "SNCxb]",
                                "SKbiD]", "SKxbD]", "SKbDi]", "SKxDb]", "SKDbi]", "SKDxb]"});
    }

    // "[" (S anyIndex D | S N ["+" anyIndex]) "]" after a variable name
    Pos VariableIndex(Pos p)
    {
        Pos r = Ch(p, '[');
        if (!r)
            return nullptr;
        Pos s = AnyIndex(AddressStart(r));
        if (s)
            s = SignedDisp(s);
        else if ((s = DispNumber(AddressStart(r))))
        {
            if (Pos t = Ch(s, '+'))
                if ((t = AnyIndex(t)))
                    s = t;
        }
        return s ? Ch(s, ']') : nullptr;
    }

    // (knownVariable | plainName)[VariableName] [variableIndex] | bracketAddress
    Pos MemOperand(Pos p)
    {
        Pos q = Skip(p);
        // Both take the same run of characters when both match, so the plain name is tried
        // first: the declared names (a table far bigger than the caches in a text of 10^5
        // variables) are asked only for a name that is not plain.
        Pos ignored;
        Pos r = PlainName(p, ignored);
        if (!r)
            r = KnownVariable(p);
        if (r)
        {
            Act(AsmAction::VariableName, q, r);
            Pos s = VariableIndex(r);
            return s ? s : r;
        }
        return BracketAddress(p);
    }

    // ---- instructions -----------------------------------------------------------------------

    Pos Operand(Pos p, AsmOperandKind kind, int index)
    {
        const AsmAction reg = index == 0 ? AsmAction::FirstRegister : AsmAction::SecondRegister;
        using K = AsmOperandKind;
        Pos r = nullptr;
        switch (kind)
        {
        case K::Absent:
            return p;
        case K::R32:
        case K::R32OrMem:
            r = Reg(p, true, false, true, reg);
            break;
        case K::R64:
        case K::R64OrMem:
            r = Reg(p, false, true, true, reg);
            break;
        case K::R3264:
        case K::R3264OrMem:
            r = Reg(p, true, true, true, reg);
            break;
        case K::Xmm:
        case K::XmmOrMem:
            r = Xmm(p, reg);
            break;
        case K::Cl:
            if ((r = Word(p, "cl")))
                Act(reg, Skip(p), r);
            return r;
        case K::St0:
            return St(p, true);
        case K::StI:
            return St(p, false);
        case K::Mem:
            return MemOperand(p);
        case K::Imm8:
            return Imm8(p);
        case K::Imm3:
            return Imm3(p);
        case K::Imm32:
            return Imm32(p);
        case K::Imm64:
            return Imm64(p);
        case K::Label:
        {
            Pos q;
            if ((r = FreshName(p, q)))
                Act(AsmAction::LabelOperand, q, r);
            return r;
        }
        }
        if (r || kind == K::R32 || kind == K::R64 || kind == K::R3264 || kind == K::Xmm)
            return r;
        return MemOperand(p); // the "or memory" kinds
    }

    // ResetOperands, the operands separated by ",", then ";"
    Pos Form(Pos p, AsmForm form)
    {
        Pos q = Skip(p);
        Act(AsmAction::ResetOperands, q, q);
        const AsmFormInfo& info = GetAsmFormInfo(form);
        Pos r = q;
        for (int i = 0; i < 3 && info.operands[i] != AsmOperandKind::Absent; ++i)
        {
            if (i > 0 && !(r = Ch(r, ',')))
                return nullptr;
            if (!(r = Operand(r, info.operands[i], i)))
                return nullptr;
        }
        return Ch(r, ';');
    }

    // A mnemonic and the first of its rows whose form matches up to its ";"; then its encoder.
    Pos Instruction(Pos r, const AsmMnemonic* mn)
    {
        const auto rows = GetAsmFormRows();
        for (int i = 0; i < mn->rowCount; ++i)
        {
            const AsmFormRow& row = rows[mn->firstRow + i];
            if (row.condition != AsmRowCondition::Any &&
                allows64 != (row.condition == AsmRowCondition::Only64))
                continue;
            if (Pos e = Form(r, row.form))
            {
                if (actionsOn)
                {
                    actions.Encode(row);
                    encodedRow = &row;
                }
                return e;
            }
        }
        return nullptr;
    }

    // ("stage" 0-3[StageDigit] ";")[Stage]
    Pos StageDirective(Pos p)
    {
        Pos q = Skip(p);
        if (end - q < 5 || std::memcmp(q, "stage", 5) != 0)
            return nullptr;
        Pos d = Skip(q + 5);
        if (d == end || *d < '0' || *d > '3')
            return nullptr;
        Act(AsmAction::StageDigit, d, d + 1);
        Pos e = Ch(d + 1, ';');
        if (e)
            Act(AsmAction::Stage, q, e);
        return e;
    }

    // (freshName[LabelDefinitionName] ":")[DefineLabel]
    Pos LabelDefinition(Pos p)
    {
        Pos q;
        Pos r = FreshName(p, q);
        if (!r)
            return nullptr;
        Act(AsmAction::LabelDefinitionName, q, r);
        Pos e = Ch(r, ':');
        if (e)
            Act(AsmAction::DefineLabel, q, e);
        return e;
    }

    // instruction | stageDirective | labelDefinition, with actions only when the statement
    // is for the kind of code being built
    Pos GuardedStatement(Pos p, Pos wordEnd, const StatementWord* sw)
    {
        const bool wasOn = actionsOn;
        actionsOn = wasOn && sectionMatches;
        const Pos q = Skip(p);
        Pos r = nullptr;
        if (sw && sw->mnemonic)
        {
            Act(AsmAction::Mnemonic, q, wordEnd);
            r = Instruction(wordEnd, sw->mnemonic);
        }
        if (!r)
            r = StageDirective(p);
        if (!r)
            r = LabelDefinition(p);
        actionsOn = wasOn;
        if (r && wasOn && !sectionMatches)
            actions.OnAction(AsmAction::InactiveStatement, q, r);
        return r;
    }

    // ("x86_32" ";")[Arch32] | ("x86_64" ";")[Arch64] | ("x86" | "x86_32_64" | "x86_64_32"
    // ";")[ArchBoth]
    Pos ArchDirective(Pos q, Pos r, AsmAction arch)
    {
        Pos e = Ch(r, ';');
        if (e)
            Act(arch, q, e);
        return e;
    }

    // ---- declarations -----------------------------------------------------------------------

    // ((plainName - declared name) !"[" or &"[")[insert into declared][BeginDeclaration]
    Pos NewVariable(Pos p, bool array)
    {
        Pos q;
        Pos r = PlainName(p, q);
        // Insert itself refuses a name already declared: no separate look-up first.
        if (!r || Follows(r, '[') != array || !declared.Insert(View(q, r)))
            return nullptr;
        Act(AsmAction::BeginDeclaration, q, r);
        return r;
    }

    // "[" array size[ArraySize] "]": "0x" and 1-8 hex digits or a decimal, 1 to 2^31-1
    Pos ArrayDim(Pos p)
    {
        Pos r = Ch(p, '[');
        if (!r)
            return nullptr;
        Pos q = Skip(r);
        Pos e = ArraySize(q);
        if (!e)
            return nullptr;
        Act(AsmAction::ArraySize, q, e);
        return Ch(e, ']');
    }

    Pos ArraySize(Pos q) const
    {
        Pos p = q;
        unsigned long long value = 0;
        auto hexValue = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        if (end - p >= 3 && p[0] == '0' && p[1] == 'x' && IsXDigit(p[2]))
        {
            p += 2;
            for (int n = 0; n < 8 && p != end && IsXDigit(*p); ++n, ++p)
                value = value * 16 + static_cast<unsigned>(hexValue(*p));
        }
        else
        {
            bool negative = false;
            if (p != end && (*p == '+' || *p == '-'))
                negative = *p++ == '-';
            Pos digits = p;
            while (p != end && IsDigit(*p) && value <= 0xFFFFFFFFull)
                value = value * 10 + static_cast<unsigned>(*p++ - '0');
            if (p == digits || (p != end && IsDigit(*p)) || negative)
                value = 0; // no digits, too long, or below 1
        }
        if (value < 1 || value > 2147483647ull)
            return nullptr;
        return p;
    }

    enum class ValueKind
    {
        Float,
        Double,
        Int
    };

    Pos Value(Pos q, ValueKind kind) const
    {
        switch (kind)
        {
        case ValueKind::Float:
            return RealValue(q, 8);
        case ValueKind::Double:
            return RealValue(q, 16);
        case ValueKind::Int:
            break;
        }
        return IntValue(q);
    }

    Pos ValueAct(Pos p, ValueKind kind, AsmAction action)
    {
        Pos q = Skip(p);
        Pos r = Value(q, kind);
        if (r)
            Act(action, q, r);
        return r;
    }

    // value[AllChannelValues] | "{" value[Channel0] "," ... value[Channel3] "}"
    Pos Init(Pos p, ValueKind kind)
    {
        if (Pos r = ValueAct(p, kind, AsmAction::AllChannelValues))
            return r;
        Pos r = Ch(p, '{');
        for (int i = 0; r && i < 4; ++i)
        {
            if (i > 0)
                r = Ch(r, ',');
            if (r)
                r = ValueAct(
                    r, kind,
                    static_cast<AsmAction>(static_cast<int>(AsmAction::ChannelValue0) + i));
        }
        return r ? Ch(r, '}') : nullptr;
    }

    // ("rand" "(" [value[RandomLow] ["," value[RandomHigh]]] ")")[RandomInit]
    Pos RandomInit(Pos p, ValueKind kind)
    {
        Pos q = Skip(p);
        Pos r = Word(q, "rand");
        if (!r)
            return nullptr;
        Act(AsmAction::RandomWord, q, r);
        if (!(r = Ch(r, '(')))
            return nullptr;
        if (Pos low = ValueAct(r, kind, AsmAction::RandomLow))
        {
            r = low;
            if (Pos s = Ch(low, ','))
                if ((s = ValueAct(s, kind, AsmAction::RandomHigh)))
                    r = s;
        }
        Pos e = Ch(r, ')');
        if (e)
            Act(AsmAction::RandomInit, q, e);
        return e;
    }

    // (newVariable ["=" init])[scalar] | (newArrayVariable arrayDim ["=" init | rand])[array]
    Pos Declarator(Pos p, ValueKind kind, AsmAction scalar, AsmAction array, bool withRand)
    {
        Pos q = Skip(p);
        if (Pos r = NewVariable(p, false))
        {
            if (Pos s = Ch(r, '='))
                if ((s = Init(s, kind)))
                    r = s;
            Act(scalar, q, r);
            return r;
        }
        Pos r = NewVariable(p, true);
        if (!r || !(r = ArrayDim(r)))
            return nullptr;
        if (Pos s = Ch(r, '='))
        {
            Pos t = Init(s, kind);
            if (!t && withRand)
                t = RandomInit(s, kind);
            if (t)
                r = t;
        }
        Act(array, q, r);
        return r;
    }

    Pos DeclarationItem(Pos p, StatementWord::Declaration kind)
    {
        Pos q = Skip(p);
        Pos r = nullptr;
        auto simple = [&](AsmAction a)
        {
            if ((r = NewVariable(p, false)))
                Act(a, q, r);
            return r;
        };
        switch (kind)
        {
        case StatementWord::Input:
            return simple(AsmAction::DeclareInput);
        case StatementWord::Output:
            return simple(AsmAction::DeclareOutput);
        case StatementWord::MemRefInput:
            return simple(AsmAction::DeclareMemRefInput);
        case StatementWord::MemArrayRefInput:
            return simple(AsmAction::DeclareMemArrayRefInput);
        case StatementWord::ArrayInput:
            if ((r = NewVariable(p, true)) && (r = ArrayDim(r)))
                Act(AsmAction::DeclareArrayInput, q, r);
            return r;
        case StatementWord::Float:
            return Declarator(p, ValueKind::Float, AsmAction::DeclareFloat,
                              AsmAction::DeclareFloatArray, true);
        case StatementWord::Double:
            return Declarator(p, ValueKind::Double, AsmAction::DeclareDouble,
                              AsmAction::DeclareDoubleArray, true);
        case StatementWord::Int:
            return Declarator(p, ValueKind::Int, AsmAction::DeclareInt, AsmAction::DeclareIntArray,
                              true);
        case StatementWord::Bool:
            return Declarator(p, ValueKind::Int, AsmAction::DeclareBool,
                              AsmAction::DeclareBoolArray, false);
        case StatementWord::Const:
            if ((r = FreshName(p, q)))
            {
                external.Insert(View(q, r));
                Act(AsmAction::ConstName, q, r);
            }
            return r;
        case StatementWord::NoDeclaration:
            break;
        }
        return nullptr;
    }

    // keyword[DeclarationKeyword] item, ... ";"
    Pos DeclarationStatement(Pos q, Pos r, StatementWord::Declaration kind)
    {
        Act(AsmAction::DeclarationKeyword, q, r);
        r = DeclarationItem(r, kind);
        if (!r)
            return nullptr;
        while (Pos s = Ch(r, ','))
        {
            if (!(s = DeclarationItem(s, kind)))
                break;
            r = s;
        }
        return Ch(r, ';');
    }

    // ---- the text ---------------------------------------------------------------------------

    // {"#" "COMPATIBILITY_3_0_8"[Compat]}, the named constants, then
    // {archDirective | declarationStatement | guardedStatement}; answers where it stopped.
    Pos Program(Pos p)
    {
        for (;;)
        {
            Pos q = Skip(p);
            Pos r = Ch(q, '#');
            if (!r || !(r = Word(r, "COMPATIBILITY_3_0_8")))
                break;
            Act(AsmAction::Compat, q, r);
            p = r;
        }
        p = Skip(p);
        if (!actions.IsCompatibilityMode())
            for (const char* n : CodeConstantNames)
                declared.Insert(n);
        AskConditions();
        for (;;)
        {
            // the first word decides which statements can match; they are tried in order
            Pos q = Skip(p);
            Pos w = Run(q);
            const StatementWord* sw = w != q ? Words().Find(View(q, w)) : nullptr;
            Pos r = nullptr;
            if (sw && sw->mnemonic && !sw->jumpsToLabel && sw->arch == AsmAction::ResetOperands &&
                sw->declaration == StatementWord::NoDeclaration && actionsOn && sectionMatches)
            {
                bool handled = false;
                r = RepeatableInstruction(p, q, w, sw, &handled);
                if (handled)
                {
                    if (!r)
                        return p;
                    p = r;
                    continue;
                }
            }
            if (sw && sw->declaration != StatementWord::NoDeclaration)
                ForgetRepeats();
            if (sw && sw->arch != AsmAction::ResetOperands && (r = ArchDirective(q, w, sw->arch)))
                AskConditions();
            if (!r && sw && sw->declaration != StatementWord::NoDeclaration)
                r = DeclarationStatement(q, w, sw->declaration);
            if (!r)
                r = GuardedStatement(p, w, sw);
            if (!r)
                return p;
            p = r;
        }
    }
};

AsmGrammar::AsmGrammar(IAsmActions& actions) : m_impl(std::make_unique<Impl>(actions)) {}

AsmGrammar::~AsmGrammar() = default;

AsmGrammar::Result AsmGrammar::Parse(const char* first, const char* last)
{
    m_impl->ForgetRepeats();
    m_impl->actionsOn = true;
    m_impl->end = last;
    // trailing white space and comments belong to the text; the rest is the error's place
    const char* stop = m_impl->Skip(m_impl->Program(first));
    return {stop == last, stop};
}

void AsmGrammar::ResetNameTables()
{
    m_impl->ResetNameTables();
}

bool AsmGrammar::IsDeclaredName(std::string_view name) const
{
    return m_impl->declared.Contains(name);
}
