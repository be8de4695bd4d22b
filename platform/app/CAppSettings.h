// CAppSettings: the application's settings, one process-wide object reached with
// GetAppSettings(). It holds one public member per registry value (the rows of
// AppSettingKeys.def: editor and toolbox options, the trigger-limit mode, Ruby options, the
// remembered export settings) plus a few flags that live only while the program runs.
//
// The values live under HKEY_CURRENT_USER "Software\Ostrevane\Kestrune" (GetRegistryKeyPath());
// in run modes 3 and 4 the nine rows marked FL live in its "\FLStudio" sub-key. Only run modes
// 0, 3 and 4 read or write them: in 1 and 2 (the exported application and plugin) the settings
// keep their defaults and the registry store is never touched.
//
// Encodings (CRegistryAccess): bool and int as 4-byte binary values (a bool is true only for
// 1), byte widened to 4 bytes, float as an 8-byte double, strings below 255 characters, the
// window placement as its 44 bytes. A value that is missing or has the wrong size leaves the
// current value in place.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <span>

// The window placement record as the editor's main window stores it: 44 bytes, the layout of
// the Windows record of that name (all fields little-endian 32-bit).
struct WindowPlacement
{
    uint32_t length = 0; // 44 once a window filled it or it was read; 0 means "none"
    uint32_t flags = 0;
    uint32_t showCmd = 0;
    int32_t minPositionX = 0;
    int32_t minPositionY = 0;
    int32_t maxPositionX = 0;
    int32_t maxPositionY = 0;
    int32_t normalLeft = 0;
    int32_t normalTop = 0;
    int32_t normalRight = 0;
    int32_t normalBottom = 0;
};
inline constexpr uint32_t kWindowPlacementSize = 44;
static_assert(sizeof(WindowPlacement) == kWindowPlacementSize);

// Remembered options of an application export, one record per target (32-bit, 64-bit).
struct AppExportSettings
{
    CString m_name;
    CString m_iconPath;
    CString m_folder;
    bool m_export = false;
    bool m_launchOnCompletion = false;
    bool m_fullScreen = false;
    bool m_devicesMenu = false;
    bool m_rightClickMenu = false;
    bool m_defaultAudio = false;
    bool m_escQuits = false;
    bool m_upxCompression = false;
    bool m_embedDlls = false;
};

// Remembered options of a plugin export, one record per target.
struct VstExportSettings
{
    int32_t m_type = 0; // 0 effect, 1 instrument
    CString m_uniqueId; // 4 characters
    CString m_name;
    CString m_vendor;
    CString m_folder;
    int32_t m_version = 1;
    bool m_export = false;
    bool m_embedDlls = false;
};

// "Trigger Limit" is a mode, not a count: 1 selects the permissive mode, every other value (the
// default 1000 included) the limited one.
inline constexpr int32_t kTriggerLimitPermissive = 1;
inline constexpr int32_t kTriggerLimitLimited = 1000;

// The recursion limit L of links (from this depth a link flags itself) and the margin M (calls
// beyond depth L + M - 1 are cut off) that a "Trigger Limit" value selects.
struct TriggerLimits
{
    int32_t limit;
    int32_t margin;
};
constexpr TriggerLimits TriggerLimitsForSetting(int32_t setting)
{
    return setting == kTriggerLimitPermissive ? TriggerLimits{1000, 10} : TriggerLimits{20, 1};
}

enum class SettingKind : uint8_t
{
    Bool,
    Int,
    Byte,
    Float,
    String,
    Placement,
};

enum class SettingPlace : uint8_t
{
    FL,                // the "\FLStudio" sub-key in run modes 3 and 4, else the main key
    MAIN,              // the main key
    MAIN_UNLESS_EMPTY, // the main key, written only when the text is not empty
};

// The C++ type of each kind.
template <SettingKind> struct SettingTypeFor;
template <> struct SettingTypeFor<SettingKind::Bool>
{
    using type = bool;
};
template <> struct SettingTypeFor<SettingKind::Int>
{
    using type = int32_t;
};
template <> struct SettingTypeFor<SettingKind::Byte>
{
    using type = uint8_t;
};
template <> struct SettingTypeFor<SettingKind::Float>
{
    using type = float;
};
template <> struct SettingTypeFor<SettingKind::String>
{
    using type = CString;
};
template <> struct SettingTypeFor<SettingKind::Placement>
{
    using type = WindowPlacement;
};
template <SettingKind K> using SettingTypeOf = typename SettingTypeFor<K>::type;

class CAppSettings;

// One row of the settings table. `field` answers the member the row reads and writes, of type
// SettingTypeOf<kind>.
struct SettingKey
{
    const char* name;
    SettingKind kind;
    SettingPlace place;
    void* (*field)(CAppSettings&);
};

class CAppSettings
{
  public:
    // The defaults of every row (no registry access).
    CAppSettings();

    // Both do nothing in run modes 1 and 2. Loading reads the FL rows from their key, then
    // "Window Position" and every other row from the main key, each with its current value as
    // default, and copies the shared fields of the 32-bit export records into the 64-bit ones.
    // Saving writes the FL rows (creating their key), then the rest in table order ("Window
    // Position" only when valid, "Zubrik" only when not empty). Failures are silent: a value
    // that cannot be read keeps its value, one that cannot be written is skipped.
    void LoadFromRegistry();
    void SaveToRegistry();

    // The 64-bit records take name and options from the 32-bit ones (only the export flag,
    // folder and icon path have 64-bit values of their own).
    void CopySharedExportSettings();

    // Stored values (declared from the table).
#define SETTING(kind, member, key, def, place) SettingTypeOf<SettingKind::kind> member;
#define SETTING_IN_RECORD(kind, field, key, def, place)
#include "platform/app/AppSettingKeys.def"
#undef SETTING
#undef SETTING_IN_RECORD

    AppExportSettings m_appExport[2]; // [0] 32-bit target, [1] 64-bit target
    VstExportSettings m_vstExport[2];

    bool m_windowPositionRead = false;

    // Run-time flags, never stored.
    bool m_largeArrayWarningGiven = false;       // set once an array over 6,000,000 was reported
    bool m_tagBarHiddenForTransientList = false; // the toolbox hid its tag bar for a transient list
};

// The rows, in table order.
std::span<const SettingKey> AppSettingKeys();

// The process-wide settings: the first call constructs them (defaults, then
// LoadFromRegistry()); they are destroyed at process exit.
CAppSettings* GetAppSettings();

// "Software\Ostrevane\Kestrune".
CString GetRegistryKeyPath();

// Reads the 44-byte "Window Position" from the main key of HKEY_CURRENT_USER (creating the key
// when missing); false when there is none or in run modes 1 and 2.
bool ReadWindowPlacement(WindowPlacement& placement);
// Writes it as 44 bytes of REG_BINARY (nothing in run modes 1 and 2).
void WriteWindowPlacement(const WindowPlacement& placement);
