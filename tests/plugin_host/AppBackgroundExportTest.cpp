// `kestrune export-app` of a module with an application-background component: the exported
// application's stream (read back through the archive and the document container) is an
// application's header and ends with the component's red, green and blue; without one it ends
// with 255, 255, 255.
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/CAppSettings.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginExport.h"
#include "schematic/AppBackground.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/PluginHeader.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The module file of a module holding, when asked, a background component of that colour.
void WriteModule(const std::string& path, const uint32_t* colour)
{
    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
    auto* module = static_cast<CInstCustom*>(CreateComponent(root, 1, &engine, 10, 10));
    ASSERT_NE(module, nullptr);
    root->m_pContents->AddComponent(module);
    if (colour)
    {
        CInst* back = CreateComponentById(kAppBackgroundTypeId, &engine, module, 2, 2);
        ASSERT_NE(back, nullptr);
        module->m_pContents->AddComponent(back);
        ASSERT_NE(dynamic_cast<IAppBackground*>(back), nullptr);
        // The colour reaches the component as a loaded payload does.
        CMemFile payload;
        {
            CArchive ar(&payload, CArchive::store);
            ar << static_cast<uint8_t>(*colour >> 16) << static_cast<uint8_t>(*colour >> 8)
               << static_cast<uint8_t>(*colour);
        }
        payload.Seek(0, CFile::begin);
        CArchive in(&payload, CArchive::load);
        back->LoadBinData(in, kSchematicFileVersion);
    }
    ASSERT_TRUE(SaveModuleFile(module, CString(path.c_str()), true));
}
} // namespace

TEST(AppBackgroundExport, TheApplicationsHeaderEndsWithTheBackgroundColour)
{
    testenv::ScopedSettingsEnv settings;
    utilstest::TempFolder dir;
    const uint32_t colour = 0x80C08040u; // the alpha is not kept
    struct Row
    {
        const uint32_t* colour;
        std::vector<uint8_t> tail;
        const char* plain; // the export option, or none
    };
    const Row rows[] = {
        {&colour, {0xC0, 0x80, 0x40}, nullptr},
        {&colour, {0xC0, 0x80, 0x40}, "--plain"},
        {nullptr, {255, 255, 255}, nullptr},
    };
    int n = 0;
    for (const Row& row : rows)
    {
        const std::string module = dir / ("m" + std::to_string(n) + ".module");
        const std::string app = dir / ("app" + std::to_string(n));
        ++n;
        WriteModule(module, row.colour);
        std::vector<std::string> args{"export-app", module,       "-o",
                                      app,          "--template", KESTRUNE_APP_TEMPLATE};
        if (row.plain)
            args.push_back(row.plain);
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess(KESTRUNE_TOOL, args);
        ASSERT_EQ(r.exitCode, 0) << r.output;

        EmbeddedFileArchiveReader reader{CString(app.c_str())};
        std::vector<std::unique_ptr<CMemFile>> files = reader.TakeMemoryFiles();
        ASSERT_FALSE(files.empty());
        bool header = false;
        std::vector<uint8_t> rest;
        EXPECT_NO_THROW(
            ReadSchematicStream(files.front().get(),
                                [&](CArchive& ar)
                                {
                                    header = IsApplicationHeader(ReadApplicationHeaderFields(ar));
                                    rest.resize(static_cast<size_t>(ar.BytesRemaining()));
                                    ar.ReadExact(rest.data(), rest.size());
                                }));
        EXPECT_TRUE(header) << n;
        ASSERT_GE(rest.size(), 3u);
        EXPECT_EQ(std::vector<uint8_t>(rest.end() - 3, rest.end()), row.tail) << n;
    }
}
