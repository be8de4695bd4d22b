// What the MIDI component tests share: components made through the factory inside an engine's
// root module, int and trigger sources wired to their inputs, MIDI sources and sinks, and a
// voices sink that records every voice command (kind, voice, note, velocity, layer). A header
// only.
#pragma once

#include "tests/host/HostTestSupport.h"

#include <string>
#include <vector>

namespace miditest
{
using namespace hosttest;

struct VoiceCommand
{
    char kind; // N(ew), A(ttack), U(pdate), R(elease)
    int voice;
    int note;
    int velocity;
    int layer;
    bool operator==(const VoiceCommand&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const VoiceCommand& c)
{
    return os << c.kind << "(" << c.voice << "," << c.note << "," << c.velocity << "," << c.layer
              << ")";
}

class VoicesSink : public CInst
{
  public:
    explicit VoicesSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeVoices, 0, 3);
    }
    void L2R_VoiceNew(uint32_t, int32_t id, int note, int velocity, int layer, CInst* source,
                      int) override
    {
        log.push_back({'N', id, note, velocity, layer});
        lastSource = source;
    }
    void L2R_VoiceAttack(uint32_t, int32_t id, int note, int velocity, int layer, int) override
    {
        log.push_back({'A', id, note, velocity, layer});
    }
    void L2R_VoiceUpdate(uint32_t, int32_t id, int note, int velocity, int layer, int) override
    {
        log.push_back({'U', id, note, velocity, layer});
    }
    void L2R_VoiceRelease(uint32_t, int32_t id, int note, int velocity, int layer, int) override
    {
        log.push_back({'R', id, note, velocity, layer});
    }
    std::vector<VoiceCommand> log;
    CInst* lastSource = nullptr;
};

// Int, boolean or int-array sources, one per input of a component, created when first asked.
struct Inputs
{
    Inputs(CInstCustom* module, CInst* target) : module(module), target(target) {}
    TestSource* At(int input, int type)
    {
        auto* s = Place(module, new TestSource(module, type));
        Wire(module, s, 0, target, input);
        return s;
    }
    void Int(int input, int value) { At(input, kInt)->i = value; }
    void Bool(int input, bool value) { At(input, kBoolean)->b = value; }
    CInstCustom* module;
    CInst* target;
};
} // namespace miditest
