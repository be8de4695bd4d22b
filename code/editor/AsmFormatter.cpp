#include "code/editor/AsmFormatter.h"

#include "code/asm/AsmGrammar.h"
#include "platform/debuglog/DebugOutput.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace
{
class AsmColouring final : public IAsmActions
{
  public:
    AsmColouring() : m_grammar(*this) {}

    // Colours [first, last) into `ranges`; true when the whole text is valid, else `stop` is
    // where parsing stopped.
    bool Run(const char* first, const char* last, ColourRangeList& ranges, const char** stop)
    {
        m_base = first;
        m_ranges = &ranges;
        m_architecture = 3;
        m_compatibility = false;
        m_grammar.ResetNameTables();
        const AsmGrammar::Result result = m_grammar.Parse(first, last);
        m_grammar.ResetNameTables(); // nothing of this text stays
        m_ranges = nullptr;
        *stop = result.stop;
        return result.full;
    }

    void OnAction(AsmAction action, const char* first, const char* last) override
    {
        using A = AsmAction;
        using F = CAsmFormatter;
        switch (action)
        {
        case A::Mnemonic:
        case A::DeclarationKeyword:
        case A::RandomWord:
            return Add(first, last, F::kKeyword);
        case A::FirstRegister:
        case A::SecondRegister:
        case A::BaseRegister:
        case A::IndexRegister:
            return Add(first, last, F::kRegister);
        case A::StRegister:
            return Add(first, last, F::kFpuRegister);
        case A::ImmediateNumber:
        case A::ImmediateName:
        case A::Displacement:
        case A::ConstantName:
        case A::Scale:
        case A::ArraySize:
        case A::AllChannelValues:
        case A::ChannelValue0:
        case A::ChannelValue1:
        case A::ChannelValue2:
        case A::ChannelValue3:
        case A::RandomLow:
        case A::RandomHigh:
        case A::ConstName:
            return Add(first, last, F::kLiteral);
        case A::BeginDeclaration:
            return Add(first, last, F::kVariable);
        case A::VariableName:
            // a declared name, else a name nothing declared (yet)
            return Add(
                first, last,
                m_grammar.IsDeclaredName(std::string_view(first, static_cast<size_t>(last - first)))
                    ? F::kVariable
                    : F::kUnknown);
        case A::ByteDisplacement:
            return Add(first, last, F::kUnknown);
        case A::LabelOperand:
        case A::DefineLabel:
        case A::Stage:
            return Add(first, last, F::kDirective);
        case A::Arch32:
            m_architecture = 1;
            return Add(first, last, F::kDirective);
        case A::Arch64:
            m_architecture = 2;
            return Add(first, last, F::kDirective);
        case A::ArchBoth:
            m_architecture = 3;
            return Add(first, last, F::kDirective);
        case A::Compat:
            m_compatibility = true;
            return Add(first, last, F::kDirective);
        case A::InactiveStatement:
            return Add(first, last, F::kInactive);
        default:
            return;
        }
    }
    void Encode(const AsmFormRow&) override {}
    bool ArchSectionMatchesKind() override { return IsX64Enabled(); }
    bool ArchAllows64BitForms() override { return IsX64Enabled(); }
    bool IsCompatibilityMode() override { return m_compatibility; }

  private:
    bool IsX64Enabled() const { return (m_architecture & 2) != 0; }
    void Add(const char* first, const char* last, uint32_t colour)
    {
        m_ranges->Add(static_cast<int32_t>(first - m_base), static_cast<int32_t>(last - m_base - 1),
                      colour);
    }

    AsmGrammar m_grammar;
    const char* m_base = nullptr;
    ColourRangeList* m_ranges = nullptr;
    int m_architecture = 3; // bit 0: x86_32 code, bit 1: x86_64 code
    bool m_compatibility = false;
};

// The grammar's tables keep their memory from one colouring to the next (a fresh grammar per
// keystroke costs more than the parse); each call starts from emptied tables, so no call sees
// another's names, and a call made while one is running on this thread gets a grammar of its
// own.
struct CachedColouring
{
    AsmColouring colouring;
    bool busy = false;
};
} // namespace

int32_t CAsmFormatter::FormatCode(CString text, ColourRangeList& ranges)
{
    const char* first = text.GetString();
    const char* last = first + std::strlen(first);
    thread_local CachedColouring cached;
    std::unique_ptr<AsmColouring> own;
    AsmColouring* colouring = &cached.colouring;
    if (cached.busy)
        colouring = (own = std::make_unique<AsmColouring>()).get();
    cached.busy = colouring == &cached.colouring;
    const char* stop = nullptr;
    const bool full = colouring->Run(first, last, ranges, &stop);
    if (colouring == &cached.colouring)
        cached.busy = false;
    if (full)
        return -1;
    // The rest of the text is the user's code: it goes to the debugger output only.
    kestrune::OutputDebugString(CString("ASM Code Error near: ") + stop + "\r\n");
    return static_cast<int32_t>(stop - first);
}
