// An exported application at run time (run mode 1): the launcher reads the archive appended
// to its own file, reads the application header and builds the engine with the exported
// module. It first installs this system's audio layer (JACK and ALSA) unless a layer is installed
// already, so that the schematic's device components can open their devices.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>

class CSynth;
class CInstCustom;

struct ExportedApplicationInfo
{
    // The engine (it lives as long as the process) and the exported module in it.
    CSynth* engine = nullptr;
    CInstCustom* module = nullptr;
    uint8_t fullScreen = 0;
    // Bit 0 no devices menu, 1 no right-click menu, 2 default audio on launch, 3 Escape quits.
    int32_t options = 0;
    CString name;
    int32_t moduleCount = 0;
    int componentCount = 0;
    float width = 0, height = 0;
};

// Loads the application in the file at `path`; false with the reason in *error when the file
// carries no archive, no schematic or a damaged one.
bool LoadExportedApplication(const CString& path, ExportedApplicationInfo* info, CString* error);
