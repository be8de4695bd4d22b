// The definers of the classes and functions scripts see, run by the interpreter thread at
// start-up in this order, and the component's switch-off as the host calls it.
#pragma once

class CInst;

// alert, showCursor, messageBox, playSound and invertedColours (the first definer).
void DefineRubyGlobalFunctions();
void DefineRubyEditClass();
// Frame: a block of float samples.
void DefineRubyFrameClass();
// SetTimedOut(true, true) on a Ruby component (nothing for any other component).
void RubyComponentTimedOut(CInst* component);
