// The state machine: the cases of its table grammar, and generated tables against a reader of
// the grammar written with Python's re (tests/fixtures/values/state_tables.py).
#include "components/values/CInstStateMachine.h"
#include "tests/values/ValuesTestSupport.h"

using namespace valuestest;

namespace
{
// One engine with the state machine wired up: the table text feeds input 1, the event number input
// 0, and a sink counts the triggers of output 0.
struct Machine
{
    explicit Machine(const char* table)
    {
        sm = Make<CInstStateMachine>(t, 268);
        text = Feed(t, sm, 1, kString);
        event = Feed(t, sm, 0, kInt);
        state = Drain(t, sm, 0, kInt);
        // The sources were linked before they held this text, so the machine has to fetch the
        // table again through the call below.
        text->s = table;
        sm->ReLinkStreamInputs();
    }
    // Sends an event; answers whether output 0 was triggered.
    bool Send(int32_t value)
    {
        event->i = value;
        // The sink's count keeps growing over a test, so a trigger shows as a difference, not as a
        // fixed number.
        const int before = state->triggers;
        sm->m_inputs[0]->L2R_TriggerId(sm->NewStamp());
        return state->triggers > before;
    }
    int32_t Number() { return sm->m_outputs[0]->R2L_GetInt(sm->NewStamp()); }
    bool Valid() { return sm->m_outputs[1]->R2L_GetBoolean(sm->NewStamp()); }
    void Reset() { sm->m_inputs[2]->L2R_TriggerId(sm->NewStamp()); }

    TestEngine t;
    CInstStateMachine* sm;
    TestSource* text;
    TestSource* event;
    TestSink* state;
};

// Writes a table as one word in the form the oracle prints: "s 0; 1 -> 2; s 2; 1 -> 0;" gives
// "0:1>2;2:1>0", and a table without states gives "-". It must hold no blank, because the oracle's
// lines are split at blanks.
std::string Describe(const StateTable& table)
{
    std::string out;
    for (const CSMachState& s : table.states)
    {
        if (!out.empty())
            out += ";";
        out += std::to_string(s.m_number) + ":";
        for (size_t k = 0; k < s.m_transitions.size(); ++k)
            out += (k ? "," : "") + std::to_string(s.m_transitions[k].m_event) + ">" +
                   std::to_string(s.m_transitions[k].m_target);
    }
    return out.empty() ? "-" : out;
}
} // namespace

TEST(StateMachine, MovesAlongItsTable)
{
    Machine m("s 0; 1 -> 2; s 2; 1 -> 0;");
    EXPECT_TRUE(m.Valid());
    EXPECT_EQ(m.Number(), 0);
    EXPECT_TRUE(m.Send(1));
    EXPECT_EQ(m.Number(), 2);
    EXPECT_TRUE(m.Send(1));
    EXPECT_EQ(m.Number(), 0);
    EXPECT_FALSE(m.Send(5));
    EXPECT_EQ(m.Number(), 0);
}

TEST(StateMachine, TableCases)
{
    EXPECT_FALSE(Machine("s 0; 1 -> 2; s 2; 1 -> 0;\n").Valid());
    {
        // A transition ahead of the first state line is accepted by the grammar but belongs to no
        // state, so event 1 finds nothing.
        Machine m("1 -> 2; s 0;");
        EXPECT_TRUE(m.Valid());
        EXPECT_FALSE(m.Send(1));
    }
    {
        // No state is numbered 9: the output shows the target, while the current state stays where
        // it was.
        Machine m("s 0; 7 -> 9;");
        EXPECT_TRUE(m.Send(7));
        EXPECT_EQ(m.Number(), 9);
        EXPECT_TRUE(m.Send(7)); // still judged by state 0
    }
    {
        Machine m("s 0; 1 -> 2; 1 -> 3; s 2; s 3; ");
        EXPECT_FALSE(m.Valid()); // the blank after the last line is left over
        // Of two transitions for the same event the first wins, so the answer is 2 and not 3.
        EXPECT_TRUE(m.Send(1));
        EXPECT_EQ(m.Number(), 2);
    }
    {
        Machine m("s 4; s 4; 1 -> 4;");
        EXPECT_FALSE(m.Send(1)); // the first state 4 has no transition
        // m_current is an index into m_states, not a state number: 1 is the second "s 4".
        m.sm->m_current = 1;
        EXPECT_TRUE(m.Send(1));
        EXPECT_EQ(m.sm->m_current, 1); // the last state numbered 4
    }
    {
        Machine m("s 0; abc");
        EXPECT_FALSE(m.Valid());
        // States read before the unreadable rest are kept.
        EXPECT_EQ(m.sm->m_states.size(), 1u);
        EXPECT_EQ(m.sm->m_current, 0);
    }
    {
        Machine m("s 3; 1 -> 5; s 5;");
        EXPECT_TRUE(m.Send(1));
        EXPECT_EQ(m.Number(), 5);
        // Reset goes back to the first state in the table, here 3, not to a state numbered 0.
        m.Reset();
        EXPECT_EQ(m.Number(), 3);
        // Reading the table again leaves the number until the next event or reset.
        m.text->s = "s 8;";
        m.sm->m_inputs[1]->L2R_TriggerId(m.sm->NewStamp());
        EXPECT_EQ(m.Number(), 3);
        m.Reset();
        EXPECT_EQ(m.Number(), 8);
    }
    {
        Machine m("");
        EXPECT_TRUE(m.Valid());
        EXPECT_FALSE(m.Send(1));
        const int before = m.state->triggers;
        // Even without states a reset triggers output 0, though an event does not.
        m.Reset();
        EXPECT_EQ(m.state->triggers, before + 1);
    }
}

TEST(StateMachine, ANewMachineHasTheTwoDefaultStates)
{
    TestEngine t;
    auto* sm = Make<CInstStateMachine>(t, 268);
    ASSERT_EQ(sm->m_states.size(), 2u);
    EXPECT_EQ(sm->m_states[0].m_number, 0);
    EXPECT_EQ(sm->m_states[1].m_number, 2);
    EXPECT_FALSE(sm->m_outputs[1]->R2L_GetBoolean(sm->NewStamp()));
}

TEST(StateMachine, GeneratedTablesReadAsTheGrammarSays)
{
    int checked = 0;
    for (const std::string& line : RunOracle("state_tables.py"))
    {
        const std::vector<std::string> f = Split(line, ' ');
        ASSERT_EQ(f.size(), 3u) << line;
        const std::vector<uint8_t> bytes = BytesOfHex(f[0]);
        // The first field is the table in hex, since the text itself contains blanks that Split
        // would cut.
        const std::string text(bytes.begin(), bytes.end());
        const StateTable table = ReadStateTable(text.c_str());
        EXPECT_EQ(table.valid, f[1] == "1") << line;
        EXPECT_EQ(Describe(table), f[2]) << line;
        ++checked;
    }
    EXPECT_GT(checked, 200);
}
