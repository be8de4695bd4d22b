// The fixture of tests whose engine plays through this system's audio layer on a JACK server
// of the test's own: SetUp starts the server under the name given and installs the layer,
// TearDown drops the engine and puts the previous layer back. The driver list that names the
// server is the derived fixture's, set before it calls SetUp; after SetUp it checks
// IsSkipped() and HasFatalFailure().
#pragma once

#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/audio/SystemAudioLayer.h"
#include "platform/registry/RegistryStore.h"
#include "schematic/CInstCustom.h"
#include "tests/support/JackServer.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

// Makes `serverName` a driver of the multichannel output, under `key` of the machine settings
// (a folder of the test's own through KESTRUNE_MACHINE_CONFIG_HOME).
inline void AddJackDriver(const std::string& key, const std::string& serverName)
{
    kestrune::RegistryStore machine(HKEY_LOCAL_MACHINE);
    kestrune::RegistryValue value;
    value.type = REG_SZ;
    value.data = serverName + '\0';
    machine.CreateKey("software\\asio\\" + key, false);
    machine.SetValue("software\\asio\\" + key, "server", value, false);
}

class JackEngineTest : public testing::Test
{
  protected:
    JackEngineTest(std::string serverName, int rate)
        : m_serverName(std::move(serverName)), m_rate(rate)
    {
    }

    void SetUp() override
    {
        server = std::make_unique<JackServer>(m_serverName, m_rate);
        if (!server->IsUp() && server->RegistryWasFull())
            GTEST_SKIP() << "JACK's registry of servers is full";
        ASSERT_TRUE(server->IsUp()) << "jackd did not come up";
        m_previousLayer = InstallSystemAudioLayer();
        m_layerInstalled = true;
    }
    void TearDown() override
    {
        engine.reset();
        if (m_layerInstalled)
            SetAudioDriverLayer(m_previousLayer);
    }

    // A component of `type` made by the engine's factory and placed in `module` at (x, y).
    CInst* Make(CInstCustom* module, int type, int x, int y)
    {
        CInst* c = CreateComponent(module, type, engine.get(), x, y);
        EXPECT_NE(c, nullptr) << type;
        return c ? modeltest::Place(module, c) : nullptr;
    }

    const std::string& ServerName() const { return m_serverName; }

    std::unique_ptr<JackServer> server;
    std::unique_ptr<CSynth> engine;

  private:
    std::string m_serverName;
    int m_rate;
    IAudioDriverLayer* m_previousLayer = nullptr;
    bool m_layerInstalled = false;
};
