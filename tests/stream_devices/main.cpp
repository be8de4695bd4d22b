// The audio device components and the device layers on JACK and ALSA. Its own executable: the
// process runs in the editor's run mode (the device paths do nothing in the plugin's), its
// settings and device configuration live in a temporary folder made before anything reads
// them (the driver list and the ALSA device table are read once), and it counts allocations
// (tests/support/CountingNew.h) to show that the device threads allocate nothing per block.
//
// The driver list names two JACK servers, started by the tests themselves with the dummy
// backend; the ALSA configuration defines "file" PCMs over "null", one per direction.
#include "tests/stream_devices/DeviceTestSupport.h"
#include "tests/support/CountingNew.h"

#include "platform/registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
void SetString(kestrune::RegistryStore& store, const std::string& key, const char* name,
               const std::string& text)
{
    kestrune::RegistryValue value;
    value.type = REG_SZ;
    value.data = text + '\0';
    store.CreateKey(key, false);
    store.SetValue(key, name, value, false);
}

void WriteAlsaConfiguration(const fs::path& home)
{
    fs::create_directories(home / "alsa");
    const fs::path dir = devtest::Folder();
    std::ofstream rc(home / "alsa" / "asoundrc");
    rc << "pcm.ktplay {\n  type file\n  slave.pcm null\n  file \"" << (dir / "played.raw").string()
       << "\"\n  format raw\n  hint { show on description \"Kestrune playback file\" }\n}\n";
    rc << "pcm.ktcapture {\n  type file\n  slave.pcm null\n  file \"/dev/null\"\n  infile \""
       << (dir / "captured.raw").string()
       << "\"\n  format raw\n  hint { show on description \"Kestrune capture file\" }\n}\n";
}
} // namespace

int main(int argc, char** argv)
{
    const fs::path dir = devtest::Folder();
    fs::create_directories(dir / "machine");
    fs::create_directories(dir / "user");
    setenv("KESTRUNE_MACHINE_CONFIG_HOME", (dir / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "user").c_str(), 1);
    {
        kestrune::RegistryStore machine(HKEY_LOCAL_MACHINE);
        for (const devtest::ServerSpec& server : devtest::Servers())
            SetString(machine, "software\\asio\\" + server.key, "server", server.name);
        SetString(machine, "software\\asio\\" + devtest::Servers()[0].key, "description",
                  devtest::Servers()[0].description);
        SetString(machine, "software\\asio\\" + devtest::Servers()[1].key, "description",
                  devtest::Servers()[1].description);
    }
    WriteAlsaConfiguration(dir / "user");
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}
