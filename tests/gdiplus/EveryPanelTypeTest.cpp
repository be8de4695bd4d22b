// One module holding a component of every front-panel drawing type, and a Ruby component that
// draws, and one of every front-panel input type: each module file loads back through the load
// `kestrune export` uses and saves to the same bytes, the loaded components draw the golden
// picture of their bodies, and the module exports as the command exports it.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/WindowsTimer.h"
#include "platform/app/CAppSettings.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/ExportTestSupport.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace
{
// The drawing elements, views, transforms, redraws, values, bitmaps, SVG and the display.
constexpr int kPanelTypes[] = {62,  109, 221, 220, 219,  218, 98,  53,   96,   370, 106,  372,
                               172, 230, 618, 241, 107,  162, 428, 116,  1109, 84,  420,  421,
                               12,  132, 131, 478, 477,  214, 105, 276,  274,  281, 269,  280,
                               270, 282, 278, 275, 226,  375, 376, 1185, 64,   223, 1002, 1003,
                               373, 374, 215, 216, 1015, 446, 447, 51};
// Mouse areas and area values, value lists, the selector, mouse capture, buttons, moves, wheel,
// hover and drags, keys, full screen, focus mode, the superseded module GUI, the view window,
// zoom, the background colour, the drop-down menu list and the popup list.
constexpr int kInputTypes[] = {65,  54,  130,  133,  182, 137,  426,  89,  213, 209, 333,
                               334, 335, 222,  1111, 225, 499,  55,   102, 110, 108, 111,
                               253, 485, 1067, 16,   400, 1189, 1055, 557, 237, 194};
// The native controls: the panel edit control, the drop-down menu list, the popup list, the
// multi-line text, the file, folder and message-box dialogs, the colour and the colour dialog;
// then a String edit box, whose properties panel is open.
constexpr int kNativeControlTypes[] = {193, 237, 194, 236, 103, 1193, 18, 403, 171, 88};
constexpr int kRubyType = 1110;
constexpr int kColumns = 6;
constexpr int kCellWidth = 42; // grid units: the widest body (the display) fits
constexpr int kCellHeight = 22;
constexpr float kZoom = 4.0f;

// Ruby code for the last component when it is a Ruby component, else empty. `prepare` runs on
// the module's components before the first save.
void CheckModuleOfTypes(const std::vector<int>& types, const char* rubyCode, const char* golden,
                        const std::function<void(CInstCustom*)>& prepare = {})
{
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    SetWindowsTimerLoop(&loop); // tickers start window timers that never run here
    testenv::ScopedSettingsEnv settingsEnv;
    utilstest::TempFolder dir;
    kestrune::MessageCapture messages;
    const CAppSettings* settings = GetAppSettings();
    const std::string first = dir / "first.module", again = dir / "again.module";
    {
        CSynth engine;
        CInstCustom* root = engine.GetRootModule();
        auto* module = static_cast<CInstCustom*>(CreateComponent(root, 1, &engine, 10, 10));
        root->m_pContents->AddComponent(module);
        for (size_t i = 0; i < types.size(); ++i)
        {
            const int x = 1 + int(i % kColumns) * kCellWidth;
            const int y = 1 + int(i / kColumns) * kCellHeight;
            CInst* c = CreateComponentById(types[i], &engine, module, x, y);
            ASSERT_NE(c, nullptr) << types[i];
            module->m_pContents->AddComponent(c);
        }
        if (*rubyCode)
        {
            auto* ruby = dynamic_cast<CInstRubyEdit*>(module->m_pContents->m_components.back());
            ASSERT_NE(ruby, nullptr);
            ruby->SetCode(rubyCode);
        }
        module->UpdateInOuts();
        module->ReLinkStreamInputs();
        if (prepare)
            prepare(module);
        ASSERT_TRUE(SaveModuleFile(module, CString(first.c_str()), settings->m_fileCompression));
    }

    CSynth engine;
    CString error;
    CInstCustom* module = LoadModuleFile(&engine, CString(first.c_str()), &error);
    ASSERT_NE(module, nullptr) << error.Str();
    ASSERT_EQ(module->m_pContents->GetComponentCount(), int(types.size()));
    ASSERT_TRUE(SaveModuleFile(module, CString(again.c_str()), settings->m_fileCompression));
    EXPECT_EQ(utilstest::ReadFile(again), utilstest::ReadFile(first));

    const int rows = (int(types.size()) + kColumns - 1) / kColumns;
    rig::Canvas canvas(int(kColumns * kCellWidth * kZoom), int(rows * kCellHeight * kZoom));
    canvas.g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    for (CInst* c : module->m_pContents->m_components)
        c->DrawAt(&canvas.g, Gdiplus::PointF(float(c->GetX()), float(c->GetY())), kZoom);
    rig::ExpectGolden(canvas, golden);

    // The plugin's archive carries the schematic, and the module in it loads again.
    std::vector<std::unique_ptr<CMemFile>> files = exporttest::ExportAsTheCommandDoes(module, dir);
    ASSERT_EQ(files.size(), 1u);
    CString loadError;
    EXPECT_TRUE(CanLoadExportedModule(files.front().get(), false, CString("plugin.so"), &loadError))
        << loadError.Str();
    for (const CString& text : messages.Texts())
        ADD_FAILURE() << "message: " << text.Str();
    SetWindowsTimerLoop(nullptr);
}

TEST(EveryPanelType, AModuleOfAllDrawingTypesLoadsSavesTheSameBytesDrawsAndExports)
{
    std::vector<int> types(std::begin(kPanelTypes), std::end(kPanelTypes));
    types.push_back(kRubyType);
    CheckModuleOfTypes(types,
                       "def draw(v)\n v.drawRectangle(Brush.new(Color.new(255, 0, 0)), "
                       "[1, 1, 4, 2])\nend",
                       "every_panel_type");
}

TEST(EveryPanelType, AModuleOfAllInputTypesLoadsSavesTheSameBytesDrawsAndExports)
{
    CheckModuleOfTypes(std::vector<int>(std::begin(kInputTypes), std::end(kInputTypes)), "",
                       "every_panel_input_type");
}

TEST(EveryPanelType, AModuleOfAllNativeControlTypesLoadsSavesTheSameBytesDrawsAndExports)
{
    CheckModuleOfTypes(
        std::vector<int>(std::begin(kNativeControlTypes), std::end(kNativeControlTypes)), "",
        "every_native_control_type",
        [](CInstCustom* module)
        {
            CInst* box = module->m_pContents->m_components.back();
            ASSERT_EQ(box->GetTypeId(), 88);
            box->ToggleProperties();
            ASSERT_TRUE(box->IsPropertiesOpen());
        });
}
} // namespace
