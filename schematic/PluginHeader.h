// The exported-plugin header: the first bytes of the schematic stream an exported plugin
// carries. Fields 1 to 16 are plain values (PluginHeaderFields); then come the engine's bitmap
// store, the exported module's component record (type id, then its module record) and two
// index paths from the exported module down to its preset manager and to its delay
// compensation. The header has no version gates: every field is always present, in this
// order, and everything after it is read with format version kPluginHeaderFileVersion.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

class CArchive;

inline constexpr int16_t kPluginHeaderFileVersion = 156;
// Field 6: written as this value, skipped by the reader.
inline constexpr float kPluginHeaderConstant = 8.0f;
// The types the two index paths must lead to.
inline constexpr int16_t kPresetManagerTypeId = 190;
inline constexpr int16_t kDelayCompensationTypeId = 453;

struct PluginHeaderFields
{
    int16_t programCount = 0;               // 1
    int16_t parameterCount = 0;             // 2
    CString uniqueId;                       // 3: its first four characters make the plugin's ID
    uint8_t synth = 0;                      // 4: non-zero for an instrument
    float zoom = 1.0f;                      // 5: the zoom of the exported module's parent module
    float constant = kPluginHeaderConstant; // 6
    CString effectName;                     // 7
    CString vendor;                         // 8
    int32_t vendorVersion = 0;              // 9
    uint8_t reserved = 0;                   // 10
    int16_t day = 0, month = 0, year = 0;   // 11: the export's date, UTC
    int16_t fileVersion = kPluginHeaderFileVersion; // 12
    uint8_t noWavetableFiles = 0;                   // 13
    int32_t lastMaxCodeSize = 0;                    // 14
    int32_t rubyTimeout = 0;                        // 15
    int32_t triggerLimitMode = 0;                   // 16
};

// Fields 1 to 16; an early end raises the archive's exception.
PluginHeaderFields ReadPluginHeaderFields(CArchive& ar);
void WritePluginHeaderFields(CArchive& ar, const PluginHeaderFields& fields);

// The unique ID of an ID text of at least four characters: the first four, each taken as an
// unsigned byte, packed with the first in the top byte. `fallback` for a shorter text.
int32_t PackPluginUniqueId(const CString& text, int32_t fallback);

// An index path as the header stores it: int32 n, then n int32 indices. The answer holds n
// first, then the indices; a count of 0 or less reads as {n} alone. The indices are read one
// by one, so a count larger than the bytes that follow ends in the archive's exception
// instead of a large allocation.
std::vector<int32_t> ReadPluginIndexPath(CArchive& ar);
// Writes path (the indices, without the count) with its count in front.
void WritePluginIndexPath(CArchive& ar, const std::vector<int32_t>& path);

// What the header writer and the engine ask of a module's preset manager (fields 1, 2 and 20,
// and the rebuilt parameter list of the FL run modes). The presets family fills these in when
// it registers; without them a module counts no programs and rebuilds nothing.
class CInstPresetManager;
class CInst;
struct PresetManagerQueries
{
    int (*programCount)(CInstPresetManager*) = nullptr;
    int (*parameterCount)(CInstPresetManager*) = nullptr;
    CInst* (*asComponent)(CInstPresetManager*) = nullptr;
    void (*buildParameterList)(CInstPresetManager*) = nullptr;
};
void SetPresetManagerQueries(const PresetManagerQueries& queries);
const PresetManagerQueries& GetPresetManagerQueries();

// The header of an exported application's stream, written in this order; then the bitmap
// store, the module's record and the index path to its preset storage, then the background
// colour (red, green, blue) of the module's first background component, white without one
// (schematic/AppBackground.h).
struct ApplicationHeaderFields
{
    float width = 0;        // the module GUI's width x the parent's zoom
    float height = 0;       // its height x the same zoom
    uint8_t fullScreen = 0; // 1: start full screen
    int32_t options = 0;    // bit 0 no devices menu, 1 no right-click menu, 2 default audio
                            // on launch, 3 ESC quits
    float zoom = 0;         // the parent module's zoom
    float constant = kPluginHeaderConstant;
    CString name;
    int32_t moduleCount = 0; // modules in the exported tree, panels' included
    uint8_t noWavetableFiles = 0;
    int32_t lastMaxCodeSize = 0;
    int32_t rubyTimeout = 0;
    uint8_t reserved = 0;
    int16_t day = 0, month = 0, year = 0; // UTC
    int32_t triggerLimitMode = 0;
    uint8_t red = 255, green = 255, blue = 255;
};
struct AppExportSettings;
class CInstCustom;
// The whole stream of an exported application: header, bitmap store, module, preset path,
// background colour.
void WriteApplicationHeader(CInstCustom* module, CArchive& ar, const AppExportSettings& record,
                            bool is64);
// Fields up to the trigger-limit mode; the caller reads what follows.
ApplicationHeaderFields ReadApplicationHeaderFields(CArchive& ar);

// Whether fields read as one kind of header are that kind: the constant field holds its value
// (at a fixed place in an application's header, after the ID text in a plugin's), and a
// plugin's header also names its format version. An exported file's stream is tried as a
// plugin's first: an application's header read as a plugin's passes neither test.
bool IsPluginHeader(const PluginHeaderFields& fields);
bool IsApplicationHeader(const ApplicationHeaderFields& fields);
