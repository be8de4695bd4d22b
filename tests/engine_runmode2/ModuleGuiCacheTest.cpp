// In the plugin the module GUI keeps its cached panel only while its module lies directly in
// the viewed module, whatever "Memory over speed" says; and the plugin's schematic shows its
// modules only, neither primitives nor links.
#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CModuleContents.h"
#include "tests/drawing/DrawingSupport.h"

using namespace Gdiplus;

TEST(ModuleGuiCacheTest, KeptOnlyDirectlyInTheViewedModule)
{
    for (bool viewedIsParent : {true, false})
        for (bool memoryOverSpeed : {false, true})
        {
            CSynth engine;
            CInstCustom* root = engine.GetRootModule();
            auto* module = modeltest::Place(root, new CInstCustom(&engine, root, 10, 4));
            auto* gui = static_cast<CInstModuleGui*>(
                modeltest::Place(module, CreateComponent(module, 1191, &engine, 0, 0)));
            auto* fill = modeltest::Place(
                module, new drawtest::PanelFill(module, RectF(0, 0, 5, 5), 0xFFFF0000));
            module->LinkOutputToInput(gui, fill, 0, 0);
            engine.SetViewedModule(viewedIsParent ? root : module);
            const bool saved = GetAppSettings()->m_memoryOverSpeed;
            GetAppSettings()->m_memoryOverSpeed = memoryOverSpeed;
            rig::Canvas c(40, 40);
            gui->DrawBody(1, 1, &c.g, 4, nullptr, true);
            GetAppSettings()->m_memoryOverSpeed = saved;
            EXPECT_EQ(gui->m_cache != nullptr, viewedIsParent) << memoryOverSpeed;
            EXPECT_EQ(fill->draws, 1);
        }
}

TEST(ModuleGuiCacheTest, PluginSchematicDrawsModulesOnly)
{
    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
    modeltest::Place(root, new CInstCustom(&engine, root, 2, 6));
    auto* a = modeltest::Place(root, new modeltest::TestSource(root, modeltest::kFloat));
    auto* b = modeltest::Place(root, new modeltest::TestSink(root));
    a->m_x = 1;
    a->m_y = 1;
    b->m_x = 15;
    b->m_y = 1;
    root->LinkOutputToInput(a, b, 0, 0);
    rig::Canvas c(200, 100);
    root->m_pContents->Draw(&c.g, 10, nullptr, nullptr, false, nullptr, false, false, false);
    // The module's body (from (10, 60)) is drawn; the link along y = 40 is not.
    EXPECT_NE(c.At(40, 75), 0xFFFFFFFF);
    EXPECT_EQ(c.At(100, 40), 0xFFFFFFFF);
    rig::Canvas linkOnly(200, 100);
    root->m_pContents->m_links.front()->Draw(&linkOnly.g, 10, false, nullptr, 0);
    EXPECT_NE(linkOnly.At(100, 40), 0xFFFFFFFF);
}
