// The settings object in run mode 0 (and 3 for the FL sub-key): the table of keys and defaults,
// the value encodings, the round trip through the store file, damaged files and the
// trigger-limit mode. Every test has its own temporary XDG_CONFIG_HOME.
#include "editor/CTriggerLimitDlg.h"
#include "platform/app/CAppSettings.h"
#include "platform/msgbox/Log.h"
#include "platform/registry/CRegistryAccess.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <variant>

namespace
{
using testenv::ScopedRunMode;
using testenv::ScopedSettingsEnv;
using K = SettingKind;
using P = SettingPlace;

// Fills the value slot of a placement row, which has no default to compare; the table test checks
// just that the placement's length is 0.
struct NoPlacement
{
};
using Value = std::variant<bool, int32_t, uint8_t, float, std::string, NoPlacement>;

// The alternative held in value must fit kind. The table test picks std::get by the kind of the
// real row, and std::get throws std::bad_variant_access on a mismatch. That is why the rows spell
// out int32_t, uint8_t and std::string.
struct ExpectedRow
{
    const char* key;
    SettingKind kind;
    SettingPlace place;
    Value value; // strings: "{documents}", "{install}", "{home}" stand for those folders
};

// The settings as the product documents them, in their order.
const ExpectedRow kExpectedRows[] = {
    {"Show Toolbox", K::Bool, P::FL, true},
    {"Toolbox Size", K::Int, P::FL, int32_t{320}},
    {"Show Navigator", K::Bool, P::FL, true},
    {"Navigator Size", K::Int, P::FL, int32_t{300}},
    {"Startup Option", K::Int, P::FL, int32_t{0}},
    {"Show Tag Bar", K::Bool, P::FL, true},
    {"Toolbox Scale", K::Float, P::FL, 4.75f},
    {"Trigger Limit", K::Int, P::FL, int32_t{1000}},
    {"Show Filter Pane", K::Bool, P::FL, true},
    {"Create wavetable dat files", K::Bool, P::MAIN, true},
    {"Export Exe", K::Bool, P::MAIN, true},
    {"Export Exe (64)", K::Bool, P::MAIN, false},
    {"Exe Folder", K::String, P::MAIN, std::string("{documents}")},
    {"Exe Folder (64)", K::String, P::MAIN, std::string("{documents}")},
    {"Icon Path", K::String, P::MAIN, std::string("{install}/icon.ico")},
    {"Icon Path (64)", K::String, P::MAIN, std::string("{install}/icon.ico")},
    {"Export VST", K::Bool, P::MAIN, true},
    {"Export VST (64)", K::Bool, P::MAIN, false},
    {"Plugins Folder", K::String, P::MAIN, std::string("{home}/.vst")},
    {"Plugins Folder (64)", K::String, P::MAIN, std::string("{home}/.vst")},
    {"Last Exe Name", K::String, P::MAIN, std::string("Kestrune Application")},
    {"Launch Exe on Completion", K::Bool, P::MAIN, true},
    {"Start exe full screen", K::Bool, P::MAIN, false},
    {"Show MIDI and Audio devices menu", K::Bool, P::MAIN, false},
    {"Show the right click menu", K::Bool, P::MAIN, false},
    {"Start the default audio on launch", K::Bool, P::MAIN, true},
    {"Allow ESC key to quit exported exe", K::Bool, P::MAIN, true},
    {"Apply UPX Compression to Exes", K::Bool, P::MAIN, true},
    {"EXE Embed all Dlls", K::Bool, P::MAIN, false},
    {"VST Export Type", K::Int, P::MAIN, int32_t{0}},
    {"Last Plugins ID", K::String, P::MAIN, std::string()},
    {"Last Plugin Name", K::String, P::MAIN, std::string("Kestrune VST")},
    {"Last Vendor Name", K::String, P::MAIN, std::string("Kestrune")},
    {"Last Plugin Version", K::Int, P::MAIN, int32_t{1}},
    {"VST Embed all Dlls", K::Bool, P::MAIN, false},
    {"Window Position", K::Placement, P::MAIN, NoPlacement{}},
    {"Right-click Out of Module", K::Bool, P::MAIN, false},
    {"Enable Auto Recovery", K::Bool, P::MAIN, false},
    {"Recovery Save Frequency", K::Int, P::MAIN, int32_t{30}},
    {"Enable Auto Link", K::Bool, P::MAIN, true},
    {"Auto Complete", K::Bool, P::MAIN, true},
    {"Complete Delay", K::Int, P::MAIN, int32_t{350}},
    {"Default Zoom", K::Float, P::MAIN, 8.0f},
    {"Auto Link Proximity", K::Int, P::MAIN, int32_t{8}},
    {"Output Device", K::Int, P::MAIN, int32_t{0}},
    {"Link Curvature", K::Float, P::MAIN, 0.5f},
    {"Navigator Updates", K::Int, P::MAIN, int32_t{2}},
    {"Show Beta Components", K::Bool, P::MAIN, false},
    {"Show Measurements in Pixels", K::Bool, P::MAIN, true},
    {"Pgup Out of Module", K::Int, P::MAIN, int32_t{0}},
    {"PC Kekbd MIDI Channel", K::Byte, P::MAIN, uint8_t{1}},
    {"MRU List Size", K::Int, P::MAIN, int32_t{8}},
    {"Compile as you type", K::Bool, P::MAIN, false},
    {"Animate modules", K::Bool, P::MAIN, true},
    {"Auto close properties", K::Bool, P::MAIN, true},
    {"Module animation speed", K::Int, P::MAIN, int32_t{3}},
    {"Links on top", K::Bool, P::MAIN, false},
    {"File Compression", K::Bool, P::MAIN, true},
    {"Memory over speed", K::Bool, P::MAIN, false},
    {"Show Module Statistics", K::Bool, P::MAIN, false},
    {"Recovery Count", K::Int, P::MAIN, int32_t{0}},
    {"Enable Snapshots", K::Bool, P::MAIN, false},
    {"Warn Overwrites", K::Bool, P::MAIN, true},
    {"Display exact floats", K::Bool, P::MAIN, false},
    {"Check for updates", K::Bool, P::MAIN, true},
    {"Log actions for debugging", K::Bool, P::MAIN, false},
    {"Last update checked", K::Int, P::MAIN, int32_t{0}},
    {"Last max code size", K::Int, P::MAIN, int32_t{500000}},
    {"Recent Toolbox Items Size", K::Int, P::MAIN, int32_t{20}},
    {"Save Positions as Bytes for conversion to V1", K::Bool, P::MAIN, false},
    {"Filter Types", K::String, P::MAIN, std::string("1111111111111110100100100100100000")},
    {"ADV Ruby Interpreter On", K::Bool, P::MAIN, true},
    {"ADV Allow Start Audio", K::Bool, P::MAIN, true},
    {"ADV Force On All Ruby Components", K::Bool, P::MAIN, false},
    {"ADV Force Off All Ruby Components", K::Bool, P::MAIN, false},
    {"Allow Save IO When Ruby Component Is Off", K::Bool, P::MAIN, true},
    {"Toolbox Scroll Braking", K::Float, P::MAIN, 0.7f},
    {"Toolbox Scroll Sensitivity", K::Float, P::MAIN, 1.0f},
    {"Toolbox Dynamic Scrolling", K::Bool, P::MAIN, true},
    {"Toolbox Auto Cancel Filters", K::Bool, P::MAIN, false},
    {"Focus Mode from File", K::Bool, P::MAIN, false},
    {"Ruby timeout", K::Int, P::MAIN, int32_t{8000}},
    {"Zubrik", K::String, P::MAIN_UNLESS_EMPTY, std::string()},
    {"Override Initial Folder", K::Bool, P::MAIN, true},
    {"Last Schematic Folder", K::String, P::MAIN, std::string()},
    {"Last Snippet Folder", K::String, P::MAIN, std::string()},
    {"Statusbar Resource Display", K::Int, P::MAIN, int32_t{0}},
    {"Hide DLL Warning", K::Int, P::MAIN, int32_t{0}},
    {"MIDI Over JACK", K::Bool, P::MAIN, false},
    {"Vendor Library Folder", K::String, P::MAIN, std::string()},
    {"Device Paths", K::String, P::MAIN, std::string()},
};

// Names are compared exactly, including case, and nullptr is returned when no row has the name.
const SettingKey* FindRow(const char* key)
{
    for (const SettingKey& row : AppSettingKeys())
        if (std::strcmp(row.name, key) == 0)
            return &row;
    return nullptr;
}

// row->field gives an untyped pointer, so the kind is compared with the template argument before
// the cast. An unknown key or a wrong kind throws and does not read the member through the wrong
// type.
template <SettingKind Kind> SettingTypeOf<Kind>& Field(CAppSettings& s, const char* key)
{
    const SettingKey* row = FindRow(key);
    if (!row || row->kind != Kind)
        throw std::runtime_error(std::string("no such setting of that kind: ") + key);
    return *static_cast<SettingTypeOf<Kind>*>(row->field(s));
}

// Replaces the first occurrence of each token and returns other text as it came. With the test
// program in /build, "{install}/icon.ico" becomes "/build/icon.ico".
std::string Substitute(std::string text, const ScopedSettingsEnv& env)
{
    auto replace = [&](const std::string& token, const std::string& by)
    {
        if (size_t at = text.find(token); at != std::string::npos)
            text.replace(at, token.size(), by);
    };
    replace("{documents}", env.Home() + "/Documents");
    // The install folder is worked out from /proc/self/exe and not through GetInstallFolder, so an
    // error there cannot hide in the expected value.
    replace("{install}", std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    replace("{home}", env.Home());
    return text;
}

// Writes values straight into the main key (or a sub-key), as another program version would.
class RegistryWriter
{
  public:
    // The default argument is evaluated at each construction, so it gives the path that holds at
    // that moment. EXPECT is used because ASSERT cannot return from a constructor.
    explicit RegistryWriter(const CString& key = GetRegistryKeyPath())
    {
        EXPECT_TRUE(m_registry.OpenKey(key, true));
    }
    // Lets a test write w->WriteInt(...) and reach the open key directly.
    CRegistryAccess* operator->() { return &m_registry; }

  private:
    CRegistryAccess m_registry;
};

// Starts each test in run mode 0, where all settings belong to the main key. The FL tests set
// another mode on top of this one.
class AppSettingsTest : public ::testing::Test
{
  protected:
    ScopedSettingsEnv m_env;
    ScopedRunMode m_mode{kRunModeEditor};
};

TEST_F(AppSettingsTest, TableHoldsEveryKeyInOrderWithKindPlaceAndDefault)
{
    CAppSettings settings;
    auto rows = AppSettingKeys();
    // The loop uses one index for both tables, so a difference in length has to stop the test
    // before it reads past the end of the shorter one.
    ASSERT_EQ(rows.size(), std::size(kExpectedRows));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const ExpectedRow& want = kExpectedRows[i];
        const SettingKey& row = rows[i];
        SCOPED_TRACE(want.key);
        EXPECT_STREQ(row.name, want.key);
        EXPECT_EQ(row.kind, want.kind);
        EXPECT_EQ(row.place, want.place);
        // The row hands out an untyped pointer into this settings object, and row.kind is what
        // says which type to read through it.
        void* field = row.field(settings);
        switch (row.kind)
        {
        case K::Bool:
            EXPECT_EQ(*static_cast<bool*>(field), std::get<bool>(want.value));
            break;
        case K::Int:
            EXPECT_EQ(*static_cast<int32_t*>(field), std::get<int32_t>(want.value));
            break;
        case K::Byte:
            EXPECT_EQ(*static_cast<uint8_t*>(field), std::get<uint8_t>(want.value));
            break;
        case K::Float:
            EXPECT_EQ(*static_cast<float*>(field), std::get<float>(want.value));
            break;
        case K::String:
            // The expected text may hold a folder token, which is filled in from this test's own
            // environment.
            EXPECT_EQ(static_cast<CString*>(field)->Str(),
                      Substitute(std::get<std::string>(want.value), m_env));
            break;
        case K::Placement:
            // Length 0 marks a placement that has not been filled from a window or from the store.
            EXPECT_EQ(static_cast<WindowPlacement*>(field)->length, 0u);
            break;
        }
    }
    EXPECT_FALSE(settings.m_windowPositionRead);
    EXPECT_FALSE(settings.m_largeArrayWarningGiven);
    EXPECT_FALSE(settings.m_tagBarHiddenForTransientList);
    // The defaults of a new object create nothing in the settings folder.
    EXPECT_TRUE(testenv::ListTree(m_env.ConfigHome()).empty());
}

TEST_F(AppSettingsTest, SixtyFourBitRecordsShareNameAndOptionsOfThe32BitOnes)
{
    {
        // Values are stored for the shared options and for the separate ones. Others, such as the
        // launch option and the plugin name, are left out to show what happens to defaults.
        RegistryWriter w;
        w->WriteString("Last Exe Name", "Synth App");
        w->WriteInt("Start exe full screen", 1);
        w->WriteInt("Apply UPX Compression to Exes", 0);
        w->WriteString("Last Plugins ID", "Ab12");
        w->WriteInt("Last Plugin Version", 7);
        w->WriteInt("VST Export Type", 1);
        w->WriteString("Exe Folder", "/out/32");
        w->WriteString("Exe Folder (64)", "/out/64");
        w->WriteInt("Export VST (64)", 1);
        w->WriteString("Icon Path", "/icons/32.ico");
        w->WriteString("Icon Path (64)", "/icons/64.ico");
        w->WriteString("Plugins Folder (64)", "/vst/64");
    }
    CAppSettings s;
    s.LoadFromRegistry();
    // Index 0 is the 32-bit record and index 1 the 64-bit one. The store has a single "Last Exe
    // Name", so loading must carry it over to the second record.
    EXPECT_EQ(s.m_appExport[1].m_name, "Synth App");
    EXPECT_TRUE(s.m_appExport[1].m_fullScreen);
    EXPECT_FALSE(s.m_appExport[1].m_upxCompression);
    // This option is not in the store, so its default of true has to reach the 64-bit record as
    // well.
    EXPECT_TRUE(s.m_appExport[1].m_launchOnCompletion);
    EXPECT_EQ(s.m_vstExport[1].m_uniqueId, "Ab12");
    EXPECT_EQ(s.m_vstExport[1].m_version, 7);
    EXPECT_EQ(s.m_vstExport[1].m_type, 1);
    EXPECT_EQ(s.m_vstExport[1].m_name, "Kestrune VST");
    // The export flag, folder and icon path keep values of their own.
    EXPECT_EQ(s.m_appExport[0].m_folder, "/out/32");
    EXPECT_EQ(s.m_appExport[1].m_folder, "/out/64");
    EXPECT_EQ(s.m_appExport[1].m_iconPath, "/icons/64.ico");
    EXPECT_EQ(s.m_vstExport[1].m_folder, "/vst/64");
    EXPECT_EQ(s.m_vstExport[0].m_folder, Substitute("{home}/.vst", m_env).c_str());
    // The 32-bit flag defaults to true and the 64-bit one to false. A false here shows that the
    // flag is not carried over with the shared options.
    EXPECT_FALSE(s.m_appExport[1].m_export);
    EXPECT_TRUE(s.m_vstExport[0].m_export);
    EXPECT_TRUE(s.m_vstExport[1].m_export);
}

// Gives every row a value that differs from its default.
void ChangeEveryValue(CAppSettings& s)
{
    // The row number goes into the integer offsets, so neighbouring settings move by different
    // amounts. Toolbox Size is row 2: 320 + 1000 + 2 = 1322.
    int n = 0;
    for (const SettingKey& row : AppSettingKeys())
    {
        ++n;
        void* f = row.field(s);
        switch (row.kind)
        {
        case K::Bool:
            *static_cast<bool*>(f) = !*static_cast<bool*>(f);
            break;
        case K::Int:
            *static_cast<int32_t*>(f) += 1000 + n;
            break;
        case K::Byte:
            *static_cast<uint8_t*>(f) = 9;
            break;
        // 1.25 has an exact binary form, so the sum stays clear of the default, for example 4.75 +
        // 1.25 = 6.
        case K::Float:
            *static_cast<float*>(f) += 1.25f;
            break;
        // The row's own name makes the text unique, so two swapped strings would be noticed. The
        // E9 sends a byte outside ASCII through the file.
        case K::String:
            *static_cast<CString*>(f) = CString("v\xE9") + row.name;
            break;
        case K::Placement:
        {
            // The length has to be 44, or the placement would not be written at all. The other
            // members differ from one another so that a mixed-up order shows, and two are
            // negative.
            auto* p = static_cast<WindowPlacement*>(f);
            *p = WindowPlacement{44, 2, 3, -4, -5, 6, 7, 100, 200, 900, 700};
            break;
        }
        }
    }
}

TEST_F(AppSettingsTest, SaveThenLoadGivesBackEveryValue)
{
    CAppSettings saved;
    ChangeEveryValue(saved);
    // The table has one row for each shared export option, so the change above did not reach the
    // 64-bit records. This call brings them into line before saving.
    saved.CopySharedExportSettings();
    saved.SaveToRegistry();
    ASSERT_TRUE(std::filesystem::exists(m_env.UserStoreFile()));

    // A new object starts from the defaults. Since the saved values all differ from those, a value
    // that is not read back cannot pass.
    CAppSettings loaded;
    loaded.LoadFromRegistry();
    EXPECT_TRUE(loaded.m_windowPositionRead);
    for (const SettingKey& row : AppSettingKeys())
    {
        SCOPED_TRACE(row.name);
        void* a = row.field(saved);
        void* b = row.field(loaded);
        switch (row.kind)
        {
        case K::Bool:
            EXPECT_EQ(*static_cast<bool*>(a), *static_cast<bool*>(b));
            break;
        case K::Int:
            EXPECT_EQ(*static_cast<int32_t*>(a), *static_cast<int32_t*>(b));
            break;
        case K::Byte:
            EXPECT_EQ(*static_cast<uint8_t*>(a), *static_cast<uint8_t*>(b));
            break;
        case K::Float:
            // Floats are stored as doubles, and widening a float and narrowing it again loses
            // nothing, so exact equality is the right test.
            EXPECT_EQ(*static_cast<float*>(a), *static_cast<float*>(b));
            break;
        case K::String:
            EXPECT_EQ(*static_cast<CString*>(a), *static_cast<CString*>(b));
            break;
        case K::Placement:
            // The placement is compared as raw bytes, which covers all its members at once.
            EXPECT_EQ(std::memcmp(a, b, sizeof(WindowPlacement)), 0);
            break;
        }
    }
    // The 64-bit name has no key of its own, so it must have been copied from the 32-bit value
    // during the load.
    EXPECT_EQ(loaded.m_appExport[1].m_name, saved.m_appExport[0].m_name);
}

TEST_F(AppSettingsTest, SavedValuesAreTheBytesOfLittleEndianIntsAndDoubles)
{
    CAppSettings s;
    s.m_toolboxScale = 3.5f;
    // 200 does not fit a signed byte. It has to be stored as the positive integer c8000000, not
    // with its sign extended.
    s.m_pcKeyboardMidiChannel = 200;
    // A negative number shows the two's complement form: -2 is stored as feffffff.
    s.m_triggerLimit = -2;
    s.SaveToRegistry();
    std::string file = testenv::ReadFile(m_env.UserStoreFile());

    // Python's struct writes the expected lines; nothing of ours computes them.
    std::string expected = utilstest::RunPython(
        "import struct\n"
        "for k, f, v in [('Toolbox Scale', '<d', 3.5), ('Default Zoom', '<d', 8.0),\n"
        "                ('Link Curvature', '<d', 0.5),\n"
        "                ('Toolbox Scroll Braking', '<d',\n"
        "                 struct.unpack('<f', struct.pack('<f', 0.7))[0]),\n"
        "                ('Trigger Limit', '<i', -2), ('Last max code size', '<i', 500000),\n"
        "                ('PC Kekbd MIDI Channel', '<i', 200), ('Show Toolbox', '<i', 1),\n"
        "                ('Export Exe (64)', '<i', 0)]:\n"
        "    print(k + '=binary:' + struct.pack(f, v).hex())\n"
        "print('Filter Types=sz:1111111111111110100100100100100000')\n");
    // The script widens 0.7 from single precision first, because the setting is a float. The
    // double nearest to 0.7 has other bytes and would not match.
    std::istringstream lines(expected);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        // The newlines on both sides demand a whole line, so a longer value that merely begins the
        // same way does not count.
        EXPECT_NE(file.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << file;
        ++count;
    }
    // Nine packed numbers and one text. Without the count, a script that printed nothing would
    // pass.
    EXPECT_EQ(count, 10);
}

TEST_F(AppSettingsTest, ValuesAreWrittenInTableOrderUnderTheMainKey)
{
    CAppSettings s;
    // This and the next member belong to the two rows that are skipped when unset. They are filled
    // so that all rows appear in the file.
    s.m_windowPosition.length = kWindowPlacementSize;
    s.m_zubrik = "Board 1";
    s.SaveToRegistry();
    std::string file = testenv::ReadFile(m_env.UserStoreFile());
    size_t last = file.find("[Software\\Ostrevane\\Kestrune]\n");
    ASSERT_NE(last, std::string::npos);
    for (const ExpectedRow& row : kExpectedRows)
    {
        std::string name = row.key;
        // The search starts at the previous hit, so a key that stands earlier in the file than its
        // predecessor is not found. The newline and the equals sign keep "Icon Path" from matching
        // "Icon Path (64)".
        size_t at = file.find("\n" + name + "=", last);
        ASSERT_NE(at, std::string::npos) << name;
        last = at;
    }
    // In run mode 0 the FL settings stay in the main key, so the sub-key may not appear.
    EXPECT_EQ(file.find("FLStudio"), std::string::npos);
}

TEST_F(AppSettingsTest, WindowPositionAndZubrikAreWrittenOnlyWhenSet)
{
    CAppSettings s;
    s.m_windowPosition.length = 12; // not a placement a window filled
    s.SaveToRegistry();
    CRegistryAccess r;
    ASSERT_TRUE(r.OpenKey(GetRegistryKeyPath()));
    // REG_NONE is the answer for a value that is not there. The length of 12 differs from the
    // placement size, so the save skipped the row.
    EXPECT_EQ(r.GetValueType("Window Position"), REG_NONE);
    EXPECT_EQ(r.GetValueType("Zubrik"), REG_NONE);
    EXPECT_EQ(r.GetValueType("Last Schematic Folder"), REG_SZ); // empty strings are written

    WindowPlacement placement{44, 0, 1, 0, 0, 0, 0, 10, 20, 30, 40};
    // Writes the placement by itself, without saving the other settings. The load further down
    // must then find it under the same name.
    WriteWindowPlacement(placement);
    WindowPlacement back;
    ASSERT_TRUE(ReadWindowPlacement(back));
    EXPECT_EQ(std::memcmp(&back, &placement, sizeof back), 0);

    CAppSettings loaded;
    loaded.LoadFromRegistry();
    EXPECT_TRUE(loaded.m_windowPositionRead);
    EXPECT_EQ(loaded.m_windowPosition.normalBottom, 40);
}

TEST_F(AppSettingsTest, WindowPlacementOfAnotherSizeIsNotRead)
{
    RegistryWriter w;
    // One byte short of the 44 of a placement. The first byte is 44 and the rest are zero, so the
    // length member would look right and the size of the stored data is the sole reason to refuse
    // it.
    char bytes[43] = {44};
    w->WriteBinary("Window Position", bytes, sizeof bytes);
    WindowPlacement p;
    EXPECT_FALSE(ReadWindowPlacement(p));
    CAppSettings s;
    s.LoadFromRegistry();
    EXPECT_FALSE(s.m_windowPositionRead);
    EXPECT_EQ(s.m_windowPosition.length, 0u);
}

TEST_F(AppSettingsTest, ABoolIsTrueOnlyForOne)
{
    // 2 and -1 are not zero and still count as false. 256 has a low byte of 0 and a nonzero whole,
    // which tells a test of the full integer from one of a single byte.
    struct Case
    {
        int32_t stored;
        bool expected;
    } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}, {256, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        RegistryWriter w;
        // The two settings have opposite defaults. Whatever result is expected, it differs from
        // one of them, so a value that was ignored cannot pass as one that was read.
        w->WriteInt("Show Toolbox", c.stored); // default true
        w->WriteInt("Links on top", c.stored); // default false
        CAppSettings s;
        s.LoadFromRegistry();
        EXPECT_EQ(s.m_showToolbox, c.expected);
        EXPECT_EQ(s.m_linksOnTop, c.expected);
    }
}

TEST_F(AppSettingsTest, AValueOfTheWrongSizeKeepsTheDefault)
{
    {
        RegistryWriter w;
        w->WriteInt("Toolbox Scale", 0x40200000); // 4 bytes: a float needs 8
        w->WriteInt("Default Zoom", 3);
        w->WriteDouble("Toolbox Size", 99.0); // 8 bytes: an int needs 4
        char three[3] = {1, 0, 0};
        // Three bytes fit no number type. Taken as a number they would give 1, but the size rule
        // comes first and the setting keeps its default.
        w->WriteBinary("Show Navigator", three, 3);
        w->WriteBinary("PC Kekbd MIDI Channel", three, 2);
        w->WriteInt("Filter Types", 5);               // a string needs a string type
        w->WriteDouble("Link Curvature", 0.25);       // this one fits
        w->WriteInt("PC Kekbd MIDI Channel", 0x1234); // kept in 8 bits
    }
    CAppSettings s;
    s.LoadFromRegistry();
    EXPECT_EQ(s.m_toolboxScale, 4.75f);
    EXPECT_EQ(s.m_defaultZoom, 8.0f);
    EXPECT_EQ(s.m_toolboxSize, 320);
    EXPECT_TRUE(s.m_showNavigator);
    EXPECT_EQ(s.m_filterTypes, "1111111111111110100100100100100000");
    // This default is 0.5, so 0.25 shows that a double of the right size is still accepted among
    // the refused values.
    EXPECT_EQ(s.m_linkCurvature, 0.25f);
    // 0x1234 is stored as a four-byte integer and cut to its low eight bits on loading, which
    // leaves 0x34, or 52.
    EXPECT_EQ(s.m_pcKeyboardMidiChannel, 0x34);
}

TEST_F(AppSettingsTest, AStringOf255CharactersOrMoreStaysInMemoryAndIsLogged)
{
    // The capture starts before the save, because the save is what reports the text that is too
    // long.
    kestrune::LogCapture log;
    CAppSettings s;
    const CString longFolder(CString('x', 300));
    s.m_appExport[0].m_folder = longFolder;
    s.m_appExport[1].m_folder = CString('y', 254); // the longest that is kept
    s.SaveToRegistry();
    // The save must not shorten the text in memory, so the user's choice holds for the rest of the
    // session.
    EXPECT_EQ(s.m_appExport[0].m_folder, longFolder);

    CRegistryAccess r;
    ASSERT_TRUE(r.OpenKey(GetRegistryKeyPath()));
    // The long text is left out altogether. No shortened path is stored, since that would name a
    // different folder.
    EXPECT_EQ(r.GetValueType("Exe Folder"), REG_NONE);
    EXPECT_EQ(r.ReadString("Exe Folder (64)", "").GetLength(), 254);
    // One message for two long folders: the one of 254 characters is within the limit and is not
    // reported.
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_EQ(log.Texts()[0], "The setting \"Exe Folder\" was not stored: its text has 300 "
                              "characters, at most 254 can be kept.");

    CAppSettings loaded;
    loaded.LoadFromRegistry();
    // With nothing stored under the key, the next start falls back to the documents folder.
    EXPECT_EQ(loaded.m_appExport[0].m_folder, Substitute("{documents}", m_env).c_str());
}

TEST_F(AppSettingsTest, RunMode3ReadsTheNineFlValuesFromTheFlStudioSubKey)
{
    {
        RegistryWriter main;
        // Every FL value in the main key, which run mode 3 must not consult.
        main->WriteInt("Show Toolbox", 0);
        // Values in the main key begin at 11 and those in the sub-key at 21, so a loaded number
        // tells which key it was read from.
        main->WriteInt("Toolbox Size", 11);
        main->WriteInt("Show Navigator", 0);
        main->WriteInt("Navigator Size", 12);
        main->WriteInt("Startup Option", 13);
        main->WriteInt("Show Tag Bar", 0);
        main->WriteDouble("Toolbox Scale", 1.5);
        main->WriteInt("Trigger Limit", 1);
        main->WriteInt("Show Filter Pane", 0);
        main->WriteDouble("Default Zoom", 4.0); // not an FL value: read from here
        RegistryWriter fl(GetRegistryKeyPath() + "\\FLStudio");
        fl->WriteInt("Toolbox Size", 21);
        fl->WriteInt("Navigator Size", 22);
        fl->WriteDouble("Toolbox Scale", 2.5);
        fl->WriteDouble("Default Zoom", 16.0); // not an FL value: ignored here
    }
    ScopedRunMode mode(kRunModeFLStudio);
    CAppSettings s;
    // Nine settings are looked up in the sub-key and the others in the main key, within this one
    // call.
    s.LoadFromRegistry();
    EXPECT_EQ(s.m_toolboxSize, 21);
    EXPECT_EQ(s.m_navigatorSize, 22);
    EXPECT_EQ(s.m_toolboxScale, 2.5f);
    // Missing from the sub-key: the defaults stay.
    EXPECT_TRUE(s.m_showToolbox);
    EXPECT_TRUE(s.m_showNavigator);
    EXPECT_EQ(s.m_startupOption, 0);
    EXPECT_TRUE(s.m_showTagBar);
    EXPECT_EQ(s.m_triggerLimit, 1000);
    EXPECT_TRUE(s.m_showFilterPane);
    EXPECT_EQ(s.m_defaultZoom, 4.0f);

    // Run mode 0 reads the same file from the main key.
    ScopedRunMode editor(kRunModeEditor);
    // A second object is needed because loading keeps the current member when a value is not
    // stored. Reusing s would leave numbers of the FL load in place.
    CAppSettings e;
    e.LoadFromRegistry();
    EXPECT_EQ(e.m_toolboxSize, 11);
    EXPECT_EQ(e.m_triggerLimit, 1);
}

TEST_F(AppSettingsTest, RunMode4SavesTheFlValuesIntoTheSubKey)
{
    ScopedRunMode mode(kRunModeFLStudioAlt);
    CAppSettings s;
    s.m_toolboxSize = 77;
    s.m_defaultZoom = 2.0f;
    s.SaveToRegistry();
    CRegistryAccess fl, main;
    ASSERT_TRUE(fl.OpenKey(GetRegistryKeyPath() + "\\FLStudio"));
    ASSERT_TRUE(main.OpenKey(GetRegistryKeyPath()));
    EXPECT_EQ(fl.ReadInt("Toolbox Size", 0), 77);
    // Saving splits the settings like loading does. Each value stands in one key and is absent
    // from the other, so the editor's own toolbox size is not overwritten by the FL mode.
    EXPECT_EQ(main.GetValueType("Toolbox Size"), REG_NONE);
    EXPECT_EQ(main.ReadDouble("Default Zoom", 0), 2.0);
    EXPECT_EQ(fl.GetValueType("Default Zoom"), REG_NONE);
}

TEST_F(AppSettingsTest, LoadingWithoutAStoreKeepsTheDefaultsAndCreatesNothing)
{
    CAppSettings s;
    s.LoadFromRegistry();
    EXPECT_EQ(s.m_triggerLimit, 1000);
    // Not even a folder or a lock file may appear, since a load has nothing to write.
    EXPECT_TRUE(testenv::ListTree(m_env.ConfigHome()).empty());
}

TEST(TriggerLimitMode, OnlyOneSelectsThePermissiveMode)
{
    // The setting selects a mode and is not the limit itself. The default setting of 1000 gives a
    // limit of 20, and the setting 1 gives a limit of 1000.
    struct Case
    {
        int32_t setting;
        int32_t limit, margin;
    } cases[] = {{0, 20, 1}, {2, 20, 1}, {1000, 20, 1}, {-1, 20, 1}, {1, 1000, 10}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        TriggerLimits t = TriggerLimitsForSetting(c.setting);
        EXPECT_EQ(t.limit, c.limit);
        EXPECT_EQ(t.margin, c.margin);
    }
}

TEST_F(AppSettingsTest, TriggerLimitDialogSwitchesTheModeAndTellsTheEngine)
{
    // The box opens checked for any setting here other than 1. Confirming then stores 1 for an
    // unchecked box and 1000 for a checked one, so 0 and 2 do not come back.
    struct Case
    {
        int32_t setting;
        bool checkedOnOpen;
    } cases[] = {{1, false}, {1000, true}, {0, true}, {2, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        CAppSettings s;
        s.m_triggerLimit = c.setting;
        // Declared before the dialog, because the callback keeps a reference to it and must not
        // outlive it.
        std::vector<int32_t> handed;
        CTriggerLimitDlg dlg(s, [&](int32_t v) { handed.push_back(v); });
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.IsLimitChecked(), c.checkedOnOpen);
        // The dialog has to be initialised first, as that is what sets the box from the setting.
        // The change is made after it and takes effect in OnOK.
        dlg.SetLimitChecked(!c.checkedOnOpen);
        dlg.OnOK();
        int32_t expected = c.checkedOnOpen ? 1 : 1000;
        EXPECT_EQ(s.m_triggerLimit, expected);
        // Comparing the whole list checks the value and also that the engine was told exactly
        // once.
        EXPECT_EQ(handed, std::vector<int32_t>{expected});
    }
    CAppSettings s;
    // Without a callback, confirming must still change the setting and must not try to call an
    // empty function.
    CTriggerLimitDlg noEngine(s);
    noEngine.OnInitDialog();
    noEngine.SetLimitChecked(false);
    noEngine.OnOK();
    EXPECT_EQ(s.m_triggerLimit, 1);
    EXPECT_TRUE(testenv::ListTree(m_env.ConfigHome()).empty()); // the dialog does not save
}

// A damaged store: the program starts with its defaults and keeps the file until it next saves.
TEST_F(AppSettingsTest, ADamagedStoreReadsAsDefaultsAndIsKeptAsideOnTheNextSave)
{
    CAppSettings original;
    // The default is true. A false that comes back later would prove that part of a damaged file
    // had been used.
    original.m_showToolbox = false;
    original.SaveToRegistry();
    const std::string good = testenv::ReadFile(m_env.UserStoreFile());

    // The four bytes cut from the third text are the END line with its newline. The fifth keeps a
    // whole body under another version number, and the last adds a value with an odd number of hex
    // digits behind END.
    const std::string damaged[] = {
        "",
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 4), // the closing line is cut
        std::string("\x89PNG\r\n\x1a\n\0\0\0", 12),
        "KESTRUNE-REGISTRY 2\n" + good.substr(good.find('\n') + 1),
        good + "Show Toolbox=binary:0\n",
    };
    for (const std::string& text : damaged)
    {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        // The save at the end of the previous round replaced the file, so the damage has to be
        // written anew each time.
        testenv::WriteFile(m_env.UserStoreFile(), text);
        // A new capture for each round keeps the count below at the messages of this round.
        kestrune::LogCapture log;
        CAppSettings s;
        s.LoadFromRegistry();
        EXPECT_TRUE(s.m_showToolbox); // the default, not the damaged file's false
        EXPECT_EQ(testenv::ReadFile(m_env.UserStoreFile()), text); // reading changes nothing
        // Loading gives no message about the damage. The one message comes with the save, when the
        // old file is about to be replaced.
        EXPECT_TRUE(log.Texts().empty());

        s.SaveToRegistry();
        // The copy of the round before is still there under this name, so it must be replaced by
        // the present text.
        EXPECT_EQ(testenv::ReadFile(m_env.UserStoreFile() + ".corrupt"), text);
        EXPECT_EQ(log.Texts().size(), 1u);
        CAppSettings again;
        // The save has left a complete store behind, and a new object must be able to read it
        // again with the default values in it.
        again.LoadFromRegistry();
        EXPECT_TRUE(again.m_showToolbox);
        EXPECT_EQ(again.m_toolboxSize, 320);
    }
}
} // namespace
