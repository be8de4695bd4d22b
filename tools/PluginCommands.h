// The plugin file commands of the kestrune tool; each takes the arguments after its name.
#pragma once

int RunExportCommand(int argc, char** argv);
int RunInfoCommand(int argc, char** argv);
