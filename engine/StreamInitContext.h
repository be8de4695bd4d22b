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
    virtual ~StreamInitContext() = default;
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

class CInst;
class CInstStreamBase;
class CSoundProcess;
class IPolyStreamStartPoint;

// The record a poly end point hands upstream with its two initialisation passes, and keeps to
// prepare every new voice lane: the variables to bind again (m_voiceVariables), the envelopes
// that register release records, the event outputs that write into voice data
// (m_valueOutputs), and the seven voice data offsets the voice source fills (-1: not used).
struct PolyVoiceDispatcher : StreamInitContext
{
    std::vector<CInstStreamBase*> m_envelopes;
    IPolyStreamStartPoint* m_pStartPoint = nullptr;
    int32_t m_pitchOffset = -1;
    int32_t m_noteOffset = -1;
    int32_t m_velocityOffset = -1;
    int32_t m_gateOffset = -1;
    int32_t m_tagOffset = -1;
    int32_t m_voiceValueOffset = -1;
    int32_t m_channelOffset = -1;

    // Lists emptied, offsets and the stamp -1, no start point, both flags clear.
    void Reset();
    // False unless collecting; else appends the envelope unless listed and answers true.
    bool AddEnvelope(CInstStreamBase* envelope);
    // Every envelope registers its stage with the lane (its InitVoiceData slot).
    void StartVoiceEnvelopes(uint32_t stamp, CSoundProcess* process, int channel);
    // Every value output writes its value into the four lanes of its voice slot in `image`
    // (`size` bytes; a slot that does not fit is not written).
    void WriteOutputValues(uint8_t* image, int size) const;
    void BindVariables(CInst* component, uint8_t* data, int channel, int dataSize) const;
    void UnbindVariables(uint8_t* data, int channel) const;
};
