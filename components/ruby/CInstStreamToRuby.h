// CInstStreamToRuby (types 1034 and 1036): the last 4096 samples of a mono stream handed to
// the Ruby side as a Frame. Per sample the template stores lane 0 of the input in a ring of
// 4096 floats; type 1034 hands over each block's samples when the block ends, type 1036 the
// last n samples when a Ruby Integer n arrives at its Value input. The one Frame of the
// component is made on the interpreter thread at construction (a garbage-collector root until
// the component goes) and refilled in place under its own lock, so a script never reads samples
// that are being refilled or freed; until the Frame exists nothing is handed over.
#pragma once

#include "components/stream/primitives/CInstStreamMonoEndPoint.h"
#include "ruby/RubyValue.h"

#include <cstdint>
#include <memory>

struct RubyFrameCell;

// The index in a ring of `size` of any position, negative ones included (a true modulo).
inline int32_t TrueRingIndex(int64_t position, int32_t size)
{
    const int64_t m = position % size;
    return static_cast<int32_t>(m < 0 ? m + size : m);
}

class CInstStreamToRuby : public CInstStreamMonoEndPoint
{
  public:
    static constexpr int kRingSize = 4096;
    CInstStreamToRuby(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamToRuby() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamToRuby"; }
    CString TemplateKey() const override { return GetRuntimeClassName(); }

    // Type 1034: the block's samples go to the Ruby side.
    void OnBlockEnd(int frames) override;
    // The input chain is made mono whatever is asked.
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
    // Input 1 (type 1036): a Ruby Integer n hands over the last n samples.
    void T_Event(CTimedEventBase* event, int16_t index) override;

    // Refills the Frame with the last min(n, 4096) samples, oldest first, and sends it out of
    // output 0 as a value event; nothing for n <= 0 or before the Frame exists.
    void SendFrame(int n);
    // The Frame's Ruby value (0 until it exists).
    RubyValue GetFrameValue() const;
    int32_t GetWritePosition() const { return m_writePosition; }

  protected:
    CString TemplateText() const override;
    void ResolveExternals(CompiledCode& code) override;

  private:
    std::unique_ptr<float[]> m_ring;
    int32_t m_writePosition = 0;
    RubyFrameCell* m_pFrame = nullptr;
};
