// The plugin file commands of the kestrune tool; each takes the arguments after its name.
#pragma once

#include <cstdint>
#include <string>

// A plugin's unique ID as hosts show it: its four bytes as characters ('?' for a byte that is
// none), then the number: "'KtPT' (1265913940)".
std::string FormatUniqueId(int32_t id);

int RunExportCommand(int argc, char** argv);
// `kestrune export-app MODULE -o APP`: an exported application (see --help).
int RunExportAppCommand(int argc, char** argv);
int RunInfoCommand(int argc, char** argv);
