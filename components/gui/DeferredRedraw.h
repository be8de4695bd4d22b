// The redraw of a component that text boxes ask for when their text changes: while MIDI or host
// automation is being delivered (on the audio or host thread) it waits for the engine state's next
// timer poll, guarded by the component's pending flag so that it is queued once; otherwise it is
// asked for at once. The poll redraws the component when its module is the viewed one.
#pragma once

class CInst;
class ITimerCallback;

namespace deferredredraw
{
void Request(CInst* item, ITimerCallback* callback, bool* pending);
// The poll: redraws and clears the flag.
void Run(CInst* item, bool* pending);
// A queued poll taken out again (the component leaves the engine or goes).
void Cancel(CInst* item, ITimerCallback* callback, bool* pending);
} // namespace deferredredraw
