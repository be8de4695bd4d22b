// One module holding a component of every networking, HTTP, telemetry, engine and host event,
// timer, audio-device, system and frame-library type, written by
// tests/fixtures/modules/make_modules.py: it loads (the server's and client's older ids 646 and
// 647 as 1115 and 1116), saves to the bytes the writer gives for it as saved, and the kestrune
// tool exports it and renders the plugin (the sound passes through, as scipy reads it). In this
// test's network of its own, with no peer, server, simulator or audio device, every input
// triggered and every output pulled while an audio thread runs blocks, then the client, the
// download, the post and the telemetry sent to a closed port of 127.0.0.1 or an object nobody
// publishes, leave each component reporting that it found nothing, and the blocks go on
// meanwhile.
#include "components/net/CInstHttpGet.h"
#include "components/net/CInstHttpPost.h"
#include "components/net/CInstNetworkClient.h"
#include "components/net/CInstRacing.h"
#include "engine/CSynth.h"
#include "engine/WindowsTimer.h"
#include "platform/mfc/CStringArray.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/BlockThread.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PullAll.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace modeltest;

namespace
{
const std::string kModules = KESTRUNE_FIXTURES + "/modules/";

// The types in the order the writer puts them, as loaded; two module inputs and two outputs
// follow them (a Mono pass-through for the rendered plugin).
const std::vector<int> kLoadedTypes = {1115, 1116, 1115, 1116, 653, 605,  1090, 1068, 258,
                                       551,  473,  501,  558,  327, 1004, 545,  1162, 546,
                                       1061, 1062, 531,  530,  456, 271,  52,   405,  1069};

class ModuleOfAll : public nettest::NetTest
{
  protected:
    CInstCustom* Load(CSynth& engine, const std::string& name)
    {
        CString error;
        CInstCustom* module = LoadModuleFile(&engine, CString((kModules + name).c_str()), &error);
        EXPECT_NE(module, nullptr) << error.Str();
        return module;
    }
    static CInst* At(CInstCustom* module, size_t i) { return module->m_pContents->m_components[i]; }

    kestrune::MessageCapture messages;
    testenv::ScopedSettingsEnv settings;
    utilstest::TempFolder dir;
};

TEST_F(ModuleOfAll, LoadsSavesTheWritersBytesExportsAndRenders)
{
    const std::string again = dir / "again.module", twice = dir / "twice.module";
    {
        CSynth engine;
        CInstCustom* module = Load(engine, "net_host_all.module");
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(module->m_pContents->GetComponentCount(),
                  static_cast<int>(kLoadedTypes.size()) + 4);
        for (size_t i = 0; i < kLoadedTypes.size(); ++i)
            EXPECT_EQ(At(module, i)->GetTypeId(), kLoadedTypes[i]) << i;
        ASSERT_TRUE(SaveModuleFile(module, CString(again.c_str()), false));
    }
    const std::string saved = utilstest::ReadFile(kModules + "net_host_all_saved.module");
    EXPECT_EQ(utilstest::ReadFile(again), saved);
    {
        CSynth engine;
        CInstCustom* module = Load(engine, "net_host_all_saved.module");
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(SaveModuleFile(module, CString(twice.c_str()), false));
    }
    EXPECT_EQ(utilstest::ReadFile(twice), saved);

    const std::string plugin = dir / "all.so", in = dir / "in.wav", out = dir / "out.wav";
    const auto exported = kestrune::RunChildProcess(
        KESTRUNE_TOOL, {"export", kModules + "net_host_all.module", "-o", plugin});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    // A second of stereo noise, written by Python's own wave module.
    const auto wrote = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {"-c",
         "import wave, os, sys\nw = wave.open(sys.argv[1], 'wb')\nw.setnchannels(2)\n"
         "w.setsampwidth(2)\nw.setframerate(44100)\nw.writeframes(os.urandom(4 * 44100))\n"
         "w.close()",
         in});
    ASSERT_EQ(wrote.exitCode, 0) << wrote.output;
    const auto rendered =
        kestrune::RunChildProcess(KESTRUNE_TOOL, {"render", plugin, "--in", in, "--out", out});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    // The module's inputs pass straight to its outputs: scipy reads both files.
    const auto same = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys, numpy\nfrom scipy.io import wavfile\n_, a = wavfile.read(sys.argv[1])\n"
         "_, b = wavfile.read(sys.argv[2])\n"
         "sys.exit(0 if numpy.array_equal(a.astype(numpy.float32) / 32768, b) else 1)",
         in, out});
    EXPECT_EQ(same.exitCode, 0) << same.output;
    for (const CString& text : messages.Texts())
        ADD_FAILURE() << "message: " << text.Str();
}

TEST_F(ModuleOfAll, WithNothingToReachEachReportsItFoundNothingAndBlocksGoOn)
{
    CSynth engine;
    CInstCustom* module = Load(engine, "net_host_all.module");
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->m_pContents->GetComponentCount(), static_cast<int>(kLoadedTypes.size()) + 4);
    auto* client = dynamic_cast<CInstNetworkClient*>(At(module, 1));
    auto* get = dynamic_cast<CInstHttpGet*>(At(module, 4));
    auto* post = dynamic_cast<CInstHttpPost*>(At(module, 5));
    auto* racing = dynamic_cast<CInstRacing*>(At(module, 6));
    ASSERT_TRUE(client && get && post && racing);

    // The four that reach out get somewhere to reach: a port of 127.0.0.1 that nothing listens
    // on (the client, the download, the post) and the simulator's own shared-memory object,
    // which nothing publishes here (the telemetry, enabled).
    const int port = nettest::FreePort(SOCK_STREAM);
    const auto source = [&](CInst* c, int in)
    {
        auto* s =
            Place(module, new TestSource(module, c->m_inputs[static_cast<size_t>(in)]->GetType()));
        Wire(module, s, 0, c, in);
        return s;
    };
    source(client, 0)->s = "127.0.0.1";
    source(client, 1)->i = port;
    source(client, 3)->s = "tcp";
    source(client, 9)->b = true; // the log
    source(get, 0)->s = ("http://127.0.0.1:" + std::to_string(port) + "/x.png").c_str();
    source(post, 0)->s = ("127.0.0.1:" + std::to_string(port)).c_str();
    source(post, 1)->s = "/form";
    source(racing, 0)->b = true;

    // The audio thread: blocks, one after another, until the UI side is done.
    BlockThread audio(engine);
    // The UI side, as the editor reaches components: under the engine lock, one component at a
    // time, each round waiting for a block that began after it (a component that kept the
    // audio thread waiting would keep this test waiting).
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < kLoadedTypes.size(); ++i)
        {
            if (kLoadedTypes[i] == 558)
                continue; // the application's quit: no receiver here, checked by its own test
            {
                EngineLock lock;
                TriggerAndPullAll(At(module, i));
            }
            GetSyncEventQueue().DispatchAll();
            audio.WaitForNewBlocks();
        }
    // Each reaches out once more, as the schematic would ask, and finds nothing there (the
    // walk above disconnected the client right after its connect).
    {
        EngineLock lock;
        client->L2R_TriggerId(engine.NewStamp(), 4);
    }
    EXPECT_TRUE(nettest::PumpUntil(
        [&]
        { return client->m_log.Str().find("Could not connect to server") != std::string::npos; }))
        << client->m_log.Str();
    EXPECT_TRUE(nettest::PumpUntil([&] { return !post->IsBusy() && !racing->IsWorkerRunning(); }));
    for (int tick = 0; tick < 4000 && get->IsBusy(); ++tick)
    {
        loop.Advance(CInstHttpGet::kMonitorPeriodMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(get->IsBusy());
    audio.Stop();
    GetSyncEventQueue().DispatchAll();

    EngineLock lock;
    const auto boolean = [&](size_t i, int out)
    {
        return At(module, i)->m_outputs[static_cast<size_t>(out)]->R2L_GetBoolean(
            At(module, i)->NewStamp());
    };
    const auto integer = [&](size_t i, int out)
    {
        return At(module, i)->m_outputs[static_cast<size_t>(out)]->R2L_GetInt(
            At(module, i)->NewStamp());
    };
    const auto names = [&](size_t i, int out)
    {
        CStringArray* a = At(module, i)->m_outputs[static_cast<size_t>(out)]->R2L_GetStringArray(
            At(module, i)->NewStamp());
        return a ? a->size() : size_t{0};
    };
    for (size_t server : {0u, 2u})
        EXPECT_FALSE(boolean(server, 0)) << "server " << server << " listens";
    for (size_t client : {1u, 3u})
        EXPECT_FALSE(boolean(client, 0)) << "client " << client << " connected";
    EXPECT_EQ(At(module, 4)->m_outputs[0]->R2L_GetBitmap(At(module, 4)->NewStamp()), nullptr);
    EXPECT_FALSE(boolean(5, 0));  // the post did not succeed
    EXPECT_FALSE(boolean(6, 0));  // no telemetry
    EXPECT_FALSE(boolean(14, 0)); // no audio driver selected
    EXPECT_EQ(integer(15, 0), 0);
    EXPECT_EQ(names(15, 1), 0u);
    EXPECT_EQ(names(16, 0), 0u);
    EXPECT_EQ(names(16, 1), 0u);
    EXPECT_EQ(integer(18, 0), 0);
    EXPECT_EQ(names(18, 1), 0u);
    EXPECT_GT(audio.Blocks(), 0);
}
} // namespace
