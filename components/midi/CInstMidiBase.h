// CInstMidiBase: what the MIDI components share: their name from their catalogue row, reading
// an input (and whether it has a link), firing an output with a fresh stamp, sending a message
// out of an output at once, and posting a copy as a timed MIDI event aimed at an output, so
// that it leaves on the thread that delivers the scheduler's events. Posting is the one thing a
// device or host thread may do: it takes only the scheduler's own lock.
#pragma once

#include "engine/CInst.h"

#include <cstdint>

struct MidiMessage;

class CInstMidiBase : public CInst
{
  public:
    using CInst::CInst;
    CString GetName() override;
    CString GetHelp() override;

  protected:
    bool IsInputLinked(int index) const;
    int PullInt(int index);
    float PullFloat(int index);
    bool PullBoolean(int index);
    CString PullString(int index);
    void Fire(int output);
    void Fire(int output, uint32_t stamp);
    void Send(int output, MidiMessage* message);
    void Send(int output, MidiMessage* message, uint32_t stamp);
    // A copy aimed at the output, due `delay` seconds after the scheduler's current time; false
    // (nothing posted) without an engine.
    bool Post(int output, const MidiMessage& message, double delay = 0.0);
};

// Posts a copy of the message aimed at the component's output, due `delay` seconds after the
// scheduler's current time; false (nothing posted) without an engine or output.
bool PostMidiToOutput(CInst* component, int output, const MidiMessage& message, double delay = 0.0);

// The frequency of a MIDI note as the note table gives it: note 69 is 440 Hz, neighbours by the
// ratio 2^(1/12); 0 outside 0..127.
float MidiNoteFrequency(int note);
