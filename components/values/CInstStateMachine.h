// CInstStateMachine (type 268): a finite state machine read from a text table. Integer events
// at input 0 move it along the transitions of its current state; output 0 answers the current
// state number, output 1 whether the table text was read to its end without error. A trigger
// at input 1 reads the table again (so does the end of every load), input 2 returns to the
// first declared state.
//
// Table text: any number of state lines "s <int>;" and transition lines "<int> -> <int>;"
// (event value, target state), blanks (isspace) before every token and nowhere inside one.
// A transition belongs to the state line above it (one before the first state line is
// dropped); reading stops before the first incomplete line and the table is then invalid,
// also when only blanks are left.
#pragma once

#include "engine/CInst.h"
#include "platform/mfc/CObject.h"

#include <cstdint>
#include <vector>

class CSMachTransition : public CObject
{
  public:
    CSMachTransition(int32_t event, int32_t target) : m_event(event), m_target(target) {}
    const char* GetRuntimeClassName() const override { return "CSMachTransition"; }
    int32_t m_event;
    int32_t m_target;
};

class CSMachState : public CObject
{
  public:
    explicit CSMachState(int32_t number) : m_number(number) {}
    const char* GetRuntimeClassName() const override { return "CSMachState"; }
    void AddTransition(int32_t event, int32_t target) { m_transitions.emplace_back(event, target); }
    int32_t m_number;
    std::vector<CSMachTransition> m_transitions;
};

// The states a table text declares, in order, and whether the text was read to its end.
struct StateTable
{
    std::vector<CSMachState> states;
    bool valid = false;
};
StateTable ReadStateTable(const char* text);

class CInstStateMachine final : public CInst
{
  public:
    static constexpr int kTypeId = 268;
    CInstStateMachine(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStateMachine"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void ReLinkStreamInputs() override;
    void ParseTable(const CString& text);

    std::vector<CSMachState> m_states;
    int m_current = -1; // index into m_states, -1 for none
    int m_first = -1;
    int32_t m_stateNumber = 0;
    bool m_valid = false;
};
