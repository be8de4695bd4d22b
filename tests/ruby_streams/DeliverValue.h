// Hands a Ruby value to input `index` of a component as the scheduler's value event would.
#pragma once

#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInst.h"
#include "ruby/RubyValue.h"

#include <cstdint>

inline void Deliver(CInst* c, int16_t index, RubyValue value)
{
    CTimedEventValue event;
    event.m_value = value;
    c->T_Event(&event, index);
}
