// The process-wide run mode, set once at start-up:
//   0 the editor application, 1 an exported standalone application, 2 the VST plugin,
//   3 and 4 the engine hosted by FL Studio.
// It selects, among others, whether symbol graphics are built (not in 1 and 2) and whether
// settings are read and written (only in 0, 3 and 4).
#pragma once

enum RunMode : int
{
    kRunModeEditor = 0,
    kRunModeApplication = 1,
    kRunModePlugin = 2,
    kRunModeFLStudio = 3,
    kRunModeFLStudioAlt = 4,
};

int GetRunMode();
void SetRunMode(int mode);

// Modes 1 and 2 build no symbol shapes and keep settings at their defaults.
inline bool IsExportedRunMode()
{
    return GetRunMode() == 1 || GetRunMode() == 2;
}
bool IsFLStudioMode();

// Focus mode, kept beside the run mode: off at start, and nothing in the library switches it
// on (the standalone application's frame would); tests set it. The window requests of the
// front panel (full screen, zoom, close) also act in focus mode.
bool IsFocusMode();
void SetFocusMode(bool on);
