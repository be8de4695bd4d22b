// The assembler driver: operand actions, declarations, labels and jump fixups, directives and
// the predicates the grammar asks.
#include "code/asm/CAsmCompiler.h"

#include "code/asm/AsmEncoder.h"
#include "code/asm/AsmGrammar.h"
#include "code/asm/MemoryOperand.h"
#include "code/asm/NameIndex.h"
#include "platform/debuglog/DebugOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace
{
int32_t Saturated32(int64_t v)
{
    return v > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
           : v < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                     : static_cast<int32_t>(v);
}

// strtol / strtoll of the Windows C library: saturating at the limits of their width.
int32_t ToInt32Saturating(const char* digits, int base)
{
    errno = 0;
    return Saturated32(std::strtoll(digits, nullptr, base));
}

bool IsHexText(std::string_view t)
{
    return t.size() > 2 && t[1] == 'x';
}

// What strtoll (decimal) or strtoull (after "0x", base 16) read from the start of a number
// token, for the short tokens that need no saturation: a sign and 1-18 decimal digits, or
// "0x" and 1-15 hexadecimal digits, up to the first other character. False: the C library
// decides.
bool ReadShortNumber(std::string_view t, bool hex, int64_t& value)
{
    size_t i = hex ? 2 : 0;
    bool negative = false;
    if (!hex && i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    const size_t first = i;
    int64_t v = 0;
    for (; i < t.size(); ++i)
    {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            break;
        if (i - first >= (hex ? 15u : 18u))
            return false;
        v = v * (hex ? 16 : 10) + digit;
    }
    if (i == first)
        return false;
    value = negative ? -v : v;
    return true;
}

// A number token, NUL-terminated for the C library's parsers without a heap copy when short.
class TokenText
{
  public:
    explicit TokenText(std::string_view t)
    {
        if (t.size() < sizeof m_small)
        {
            std::memcpy(m_small, t.data(), t.size());
            m_small[t.size()] = '\0';
            m_text = m_small;
        }
        else
        {
            m_big.assign(t);
            m_text = m_big.c_str();
        }
    }
    const char* c_str() const { return m_text; }

  private:
    char m_small[64];
    std::string m_big;
    const char* m_text;
};

struct ConnectorKind
{
    const char* keyword;
    bool isDouble;
    int typeId;
};

const ConnectorKind kConnectorKinds[] = {
    {"streamin", false, 39},       {"streamout", false, 39},    {"monoin", false, 6},
    {"monoout", false, 6},         {"polyin", false, 5},        {"polyout", false, 5},
    {"polyintin", false, 5},       {"polyintout", false, 5},    {"streamdoublein", true, 45},
    {"streamdoubleout", true, 45}, {"monodoublein", true, 47},  {"monodoubleout", true, 47},
    {"polydoublein", true, 46},    {"polydoubleout", true, 46}, {"streamboolin", false, 44},
    {"streamboolout", false, 44},  {"polyboolin", false, 25},   {"polyboolout", false, 25},
};

// How far ahead a pass over many names asks the memory for the index slot it will probe: look-ups
// in flight enough to cover a miss to memory (as CompiledCode binds its variables).
constexpr size_t kPrefetchAhead = 16;

// Label offsets by section; the first definition of a name in a section stays. Nothing reads
// a label before the jumps are resolved, so definitions are only queued during the parse and
// indexed in one pass after it, each index at its final size and its slots asked of the memory
// a few labels ahead: in label-dense text of 10^5 lines the index outgrows the caches, and
// inserting as the labels came missed them once per label and rehashed at every doubling.
// Names are views into the text being assembled.
class LabelTable
{
  public:
    void Define(int section, std::string_view name, int offset)
    {
        m_defined.push_back({name, offset, section});
    }
    void Index()
    {
        size_t counts[CompiledCode::kSectionCount] = {};
        for (const Definition& d : m_defined)
            ++counts[d.section];
        for (int k = 0; k < CompiledCode::kSectionCount; ++k)
            m_index[k].Reserve(counts[k]);
        for (size_t i = 0; i < m_defined.size(); ++i)
        {
            if (i + kPrefetchAhead < m_defined.size())
                Prefetch(m_defined[i + kPrefetchAhead].section, m_defined[i + kPrefetchAhead].name);
            const Definition& d = m_defined[i];
            m_index[d.section].Insert(d.name, d.offset); // refuses a later definition
        }
    }
    void Prefetch(int section, std::string_view name) const { m_index[section].Prefetch(name); }
    const int* Find(int section, std::string_view name) const
    {
        return m_index[section].Find(name);
    }
    void Clear()
    {
        for (NameIndex<int>& index : m_index)
            index.Clear();
        m_defined.clear();
    }

  private:
    struct Definition
    {
        std::string_view name;
        int offset;
        int section;
    };
    NameIndex<int> m_index[CompiledCode::kSectionCount];
    std::vector<Definition> m_defined; // in the order of the text
};

struct AsmDeclaration
{
    CString name;
    CString keyword;
    CString values[4];
    CString sizeText;
    CString randLow;
    CString randHigh;
    int initKind = 0;
};

class CAsmCompiler final : public IAsmActions, public IJumpFixupSink
{
  public:
    std::unique_ptr<CompiledCode> Assemble(const CString& text, int kind,
                                           AsmTextError* error = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = text.View();
        m_actionAt = m_text.data();
        m_encodeFailedAt = nullptr;
        m_error = AsmTextError();
        m_code = std::make_unique<CompiledCode>();
        m_code->SetKind(kind);
        m_labels.Clear();
        m_fixups.clear();
        m_keptNames.clear();
        ResetInstructionOperands(m_ops);
        m_refsToBind.clear();
        m_varsToAdd.clear();
        m_variableNameText = {};
        defersVariableRefs = false;
        if (!ParseAsmText(text))
        {
            m_refsToBind.clear();
            m_varsToAdd.clear();
            m_code->Reset();
            m_code->SetError(true);
        }
        BindVariableRefs();
        ResolveJumps();
        m_labels.Clear();
        m_fixups.clear();
        m_keptNames.clear();
        if (error)
            *error = m_error;
        return std::move(m_code);
    }

    // ---- grammar interface ------------------------------------------------------------------
    void OnAction(AsmAction action, const char* first, const char* last) override;
    void Encode(const AsmFormRow& row) override
    {
        if (EmitInstruction(row, m_ops, *m_code, this) != AsmEncodeStatus::Ok && !m_encodeFailed)
        {
            m_encodeFailed = true;
            m_encodeFailedAt = m_actionAt;
        }
    }
    bool ArchSectionMatchesKind() override
    {
        return (m_archMask & m_code->GetKind()) == m_code->GetKind();
    }
    bool ArchAllows64BitForms() override
    {
        return m_archMask == 2 || (m_archMask & m_code->GetKind()) == 2;
    }
    bool IsCompatibilityMode() override { return m_compatMode == 1; }

    void AddJumpFixup(const CString& label, int section, int position) override
    {
        // the label operand just read, a view into the text being assembled
        std::string_view name = m_labelOperandText;
        if (label.View() != name)
            name = m_keptNames.emplace_back(label.View());
        m_fixups.push_back({name, position, section, m_actionAt});
    }

    // Declared variables are added and their references bound a few thousand at a time, in
    // the order they came: each looks a name up or adds it to the code's index, and in a text
    // of 10^5 variables every one of those misses the caches, so they are asked of the memory
    // several at once (CompiledCode::AddVariables, BindVariableRefs). Whatever reads the
    // variables first adds and binds those waiting, and a declaration first binds the
    // references before it, so each finds the variables as they were when it came.
    bool DeferVariableRef(const CString& name, int32_t addend, int section, int position) override
    {
        // the name of the memory operand just read, a view into the text being assembled
        if (!Batching() || name.View() != m_variableNameText)
        {
            BindVariableRefs();
            return false;
        }
        m_refsToBind.push_back({m_variableNameText, addend, position, section});
        if (m_refsToBind.size() >= kAtOnce)
            BindVariableRefs();
        return true;
    }

  private:
    struct AsmJumpFixup
    {
        std::string_view labelName;
        int position;
        int section;
        const char* textAt; // the statement's place in the text, for the error report
    };

    // The first error: its line, and `words` followed by the rest of that line from `at`,
    // which points into the text being assembled.
    void NoteError(const char* at, const std::string& words)
    {
        if (m_error.line > 0)
            return;
        const char* end = m_text.data() + m_text.size();
        if (!at || at < m_text.data() || at > end)
            at = end;
        const TextPlace place = PlaceInText(m_text, static_cast<size_t>(at - m_text.data()));
        m_error.line = place.line;
        m_error.message = CString((words + place.rest).c_str());
    }
    const char* LineStart(const char* at) const
    {
        while (at > m_text.data() && at[-1] != '\n')
            --at;
        while (*at == ' ' || *at == '\t')
            ++at;
        return at;
    }

    bool ParseAsmText(const CString& text)
    {
        if (!m_grammar)
            m_grammar = std::make_unique<AsmGrammar>(*this);
        ResetParseState();
        m_encodeFailed = false;
        const char* first = text.GetString();
        AsmGrammar::Result result = m_grammar->Parse(first, first + text.GetLength());
        ResetParseState();
        if (result.full && !m_encodeFailed)
            return true;
        CString message;
        message.Format("ASM Code Error near: %s\r\n", result.stop);
        kestrune::OutputDebugString(message);
        // A statement that parsed but has no encoding is named whole, from its line's start.
        const char* at =
            result.full && m_encodeFailedAt ? LineStart(m_encodeFailedAt) : result.stop;
        NoteError(at, "ASM Code Error near: ");
        return false;
    }

    void ResetParseState()
    {
        m_archMask = 3;
        m_compatMode = 0;
        m_grammar->ResetNameTables();
    }

    void DefineLabel()
    {
        const int section = m_code->GetSection();
        // the first definition in a section stays
        m_labels.Define(section, m_definedLabelName, m_code->GetSectionSize(section));
    }

    void ResolveJumps()
    {
        m_labels.Index();
        for (size_t i = 0; i < m_fixups.size(); ++i)
        {
            if (i + kPrefetchAhead < m_fixups.size())
                m_labels.Prefetch(m_fixups[i + kPrefetchAhead].section,
                                  m_fixups[i + kPrefetchAhead].labelName);
            const AsmJumpFixup& f = m_fixups[i];
            const int* offset = m_labels.Find(f.section, f.labelName);
            if (!offset)
            {
                NoteError(LineStart(f.textAt), "ASM Code Error: no label " +
                                                   std::string(f.labelName) +
                                                   " in this section, near: ");
                // Emptied code keeps an error flag that the failed parse set: the failure must
                // not turn into an empty success.
                const bool error = m_code->HasError();
                m_code->Reset();
                m_code->SetError(error);
                return;
            }
            m_code->PatchField(f.section, f.position,
                               static_cast<uint32_t>(*offset - f.position - 4), 4);
        }
    }

    // Batches pay once the code's index outgrows the first-level cache: below some 2,000
    // names (16 KB of slots) a look-up costs a few nanoseconds and queueing only adds work.
    static constexpr size_t kBatchFrom = 2048;
    bool Batching() const { return m_code->Variables().size() + m_varsToAdd.size() >= kBatchFrom; }

    void AddVariable(std::unique_ptr<CVar> var)
    {
        BindVariableRefs();
        if (!Batching())
        {
            m_code->AddVariable(std::move(var));
            return;
        }
        defersVariableRefs = true;
        m_varsToAdd.push_back(std::move(var));
        if (m_varsToAdd.size() >= kAtOnce)
            AddVariables();
    }
    void AddVariables()
    {
        if (m_varsToAdd.empty())
            return;
        m_code->AddVariables(m_varsToAdd);
        m_varsToAdd.clear();
    }
    void BindVariableRefs()
    {
        AddVariables();
        if (m_refsToBind.empty())
            return;
        m_code->BindVariableRefs(m_refsToBind);
        m_refsToBind.clear();
    }

    int32_t DisplacementInBytes(std::string_view token)
    {
        const bool hex = IsHexText(token);
        int64_t number;
        int32_t value;
        if (ReadShortNumber(token, hex, number))
            value = Saturated32(number);
        else
            value = hex ? ToInt32Saturating(TokenText(token).c_str() + 2, 16)
                        : ToInt32Saturating(TokenText(token).c_str(), 10);
        if (m_ops.mem.symbol.IsEmpty() || m_byteDisplacement)
            return value;
        BindVariableRefs();
        const CVar* var = m_code->FindVariable(m_ops.mem.symbol.View());
        const uint32_t size = var ? static_cast<uint32_t>(var->GetElementSize()) : 4u;
        return static_cast<int32_t>(static_cast<uint32_t>(value) * size);
    }

    void Declare(AsmAction action);

    // A variable fed by the input declared with it: arrays copy the input's data (kind 3).
    template <class V> void AddInputVariable(std::unique_ptr<V> var, int typeId)
    {
        var->inputIndex = static_cast<int>(m_code->Inputs().size());
        if constexpr (requires { var->initKind; })
            var->initKind = 3;
        AddVariable(std::move(var));
        m_code->AddInput(m_decl.name, typeId);
    }

    std::mutex m_mutex;
    std::unique_ptr<AsmGrammar> m_grammar;
    std::unique_ptr<CompiledCode> m_code;
    InstructionOperands m_ops;
    bool m_byteDisplacement = false;
    bool m_encodeFailed = false;
    LabelTable m_labels;
    std::vector<AsmJumpFixup> m_fixups;
    std::deque<std::string> m_keptNames; // a jump's label name that is not in the text
    static constexpr size_t kAtOnce = 4096;
    std::vector<std::unique_ptr<CVar>> m_varsToAdd;
    std::vector<CompiledCode::VariableRefToBind> m_refsToBind;
    std::string_view m_variableNameText; // of the last VariableName action
    std::string_view m_definedLabelName; // of the last LabelDefinitionName action
    std::string_view m_labelOperandText; // of the last LabelOperand action
    int m_stageDigit = 0;
    int m_archMask = 3;
    int m_compatMode = 0;
    AsmDeclaration m_decl;
    // The text being assembled, the start of the grammar action seen last and where the
    // first instruction that had no encoding began: for AsmTextError.
    std::string_view m_text;
    const char* m_actionAt = nullptr;
    const char* m_encodeFailedAt = nullptr;
    AsmTextError m_error;
};

void CAsmCompiler::OnAction(AsmAction action, const char* first, const char* last)
{
    if (action == AsmAction::ResetOperands)
        m_actionAt = first;
    const std::string_view text(first, static_cast<size_t>(last - first));
    MemoryOperand& mem = m_ops.mem;
    switch (action)
    {
    case AsmAction::ResetOperands:
        ResetInstructionOperands(m_ops);
        m_labelOperandText = {};
        break;
    case AsmAction::AddressStart:
        ClearMemoryOperandAddress(mem);
        m_byteDisplacement = false;
        break;
    case AsmAction::VariableName:
        mem.symbol.Str().assign(text);
        m_variableNameText = text;
        break;
    case AsmAction::BaseRegister:
        mem.base = static_cast<uint8_t>(ParseRegisterNumber(text));
        break;
    case AsmAction::IndexRegister:
        mem.index = static_cast<uint8_t>(ParseRegisterNumber(text));
        break;
    case AsmAction::Scale:
        mem.scale = IsHexText(text) ? text[2] : text[0];
        break;
    case AsmAction::ByteDisplacement:
        m_byteDisplacement = true;
        break;
    case AsmAction::Displacement:
        mem.displacement = DisplacementInBytes(text);
        break;
    case AsmAction::ConstantName:
        mem.constantName.Str().assign(text);
        break;
    case AsmAction::FirstRegister:
        m_ops.reg1 = static_cast<uint8_t>(ParseRegisterNumber(text));
        break;
    case AsmAction::SecondRegister:
        m_ops.reg2 = static_cast<uint8_t>(ParseRegisterNumber(text));
        break;
    case AsmAction::StIndex:
        m_ops.stIndex = static_cast<uint8_t>(text[0] - '0');
        break;
    case AsmAction::ImmediateNumber:
    {
        const bool hex = IsHexText(text);
        if (!ReadShortNumber(text, hex, m_ops.immediate))
        {
            const TokenText number(text);
            m_ops.immediate =
                hex ? static_cast<int64_t>(std::strtoull(number.c_str() + 2, nullptr, 16))
                    : std::strtoll(number.c_str(), nullptr, 10);
        }
        break;
    }
    case AsmAction::ImmediateName:
        m_ops.immediateName.Str().assign(text);
        break;
    case AsmAction::LabelOperand:
        m_ops.labelName.Str().assign(text);
        m_labelOperandText = text;
        break;
    case AsmAction::Mnemonic:
        break;
    case AsmAction::LabelDefinitionName:
        m_definedLabelName = text;
        break;
    case AsmAction::DefineLabel:
        DefineLabel();
        break;
    case AsmAction::StageDigit:
        m_stageDigit = text[0] - '0';
        break;
    case AsmAction::Stage:
        m_code->SetSection(m_stageDigit == 1 ? 2 : m_stageDigit == 2 ? 1 : m_stageDigit);
        break;
    case AsmAction::Arch32:
        m_archMask = 1;
        break;
    case AsmAction::Arch64:
        m_archMask = 2;
        break;
    case AsmAction::ArchBoth:
        m_archMask = 3;
        break;
    case AsmAction::Compat:
        m_compatMode = 1;
        break;
    case AsmAction::DeclarationKeyword:
        m_decl.keyword = CString(text);
        break;
    case AsmAction::BeginDeclaration:
        m_decl =
            AsmDeclaration{CString(text), m_decl.keyword, {"0", "0", "0", "0"}, "1", {}, {}, 0};
        break;
    case AsmAction::ArraySize:
        m_decl.sizeText = CString(text);
        break;
    case AsmAction::AllChannelValues:
        for (CString& v : m_decl.values)
            v = CString(text);
        m_decl.initKind = 1;
        break;
    case AsmAction::ChannelValue0:
    case AsmAction::ChannelValue1:
    case AsmAction::ChannelValue2:
    case AsmAction::ChannelValue3:
        m_decl.values[static_cast<int>(action) - static_cast<int>(AsmAction::ChannelValue0)] =
            CString(text);
        m_decl.initKind = 1;
        break;
    case AsmAction::RandomLow:
        m_decl.randLow = CString(text);
        break;
    case AsmAction::RandomHigh:
        m_decl.randHigh = CString(text);
        break;
    case AsmAction::RandomInit:
        m_decl.initKind = 2;
        break;
    case AsmAction::StRegister:
    case AsmAction::ConstName:
    case AsmAction::RandomWord:
    case AsmAction::InactiveStatement:
        break; // the colouring's
    default:
        Declare(action);
        break;
    }
}

template <class T, class Parse> std::array<T, 4> LaneValues(const AsmDeclaration& d, Parse parse)
{
    return {parse(d.values[0]), parse(d.values[1]), parse(d.values[2]), parse(d.values[3])};
}

// The random range of an array: rand(a, b) [a, b], rand(b) [0, b], rand() [0, 1].
template <class ArrayT, class Parse>
void SetRandomRange(ArrayT& a, const AsmDeclaration& d, Parse parse)
{
    auto low = decltype(a.randLow)(1);
    auto high = low;
    if (!d.randLow.IsEmpty())
        low = parse(d.randLow);
    if (!d.randHigh.IsEmpty())
    {
        high = parse(d.randHigh);
    }
    else
    {
        high = low;
        low = 0;
    }
    a.randLow = low;
    a.randHigh = high;
}

void CAsmCompiler::Declare(AsmAction action)
{
    const AsmDeclaration& d = m_decl;
    auto f = [](const CString& t) { return ParseFloatInitializer(t); };
    auto dbl = [](const CString& t) { return ParseDoubleInitializer(t); };
    auto i32 = [](const CString& t) { return ParseIntInitializer(t); };
    auto boolean = [](const CString& t) { return ParseIntInitializer(t) != 0 ? -1 : 0; };
    auto array = [&](auto arr, auto parse, bool withRandom)
    {
        arr->initKind = d.initKind;
        if (withRandom)
            SetRandomRange(*arr, d, parse);
        arr->fill = LaneValues<decltype(arr->randLow)>(d, parse);
        AddVariable(std::move(arr));
    };
    const int32_t count = ParseIntInitializer(d.sizeText);
    switch (action)
    {
    case AsmAction::DeclareFloat:
        AddVariable(std::make_unique<CVarFloat>(d.name, LaneValues<float>(d, f)));
        break;
    case AsmAction::DeclareDouble:
        AddVariable(std::make_unique<CVarDouble>(d.name, LaneValues<double>(d, dbl)));
        break;
    case AsmAction::DeclareInt:
        AddVariable(std::make_unique<CVarInt>(d.name, LaneValues<int32_t>(d, i32)));
        break;
    case AsmAction::DeclareBool:
        AddVariable(std::make_unique<CVarInt>(d.name, LaneValues<int32_t>(d, boolean)));
        break;
    case AsmAction::DeclareFloatArray:
        array(std::make_unique<CVarFloatArray>(d.name, count), f, true);
        break;
    case AsmAction::DeclareDoubleArray:
        array(std::make_unique<CVarDoubleArray>(d.name, count), dbl, true);
        break;
    case AsmAction::DeclareIntArray:
        array(std::make_unique<CVarIntArray>(d.name, count), i32, true);
        break;
    case AsmAction::DeclareBoolArray:
        array(std::make_unique<CVarIntArray>(d.name, count), boolean, false);
        break;
    case AsmAction::DeclareInput:
    case AsmAction::DeclareOutput:
        for (const ConnectorKind& k : kConnectorKinds)
        {
            if (d.keyword != k.keyword)
                continue;
            if (k.isDouble)
                AddVariable(std::make_unique<CVarDouble>(d.name));
            else
                AddVariable(std::make_unique<CVarFloat>(d.name));
            if (action == AsmAction::DeclareInput)
                m_code->AddInput(d.name, k.typeId);
            else
                m_code->AddOutput(d.name, k.typeId);
        }
        break;
    case AsmAction::DeclareArrayInput:
        if (d.keyword == "intarrayin")
            AddInputVariable(std::make_unique<CVarIntArray>(d.name, count), 24);
        else
            AddInputVariable(std::make_unique<CVarFloatArray>(d.name, count),
                             d.keyword == "floatarrayin" ? 23 : 35);
        break;
    case AsmAction::DeclareMemRefInput:
        AddInputVariable(std::make_unique<CVarMemRef>(d.name), 35);
        break;
    case AsmAction::DeclareMemArrayRefInput:
        AddInputVariable(std::make_unique<CVarMemArrayRef>(d.name), 36);
        break;
    default:
        break;
    }
}

CAsmCompiler& Compiler()
{
    static CAsmCompiler compiler;
    return compiler;
}
} // namespace

std::unique_ptr<CompiledCode> AssembleCode(const CString& text, int kind)
{
    return Compiler().Assemble(text, kind);
}

TextPlace PlaceInText(std::string_view text, size_t at)
{
    at = std::min(at, text.size());
    // A parse stops behind the last statement it took: the place is what follows, past
    // blanks and comments ("//" to the end of the line, "/* */" when closed).
    for (;;)
    {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        const std::string_view rest = text.substr(at);
        size_t skip = 0;
        if (rest.rfind("//", 0) == 0)
            skip = std::min(rest.size(), rest.find('\n'));
        else if (rest.rfind("/*", 0) == 0 && rest.find("*/", 2) != std::string_view::npos)
            skip = rest.find("*/", 2) + 2;
        if (skip == 0)
            break;
        at += skip;
    }
    size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    return {
        1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')),
        std::string(text.substr(at, end - at))};
}

AsmTextError FindAsmTextError(const CString& text, int kind)
{
    AsmTextError error;
    (void)Compiler().Assemble(text, kind, &error);
    return error;
}
