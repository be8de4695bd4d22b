// The state machine and its table reader (see CInstStateMachine.h).
#include "components/values/CInstStateMachine.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

#include <cctype>
#include <limits>

namespace
{
// A reader over the text: each token may be preceded by blanks; a failed line leaves the
// position where the line began.
class TableReader
{
  public:
    explicit TableReader(const char* text) : m_p(text) {}

    // A complete state line or transition line, appended to `table`; false leaves nothing.
    bool Line(StateTable& table)
    {
        // The start is kept because a failed attempt may already have consumed tokens: both forms
        // are tried from this same position, and a line that fits neither hands it back.
        const char* start = m_p;
        int32_t number = 0;
        if (Token('s') && Integer(number) && Token(';'))
        {
            table.states.emplace_back(number);
            return true;
        }
        m_p = start;
        int32_t event = 0;
        int32_t target = 0;
        // The arrow is one token: blanks may stand before the '-', but the '>' must follow at
        // once, so "1 -> 2;" is read and "1 - > 2;" is not. Peeking at m_p[0] is in bounds, since
        // at the end of the text it is the terminating zero.
        if (Integer(event) && Token('-') && m_p[0] == '>' && (++m_p, Integer(target)) && Token(';'))
        {
            if (!table.states.empty())
                table.states.back().AddTransition(event, target);
            return true;
        }
        m_p = start;
        return false;
    }
    bool AtEnd() const { return *m_p == '\0'; }
    void SkipBlanks()
    {
        while (*m_p && std::isspace(static_cast<unsigned char>(*m_p)))
            ++m_p;
    }

  private:
    bool Token(char c)
    {
        SkipBlanks();
        if (*m_p != c)
            return false;
        ++m_p;
        return true;
    }
    // An optional sign and decimal digits that fit a signed 32-bit value.
    bool Integer(int32_t& value)
    {
        // On failure the position may have moved past blanks, which Line undoes. The sign must
        // touch its digits: "-5" is read, "- 5" is not.
        SkipBlanks();
        const char* p = m_p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        int64_t v = 0;
        // The negative range reaches one further, so "-2147483648" is accepted and "2147483648"
        // fails. Testing after each digit stops long before the 64-bit value could overflow,
        // however many digits follow.
        const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                       : std::numeric_limits<int32_t>::max();
        while (std::isdigit(static_cast<unsigned char>(*p)))
        {
            v = v * 10 + (*p++ - '0');
            if (v > limit)
                return false;
        }
        value = static_cast<int32_t>(negative ? -v : v);
        m_p = p;
        return true;
    }

    const char* m_p;
};
} // namespace

// Null counts as empty text. Leading blanks are skipped first, so empty or blank text gives a
// valid table without states. After that a failed line decides: "s 1;" ends at the terminator and
// is valid, while "s 1; x" keeps state 1 but is invalid.
StateTable ReadStateTable(const char* text)
{
    StateTable table;
    TableReader reader(text ? text : "");
    reader.SkipBlanks();
    while (reader.Line(table))
    {
    }
    table.valid = reader.AtEnd();
    return table;
}

CInstStateMachine::CInstStateMachine(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y)
{
    // Until a table is read the machine toggles between states 0 and 2 on event 1. m_first stays
    // -1 meanwhile, so a reset at input 2 in that time leaves no current state.
    m_states.emplace_back(0);
    m_states.back().AddTransition(1, 2);
    m_states.emplace_back(2);
    m_states.back().AddTransition(1, 0);
    m_current = 0;
    QueueForAfterLoad();
}

KESTRUNE_COMPONENT_TEXTS(CInstStateMachine, 25962, 25961)

// The states are in place before output 1 reports the reading.
void CInstStateMachine::ParseTable(const CString& text)
{
    // The old states are replaced even when the text is invalid; those read before the error stay
    // usable. m_current is an index into m_states, so it has to be set again whenever the vector
    // changes. m_stateNumber and output 0 are left alone.
    StateTable table = ReadStateTable(text.GetString());
    m_states = std::move(table.states);
    m_valid = table.valid;
    m_first = m_states.empty() ? -1 : 0;
    m_current = m_first;
    if (CInstOutput* out = GetOutput(1))
        out->L2R_TriggerId(NewStamp());
}

void CInstStateMachine::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 0:
    {
        const int32_t event = m_inputs[0]->R2L_GetInt(stamp);
        if (m_current < 0)
            return;
        const CSMachState& state = m_states[static_cast<size_t>(m_current)];
        const CSMachTransition* taken = nullptr;
        // The first match wins: with "1 -> 2;" and "1 -> 3;" under one state, event 1 leads to 2.
        // An event without a match changes nothing and sends no trigger.
        for (const CSMachTransition& t : state.m_transitions)
            if (t.m_event == event)
            {
                taken = &t;
                break;
            }
        if (!taken)
            return;
        m_stateNumber = taken->m_target;
        // The search runs from the back, so of several states with the same number the last
        // declared one is entered. A target that no state line declares still becomes the reported
        // number, while m_current stays where it was and later events use that state's
        // transitions.
        for (size_t k = m_states.size(); k-- > 0;)
            if (m_states[k].m_number == m_stateNumber)
            {
                m_current = static_cast<int>(k);
                break;
            }
        break;
    }
    case 1:
        // ParseTable triggers output 1 itself, so this case returns instead of falling through to
        // the trigger of output 0.
        ParseTable(m_inputs[1]->R2L_GetString(stamp));
        return;
    case 2:
        m_current = m_first;
        if (m_first >= 0)
            m_stateNumber = m_states[static_cast<size_t>(m_first)].m_number;
        break;
    default:
        return;
    }
    // The new number is already stored here, so a receiver that pulls output 0 during this trigger
    // gets it. A transition back to the same state triggers as well.
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

bool CInstStateMachine::R2L_GetBoolean(uint32_t, int)
{
    return m_valid;
}

int CInstStateMachine::R2L_GetInt(uint32_t, int)
{
    return m_stateNumber;
}

void CInstStateMachine::ReLinkStreamInputs()
{
    if (GetInputCount() > 1)
        ParseTable(m_inputs[1]->R2L_GetString(NewStamp()));
}
