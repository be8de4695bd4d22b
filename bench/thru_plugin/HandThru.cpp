// A MIDI thru written by hand against the VST 2.4 interface, the reference of the MIDI-only
// plugin benchmark (bench/block_runner.cpp): what any plugin must do to pass notes on, and no
// more. processEvents keeps the block's MIDI events; processReplacing sends them back to the
// host in one VstEvents block, each at the frame it came in, and forgets them. It has no
// audio pins. Built with KESTRUNE_HAND_THRU_ASKS_TIME it also asks the host for its time
// information and process level once per block, as the exported plugin must.
#include "platform/vst/VstAbi.h"

#include <cstring>
#include <new>

namespace
{
constexpr int kMaxEvents = 512;

struct HandThru
{
    AEffect effect{};
    audioMasterCallback host = nullptr;
    int count = 0;
    VstMidiEvent events[kMaxEvents];
    struct
    {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[kMaxEvents];
    } out{};
};

HandThru* Self(AEffect* e)
{
    return static_cast<HandThru*>(e->object);
}

intptr_t Dispatch(AEffect* e, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    HandThru* self = Self(e);
    switch (opcode)
    {
    case effClose:
        delete self;
        return 1;
    case effProcessEvents:
    {
        const auto* list = static_cast<const VstEvents*>(ptr);
        for (int32_t i = 0; list && i < list->numEvents && self->count < kMaxEvents; ++i)
            if (list->events[i] && list->events[i]->type == kVstMidiType)
                std::memcpy(&self->events[self->count++], list->events[i], sizeof(VstMidiEvent));
        return 1;
    }
    case effGetVstVersion:
        return kVstVersion;
    default:
        return 0;
    }
}

void ProcessReplacing(AEffect* e, float**, float**, int32_t)
{
    HandThru* self = Self(e);
#ifdef KESTRUNE_HAND_THRU_ASKS_TIME
    volatile intptr_t time = self->host(e, audioMasterGetTime, 0, 0xFFFF, nullptr, 0);
    volatile intptr_t level = self->host(e, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0);
    (void)time;
    (void)level;
#endif
    if (self->count == 0)
        return;
    self->out.numEvents = self->count;
    for (int i = 0; i < self->count; ++i)
        self->out.events[i] = reinterpret_cast<VstEvent*>(&self->events[i]);
    self->host(e, audioMasterProcessEvents, 0, 0, &self->out, 0);
    self->count = 0;
}

void SetParameter(AEffect*, int32_t, float) {}
float GetParameter(AEffect*, int32_t)
{
    return 0;
}
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    auto* self = new (std::nothrow) HandThru;
    if (!self)
        return nullptr;
    self->host = host;
    AEffect& e = self->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &Dispatch;
    e.process = &ProcessReplacing;
    e.setParameter = &SetParameter;
    e.getParameter = &GetParameter;
    e.flags = effFlagsCanReplacing | effFlagsIsSynth;
    e.object = self;
    e.uniqueID = VstFourCC('H', 'T', 'h', 'r');
    e.version = 1;
    e.processReplacing = &ProcessReplacing;
    return &e;
}
