// The RubyEdit class's native side shared by the sources that define its methods (the three
// interpreter-side sources of this folder only: it includes the interpreter's headers).
#pragma once

#include "ruby/RubyInterp.h"

class CInstRubyEdit;

// The component of a RubyEdit receiver; raises a TypeError for any other object (the callers
// hold no C++ object with a destructor across it).
CInstRubyEdit* RubyEditOf(VALUE self);
// input, watch, redraw, keys, view questions, clearEvents, scheduleMethod,
// the window requests and parent.
void DefineRubyEditMethods(VALUE cls);
