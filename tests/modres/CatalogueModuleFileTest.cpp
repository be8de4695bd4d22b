// Every catalogued type id that has a class, as a user meets it in a file: a module holding one
// component of the type (its connectors and stream inputs brought up to date, as the editor
// does after every change) is saved as a module file, loaded back through the module-file load
// the `kestrune export` command uses, saved again to the same bytes, and exported the way the
// command exports it (the DLL warnings asked, the export records filled from the module, the
// plugin file built), the archive's schematic then carrying a plugin header. The walk covers
// the catalogue and the factory table as they grow; no id is listed here. The run mode is the
// editor's, the tool's own, where a load turns the host-side audio components into their
// device-side counterparts: for those the file of the replacement goes round once more.
#include "catalogue/ComponentFactory.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/WindowsTimer.h"
#include "platform/app/CAppSettings.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/DllWarning.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/ExportDialogs.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/PluginHeader.h"
#include "tests/support/ExportTestSupport.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<int> CataloguedIdsWithAClass()
{
    const ComponentFactoryTable& table = GetFactoryTable();
    std::vector<int> ids;
    for (int id = 1; id < kPrimitiveSymbolCount && id < kComponentFactorySlots; ++id)
        if (GetPrimitiveSymbol(id) && table.slots[static_cast<size_t>(id)])
            ids.push_back(id);
    return ids;
}

// The host-side audio components a load in the editor's run mode replaces by their
// device-side counterparts (the voices also get a MIDI input selector).
int ReplacementOf(int typeId)
{
    switch (typeId)
    {
    case 486:
        return 365;
    case 487:
        return 169;
    case 500:
        return 158;
    case 1019:
        return 492;
    default:
        return 0;
    }
}

std::string CaseName(const testing::TestParamInfo<int>& info)
{
    return "Id" + std::to_string(info.param);
}

class CatalogueModuleFile : public testing::TestWithParam<int>
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&m_loop); }
    void TearDown() override { SetWindowsTimerLoop(nullptr); }

    // Components that start window timers (tickers) get a loop that never runs them.
    kestrune::RunLoop m_loop{kestrune::RunLoop::kFakeClock};
    testenv::ScopedSettingsEnv m_settings;
    utilstest::TempFolder m_dir;
};

TEST_P(CatalogueModuleFile, LoadsSavesTheSameBytesAndExports)
{
    const int typeId = GetParam();
    kestrune::MessageCapture messages;
    const CAppSettings* settings = GetAppSettings();
    const std::string first = m_dir / "first.module", again = m_dir / "again.module";
    {
        CSynth engine;
        CInstCustom* root = engine.GetRootModule();
        auto* module = static_cast<CInstCustom*>(CreateComponent(root, 1, &engine, 10, 10));
        ASSERT_NE(module, nullptr);
        root->m_pContents->AddComponent(module);
        CInst* c = CreateComponentById(typeId, &engine, module, 2, 2);
        ASSERT_NE(c, nullptr);
        module->m_pContents->AddComponent(c);
        module->UpdateInOuts();
        module->ReLinkStreamInputs();
        ASSERT_TRUE(SaveModuleFile(module, CString(first.c_str()), settings->m_fileCompression));
    }

    CSynth engine;
    CString error;
    CInstCustom* module = LoadModuleFile(&engine, CString(first.c_str()), &error);
    ASSERT_NE(module, nullptr) << error.Str();
    ASSERT_GE(module->m_pContents->GetComponentCount(), 1);
    ASSERT_TRUE(SaveModuleFile(module, CString(again.c_str()), settings->m_fileCompression));
    if (const int replacement = ReplacementOf(typeId))
    {
        EXPECT_EQ(module->m_pContents->m_components.front()->GetTypeId(), replacement);
        CSynth other;
        CInstCustom* back = LoadModuleFile(&other, CString(again.c_str()), &error);
        ASSERT_NE(back, nullptr) << error.Str();
        const std::string third = m_dir / "third.module";
        ASSERT_TRUE(SaveModuleFile(back, CString(third.c_str()), settings->m_fileCompression));
        EXPECT_EQ(utilstest::ReadFile(third), utilstest::ReadFile(again));
    }
    else
        EXPECT_EQ(utilstest::ReadFile(again), utilstest::ReadFile(first));

    // The export, as the command runs it.
    std::vector<std::unique_ptr<CMemFile>> files =
        exporttest::ExportAsTheCommandDoes(module, m_dir);
    ASSERT_EQ(files.size(), 1u);
    bool header = false;
    EXPECT_NO_THROW(ReadSchematicStream(files.front().get(), [&](CArchive& ar)
                                        { header = IsPluginHeader(ReadPluginHeaderFields(ar)); }));
    EXPECT_TRUE(header);
    for (const CString& text : messages.Texts())
        ADD_FAILURE() << "message: " << text.Str();
}

INSTANTIATE_TEST_SUITE_P(EveryCataloguedClass, CatalogueModuleFile,
                         testing::ValuesIn(CataloguedIdsWithAClass()), CaseName);
} // namespace
