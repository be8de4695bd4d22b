// CInstMidiVstInput (type 6): the bridge that brings the host's MIDI into the schematic. The
// engine creates one in its root module (CSynth::CreateMidiVstInput) and hands it every MIDI
// message the host sends (CSynth::SendMidiToModules); the component posts a copy as a timed
// event at the scheduler's current time, which the scheduler sends out of output 0. The
// posting crosses from the thread that delivers the host's MIDI to the scheduler through the
// scheduler's own lock.
#pragma once

#include "engine/CInst.h"
#include "engine/MidiDeviceTables.h"

class CInstMidiVstInput : public CInst, public IHostMidiInput
{
  public:
    static constexpr int kTypeId = 6;

    CInstMidiVstInput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstMidiVstInput() override;
    const char* GetRuntimeClassName() const override { return "CInstMidiVstInput"; }
    CString GetName() override;
    CString GetHelp() override;

    void PostMidi(MidiMessage* message) override;
};
