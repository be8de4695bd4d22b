// The Ximea camera component against the camera API stand-in (tests/fixtures/devices/
// fake_m3api.c), found through the "Vendor Library Folder" setting. Frames are checked
// against numpy's reading of the same bytes.
#include "components/devices/CInstXimea.h"
#include "platform/gdiplus/Bitmap.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace devicetest;

namespace
{
const std::string kFakes = KESTRUNE_DEVICE_FAKES;

template <class F> F FakeCall(const char* name)
{
    void* handle = dlopen("libm3api.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    F f = reinterpret_cast<F>(dlsym(handle, name));
    dlclose(handle);
    return f;
}

// The parameters the camera got, in order, as "name=value".
std::vector<std::string> Parameters()
{
    std::vector<std::string> out;
    const auto count = FakeCall<int (*)()>("fake_ximea_count");
    const auto name = FakeCall<const char* (*)(int)>("fake_ximea_name");
    const auto value = FakeCall<double (*)(int)>("fake_ximea_value");
    for (int k = 0; count && k < count(); ++k)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%s=%g", name(k), value(k));
        out.push_back(text);
    }
    return out;
}

// The words numpy makes of the frame's bytes: grey (8-bit, or the high byte of
// little-endian 16-bit) or B, G, R(, X) rows, as opaque ARGB.
std::vector<uint32_t> NumpyWords(const uint8_t* bytes, int format, int width, int height)
{
    const std::string raw =
        ::testing::TempDir() + "/ximea-frame-" + std::to_string(getpid()) + ".raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), width * height * (format + 1));
    const std::string script =
        "import numpy as np, sys\n"
        "f, w, h = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
        "b = np.fromfile(sys.argv[1], dtype=np.uint8)\n"
        "if f == 0: g = b.astype(np.uint32); r = g; gg = g; bb = g\n"
        "elif f == 1: g = (b.view('<u2') >> 8).astype(np.uint32); r = g; gg = g; bb = g\n"
        "else:\n"
        "    p = b.reshape(h * w, f + 1).astype(np.uint32); bb, gg, r = p[:, 0], p[:, 1], p[:, 2]\n"
        "words = (0xFF << 24) | (r << 16) | (gg << 8) | bb\n"
        "print(' '.join(str(int(x)) for x in words))\n";
    SpawnedProcess python({"/usr/bin/python3", "-c", script, raw, std::to_string(format),
                           std::to_string(width), std::to_string(height)});
    std::string line;
    python.ReadLine(&line, std::chrono::seconds(30));
    std::remove(raw.c_str());
    std::vector<uint32_t> words;
    std::istringstream in(line);
    for (uint32_t w; in >> w;)
        words.push_back(w);
    return words;
}

class Ximea : public DeviceTest
{
  protected:
    ScopedVendorFolder vendor{kFakes};
};
} // namespace

TEST_F(Ximea, DownSamplingValues)
{
    const std::vector<int> in = {0, 1, 2, 3, 4, 9};
    std::vector<int> sent;
    for (int v : in)
        sent.push_back(CInstXimea::DownSampling(v));
    EXPECT_EQ(sent, (std::vector<int>{1, 1, 2, 2, 4, 4}));
}

TEST_F(Ximea, FramesOfEveryFormatEqualNumpysReading)
{
    Rig<CInstXimea> rig(1024);
    rig.In(4).i = 7; // an odd width: rows of 7, 14, 21 and 28 bytes, packed
    rig.In(5).i = 3;
    rig.In(10).i = 3;
    for (int format = 0; format <= 3; ++format)
    {
        rig.In(6).i = format;
        rig.Trigger(1);
        ASSERT_TRUE(rig.c->IsOpen());
        rig.Trigger(3);
        Gdiplus::Bitmap* image = rig.c->R2L_GetBitmap(0, 0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetWidth(), 7u);
        ASSERT_EQ(image->GetHeight(), 3u);
        const auto buffer = FakeCall<const uint8_t* (*)()>("fake_ximea_buffer");
        const std::vector<uint32_t> expected = NumpyWords(buffer(), format, 7, 3);
        // The bitmap is a copy: the camera's buffer may change under it.
        FakeCall<void (*)()>("fake_ximea_scribble")();
        EXPECT_EQ(image->Words(), expected) << "format " << format;
    }
    const std::vector<std::string> parameters = Parameters();
    ASSERT_GE(parameters.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(parameters.begin(), parameters.begin() + 4),
              (std::vector<std::string>{"width=7", "height=3", "imgdataformat=0", "framerate=0"}));
    EXPECT_NE(std::find(parameters.begin(), parameters.end(), "downsampling=2"), parameters.end());
    EXPECT_EQ(rig.c->GetRequiredLibraries(), 32);
}

TEST_F(Ximea, AFormatChangeReopensAndCloseDropsTheImage)
{
    Rig<CInstXimea> rig(1024);
    TestSink* sink = Place(rig.t.root, new TestSink(rig.t.root, kBitmap));
    Wire(rig.t.root, rig.c, 0, sink, 0);
    rig.In(4).i = 4;
    rig.In(5).i = 2;
    rig.In(10).i = 1;
    rig.Trigger(1);
    rig.Trigger(3);
    ASSERT_NE(rig.c->R2L_GetBitmap(0, 0), nullptr);
    const size_t before = Parameters().size();
    rig.In(6).i = 5; // sent as 3
    rig.Trigger(6);
    const std::vector<std::string> after = Parameters();
    EXPECT_EQ(rig.c->R2L_GetBitmap(0, 0), nullptr); // dropped by the re-open
    ASSERT_GT(after.size(), before);
    EXPECT_NE(std::find(after.begin() + static_cast<long>(before), after.end(), "imgdataformat=3"),
              after.end());
    rig.Trigger(3);
    const int triggers = sink->triggers;
    rig.Trigger(2);
    EXPECT_EQ(sink->triggers, triggers + 1);
    EXPECT_EQ(rig.c->R2L_GetBitmap(0, 0), nullptr);
    EXPECT_FALSE(rig.c->IsOpen());
    rig.In(0).i = 4; // no such camera
    rig.Trigger(1);
    EXPECT_FALSE(rig.c->IsOpen());
}
