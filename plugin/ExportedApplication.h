// An exported application at run time (run mode 1): the launcher reads the archive appended
// to its own file, reads the application header and builds the engine with the exported
// module. Audio devices come with the audio-device support; until then the application loads
// its schematic, compiles its streams and waits.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>

struct ExportedApplicationInfo
{
    CString name;
    int32_t moduleCount = 0;
    int componentCount = 0;
    float width = 0, height = 0;
};

// Loads the application in the file at `path`; false with the reason in *error when the file
// carries no archive, no schematic or a damaged one.
bool LoadExportedApplication(const CString& path, ExportedApplicationInfo* info, CString* error);
