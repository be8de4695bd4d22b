// The audio device pickers on the tests' real devices: the driver list of two JACK servers of
// the dummy backend (one started here) and ALSA "file" PCMs (tests/stream_devices/main.cpp).
// The combined index count + k selects driver k, the same index twice deselects, -1 clears
// every choice but the duplex input's, and the channel names of a duplex device are its name
// with " - Left" and " - Right".
#include "components/stream/devices/CInstAudioPickers.h"
#include "components/stream/devices/CInstStreamAsio.h"
#include "components/stream/devices/CInstStreamDirectSound.h"
#include "platform/alsa/AlsaDuplexStream.h"
#include "tests/stream_devices/DeviceTestSupport.h"

#include <gtest/gtest.h>

using namespace modeltest;
using devtest::Make;

namespace
{
int Find(const std::vector<CString>& options, const char* name)
{
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] == name)
            return static_cast<int>(i);
    return -1;
}

template <class T> T* MakeAs(TestEngine& t, int typeId)
{
    auto* c = dynamic_cast<T*>(Make(t, typeId));
    EXPECT_NE(c, nullptr) << typeId;
    return c;
}
} // namespace

TEST(AudioPickers, NoDeviceComponentsNoNamesNoChoice)
{
    TestEngine t;
    auto* devices = MakeAs<CInstAudioDevices>(t, CInstAudioDevices::kTypeId);
    auto* select = MakeAs<CInstAudioSelect>(t, CInstAudioSelect::kTypeId);
    EXPECT_EQ(devices->R2L_GetInt(1, 0), 0);
    EXPECT_TRUE(devices->R2L_GetStringArray(1, 1)->empty());
    EXPECT_EQ(select->R2L_GetInt(1, 0), -1);
    select->L2R_TriggerId(1, 0); // nothing to choose
    EXPECT_EQ(select->R2L_GetInt(2, 0), -1);
    CInstAudioSelect lone(CInstAudioSelect::kTypeId, nullptr, nullptr, 0, 0);
    EXPECT_EQ(lone.R2L_GetInt(1, 0), -1);
}

TEST(AudioPickers, TheCombinedIndexChoosesDuplexDevicesAndDrivers)
{
    devtest::JackServer server(devtest::Servers()[0]);
    ASSERT_TRUE(server.IsUp()) << "jackd did not come up";
    // The capture PCM reads this file; a second of silence is enough.
    std::ofstream((devtest::Folder() / "captured.raw").string(), std::ios::binary)
        << std::string(4 * 44100, '\0');
    kestrune::alsa::Rescan();
    devtest::SystemLayerInstalled layer;
    TestEngine t;
    auto* dsOut = MakeAs<CInstStreamDirectSoundOut>(t, CInstStreamDirectSoundOut::kTypeId);
    auto* dsIn = MakeAs<CInstStreamDirectSoundIn>(t, CInstStreamDirectSoundIn::kTypeId);
    auto* asioOut = MakeAs<CInstStreamAsioOut>(t, CInstStreamAsioOut::kTypeId);
    auto* devices = MakeAs<CInstAudioDevices>(t, CInstAudioDevices::kTypeId);
    auto* select = MakeAs<CInstAudioSelect>(t, CInstAudioSelect::kTypeId);
    auto* inSelect = MakeAs<CInstDSInSelect>(t, CInstDSInSelect::kTypeId);
    auto* inDevices = MakeAs<CInstDSInDevices>(t, CInstDSInDevices::kTypeId);
    auto* channels = MakeAs<CInstAudioInOuts>(t, CInstAudioInOuts::kTypeId);
    auto* index = Place(t.root, new TestSource(t.root, kInt));
    auto* inIndex = Place(t.root, new TestSource(t.root, kInt));
    Wire(t.root, index, 0, select, 0);
    Wire(t.root, inIndex, 0, inSelect, 0);
    auto choose = [&](int i)
    {
        index->i = i;
        select->L2R_TriggerId(t.engine.NewStamp(), 0);
    };

    // The duplex outputs first, then the drivers.
    const int count = static_cast<int>(dsOut->m_options.size());
    std::vector<CString> expected = dsOut->m_options;
    expected.insert(expected.end(), asioOut->m_options.begin(), asioOut->m_options.end());
    EXPECT_EQ(devices->R2L_GetInt(1, 0), static_cast<int>(expected.size()));
    EXPECT_EQ(*devices->R2L_GetStringArray(1, 1), expected);
    EXPECT_EQ(*inDevices->R2L_GetStringArray(1, 1), dsIn->m_options);
    const int driver = Find(asioOut->m_options, devtest::Servers()[0].description.c_str());
    ASSERT_GE(driver, 0);

    choose(count + driver);
    EXPECT_EQ(asioOut->GetSelectedIndex(), driver);
    EXPECT_EQ(select->R2L_GetInt(1, 0), count + driver);
    choose(count + driver); // the same index again deselects
    EXPECT_EQ(asioOut->GetSelectedIndex(), -1);
    EXPECT_EQ(select->R2L_GetInt(1, 0), -1);

    const int playback = Find(dsOut->m_options, "Kestrune playback file");
    const int capture = Find(dsIn->m_options, "Kestrune capture file");
    ASSERT_GE(playback, 0);
    ASSERT_GE(capture, 0);
    choose(playback);
    inIndex->i = capture;
    inSelect->L2R_TriggerId(t.engine.NewStamp(), 0);
    EXPECT_EQ(dsOut->GetSelectedIndex(), playback);
    EXPECT_EQ(inSelect->R2L_GetInt(1, 0), capture);
    CInstAudioInOuts::RefreshChannelNames(&t.engine);
    EXPECT_EQ(
        *channels->R2L_GetStringArray(1, 1),
        (std::vector<CString>{"Kestrune playback file - Left", "Kestrune playback file - Right"}));
    EXPECT_EQ(
        *channels->R2L_GetStringArray(1, 0),
        (std::vector<CString>{"Kestrune capture file - Left", "Kestrune capture file - Right"}));

    choose(-1); // every choice goes but the duplex input's
    EXPECT_EQ(dsOut->GetSelectedIndex(), -1);
    EXPECT_EQ(asioOut->GetSelectedIndex(), -1);
    EXPECT_EQ(dsIn->GetSelectedIndex(), capture);
    inIndex->i = -1;
    inSelect->L2R_TriggerId(t.engine.NewStamp(), 0);
    EXPECT_EQ(dsIn->GetSelectedIndex(), -1);
    t.engine.StopDirectSound(true);
    t.engine.StopAsio(true);
}
