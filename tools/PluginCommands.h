// The plugin file commands of the kestrune tool; each takes the arguments after its name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A plugin's unique ID as hosts show it: its four bytes as characters ('?' for a byte that is
// none), then the number: "'KtPT' (1265913940)".
std::string FormatUniqueId(int32_t id);

int RunExportCommand(int argc, char** argv);
// `kestrune export-app MODULE -o APP`: an exported application (see --help).
int RunExportAppCommand(int argc, char** argv);
int RunInfoCommand(int argc, char** argv);
// The parameters an exported plugin's header names (what `info` shows: a plugin of this
// run-time without any still gives hosts one placeholder); none for another file.
std::optional<int> ExportedParameterCount(const std::string& path);
