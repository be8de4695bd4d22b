// The definers of the classes and functions scripts see, run by the interpreter thread at
// start-up in this order, and the component's switch-off as the host calls it. The global
// functions, the RubyEdit and CustomModule classes and the switch-off are the Ruby component's
// own (components/ruby/); the host only runs them.
#pragma once

class CInst;

// alert, showCursor, messageBox, playSound and invertedColours (the first definer).
void DefineRubyGlobalFunctions();
void DefineRubyEditClass();
// CustomModule: the module a RubyEdit sits in, as its parent method answers it.
void DefineCustomModuleClass();
// Midi: one MIDI message.
void DefineRubyMidiClass();
// Frame: a block of float samples.
void DefineRubyFrameClass();
// Registry: values of the confined registry store.
void DefineRubyRegistryClass();
// SetTimedOut(true, true) on a Ruby component (nothing for any other component).
void RubyComponentTimedOut(CInst* component);
