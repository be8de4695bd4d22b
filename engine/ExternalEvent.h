// The process-wide external-event flag: up while something from outside the window thread is
// being delivered into a schematic, that is incoming MIDI (device or host) and the host's
// automation of a preset parameter. Components that would redraw or pass on a limited trigger
// read it and leave that work to the next tick on the window thread, since the delivery runs
// on a MIDI, audio or host thread.
//
// Deliveries overlap on several threads at once, so the flag is a count of running
// deliveries: it stays up until the last of them has ended, also when one ends by an
// exception.
#pragma once

class ExternalEventScope
{
  public:
    ExternalEventScope();
    ~ExternalEventScope();
    ExternalEventScope(const ExternalEventScope&) = delete;
    ExternalEventScope& operator=(const ExternalEventScope&) = delete;
};

// Set while any thread delivers an external event into a schematic.
bool IsInExternalEvent();
