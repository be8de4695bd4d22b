// What `kestrune export` writes from the pass-through example over the real library: a file of
// a few MB (the library is copied without its debug information, which stays in the file its
// debug link names) that renders, loaded by a host, the same samples bit for bit as the engine
// linked into this test renders from the same file.
#include "PluginShellSupport.h"

#include "platform/vst/VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace shelltest;

namespace
{
// The section names GNU readelf lists for an ELF file.
std::string SectionList(const std::string& path)
{
    const kestrune::ChildProcessResult r =
        kestrune::RunChildProcess("/usr/bin/readelf", {"-S", "-W", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// A signal whose samples all differ, with values of every magnitude the float format has
// between 2^-20 and 1, and the signs.
std::vector<std::vector<float>> Signal(int frames)
{
    std::vector<std::vector<float>> s(2, std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            s[c][i] = std::sin(0.0123f * static_cast<float>(i) + static_cast<float>(c)) *
                      std::ldexp(1.0f, -(i % 21));
    return s;
}

bool SameBits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() ||
            std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
            return false;
    return true;
}
} // namespace

TEST(ExportedPluginTest, PassThroughIsSmallAndRendersAsTheUnexportedEngine)
{
    utilstest::TempFolder dir;
    const std::string plugin = dir / "pass.so";
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        KESTRUNE_TOOL, {"export", Example("passthrough.module"), "-o", plugin, "--template",
                        KESTRUNE_PLUGIN_LIBRARY, "--id", "KtPT", "--name", "Pass"});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // The template carries code and data only; its debug information is in the file beside it
    // that the debug link names. The export adds the schematic and its small header to the
    // template and nothing else (a copy of the debug information would add 100 MB and more).
    const auto size = std::filesystem::file_size(plugin);
    const auto templateSize = std::filesystem::file_size(KESTRUNE_PLUGIN_LIBRARY);
    EXPECT_GT(size, templateSize);
    EXPECT_LT(size, templateSize + (1u << 20)) << "the exported plugin has " << size << " bytes";
    const std::string sections = SectionList(plugin);
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << sections;
    EXPECT_NE(sections.find(".gnu_debuglink"), std::string::npos) << sections;
    EXPECT_NE(SectionList(std::string(KESTRUNE_PLUGIN_LIBRARY) + ".debug").find(".debug_info"),
              std::string::npos);

    constexpr int kFrames = 10000, kBlock = 256;
    const auto input = Signal(kFrames);

    // The exported file's own code, loaded by a host.
    kestrune::VstHostOptions options;
    options.blockSize = kBlock;
    kestrune::VstPlugin loaded(plugin, options);
    ASSERT_EQ(loaded.GetEffectName(), "Pass");
    kestrune::VstRenderRequest request;
    request.input = &input;
    request.frames = kFrames;
    loaded.Start();
    const auto exported = kestrune::RenderOffline(loaded, request);

    // The engine linked here, reading the same file, under a host as the other tests have.
    TestHost host;
    host.time.sampleRate = 44100.0;
    host.time.tempo = 120.0;
    host.time.flags = kVstTempoValid;
    OpenedPlugin here(plugin, 44100.0f, kBlock);
    ASSERT_TRUE(here);
    std::vector<std::vector<float>> unexported(2, std::vector<float>(kFrames, -7.0f));
    for (int at = 0; at < kFrames; at += kBlock)
    {
        const int frames = std::min(kBlock, kFrames - at);
        std::vector<std::vector<float>> in(2), out(2, std::vector<float>(frames));
        for (int c = 0; c < 2; ++c)
            in[c].assign(input[c].begin() + at, input[c].begin() + at + frames);
        ProcessReplacing(here.get(), in, out, frames);
        for (int c = 0; c < 2; ++c)
            std::copy(out[c].begin(), out[c].end(), unexported[c].begin() + at);
    }
    EXPECT_TRUE(SameBits(exported, unexported));
    EXPECT_TRUE(SameBits(exported, input));
}
