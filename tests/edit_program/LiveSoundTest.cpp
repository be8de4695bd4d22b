// The editor plays while it edits: `kestrune edit` opens a module whose multichannel output
// runs on a JACK server of the test's own, live_sound.py records that output with jack_rec,
// drags a link from the second oscillator's output onto the output's second channel, takes it
// back with Undo, and reads with numpy which tone sounds on each channel in between.
//
// The module is made here with the engine and saved as a module file: the output's channel
// inputs exist only while its driver is open, so it is built with the server up, like a user
// would build it, and the connector positions the drag needs come from the same layout.
#include "components/stream/CInstOptionSelector.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/CAppSettings.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicItem.h"
#include "tests/edit_program/DriveEditor.h"
#include "tests/support/JackEngineTest.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/UtilsTestSupport.h"
#include "tools/EditorMenuBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{
constexpr int kRate = 44100;
constexpr int kFloatEditType = 11, kSineType = 33, kAsioOutType = 160;
constexpr float kFirstHz = 441.0f, kSecondHz = 1000.0f;
constexpr float kZoom = 8.0f;

struct LiveSoundTest : JackEngineTest
{
    LiveSoundTest() : JackEngineTest(JackServer::NameFor("live"), kRate) {}

    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        // The settings the editor reads (the driver list) live in the test's folder.
        fs::create_directories(dir.Path() / "machine");
        fs::create_directories(dir.Path() / "user");
        machineHome = std::make_unique<testenv::ScopedEnvVar>("KESTRUNE_MACHINE_CONFIG_HOME",
                                                              (dir.Path() / "machine").c_str());
        userHome = std::make_unique<testenv::ScopedEnvVar>("XDG_CONFIG_HOME",
                                                           (dir.Path() / "user").c_str());
        AddJackDriver("live", ServerName());
        JackEngineTest::SetUp();
    }

    // A sine of `hz` at grid row `y`: its frequency (a fraction of half the rate) from a float
    // edit box.
    CInst* Sine(CInstCustom* module, float hz, int y)
    {
        auto* box = dynamic_cast<CInstAllEdit*>(Make(module, kFloatEditType, 4, y));
        CInst* sine = Make(module, kSineType, 16, y);
        if (!box || !sine)
            return nullptr;
        box->m_floatValue = hz / (kRate / 2.0f);
        module->LinkOutputToInput(box, sine, 0, 0);
        return sine;
    }

    utilstest::TempFolder dir;
    std::unique_ptr<testenv::ScopedEnvVar> machineHome, userHome;
};
} // namespace

TEST_F(LiveSoundTest, DraggingALinkOntoTheOutputChangesWhatPlays)
{
    engine = std::make_unique<CSynth>();
    CInstCustom* root = engine->GetRootModule();
    auto* module = static_cast<CInstCustom*>(CreateComponent(root, 1, engine.get(), 10, 10));
    ASSERT_NE(module, nullptr);
    root->m_pContents->AddComponent(module);
    CInst* first = Sine(module, kFirstHz, 4);
    CInst* second = Sine(module, kSecondHz, 16);
    ASSERT_TRUE(first && second);
    auto* out = dynamic_cast<CInstOptionSelector*>(Make(module, kAsioOutType, 34, 6));
    ASSERT_NE(out, nullptr);
    out->SetSelection(0, true); // the test's server, the only driver
    ASSERT_GE(out->GetInputCount(), 2) << "the output did not open the test's server";
    module->LinkOutputToInput(first, out, 0, 0);
    module->m_zoom = kZoom;
    module->m_scrollX = module->m_scrollY = 0;
    engine->StopAsio(false);
    const std::string file = (dir.Path() / "two-tones.module").string();
    {
        EngineLock lock;
        CString error;
        ASSERT_TRUE(SaveModuleFile(module, CString(file), false, &error)) << error.GetString();
    }

    // Where the drag starts and ends, in the document window: the schematic lies right of
    // the toolbox and below the menu bar.
    const int left = std::clamp(GetAppSettings()->m_toolboxSize, 160, 640);
    const int top = EditorMenuBar::kHeight;
    const auto from =
        CSchematicItem(second).GetConnectorCentre(CSchematicItem(second).GetInputCount(), kZoom);
    const auto to = CSchematicItem(out).GetConnectorCentre(1, kZoom);
    engine.reset();

    server->MakeDefault();
    edittest::Drive("live_sound.py",
                    {file, dir.Path().string(), std::to_string(kRate), std::to_string(kFirstHz),
                     std::to_string(kSecondHz), std::to_string(int(from.X) + left),
                     std::to_string(int(from.Y) + top), std::to_string(int(to.X) + left),
                     std::to_string(int(to.Y) + top)});
}
