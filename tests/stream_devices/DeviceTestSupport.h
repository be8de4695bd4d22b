// What the device tests share: the temporary folder, the two JACK servers of the driver list
// (started and killed by pid), the system's device layer, and components made by type.
#pragma once

#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/audio/SystemAudioLayer.h"
#include "platform/msgbox/MessageSink.h"

#include "tests/support/JackServer.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace devtest
{
inline std::filesystem::path Folder()
{
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrune-devices-" + std::to_string(getpid()));
    return dir;
}

struct ServerSpec
{
    std::string key;
    std::string description;
    std::string name;
    int rate;
};

inline const std::vector<ServerSpec>& Servers()
{
    static const std::vector<ServerSpec> servers = {
        {"kt44", "Dummy at 44100", ::JackServer::NameFor("kt44"), 44100},
        {"kt48", "Dummy at 48000", ::JackServer::NameFor("kt48"), 48000},
    };
    return servers;
}

// The test server of a driver key.
class JackServer : public ::JackServer
{
  public:
    explicit JackServer(const ServerSpec& spec, int period = 256)
        : ::JackServer(spec.name, spec.rate, period)
    {
    }
    static bool Run(const std::string& command)
    {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
};

// The system's layer (JACK and ALSA) while it lives.
class SystemLayerInstalled
{
  public:
    SystemLayerInstalled() : m_previous(InstallSystemAudioLayer()) {}
    ~SystemLayerInstalled() { SetAudioDriverLayer(m_previous); }
    SystemLayerInstalled(const SystemLayerInstalled&) = delete;
    SystemLayerInstalled& operator=(const SystemLayerInstalled&) = delete;

  private:
    IAudioDriverLayer* m_previous;
};

// A component of the type made by the factory and placed in the engine's root.
inline CInst* Make(modeltest::TestEngine& t, int typeId)
{
    return modeltest::Place(t.root, CreateComponent(t.root, typeId, &t.engine, 0, 0));
}

// Waits (up to `ms`) until the condition holds, pumping nothing: the UI loop runs on its own
// thread.
template <class Condition> bool WaitFor(Condition condition, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 5)
    {
        if (condition())
            return true;
        usleep(5000);
    }
    return condition();
}
} // namespace devtest
