// Whether any engine is loading: the answer for callers without an engine of their own (the
// window timers drop their ticks while it is true). The engines keep the count: an engine
// counts while its loading-plugin flag is set (ModuleLoadScope in engine/CSynth.h).
#pragma once

bool AnyEngineLoading();
