// The context of the data-initialisation pass of a stream compile (R2L_InitData): the pass's
// stamp, the value outputs that took part (their slots are rewritten when the process's data
// memory is ready) and the receiver of values written into poly voice data. IValueReceiver is
// that receiver: an object with a setter of (offset, value); the engine lists the live ones.
#pragma once

#include <cstdint>
#include <vector>

class CInstOutput;
class CVar;

class IValueReceiver
{
  public:
    virtual ~IValueReceiver() = default;
    virtual void SetValue(int32_t offset, float value) = 0;
};

struct StreamInitContext
{
    int32_t m_stamp = -1;
    std::vector<CInstOutput*> m_valueOutputs;
    IValueReceiver* m_pValueReceiver = nullptr;
    // The code variables of the components reached (all but their inputs), which the voice
    // dispatcher binds again for every new voice lane.
    std::vector<CVar*> m_voiceVariables;
    // The poly end point's two initialisation passes: set during the first one, whose stamp
    // m_stamp keeps. While m_collecting is clear, envelopes do not register.
    bool m_firstPass = false;
    bool m_collecting = false;
};

// The record a poly end point hands upstream with its initialisation passes.
using PolyVoiceDispatcher = StreamInitContext;
