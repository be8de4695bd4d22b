// CInstStreamRubyToMono (types 1033 and 1035): samples the Ruby side delivers, as Frames or
// Arrays, played into a mono stream through a ring of 8192 samples. Per sample the template
// writes ring[read position] to all four lanes of its output and advances the read position.
// A delivery of n samples ends one largest block ahead of the read position; its start is a
// true modulo of the ring, whatever the block sizes. The form without inputs (1035) asks the
// Ruby side for every block: it sends the block's frame count out of its Value output.
//
// A delivered value is read while the interpreter is idle (its reference is not dereferenced
// while a script could run); a value that cannot be read then (the interpreter busy) is dropped.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"
#include "engine/EngineListeners.h"
#include "ruby/RubyValue.h"

#include <cstdint>

class CInstStreamRubyToMono : public CInstStreamFixed, public IBufferedInput
{
  public:
    static constexpr int32_t kCapacity = 8192;
    CInstStreamRubyToMono(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamRubyToMono() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamRubyToMono"; }
    bool ReadsDataOnlyInCode() const override { return false; }

    void OnBlockStart(int frames) override;
    void T_Event(CTimedEventBase* event, int16_t index) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void Detach() override;
    void Reattach() override;

    // Writes a Ruby value's samples into the ring (the caller may read it: interpreter idle).
    void WriteValue(RubyValue value);

    int32_t GetReadPosition() const { return m_readPosition; }
    void SetReadPosition(int32_t position) { m_readPosition = position; }
    int32_t GetLargestBlock() const { return m_largestBlock; }
    int32_t GetWritePosition() const { return m_writePosition; }
    const float* GetRing() const { return m_ring; }

  protected:
    void ResolveExternals(CompiledCode& code) override;

  private:
    int32_t m_writePosition = 0;
    int32_t m_largestBlock = 256;
    int32_t m_capacity = kCapacity;
    alignas(16) float m_ring[2 * kCapacity] = {};
    int32_t m_readPosition = 0;
    // Where a delivered value's samples are read to before they enter the ring.
    float m_scratch[kCapacity] = {};
};
