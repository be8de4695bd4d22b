// CInstMidiVstOutput (type 331): the bridge that sends the schematic's MIDI to the host. The
// engine creates one in its root module (CSynth::CreateMidiVstOutput) and the plugin links
// every MIDI output of its module to input 0; each message that arrives goes to the engine's
// host MIDI (CSynth::SendMidiToHost), which in the plugin queues it for the host's next event
// block. Without an engine nothing is sent.
#pragma once

#include "engine/CInst.h"

class CInstMidiVstOutput : public CInst
{
  public:
    static constexpr int kTypeId = 331;

    CInstMidiVstOutput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstMidiVstOutput() override;
    const char* GetRuntimeClassName() const override { return "CInstMidiVstOutput"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
};
