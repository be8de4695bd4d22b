#include "code/editor/DspFormatter.h"

#include "code/dsp/DspGrammar.h"

#include <cstring>

namespace
{
class DspColouring final : public IDspActions
{
  public:
    DspColouring(const char* base, ColourRangeList& ranges) : m_base(base), m_ranges(ranges) {}

    void OnAction(DspAction, const char*, const char*) override {}
    bool WantsColours() const override { return true; }
    void OnColour(DspColour colour, const char* first, const char* last) override
    {
        static constexpr uint32_t kColours[] = {CDspFormatter::kDirective, CDspFormatter::kLiteral,
                                                CDspFormatter::kName, CDspFormatter::kBuiltin,
                                                CDspFormatter::kOperator};
        m_ranges.Add(static_cast<int32_t>(first - m_base), static_cast<int32_t>(last - m_base - 1),
                     kColours[static_cast<int>(colour)]);
    }

  private:
    const char* m_base;
    ColourRangeList& m_ranges;
};
} // namespace

int32_t CDspFormatter::FormatCode(CString text, ColourRangeList& ranges)
{
    // The text is parsed where it lies (it is this call's own copy), to its first NUL: no
    // buffer of a fixed size that a long text could overrun.
    const char* first = text.GetString();
    const char* last = first + std::strlen(first);
    DspColouring colouring(first, ranges);
    DspGrammar grammar(colouring);
    const DspGrammar::Result result = grammar.Parse(first, last);
    return result.full ? -1 : static_cast<int32_t>(result.next - first);
}
