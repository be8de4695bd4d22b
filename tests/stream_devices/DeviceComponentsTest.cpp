// The device components over an in-process fake driver layer: the driver's input and output
// components run a schematic through the engine's device block (ProcessAsioBuffers), the
// duplex stream's components convert 16-bit samples, the device output process lists and
// counts, and the engine holds and frees the devices as it should.
#include "components/host/CInstXSettings.h"
#include "components/stream/devices/CInstStreamAsio.h"
#include "components/stream/devices/CInstStreamDirectSound.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynthRooms.h"
#include "engine/CSynthStreams.h"
#include "engine/ComponentFactory.h"
#include "platform/alsa/DuplexStreamModel.h"
#include "platform/audio/AsioSamples.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CLink.h"
#include "tests/stream_devices/DeviceTestSupport.h"
#include "tests/support/LockProbes.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <unistd.h>

using namespace modeltest;

namespace
{
constexpr int kMulType = 20;
constexpr int kSampleDelayType = 30;

// Stands in for the real drivers: it opens nothing and gives fixed answers, while its public
// fields let a test set channel counts and read back pauses, resumes and lock state. The tests
// declare it before their engine, so it is destroyed after it and can still answer the calls made
// during teardown.
class FakeLayer : public IAudioDriverLayer
{
  public:
    // SetAudioDriverLayer hands back the layer it replaces. It is kept so that the destructor can
    // reinstall it, which leaves the next test with the layer this one found.
    FakeLayer() { m_previous = SetAudioDriverLayer(this); }
    ~FakeLayer() override { SetAudioDriverLayer(m_previous); }

    bool OpenAsioDriver(int, void*) override { return true; }
    bool StartAsioStream() override { return true; }
    void CloseAsioDriver() override {}
    bool SetAsioSampleRate(double) override { return true; }
    double GetAsioSampleRate() override
    {
        // With slowRateQuery set, the caller is held here for 100 ms between two flags. A test can
        // wait for inRateQuery, act while the query is still running, and then tell from
        // rateQueryDone whether its action waited for the end.
        if (slowRateQuery)
        {
            inRateQuery = true;
            usleep(100000);
            rateQueryDone = true;
        }
        return 44100;
    }
    int GetAsioMinBufferSize() override { return 64; }
    int GetAsioMaxBufferSize() override { return 64; }
    int GetAsioPreferredBufferSize() override { return 64; }
    int GetAsioBufferGranularity() override { return 0; }
    bool OpenDirectSoundDuplex(int, int, int) override { return true; }
    // The lock is probed at the moment of the close, because a check after StopDirectSound returns
    // could not tell what was held during the call.
    void CloseDirectSound() override { closedUnderLock = EngineLockHeldElsewhere(); }
    double GetDirectSoundSampleRate() override { return 44100; }
    void AppendAsioDriverNames(std::vector<std::string>* names) override
    {
        names->push_back("Fake driver");
    }
    // The counts come from fields read at call time, so a test can change them between two calls
    // of UpdateChannels and play a driver that gains or loses channels.
    int GetAsioInputCount() override { return inputs; }
    int GetAsioOutputCount() override { return outputs; }
    std::string GetAsioInputChannelName(int c) override { return "in " + std::to_string(c); }
    std::string GetAsioOutputChannelName(int c) override { return "out " + std::to_string(c); }
    void PauseAsio() override { ++asioPauses; }
    void ResumeAsio() override { ++asioResumes; }
    void PauseDirectSound() override { ++duplexPauses; }
    void ResumeDirectSound() override { ++duplexResumes; }
    // The capture device has id 1 but sits at index 0 of its list, so a mix-up of list index and
    // device id shows in a test.
    void ListDirectSoundInputDevices(std::vector<std::string>* names,
                                     std::vector<int>* ids) override
    {
        names->push_back("capture");
        ids->push_back(1);
    }
    void ListDirectSoundOutputDevices(std::vector<std::string>* names,
                                      std::vector<int>* ids) override
    {
        names->push_back("playback");
        ids->push_back(0);
    }

    int inputs = 2;
    int outputs = 2;
    int asioPauses = 0, asioResumes = 0, duplexPauses = 0, duplexResumes = 0;
    // Starts as true, so that a close that did not happen cannot pass for one made without the
    // lock.
    bool closedUnderLock = true;
    // Atomic because the rate query can run on another thread while the test's thread polls the
    // flags.
    std::atomic<bool> slowRateQuery{false}, inRateQuery{false}, rateQueryDone{false};

  private:
    IAudioDriverLayer* m_previous;
};

// Creates a component by type id, checks that the factory really built a T, and places it in the
// root module. The type id is printed on failure, since the template type alone does not show
// which number was asked for.
template <class T> T* Make(TestEngine& t, int typeId)
{
    CInst* c = CreateComponent(t.root, typeId, &t.engine, 0, 0);
    auto* typed = dynamic_cast<T*>(c);
    EXPECT_NE(typed, nullptr) << typeId;
    return Place(t.root, typed);
}

// AsioIn -> (channel 1 x 0.5 -> output 2; channel 2 -> one-sample delay -> output 1) -> AsioOut.
struct AsioNetwork
{
    // The order matters: the components come first, then the driver choice, then the wires, then
    // one rebuild. With frame i of the inputs called a[i] and b[i], output connector 1 gets a[i] *
    // 0.5 and connector 0 gets b[i - 1].
    AsioNetwork()
    {
        in = Make<CInstStreamAsioIn>(t, CInstStreamAsioIn::kTypeId);
        out = Make<CInstStreamAsioOut>(t, CInstStreamAsioOut::kTypeId);
        CInst* mul = Place(t.root, CreateComponent(t.root, kMulType, &t.engine, 0, 0));
        CInst* delay = Place(t.root, CreateComponent(t.root, kSampleDelayType, &t.engine, 0, 0));
        half = Place(t.root, new TestSource(t.root, kFloat));
        half->f = 0.5f;
        out->SetSelection(0, true); // opens the driver: both components get their channels
        // From here on the wires use connectors 0 and 1 of both device components, which is why
        // the driver had to be chosen first.
        Wire(t.root, in, 0, mul, 0);
        Wire(t.root, half, 0, mul, 1);
        Wire(t.root, mul, 0, out, 1);
        Wire(t.root, in, 1, delay, 0);
        Wire(t.root, delay, 0, out, 0);
        // Rebuilt after the last wire, so that the code run by the device block covers the whole
        // network.
        t.engine.RebuildStreams(true);
    }
    // The destructor body runs before the members are destroyed, so the driver is stopped while
    // the engine and its components still exist.
    ~AsioNetwork() { t.engine.StopAsio(true); }
    // The pointers below refer to components placed in this engine's root, so they are good only
    // as long as it lives.
    TestEngine t;
    CInstStreamAsioIn* in;
    CInstStreamAsioOut* out;
    TestSource* half;
};
} // namespace

// Only the output component is given a selection in AsioNetwork. That the input component also
// reports index 0 and has two connectors shows that the choice is shared between the two.
TEST(AsioComponents, ChoosingTheDriverGivesBothComponentsItsChannelsAndTheSameChoice)
{
    FakeLayer layer;
    AsioNetwork n;
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(n.in->GetSelectedIndex(), 0);
    ASSERT_EQ(n.in->GetOutputCount(), 2);
    ASSERT_EQ(n.out->GetInputCount(), 2);
    EXPECT_EQ(n.in->m_outputs[1]->m_label, "in 1");
    EXPECT_EQ(n.out->m_inputs[0]->m_label, "out 0");
    // Two channels at 16 bytes each, one four-float element per channel.
    EXPECT_EQ(n.in->GetByteSize(), 32);
    EXPECT_TRUE(n.out->IsCodeReady());
}

// The settings selector answers the running driver's buffer sizes, and 0 once it stops.
TEST(AsioComponents, TheSettingsSelectorAnswersTheRunningDriversSizes)
{
    FakeLayer layer;
    AsioNetwork n;
    auto* settings = Make<CInstXSettings>(n.t, CInstXSettings::kTypeId);
    ASSERT_NE(settings, nullptr);
    const float sizes[] = {64, 64, 64, 0}; // preferred, smallest, largest, step
    // Selections 2 to 5 line up with the four array entries, so i = 3 selects 5, the step of 0.
    // The float and the integer output must agree for each.
    for (int i = 0; i < 4; ++i)
    {
        settings->SetSelection(2 + i, true);
        EXPECT_EQ(settings->R2L_GetFloat(1, 0), sizes[i]) << i;
        EXPECT_EQ(settings->R2L_GetInt(1, 0), static_cast<int>(sizes[i])) << i;
    }
    // Selection 3 answered 64 while the driver ran, so a 0 after the stop can come only from the
    // stop and not from the selection.
    settings->SetSelection(3, true);
    n.t.engine.StopAsio(true);
    EXPECT_EQ(settings->R2L_GetFloat(1, 0), 0.0f);
}

// The same input is sent twice, because only a second block shows whether the delay keeps its
// sample from one device call to the next.
TEST(AsioComponents, TheNetworkRunsThroughTheDeviceBlockSampleForSample)
{
    FakeLayer layer;
    AsioNetwork n;
    constexpr int kFrames = 64;
    std::vector<float> ch[2], out[2];
    for (int c = 0; c < 2; ++c)
    {
        ch[c].resize(kFrames);
        // Filled with -7, which no expected output equals, so a frame that was not written fails
        // the comparison.
        out[c].assign(kFrames, -7.0f);
        for (int i = 0; i < kFrames; ++i)
            ch[c][static_cast<size_t>(i)] = std::sin(0.1f * static_cast<float>(i) + c) * 0.9f;
    }
    float* inputs[2] = {ch[0].data(), ch[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (int block = 0; block < 2; ++block)
    {
        ProcessAsioBuffers(inputs, outputs, 2, 2, kFrames);
        for (int i = 0; i < kFrames; ++i)
        {
            // Exact equality is fair here: halving a float of this size changes only its exponent
            // and rounds nothing.
            EXPECT_EQ(out[1][static_cast<size_t>(i)], ch[0][static_cast<size_t>(i)] * 0.5f) << i;
            // Frame 0 has no earlier sample in its own block. In block 0 the delay is still empty
            // and gives 0; in block 1 it gives frame 63 of the block before, which held the same
            // input.
            const float delayed = i == 0 ? (block == 0 ? 0.0f : ch[1][kFrames - 1])
                                         : ch[1][static_cast<size_t>(i - 1)];
            EXPECT_EQ(out[0][static_cast<size_t>(i)], delayed) << block << " " << i;
        }
    }
}

TEST(AsioComponents, AllThirtyTwoSlotsReachTheirOwnOutputsFromA64BitAddress)
{
    // The slots live far above 4 GiB on this platform: a step that cut the slot address to 32
    // bits would fault or read another channel.
    FakeLayer layer;
    layer.inputs = 64; // used as 32
    layer.outputs = 32;
    TestEngine t;
    auto* in = Make<CInstStreamAsioIn>(t, CInstStreamAsioIn::kTypeId);
    auto* out = Make<CInstStreamAsioOut>(t, CInstStreamAsioOut::kTypeId);
    out->SetSelection(0, true);
    ASSERT_EQ(in->GetOutputCount(), 32);
    // 32 channels at 16 bytes make 512, so the 64 inputs the driver offers do not enlarge the
    // element.
    EXPECT_EQ(in->GetByteSize(), 512);
    for (int c = 0; c < 32; ++c)
        Wire(t.root, in, c, out, c);
    t.engine.RebuildStreams(true);
    std::vector<std::vector<float>> ch(32, std::vector<float>(16)), got(32, std::vector<float>(16));
    std::vector<float*> inputs, outputs;
    for (int c = 0; c < 32; ++c)
    {
        // The value 100 * c + i is different for each channel and frame, as i stays below 16:
        // channel 3, frame 5 is 305. A swapped channel or a shifted frame would therefore show,
        // and floats hold these integers exactly.
        for (int i = 0; i < 16; ++i)
            ch[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<float>(100 * c + i);
        inputs.push_back(ch[static_cast<size_t>(c)].data());
        outputs.push_back(got[static_cast<size_t>(c)].data());
    }
    ProcessAsioBuffers(inputs.data(), outputs.data(), 32, 32, 16);
    EXPECT_EQ(got, ch);
    // Each sample fills all four lanes of its channel's element and nothing past "outs".
    const uint8_t* data = out->GetSoundProcess()->GetDataMemory();
    // After the block the data memory still holds the last frame, number 15, so channel 2 must
    // read 215 in all four lanes. R2L_GetOffset gives the byte offset of the channel's element in
    // that memory.
    for (int c = 0; c < 32; ++c)
    {
        float lanes[4];
        std::memcpy(lanes, data + in->R2L_GetOffset(c), sizeof lanes);
        for (float lane : lanes)
            EXPECT_EQ(lane, static_cast<float>(100 * c + 15)) << c;
    }
    EXPECT_EQ(in->GetReadPosition(), 0); // wrapped after the 16th sample
    t.engine.StopAsio(true);
}

TEST(AsioComponents, ABlockLongerThanASlotIsCutToTheSlot)
{
    FakeLayer layer;
    TestEngine t;
    auto* in = Make<CInstStreamAsioIn>(t, CInstStreamAsioIn::kTypeId);
    // 40000 frames are more than a slot takes. The checks look at both sides of the cut: index
    // 32767 of slot 0 has the input's 0.25, while slot 1 still starts with 0.
    std::vector<float> big(40000, 0.25f);
    float* inputs[1] = {big.data()};
    in->ReceiveInput(inputs, 1, 40000);
    EXPECT_EQ(in->GetBlockLength(), CInstStreamAsioIn::kSlotFrames);
    EXPECT_EQ(in->Slot(0)[32767], 0.25f);
    EXPECT_EQ(in->Slot(1)[0], 0.0f); // the next slot is untouched
    // A negative length counts as an empty block and replaces the length left by the call before.
    in->ReceiveInput(inputs, 1, -5);
    EXPECT_EQ(in->GetBlockLength(), 0);
}

// Connectors can be dropped only from the end and only down to the last linked one. The test links
// 9 and 11, shrinks the driver from 12 to 8 channels, removes the links one at a time and then
// grows the driver to 10.
TEST(AsioComponents, SurplusChannelConnectorsGoAsideAndComeBackAsTheSameObjects)
{
    FakeLayer layer;
    layer.inputs = 12;
    TestEngine t;
    auto* in = Make<CInstStreamAsioIn>(t, CInstStreamAsioIn::kTypeId);
    auto* sink9 = Place(t.root, new TestSink(t.root));
    auto* sink11 = Place(t.root, new TestSink(t.root));
    in->SetSelection(0, true);
    ASSERT_EQ(in->GetOutputCount(), 12);
    CLink* link11 = Wire(t.root, in, 11, sink11, 0);
    CLink* link9 = Wire(t.root, in, 9, sink9, 0);
    // The addresses are kept to compare later, since equal labels alone would not prove that the
    // objects are the same.
    CInstOutput* out8 = in->m_outputs[8];
    CInstOutput* out9 = in->m_outputs[9];
    // The count is changed behind the component's back, so UpdateChannels must be called for it to
    // notice.
    layer.inputs = 8;
    in->UpdateChannels();
    ASSERT_EQ(in->GetOutputCount(), 12); // the last one is linked
    for (int i = 0; i < 12; ++i)
    {
        const bool used = i < 8;
        EXPECT_EQ(in->m_outputs[static_cast<size_t>(i)]->GetType(),
                  used ? kConnectorTypeMono : kConnectorTypeTemplate)
            << i;
        if (!used)
        {
            EXPECT_EQ(in->m_outputs[static_cast<size_t>(i)]->m_label, "*not applicable");
        }
    }
    // The four connectors without a channel still take their 16 bytes each, because they stay in
    // the list.
    EXPECT_EQ(in->GetByteSize(), 12 * 16);
    link11->Disconnect(true); // the output's unlink notice refits the channels
    link11->RemoveEverywhere();
    // Link 9 is now the last one, so connectors 10 and 11 go aside. When it goes too, 8 and 9
    // follow, which makes four spares and leaves the driver's own eight.
    EXPECT_EQ(in->GetOutputCount(), 10);
    EXPECT_EQ(in->SpareOutputs().size(), 2u);
    link9->Disconnect(true);
    link9->RemoveEverywhere();
    EXPECT_EQ(in->GetOutputCount(), 8);
    EXPECT_EQ(in->SpareOutputs().size(), 4u);
    layer.inputs = 10;
    in->UpdateChannels();
    // Two of the four spares return. Their labels are set afresh, so connector 9 reads "in 9"
    // again and not "*not applicable".
    ASSERT_EQ(in->GetOutputCount(), 10); // kept-aside ones come back as the same objects
    EXPECT_EQ(in->m_outputs[8], out8);
    EXPECT_EQ(in->m_outputs[9], out9);
    EXPECT_EQ(in->m_outputs[9]->m_label, "in 9");
    t.engine.StopAsio(true);
}

TEST(AsioComponents, ThePayloadKeepsTheChannelCountSoLinksCanBeRestored)
{
    FakeLayer layer;
    layer.inputs = 6;
    TestEngine t;
    auto* in = Make<CInstStreamAsioIn>(t, CInstStreamAsioIn::kTypeId);
    in->SetSelection(0, true);
    // The driver is stopped before saving, so the payload must carry the six channels even though
    // no driver is running.
    t.engine.StopAsio(true);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        in->SaveBinData(ar);
        // The payload has to be in the memory file before file.Data() is read below, hence the
        // flush and the scope that ends the storing archive.
        ar.Flush();
    }
    CMemFile input(file.Data());
    // With no inputs on offer and no driver chosen in the second engine, a count of 6 can come
    // only from the payload.
    layer.inputs = 0;
    TestEngine t2;
    auto* loaded = Make<CInstStreamAsioIn>(t2, CInstStreamAsioIn::kTypeId);
    CArchive ar(&input, CArchive::load);
    loaded->LoadBinData(ar, 13);
    EXPECT_EQ(loaded->GetOutputCount(), 6);
}

TEST(DeviceOutput, TheListingNamesNoCodeWithoutADeviceAndEachInputWithOne)
{
    FakeLayer layer;
    TestEngine t;
    auto* out = Make<CInstStreamAsioOut>(t, CInstStreamAsioOut::kTypeId);
    EXPECT_EQ(out->GetListing(), "No audio code compiled");
    AsioNetwork n;
    const CString listing = n.out->GetListing();
    // The expected text is built from the offsets the connectors report, since these depend on how
    // the streams were laid out.
    char expected[64];
    std::snprintf(expected, sizeof expected, "in0=%d\r\nin1=%d\r\n",
                  n.out->m_inputs[0]->GetStreamOffset(), n.out->m_inputs[1]->GetStreamOffset());
    // Only the start of the listing is compared exactly. The code that follows varies, so just its
    // section headings are looked for.
    EXPECT_EQ(listing.Left(static_cast<int>(std::strlen(expected))), expected);
    EXPECT_GE(listing.Find("\r\n***** Init ***** \r\n"), 0);
    EXPECT_GE(listing.Find("\r\n***** Sample Rate ***** \r\n"), 0);
}

TEST(DeviceOutput, TheCounterReadsOneAfterAThousandMillionAndOneSamples)
{
    FakeLayer layer;
    AsioNetwork n;
    // The counter is set to the limit by hand, as rendering that many samples would take too long.
    // One more sample makes it 1, not 1000000001.
    n.out->SetCounter(1000000000);
    {
        // The block is rendered with the engine lock held, and the scope releases it before the
        // counter is read.
        EngineLock lock;
        n.out->RenderBlock(0, 1);
    }
    EXPECT_EQ(n.out->GetCounter(), 1);
}

TEST(DeviceOutput, ARebuildWithNoInputsLinkedStillCompilesRunnableGlue)
{
    FakeLayer layer;
    TestEngine t;
    auto* out = Make<CInstStreamAsioOut>(t, CInstStreamAsioOut::kTypeId);
    // Choosing the driver is enough to compile: the code is ready without a call to RebuildStreams
    // and without a single wire. The counter of 8 below shows that it also ran for all eight
    // frames.
    out->SetSelection(0, true);
    EXPECT_TRUE(out->IsCodeReady());
    {
        EngineLock lock;
        out->RenderBlock(0, 8);
    }
    EXPECT_EQ(out->GetCounter(), 8);
    t.engine.StopAsio(true);
}

TEST(DirectSoundComponents, CapturedSamplesArriveDividedBy32767)
{
    FakeLayer layer;
    TestEngine t;
    auto* in = Make<CInstStreamDirectSoundIn>(t, CInstStreamDirectSoundIn::kTypeId);
    const int16_t samples[4] = {32767, -32768, 0, 1};
    in->ReceiveInput(4, samples);
    EXPECT_EQ(in->Ring()[0], 1.0f);
    // The lowest 16-bit value lands just below -1, at about -1.00003, because the divisor is 32767
    // and nothing is clamped.
    EXPECT_EQ(in->Ring()[1], -32768.0f / 32767.0f);
    EXPECT_NEAR(in->Ring()[1], -1.00003f, 1e-5f);
    // Nothing has been selected, so the chosen id is -1 although the device list already holds id
    // 1.
    EXPECT_EQ(in->GetSelectedDeviceId(), -1);
    EXPECT_EQ(in->DeviceIds(), std::vector<int>{1});
}

TEST(DirectSoundComponents, OutputSamplesAreTruncatedLowSixteenBitsWithoutClipping)
{
    struct Case
    {
        float value;
        int16_t sample;
    };
    // The value is multiplied by 32767, cut toward zero and reduced to its low 16 bits. So 0.5
    // gives 16383.5 and then 16383; 1.5 gives 49150, which wraps to 49150 - 65536 = -16386; and
    // 2.0 gives 65534, which wraps to -2. Huge values, NaN and infinity end as 0.
    const Case cases[] = {
        {1.0f, 32767},
        {-1.0f, -32767},
        {0.5f, 16383},
        {1.5f, -16386},
        {-1.5f, 16386},
        {2.0f, -2},
        {0.0f, 0},
        {1e10f, 0},
        {-1e10f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToInt16Sample(c.value), c.sample) << c.value;
}

// The two directions use different factors: input is divided by 32768, so -32768 becomes exactly
// -1, while an output of 1.0 becomes 32767. A sample sent both ways need not return unchanged.
TEST(DriverSamples, ConversionsUseTheFactorsAndTruncateWithoutClipping)
{
    const int16_t in16[3] = {-32768, 32767, 1};
    float f[3];
    ConvertAsioToFloat(kAsioInt16LSB, in16, f, 3);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 32767.0f / 32768.0f);
    const float out[4] = {1.0f, -1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
    int16_t s16[4];
    ConvertFloatToAsio(kAsioInt16LSB, out, s16, 4);
    EXPECT_EQ(s16[0], 32767);
    EXPECT_EQ(s16[1], -32767);
    // Here 1.5 gives 49151, one more than in the duplex stream's conversion. A factor of exactly
    // 32767 would give 49150.5 and be cut to 49150, so this one is slightly larger, yet still
    // below 32768 because 1.0 gives 32767.
    EXPECT_EQ(s16[2], static_cast<int16_t>(49151 - 65536));
    EXPECT_EQ(s16[3], 0);
    int32_t s32[4];
    ConvertFloatToAsio(kAsioInt32LSB, out, s32, 4);
    EXPECT_EQ(s32[0], 2147483647);
    EXPECT_EQ(s32[2], INT32_MIN); // no 32-bit integer: the SSE answer
    uint8_t s24[12];
    ConvertFloatToAsio(kAsioInt24LSB, out, s24, 4);
    // A 24-bit sample is three bytes with the lowest first, so the four samples fill the 12 bytes
    // and the first is put together from bytes 0 to 2.
    EXPECT_EQ(s24[0] | (s24[1] << 8) | (s24[2] << 16), 8388607);
    float back[4];
    ConvertAsioToFloat(kAsioInt24LSB, s24, back, 1);
    EXPECT_EQ(back[0], 8388607.0f / 8388608.0f);
    // Filled with nonzero bytes, so a zero afterwards proves that the conversion wrote there. The
    // nines below serve the opposite check, that nothing was written.
    uint8_t big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ConvertFloatToAsio(kAsioFloat64LSB, out, big, 1);
    EXPECT_EQ(big[7], 0); // known, not handled: zeros
    uint8_t other[4] = {9, 9, 9, 9};
    ConvertFloatToAsio(77, out, other, 1);
    EXPECT_EQ(other[0], 9); // unknown: left as it is
}

// The byte count is 21 buffers * 256 frames * 2 channels * 2 bytes = 21504. Both timer periods
// equal the playing time of five buffers cut to whole milliseconds: 1280 / 44100 s is 29.02 ms and
// 1280 / 48000 s is 26.67 ms.
TEST(DuplexModel, BufferCountsBytesAndPeriodsFollowTheRate)
{
    using namespace kestrune::duplex;
    EXPECT_EQ(BufferCount(256, 44100, 0), 21);
    EXPECT_EQ(BufferBytes(256, 21, 2), 21504);
    EXPECT_EQ(TimerPeriodMs(256, 21, 44100), 29);
    EXPECT_EQ(BufferCount(256, 48000, 0), 23);
    EXPECT_EQ(TimerPeriodMs(256, 23, 48000), 26);
    OpenRequest r;
    r.inputDevice = 0;
    r.outputDevice = 1;
    r.deviceCount = 2;
    r.sampleRate = 500;
    EXPECT_EQ(CheckOpen(r), kInvalidSampleRate);
    // A refused field is put right before the next one is spoiled, so each error code can be
    // traced to one field.
    r.sampleRate = 44100;
    EXPECT_EQ(CheckOpen(r), kOk);
    r.flags = 4;
    EXPECT_EQ(CheckOpen(r), kInvalidFlags);
    r.flags = 1;
    // The capture starts only now, so the single message counted below belongs to the device
    // check. With two devices the ids are 0 and 1, which makes 2 the first one out of range.
    kestrune::MessageCapture messages;
    r.outputDevice = 2;
    EXPECT_EQ(CheckOpen(r), kInvalidDevice);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], "CDirectSound::OpenStream> invalid device id");
}

TEST(DuplexModel, TheClockMovesHalfTheBuffersAtMostAndCountsUnderflows)
{
    kestrune::duplex::LoopingClock clock(256, 21, 44100);
    int moved = 0;
    // Half of 21 buffers is 10 in whole numbers, so filling all of them needs at least three
    // passes, such as 10, 10 and 1. The fourth shows that nothing more is due while the time
    // stands at 0.
    for (int pass = 0; pass < 4; ++pass)
    {
        const int blocks = clock.BlocksDue(0.0);
        EXPECT_LE(blocks, 10);
        // The clock learns of progress only through BlockDelivered, so it is called once for each
        // block that was due.
        for (int b = 0; b < blocks; ++b)
            clock.BlockDelivered();
        moved += blocks;
    }
    EXPECT_EQ(moved, 21); // the buffer is filled ahead of the play position, no more
    EXPECT_EQ(clock.BlocksDue(0.0), 0);
    // The whole ring lasts 21 * 256 / 44100 s, about 0.12 s, so at 10 s the play position has long
    // passed everything delivered.
    EXPECT_EQ(clock.BlocksDue(10.0), 10); // far behind: one underflow, then half the buffers
    EXPECT_EQ(clock.Underflows(), 1);
}

TEST(Engine, TheDuplexStreamClosesWithoutTheEngineLockHeld)
{
    FakeLayer layer;
    TestEngine t;
    auto* out = Make<CInstStreamDirectSoundOut>(t, CInstStreamDirectSoundOut::kTypeId);
    out->SetSelection(0, true);
    ASSERT_EQ(GetAudioState(), kAudioStateDirectSound);
    // Set again after the stream was opened, so that only the close made by StopDirectSound below
    // can turn it false.
    layer.closedUnderLock = true;
    t.engine.StopDirectSound(true);
    EXPECT_FALSE(layer.closedUnderLock);
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    EXPECT_EQ(out->GetSelectedIndex(), -1);
}

TEST(Engine, ABatchPresetChangeHoldsAndResumesTheDevices)
{
    FakeLayer layer;
    TestEngine t;
    // No driver or duplex stream has been chosen, yet both pauses reach the layer: the hold does
    // not depend on a device being open.
    t.engine.BeginPresetChange(false, true, false);
    EXPECT_EQ(layer.asioPauses, 1);
    EXPECT_EQ(layer.duplexPauses, 1);
    EXPECT_EQ(layer.asioResumes, 0);
    t.engine.EndPresetChange(true, false, false);
    EXPECT_EQ(layer.asioResumes, 1);
    EXPECT_EQ(layer.duplexResumes, 1);
    // A change that does not tell the host holds nothing.
    t.engine.BeginPresetChange(true, false, false);
    // The count is still 1 from the first change, so the second one added no pause.
    EXPECT_EQ(layer.asioPauses, 1);
    t.engine.EndPresetChange(false, false, false);
}

TEST(DriverMessages, TheHostAnswersEachSelector)
{
    struct Case
    {
        int selector, value, answer;
    };
    // The value matters only for selector 1 in this table: 2, 3, 5 and 6 are answered with 1,
    // while 4 and 7 get 0. An unknown selector such as 99 gets 0. Selector 3 is tested apart
    // because it posts a request.
    const Case cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 0},   {1, 5, 1}, {1, 6, 1},
                          {1, 7, 0}, {2, 0, 2}, {4, 512, 0}, {5, 0, 1}, {6, 0, 1},
                          {7, 0, 0}, {8, 0, 0}, {99, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(AnswerAsioMessage(c.selector, c.value), c.answer) << c.selector << " " << c.value;
    // A reset request is posted once until the loop has handled it.
    EXPECT_EQ(AnswerAsioMessage(3, 0), 1);
    // Waiting for the count to reach 0 also keeps the request from being handled in the middle of
    // a later test.
    EXPECT_TRUE(devtest::WaitFor([] { return PendingAsioResetRequests() == 0; }));
}

TEST(DriverMessages, AnEngineDestroyedDuringItsResetWaitsForTheReset)
{
    FakeLayer layer;
    // Held by pointer so that the engine can be destroyed in the middle of the test, while the
    // layer and its flags live on.
    auto n = std::make_unique<AsioNetwork>();
    layer.slowRateQuery = true;
    PostAsioResetRequest();
    // The engine may be destroyed only once the reset is inside the rate query. Earlier, the reset
    // might not have begun, and the test would prove nothing about waiting.
    ASSERT_TRUE(devtest::WaitFor([&] { return layer.inRateQuery.load(); }));
    n.reset();
    // The flag is set after the 100 ms sleep, so it would still be false if the destructor had
    // returned without waiting.
    EXPECT_TRUE(layer.rateQueryDone.load());
}

TEST(DeviceOutput, ACrashReportWinsOverTheListing)
{
    FakeLayer layer;
    AsioNetwork n;
    CSynthRooms::Runner(n.t.engine).m_crashReport = kStreamCodeCrashText;
    EXPECT_EQ(n.out->GetListing(), kStreamCodeCrashText);
    // Emptied again before the network goes out of scope, so that the engine is not torn down with
    // a crash report set by hand.
    CSynthRooms::Runner(n.t.engine).m_crashReport.Empty();
}

TEST(DeviceOutput, CodeThatDoesNotFitIsReportedAndNeverRuns)
{
    FakeLayer layer;
    const int32_t previous = GetLastMaxCodeSize();
    // The limit has to be in place before AsioNetwork is built, because its constructor compiles
    // the code. The old value is put back at the end, as the setting outlives this engine.
    SetLastMaxCodeSize(48); // the glue alone fits, the network's code does not
    {
        // Declared before the network for the same reason: the message comes while the constructor
        // runs.
        kestrune::MessageCapture messages;
        AsioNetwork n;
        bool told = false;
        for (const CString& text : messages.Texts())
            told = told || text.Find("larger than the code buffer") >= 0;
        EXPECT_TRUE(told);
        // Had the network run, output 1 would hold 0.5 * 0.5 = 0.25; had nothing been copied out,
        // it would still hold -3. Zeros rule out both.
        std::vector<float> ch(16, 0.5f), out0(16, -3.0f), out1(16, -3.0f);
        float* inputs[2] = {ch.data(), ch.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        ProcessAsioBuffers(inputs, outputs, 2, 2, 16);
        // Only the return ran: the channels keep what their buffers held (zeros).
        EXPECT_EQ(out1, std::vector<float>(16, 0.0f));
    }
    SetLastMaxCodeSize(previous);
}
