// What the MIDI component tests share: components made through the factory inside an engine's
// root module, int and trigger sources wired to their inputs, MIDI sources and sinks, and a
// voices sink that records every voice command (kind, voice, note, velocity, layer). For the
// host's voice sources it also records the float-note commands and, like the voices-to-poly
// component, gives each new voice a lane of one of its processes. A header only.
#pragma once

#include "engine/CSoundProcess.h"
#include "engine/CSynthStreams.h"
#include "tests/host/HostTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace miditest
{
using namespace hosttest;

struct VoiceCommand
{
    // N(ew), A(ttack), U(pdate), R(elease); from the host's sources n(ew), T (retrigger),
    // L (legato) and E(nd), whose note is the float note's integer part (VoicesSink::pitches
    // keeps the float) and whose layer is the tag
    char kind;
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
    void L2R_VoiceNewFiltered(uint32_t, int32_t id, float pitch, float value, int layer,
                              int velocity, CInst* source, int) override
    {
        Record('n', id, pitch, value, velocity, layer);
        lastSource = source;
        if (attach)
            Attach(source, id);
    }
    void L2R_VoiceRetrigger(uint32_t, int32_t id, float pitch, float value, int layer, int velocity,
                            int) override
    {
        Record('T', id, pitch, value, velocity, layer);
    }
    void L2R_VoiceLegato(uint32_t, int32_t id, float pitch, float value, int layer, int velocity,
                         int) override
    {
        Record('L', id, pitch, value, velocity, layer);
    }
    void L2R_VoiceEndFiltered(uint32_t, int32_t id, int) override { Record('E', id, 0, 0, 0, 0); }

    // The lane that plays the voice id, or null.
    CSoundProcess::Lane* LaneOf(int32_t id, CSoundProcess** process = nullptr)
    {
        for (auto& p : processes)
            for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
                if (!p->GetLane(lane).free && p->GetLane(lane).voiceId == id)
                {
                    if (process)
                        *process = p.get();
                    return &p->GetLane(lane);
                }
        return nullptr;
    }
    // The voice's lane finished sounding: the lane frees and the source hears of it, as a
    // process tells its owner.
    void Finish(int32_t id)
    {
        if (CSoundProcess::Lane* lane = LaneOf(id))
        {
            lane->free = true;
            lane->voiceId = 0;
            if (lastSource)
                lastSource->InvalidateVoice(id);
        }
    }

    ~VoicesSink() override
    {
        // The sources that hold a process hear that it goes.
        for (auto& p : processes)
            p->Detach(nullptr);
    }

    std::vector<VoiceCommand> log;
    std::vector<float> pitches; // per command: the float note (0 for the MIDI commands)
    std::vector<float> values;  // per command: the host value
    CInst* lastSource = nullptr;
    bool attach = true; // new host voices get a lane
    std::vector<std::unique_ptr<CSoundProcess>> processes;

  private:
    void Record(char kind, int32_t id, float pitch, float value, int velocity, int layer)
    {
        log.push_back({kind, id, static_cast<int>(pitch), velocity, layer});
        pitches.resize(log.size() - 1);
        values.resize(log.size() - 1);
        pitches.push_back(pitch);
        values.push_back(value);
    }
    void Attach(CInst* source, int32_t id)
    {
        auto* host = dynamic_cast<IHostVoices*>(source);
        if (!host)
            return;
        for (auto& p : processes)
        {
            const int lane = p->FindFreeLane();
            if (lane >= 0)
                return Take(host, p.get(), lane, id);
        }
        processes.push_back(std::make_unique<CSoundProcess>());
        Take(host, processes.back().get(), 0, id);
    }
    static void Take(IHostVoices* host, CSoundProcess* process, int lane, int32_t id)
    {
        process->GetLane(lane).free = false;
        process->GetLane(lane).voiceId = id;
        host->AttachVoice(process, lane, id);
    }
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
    // An int-array source holding the values, fired once.
    TestSource* Ints(int input, std::vector<int32_t> values)
    {
        arrays.push_back(std::make_unique<std::vector<int32_t>>(std::move(values)));
        TestSource* s = At(input, kIntArray);
        s->ints = arrays.back().get();
        s->Fire();
        return s;
    }
    CInstCustom* module;
    CInst* target;
    std::vector<std::unique_ptr<std::vector<int32_t>>> arrays;
};
} // namespace miditest
