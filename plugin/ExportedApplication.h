// An exported application at run time (run mode 1): the launcher reads the archive appended
// to its own file, reads the application header and builds the engine with the exported
// module. It first installs this system's audio layer (JACK and ALSA) unless a layer is installed
// already, so that the schematic's device components can open their devices.
#pragma once

#include "platform/mfc/CString.h"
#include "platform/x11/WindowIcon.h"

#include <cstdint>
#include <vector>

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
    // The window's background (0xRRGGBB): the colour of the module's first background-colour
    // component, white without one.
    uint32_t backgroundColour = 0xFFFFFF;
    // The pictures of the icon the export embedded (its archive entry besides the schematic and
    // the libraries that holds an icon file); none without one.
    std::vector<kestrune::WindowIcon> icon;
};

// Loads the application in the file at `path`; false with the reason in *error when the file
// carries no archive, no schematic or a damaged one.
bool LoadExportedApplication(const CString& path, ExportedApplicationInfo* info, CString* error);
// Option bit 2 (default audio on launch): when no device plays once the application has
// loaded, the schematic's multichannel output selector without a device, else its duplex
// output selector without one, selects the first device (the first JACK driver, the first
// ALSA device), which starts it as a user's pick would.
void StartDefaultAudio(CSynth* engine);
