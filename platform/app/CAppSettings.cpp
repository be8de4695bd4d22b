// The settings object: defaults and the key table from AppSettingKeys.def, and the loading and
// saving that walk the table through CRegistryAccess.
#include "platform/app/CAppSettings.h"

#include "platform/app/AppFolders.h"
#include "platform/app/RunMode.h"
#include "platform/registry/CRegistryAccess.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace
{
// Names the value for the two functions at the end that read and write the placement directly,
// without walking the table.
constexpr const char* kWindowPosition = "Window Position";

// The documents folder, except in the exported application and plugin, which leave it empty.
CString DefaultExeFolder()
{
    return IsExportedRunMode() ? CString() : GetSpecialFolder(CSIDL_PERSONAL);
}

CString FLStudioKeyPath()
{
    return GetRegistryKeyPath() + "\\FLStudio";
}

// The accessor answers an untyped pointer, so K must equal row.kind. The switches below guarantee
// this by naming the kind of their own case, and the table's static_assert ties the kind to the
// member's type.
template <SettingKind K> SettingTypeOf<K>& FieldOf(CAppSettings& s, const SettingKey& row)
{
    return *static_cast<SettingTypeOf<K>*>(row.field(s));
}

// Passes the member's current value as the default, which is how a value absent from the registry
// leaves the member as it was.
void ReadSetting(CRegistryAccess& registry, CAppSettings& s, const SettingKey& row)
{
    const CString name(row.name);
    switch (row.kind)
    {
    case SettingKind::Bool:
    {
        bool& v = FieldOf<SettingKind::Bool>(s, row);
        v = registry.ReadBool(name, v ? 1 : 0) == 1;
        break;
    }
    case SettingKind::Int:
    {
        int32_t& v = FieldOf<SettingKind::Int>(s, row);
        v = registry.ReadInt(name, v);
        break;
    }
    case SettingKind::Byte:
    {
        uint8_t& v = FieldOf<SettingKind::Byte>(s, row);
        // Only the low 8 bits of the stored integer are kept: 300 would load as 44.
        v = static_cast<uint8_t>(registry.ReadInt(name, v));
        break;
    }
    case SettingKind::Float:
    {
        float& v = FieldOf<SettingKind::Float>(s, row);
        v = static_cast<float>(registry.ReadDouble(name, v));
        break;
    }
    case SettingKind::String:
    {
        CString& v = FieldOf<SettingKind::String>(s, row);
        v = registry.ReadString(name, v);
        break;
    }
    case SettingKind::Placement:
    {
        // Read into a local record, so a failed read leaves both the member and
        // m_windowPositionRead untouched.
        WindowPlacement read;
        if (registry.ReadBinary(name, &read, sizeof read))
        {
            FieldOf<SettingKind::Placement>(s, row) = read;
            s.m_windowPositionRead = true;
        }
        break;
    }
    }
}

void WriteSetting(CRegistryAccess& registry, CAppSettings& s, const SettingKey& row)
{
    const CString name(row.name);
    switch (row.kind)
    {
    case SettingKind::Bool:
        registry.WriteInt(name, FieldOf<SettingKind::Bool>(s, row) ? 1 : 0);
        break;
    case SettingKind::Int:
        registry.WriteInt(name, FieldOf<SettingKind::Int>(s, row));
        break;
    case SettingKind::Byte:
        registry.WriteInt(name, FieldOf<SettingKind::Byte>(s, row));
        break;
    case SettingKind::Float:
        registry.WriteDouble(name, FieldOf<SettingKind::Float>(s, row));
        break;
    case SettingKind::String:
    {
        const CString& v = FieldOf<SettingKind::String>(s, row);
        // Skipping the write does not delete anything: a text stored earlier under this name stays
        // in the registry.
        if (row.place != SettingPlace::MAIN_UNLESS_EMPTY || !v.IsEmpty())
            registry.WriteString(name, v);
        break;
    }
    case SettingKind::Placement:
    {
        const WindowPlacement& v = FieldOf<SettingKind::Placement>(s, row);
        // A record still at its defaults has length 0 and is skipped, so saving without a window
        // does not replace a stored placement with zeros.
        if (v.length == kWindowPlacementSize) // read, or filled by the window
            registry.WriteBinary(name, &v, sizeof v);
        break;
    }
    }
}

// Each row's accessor checks at compile time that the member has the type of the row's kind.
#define SETTING_ROW(kind, member, key, place)                                                      \
    SettingKey{key, SettingKind::kind, SettingPlace::place,                                        \
               [](CAppSettings& s) -> void*                                                        \
               {                                                                                   \
                   using Type = SettingTypeOf<SettingKind::kind>;                                  \
                   static_assert(std::is_same_v<decltype(s.member), Type>);                        \
                   return &s.member;                                                               \
               }},
// Both row forms give the same kind of table entry here. They differ in the header, where only
// SETTING declares a member; SETTING_IN_RECORD names a field inside the export records, which are
// declared by hand. The default is dropped here and used by the constructor.
#define SETTING(kind, member, key, def, place) SETTING_ROW(kind, member, key, place)
#define SETTING_IN_RECORD(kind, field, key, def, place) SETTING_ROW(kind, field, key, place)
constexpr SettingKey kSettingKeys[] = {
#include "platform/app/AppSettingKeys.def"
};
#undef SETTING
#undef SETTING_IN_RECORD
#undef SETTING_ROW
} // namespace

std::span<const SettingKey> AppSettingKeys()
{
    return kSettingKeys;
}

CAppSettings::CAppSettings()
{
#define SETTING(kind, member, key, def, place) member = def;
#define SETTING_IN_RECORD(kind, field, key, def, place) field = def;
#include "platform/app/AppSettingKeys.def"
#undef SETTING
#undef SETTING_IN_RECORD
    // Has to follow the assignments above, since it copies the 32-bit defaults they have just set.
    CopySharedExportSettings();
}

// Starts from a whole copy of the 32-bit record and puts the 64-bit target's own fields back. With
// m_fullScreen true and folder "a" in [0], and false and "b" in [1], record [1] ends with true and
// "b". A field newly added to either struct is therefore shared unless it is restored here as
// well.
void CAppSettings::CopySharedExportSettings()
{
    // Everything of the 32-bit records but the fields that have 64-bit values of their own.
    AppExportSettings app = m_appExport[0];
    app.m_export = m_appExport[1].m_export;
    app.m_folder = m_appExport[1].m_folder;
    app.m_iconPath = m_appExport[1].m_iconPath;
    m_appExport[1] = app;

    VstExportSettings vst = m_vstExport[0];
    vst.m_export = m_vstExport[1].m_export;
    vst.m_folder = m_vstExport[1].m_folder;
    m_vstExport[1] = vst;
}

void CAppSettings::LoadFromRegistry()
{
    if (IsExportedRunMode())
        return;
    CRegistryAccess registry;
    // Failing to open this key skips only the FL rows; the main key is still tried. Outside run
    // modes 3 and 4 both passes use the main key.
    if (registry.OpenKey(IsFLStudioMode() ? FLStudioKeyPath() : GetRegistryKeyPath()))
        for (const SettingKey& row : kSettingKeys)
            if (row.place == SettingPlace::FL)
                ReadSetting(registry, *this, row);

    // The same access object is moved to the main key, so the FL rows must be finished before this
    // point.
    if (!registry.OpenKey(GetRegistryKeyPath()))
        return;
    for (const SettingKey& row : kSettingKeys)
        if (row.kind == SettingKind::Placement)
            ReadSetting(registry, *this, row);
    // Leaves out the placement rows, which the loop above has already read.
    for (const SettingKey& row : kSettingKeys)
        if (row.place != SettingPlace::FL && row.kind != SettingKind::Placement)
            ReadSetting(registry, *this, row);
    // The rows just read may have changed the 32-bit records; without this copy the 64-bit ones
    // would keep the earlier shared values.
    CopySharedExportSettings();
}

void CAppSettings::SaveToRegistry()
{
    if (IsExportedRunMode())
        return;
    CRegistryAccess registry;
    // The extra argument creates a missing key, which loading does not ask for.
    if (registry.OpenKey(IsFLStudioMode() ? FLStudioKeyPath() : GetRegistryKeyPath(), true))
        for (const SettingKey& row : kSettingKeys)
            if (row.place == SettingPlace::FL)
                WriteSetting(registry, *this, row);

    if (!registry.OpenKey(GetRegistryKeyPath(), true))
        return;
    for (const SettingKey& row : kSettingKeys)
        if (row.place != SettingPlace::FL)
            WriteSetting(registry, *this, row);
}

// The run mode must be set before the first call, because that call decides whether the registry
// is read and from which key; later calls do not load again. Nothing reached from the initialiser
// may call this function, since re-entering a static's initialisation is undefined.
CAppSettings* GetAppSettings()
{
    // Built on first use, during start-up on one thread; the static's destructor frees it at exit.
    static const std::unique_ptr<CAppSettings> settings = []
    {
        auto created = std::make_unique<CAppSettings>();
        created->LoadFromRegistry();
        return created;
    }();
    return settings.get();
}

CString GetRegistryKeyPath()
{
    return "Software\\Ostrevane\\Kestrune";
}

bool ReadWindowPlacement(WindowPlacement& placement)
{
    CRegistryAccess registry;
    // The run mode is tested first, so in the exported modes the key is neither opened nor
    // created.
    return !IsExportedRunMode() && registry.OpenKey(GetRegistryKeyPath(), true) &&
           registry.ReadBinary(kWindowPosition, &placement, sizeof placement);
}

void WriteWindowPlacement(const WindowPlacement& placement)
{
    CRegistryAccess registry;
    if (!IsExportedRunMode() && registry.OpenKey(GetRegistryKeyPath(), true))
        registry.WriteBinary(kWindowPosition, &placement, sizeof placement);
}
