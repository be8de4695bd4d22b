// What the host-integration tests share: an engine of the plugin's run mode with the host
// components created through the factory in its root module, a host that records every
// request with the data it carries, and small components that send and record MIDI. A header
// only.
#pragma once

#include "engine/CInOutSymbol.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/ComponentFactory.h"
#include "engine/HostRequests.h"
#include "platform/app/RunMode.h"
#include "platform/midi/MidiMessage.h"
#include "tests/support/ModelTestComponents.h"

#include <cstdint>
#include <vector>

namespace hosttest
{
using namespace modeltest;

// Creates the component of typeId through the factory and places it in the module.
template <class T> T* Create(CInstCustom* module, int typeId)
{
    CInst* c = CreateComponent(module, typeId, module->m_pSynth, 1, 10);
    return c ? Place(module, static_cast<T*>(c)) : nullptr;
}

// One request the engine made of its host, with its data decoded by the request's code.
struct HostCall
{
    bool fl = false;
    int32_t code = -1;
    int index = 0;
    float value = 0;
    bool begin = false;
    int32_t samples = 0;
    MidiMessage midi;
};

// Records the requests of the plugin's host callback and of the FL Studio callback.
struct RecordingHost
{
    static intptr_t Plugin(void* user, int32_t code, void* data)
    {
        return static_cast<RecordingHost*>(user)->Record(false, code, data);
    }
    static intptr_t FL(void* user, int32_t code, void* data)
    {
        return static_cast<RecordingHost*>(user)->Record(true, code, data);
    }
    intptr_t Record(bool fl, int32_t code, void* data)
    {
        HostCall call;
        call.fl = fl;
        call.code = code;
        const bool parameter = (!fl && code == host_request::kAutomateParameter) ||
                               (fl && code == host_request::kFLAutomateParameter);
        const bool delay = (!fl && code == host_request::kSetInitialDelay) ||
                           (fl && code == host_request::kFLSetInitialDelay);
        if (parameter)
        {
            const auto* pair = static_cast<const HostParameterValue*>(data);
            call.index = *pair->index;
            call.value = *pair->value;
        }
        else if (!fl && code == host_request::kBeginEndEdit)
        {
            const auto* pair = static_cast<const HostParameterEdit*>(data);
            call.index = *pair->index;
            call.begin = *pair->begin;
        }
        else if (delay)
            call.samples = *static_cast<const int32_t*>(data);
        else if (code == host_request::kMidiOut)
            call.midi = *static_cast<const MidiMessage*>(data);
        calls.push_back(call);
        return 0;
    }
    // Becomes the engine's plugin host and its FL Studio host; either without user data when
    // asked, so that its requests must not go out.
    void Attach(CSynth& engine, bool pluginUser = true, bool flUser = true)
    {
        CSynthRooms::Runner(engine).m_pHostCallback = &Plugin;
        CSynthRooms::Runner(engine).m_pHostUserData = pluginUser ? this : nullptr;
        CSynthRooms::Runner(engine).m_pFLHostCallback = &FL;
        CSynthRooms::Runner(engine).m_pFLHostUserData = flUser ? this : nullptr;
    }
    std::vector<HostCall> calls;
};

// Puts the run mode back to the plugin's when the scope ends.
struct RunModeScope
{
    explicit RunModeScope(int mode) { SetRunMode(mode); }
    ~RunModeScope() { SetRunMode(kRunModePlugin); }
    RunModeScope(const RunModeScope&) = delete;
    RunModeScope& operator=(const RunModeScope&) = delete;
};

// A MIDI output that sends what the test gives it.
class MidiSource : public CInst
{
  public:
    explicit MidiSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeMidi, 2, 3);
    }
    void Send(MidiMessage message) { m_outputs[0]->L2R_MidiEvent(NewStamp(), &message); }
};

// A MIDI input that keeps every message it receives.
class MidiSink : public CInst
{
  public:
    explicit MidiSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeMidi, 0, 3);
    }
    void L2R_MidiEvent(uint32_t, MidiMessage* message, int) override
    {
        received.push_back(*message);
    }
    std::vector<MidiMessage> received;
};

inline bool SameMessage(const MidiMessage& a, const MidiMessage& b)
{
    return a.m_status == b.m_status && a.m_channel == b.m_channel && a.m_data1 == b.m_data1 &&
           a.m_data2 == b.m_data2;
}
} // namespace hosttest
