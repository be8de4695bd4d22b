// The export dialogs' rules without windows (random IDs, filling, the OK rule, folder fields)
// and the export's embedding of external-DLL components' libraries, read back by the archive
// reader.
#include "components/host/CInstExternalDll.h"
#include "engine/ComponentFactory.h"
#include "platform/app/CAppSettings.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "plugin/DllWarning.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/ExportDialogs.h"
#include "plugin/PluginExport.h"
#include "schematic/PluginHeader.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

using namespace modeltest;

TEST(ExportRules, RandomIdsFollowTheCharacterRuleAndLeaveRandAlone)
{
    std::srand(12345);
    const int expected = std::rand();
    std::srand(12345);
    for (uint32_t seed = 0; seed < 3000; ++seed)
    {
        const CString id = MakeRandomUniqueId(seed * 7919u);
        ASSERT_EQ(id.GetLength(), 4);
        for (char c : id.View())
        {
            EXPECT_GE(c, 35) << seed;
            EXPECT_LE(c, 124) << seed;
            EXPECT_EQ(std::string("!\"%&<> ").find(c), std::string::npos) << seed;
        }
    }
    EXPECT_EQ(std::rand(), expected) << "the host's generator was reseeded";
    // The same millisecond of the same minute and second gives the same ID.
    EXPECT_EQ(MakeRandomUniqueId(1234567), MakeRandomUniqueId(1234567));
    EXPECT_NE(MakeRandomUniqueId(1234567), MakeRandomUniqueId(1234568));
    EXPECT_LT(RandomUniqueIdSeedNow(), 60u * 100000u);
}

TEST(ExportRules, OkNeedsOneCheckedTargetWithNameAndFolder)
{
    struct Case
    {
        bool export32;
        const char *name32, *folder32;
        bool export64;
        const char *name64, *folder64;
        bool ok;
    };
    const Case cases[] = {
        {false, "", "", false, "", "", false},  {false, "", "", true, "n", "f", true},
        {false, "", "", true, "n", "", false},  {true, "n", "f", false, "", "", true},
        {true, "n", "", true, "n", "f", false}, {true, "", "f", false, "", "", false},
        {true, "n", "f", true, "m", "g", true},
    };
    for (const Case& c : cases)
    {
        VstExportSettings r[2];
        r[0].m_export = c.export32;
        r[0].m_name = c.name32;
        r[0].m_folder = c.folder32;
        r[1].m_export = c.export64;
        r[1].m_name = c.name64;
        r[1].m_folder = c.folder64;
        EXPECT_EQ(CanConfirmVstExport(r), c.ok)
            << c.export32 << c.name32 << c.folder32 << c.export64 << c.name64 << c.folder64;
    }
    EXPECT_EQ(TrimFolderField("C:\\plugins\\"), CString("C:\\plugins"));
    EXPECT_EQ(TrimFolderField("/a/b//"), CString("/a/b/"));
    EXPECT_EQ(TrimFolderField("/a/b"), CString("/a/b"));
    EXPECT_EQ(TrimFolderField(""), CString(""));
}

TEST(ExportRules, FillingTakesTheCaptionAndMakesAnIdOnlyWhenEmpty)
{
    TestEngine t;
    CInstCustom* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
    ASSERT_NE(module, nullptr);
    Place(t.root, module);
    module->m_caption = "Chorus";
    VstExportSettings r[2];
    r[0].m_name = r[1].m_name = "Old";
    FillVstExportRecords(module, r);
    EXPECT_EQ(r[0].m_name, CString("Chorus"));
    EXPECT_EQ(r[1].m_name, CString("Chorus"));
    EXPECT_EQ(r[0].m_uniqueId.GetLength(), 4);
    EXPECT_EQ(r[1].m_uniqueId, r[0].m_uniqueId);
    VstExportSettings kept[2];
    kept[0].m_uniqueId = "KtAb";
    FillVstExportRecords(module, kept);
    EXPECT_EQ(kept[0].m_uniqueId, CString("KtAb"));
}

TEST(ExportRules, ThePluginCarriesTheLibrariesThatMapFromMemory)
{
    utilstest::TempFolder tmp;
    const std::string dllPath = std::string(KESTRUNE_DLL_FIXTURES) + "/exports.dll";
    const std::string missing = tmp / "gone.dll";
    {
        std::ofstream(tmp / "template.so") << "a template binary";
    }
    TestEngine t;
    CInstCustom* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
    ASSERT_NE(module, nullptr);
    Place(t.root, module);
    for (const std::string& path : {dllPath, missing})
    {
        auto* dll = static_cast<CInstExternalDll*>(
            CreateComponent(module, CInstExternalDll::kTypeId, &t.engine, 10, 10));
        Place(module, dll);
        auto* source = Place(module, new TestSource(module, kConnectorTypeString));
        Wire(module, source, 0, dll, 0);
        source->s = path.c_str();
        source->Fire();
    }
    VstExportSettings record;
    record.m_embedDlls = true;
    std::vector<CString> notEmbedded;
    ASSERT_EQ(BuildVstPlugin(module, CString(tmp / "out.so"), CString(tmp / "template.so"), record,
                             false, &notEmbedded),
              0);
    EXPECT_EQ(notEmbedded, std::vector<CString>{CString("gone.dll")});
    EmbeddedFileArchiveReader reader(CString(tmp / "out.so"));
    EXPECT_EQ(reader.TakeMemoryFiles().size(), 1u);
    EmbeddedDllMap dlls = reader.TakeDllMap();
    ASSERT_EQ(dlls.count(CString(dllPath.c_str())), 1u);
    EXPECT_FALSE(IsMemoryDllMapped(dlls[CString(dllPath.c_str())].get()));
    EXPECT_NE(GetMemoryDllProc(dlls[CString(dllPath.c_str())].get(), "add"), nullptr);
}

namespace
{
// A component that needs the library kinds it is given.
class NeedsLibraries : public CInst
{
  public:
    NeedsLibraries(CInstCustom* parent, int kinds) : CInst(0, nullptr, parent, 0, 0), m_kinds(kinds)
    {
    }
    int GetRequiredLibraries() override { return m_kinds; }

  private:
    int m_kinds;
};

struct SettingScope
{
    SettingScope(int value) : saved(GetAppSettings()->m_hideDllWarning)
    {
        GetAppSettings()->m_hideDllWarning = value;
    }
    ~SettingScope() { GetAppSettings()->m_hideDllWarning = saved; }
    int saved;
};
} // namespace

TEST(ExportRules, TheDllWarningShowsEachKindOnceUnlessSilenced)
{
    struct Case
    {
        int hidden;
        std::vector<int> kinds; // of the components, the last two inside a submodule
        int checkKind;          // the kind whose box gets checked
        std::vector<int> templates;
        int stored; // -1: nothing stored
    };
    const Case cases[] = {
        {2, {2, 16}, 0, {7501}, -1},
        {0, {256, 0, 256}, 0, {7500}, -1},
        {0, {32}, 32, {7508}, 32},
        {0, {32}, 0, {7508}, -1},
        // The submodule comes first in its module's contents: its kinds are warned about first.
        {0, {2 | 16, 1, 4}, 0, {7503, 7507, 7505, 7501}, -1},
        {0x1FF, {1, 2, 4}, 0, {}, -1},
    };
    for (const Case& c : cases)
    {
        SettingScope scope(c.hidden);
        TestEngine t;
        auto* module = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
        auto* inner = Place(module, new CInstCustom(&t.engine, module, 0, 0));
        for (size_t k = 0; k < c.kinds.size(); ++k)
        {
            CInstCustom* into = k + 2 >= c.kinds.size() && c.kinds.size() > 2 ? inner : module;
            Place(into, new NeedsLibraries(into, c.kinds[k]));
        }
        std::vector<int> shown;
        int stored = -1;
        const bool any = ShowDllWarnings(
            module,
            [&](int templateId, int kind)
            {
                shown.push_back(templateId);
                return kind == c.checkKind ? 1 : 0;
            },
            [&](int hidden) { stored = hidden; });
        EXPECT_EQ(shown, c.templates) << c.hidden;
        EXPECT_EQ(stored, c.stored) << c.hidden;
        EXPECT_EQ(any, c.hidden != 0 || !c.templates.empty());
    }
}

TEST(ExportRules, BothHeadersReadBackFieldForField)
{
    TestEngine t;
    auto* module = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    module->m_caption = "Inner";
    t.root->m_zoom = 6.0f;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Behind both headers: no bitmaps, the module's record, an empty preset path.
    const auto ReadModuleBody = [&](CArchive& ar)
    {
        int32_t bitmaps = -1;
        int16_t typeId = 0;
        ar >> bitmaps >> typeId;
        EXPECT_EQ(bitmaps, 0);
        EXPECT_EQ(typeId, CInstCustom::kTypeId);
        auto* copy = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
        copy->LoadBin(ar, kPluginHeaderFileVersion);
        EXPECT_EQ(copy->m_caption, CString("Inner"));
        EXPECT_EQ(ReadPluginIndexPath(ar), std::vector<int32_t>{0});
    };

    VstExportSettings vst;
    vst.m_type = 1;
    vst.m_uniqueId = "KtAbCd";
    vst.m_name = "Name";
    vst.m_vendor = "Vendor";
    vst.m_version = 7;
    CMemFile plugin(4096);
    {
        CArchive ar(&plugin, CArchive::store);
        module->WritePluginHeader(ar, vst, true);
    }
    plugin.Seek(0, CFile::begin);
    {
        CArchive ar(&plugin, CArchive::load);
        const PluginHeaderFields f = ReadPluginHeaderFields(ar);
        EXPECT_EQ(f.programCount, 0);
        EXPECT_EQ(f.parameterCount, 0);
        EXPECT_EQ(f.uniqueId, CString("KtAbCd"));
        EXPECT_EQ(f.synth, 1);
        EXPECT_EQ(f.zoom, 6.0f);
        EXPECT_EQ(f.constant, 8.0f);
        EXPECT_EQ(f.effectName, CString("Name"));
        EXPECT_EQ(f.vendor, CString("Vendor"));
        EXPECT_EQ(f.vendorVersion, 7);
        EXPECT_EQ(f.reserved, 0);
        EXPECT_EQ(f.day, utc.tm_mday);
        EXPECT_EQ(f.month, utc.tm_mon + 1);
        EXPECT_EQ(f.year, utc.tm_year + 1900);
        EXPECT_EQ(f.fileVersion, kPluginHeaderFileVersion);
        ReadModuleBody(ar);
        EXPECT_EQ(ReadPluginIndexPath(ar), std::vector<int32_t>{0});
        uint8_t extra = 0;
        EXPECT_EQ(ar.Read(&extra, 1), 0u) << "the stream ends after the delay path";
    }

    AppExportSettings app;
    app.m_name = "App";
    app.m_fullScreen = true;
    app.m_devicesMenu = true;
    app.m_escQuits = true;
    CMemFile application(4096);
    {
        CArchive ar(&application, CArchive::store);
        WriteApplicationHeader(module, ar, app, true);
    }
    application.Seek(0, CFile::begin);
    CArchive ar(&application, CArchive::load);
    const ApplicationHeaderFields f = ReadApplicationHeaderFields(ar);
    EXPECT_EQ(f.fullScreen, 1);
    EXPECT_EQ(f.options, 2 | 8) << "right-click menu hidden, ESC quits";
    EXPECT_EQ(f.zoom, 6.0f);
    EXPECT_EQ(f.constant, 8.0f);
    EXPECT_EQ(f.name, CString("App"));
    EXPECT_EQ(f.reserved, 0);
    EXPECT_EQ(f.day, utc.tm_mday);
    EXPECT_EQ(f.year, utc.tm_year + 1900);
    ReadModuleBody(ar);
    uint8_t colour[3] = {};
    ar >> colour[0] >> colour[1] >> colour[2];
    EXPECT_EQ(colour[0] & colour[1] & colour[2], 255);
}

TEST(ExportRules, AnApplicationExportsWithoutUpx)
{
    utilstest::TempFolder tmp;
    {
        std::ofstream(tmp / "template") << "a launcher";
    }
    TestEngine t;
    auto* module = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    AppExportSettings record;
    record.m_upxCompression = true; // there is no UPX here: the option changes nothing
    ASSERT_EQ(
        BuildApplication(module, CString(tmp / "app"), CString(tmp / "template"), record, true), 0);
    EmbeddedFileArchiveReader reader(CString(tmp / "app"));
    EXPECT_EQ(reader.TakeMemoryFiles().size(), 1u);
    record.m_iconPath = CString(tmp / "template"); // not an icon file
    EXPECT_EQ(
        BuildApplication(module, CString(tmp / "app2"), CString(tmp / "template"), record, true),
        kBadIconFile);
    EXPECT_FALSE(std::filesystem::exists(tmp / "app2"));
}
