// One module holding a component of every device type built so far, and one of every
// Phidgets type, written by tests/fixtures/modules/make_modules.py: each loads, saves to the
// writer's very bytes, and the kestrune tool exports it, noting the vendor-library kinds the
// target needs (4 game controllers, 16 LabJack, 32 Ximea, 128 OWL, 256 DMX; 2 Phidgets). With no
// device, no vendor library and an empty HID list, every input triggered and every output pulled
// while an audio thread runs blocks leaves each component in its "not found" state, and the blocks
// go on meanwhile.
#include "components/devices/CInstComPortString.h"
#include "components/devices/CInstControllers.h"
#include "components/devices/CInstEmacsys.h"
#include "components/devices/CInstHID.h"
#include "components/devices/CInstLabJack.h"
#include "components/devices/CInstPhidgets.h"
#include "components/devices/CInstWiimote.h"
#include "components/devices/CInstXimea.h"
#include "components/devices/CInstZubBase.h"
#include "components/devices/CInstZubrik.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/process/ChildProcess.h"
#include "plugin/PluginExport.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/devices/SocketHidBackend.h"
#include "tests/support/BlockThread.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/PullAll.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace devicetest;

namespace
{
const std::string kModules = KESTRUNE_FIXTURES + "/modules/";
const std::string kModule = kModules + "devices_all.module";

// The types in the writer's order; two module inputs and two outputs follow them.
const std::vector<int> kTypes = {586,  604,  1005, 1013, 1014, 1024, 1032, 1064, 1065, 1074, 1075,
                                 1076, 1077, 1078, 1079, 1080, 1081, 1082, 1083, 1084, 1086, 1087,
                                 1088, 1089, 1091, 1092, 601,  1093, 583,  584,  585};
const std::vector<int> kPhidgetsTypes = {564, 565, 566, 568, 645, 1026, 1029, 1030, 569,  570, 567,
                                         571, 574, 575, 576, 577, 578,  579,  580,  1027, 1028};

class DevicesModuleOfAll : public DeviceTest
{
  protected:
    CInstCustom* Load(CSynth& engine, const std::string& path = kModule,
                      const std::vector<int>& types = kTypes)
    {
        CString error;
        CInstCustom* module = LoadModuleFile(&engine, CString(path.c_str()), &error);
        EXPECT_NE(module, nullptr) << error.Str();
        if (module)
        {
            EXPECT_EQ(module->m_pContents->GetComponentCount(), static_cast<int>(types.size()) + 4);
            for (size_t i = 0; i < types.size(); ++i)
                EXPECT_EQ(module->m_pContents->m_components[i]->GetTypeId(), types[i]) << i;
        }
        return module;
    }
    static CInst* At(CInstCustom* module, int typeId)
    {
        const auto at = std::find(kTypes.begin(), kTypes.end(), typeId);
        return module->m_pContents->m_components[static_cast<size_t>(at - kTypes.begin())];
    }

    SocketHidBackend noHidDevices; // the list stays empty, whatever this machine has
    ScopedVendorFolder noFakes{""};
    kestrune::MessageCapture messages;
    testenv::ScopedSettingsEnv settings;
    utilstest::TempFolder dir;
};
} // namespace

TEST_F(DevicesModuleOfAll, LoadsSavesTheWritersBytesAndExportsNamingTheLibraryKinds)
{
    struct Case
    {
        std::string file;
        std::vector<int> types;
        std::vector<int> kinds;
    };
    for (const Case& k : {Case{"devices_all.module", kTypes, {4, 16, 32, 128, 256}},
                          Case{"phidgets_all.module", kPhidgetsTypes, {2}}})
    {
        const std::string again = dir / ("again_" + k.file);
        {
            CSynth engine;
            CInstCustom* module = Load(engine, kModules + k.file, k.types);
            ASSERT_NE(module, nullptr);
            ASSERT_TRUE(SaveModuleFile(module, CString(again.c_str()), false));
        }
        EXPECT_EQ(utilstest::ReadFile(again), utilstest::ReadFile(kModules + k.file)) << k.file;
        const auto exported = kestrune::RunChildProcess(
            KESTRUNE_TOOL, {"export", kModules + k.file, "-o", dir / (k.file + ".so")});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        for (int kind : k.kinds)
            EXPECT_NE(exported.output.find("libraries of kind " + std::to_string(kind) + " "),
                      std::string::npos)
                << kind << ":\n"
                << exported.output;
    }
}

TEST_F(DevicesModuleOfAll, WithoutThePhidgetsLibraryNothingOpensAndTheMessageComesOnce)
{
    CSynth engine;
    CInstCustom* module = Load(engine, kModules + "phidgets_all.module", kPhidgetsTypes);
    ASSERT_NE(module, nullptr);
    BlockThread audio(engine);
    for (size_t i = 0; i < kPhidgetsTypes.size(); ++i)
    {
        {
            EngineLock lock;
            TriggerAndPullAll(module->m_pContents->m_components[i]);
        }
        audio.WaitForNewBlocks();
    }
    audio.Stop();
    for (size_t i = 0; i < kPhidgetsTypes.size(); ++i)
    {
        auto* c = dynamic_cast<CInstPhidgets*>(module->m_pContents->m_components[i]);
        ASSERT_NE(c, nullptr) << kPhidgetsTypes[i];
        EXPECT_FALSE(c->IsOpen()) << kPhidgetsTypes[i];
        EXPECT_EQ(c->GetHandle(), nullptr) << kPhidgetsTypes[i];
    }
    const std::vector<CString> texts = messages.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResourceString(19212)), 1);
}

TEST_F(DevicesModuleOfAll, WithNothingToReachEachReportsItFoundNothingAndBlocksGoOn)
{
    RUN_IN_OWN_PROCESS();
    CSynth engine;
    CInstCustom* module = Load(engine);
    ASSERT_NE(module, nullptr);
    BlockThread audio(engine);
    // As the editor reaches components: under the engine lock, one at a time, each round
    // waiting for blocks that began after it (a component that held the audio thread up
    // would hold this test up).
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < kTypes.size(); ++i)
        {
            {
                EngineLock lock;
                TriggerAndPullAll(module->m_pContents->m_components[i]);
            }
            GetSyncEventQueue().DispatchAll();
            audio.WaitForNewBlocks();
        }
    auto* com = dynamic_cast<CInstComPortString*>(At(module, 586));
    ASSERT_NE(com, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !com->IsConnecting(); }));
    audio.WaitForNewBlocks();
    audio.Stop();

    EngineLock lock;
    const auto pullBool = [&](int type, int out)
    { return At(module, type)->m_outputs[static_cast<size_t>(out)]->R2L_GetBoolean(1); };
    EXPECT_FALSE(com->IsConnected());
    EXPECT_FALSE(pullBool(604, 0)) << "GSM/IO unit connected";
    EXPECT_EQ(At(module, 1005)->m_outputs[0]->R2L_GetInt(1), 0) << "GSM unit state";
    for (int type : {1013, 1014})
    {
        EXPECT_FALSE(dynamic_cast<CInstLabJackBase*>(At(module, type))->IsConnected()) << type;
    }
    EXPECT_FALSE(dynamic_cast<CInstXimea*>(At(module, 1024))->IsOpen());
    // The DMX line: connecting again finds no interface.
    At(module, 1064)->L2R_TriggerId(engine.NewStamp(), 1);
    EXPECT_EQ(At(module, 1064)->m_outputs[0]->R2L_GetString(1), "Not found or In Use");
    auto* hid = dynamic_cast<CInstHID*>(At(module, 1065));
    EXPECT_FALSE(hid->IsConnected());
    EXPECT_TRUE(hid->R2L_GetStringArray(1, 1)->empty());
    auto* board = dynamic_cast<CInstZubrik*>(At(module, 1074));
    EXPECT_FALSE(board->IsConnected());
    EXPECT_EQ(board->GetBoardNumber(), 0);
    EXPECT_EQ(board->R2L_GetString(1, 1), "");
    for (int type : kTypes)
        if (auto* claw = dynamic_cast<CInstZubBase*>(At(module, type)))
        {
            EXPECT_EQ(claw->GetBoard(), nullptr) << type;
            EXPECT_FALSE(pullBool(type, 0)) << type;
        }
    // No controller: none opened (SDL itself is there, so no message about it).
    EXPECT_FALSE(dynamic_cast<CInstDirectInputJoystick*>(At(module, 1091))->IsOpen());
    EXPECT_EQ(At(module, 1092)->R2L_GetStringArray(1, 1), nullptr);
    auto* ps2 = dynamic_cast<CInstLynxmotionPS2Controller*>(At(module, 601));
    EXPECT_FALSE(ps2->IsConnected());
    EXPECT_EQ(ps2->LastError(), "No controller found");
    EXPECT_FALSE(dynamic_cast<CInstXBox360*>(At(module, 1093))->IsConnected());
    auto* wiimote = dynamic_cast<CInstWiimote*>(At(module, 583));
    EXPECT_FALSE(wiimote->IsConnected());
    EXPECT_EQ(wiimote->GetKit().LastError(), "no Wiimote found");
    for (int type : {584, 585})
    {
        EXPECT_FALSE(pullBool(type, 0)) << type;
    }
    // The vendor libraries' absence, each said once.
    std::vector<CString> texts = messages.Texts();
    for (int id : {19208, 19211, 19216})
    {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResourceString(id)), 1) << id;
    }
    EXPECT_GT(audio.Blocks(), 0);
}
