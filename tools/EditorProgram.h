// `kestrune edit [FILE...]`: the schematic editor as a program (run mode 0). Each file opens in
// a window of its own, an empty document without one; a file that does not load is named in a
// message and the editor goes on. The program ends when its last window closes or on Quit,
// which asks for every document with unsaved changes first.
#pragma once

extern const char* const kEditUsage;

int RunEditCommand(int argc, char** argv);
