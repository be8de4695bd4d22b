// Test doubles for the stream-code runner: a plugin output bridge and a stream end point that
// write given machine-code bytes into the code buffer and record every compile call, an input
// bridge and a poly start point that count what they are told, and GNU as / objcopy /
// objdump run as child processes, so that the code the engine runs is made by an assembler
// that nobody here wrote.
#pragma once

#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "code/asm/StreamCodeCrash.h"
#include "engine/CInst.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/CSynthStreams.h"
#include "engine/EngineListeners.h"
#include "platform/app/RunMode.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace streamstest
{
// Data-memory offsets the snippets use; the output bridge reserves them.
constexpr int kOutputCell = KT_FIRST_VARIABLE_OFFSET + 16; // 4272
constexpr int kScratch = KT_FIRST_VARIABLE_OFFSET + 32;    // 4288
constexpr int kReserved = 128;

// Writes `bytes` at *position when they fit, else marks the overflow.
inline void AppendBytes(StreamCodeBuffer* code, int* position, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return;
    if (code->overflow || *position < 0 ||
        static_cast<size_t>(code->capacity - *position) < bytes.size())
    {
        code->overflow = true;
        return;
    }
    std::memcpy(code->bytes + *position, bytes.data(), bytes.size());
    *position += static_cast<int>(bytes.size());
}

// A plugin output whose value is read from kOutputCell; it reserves kReserved bytes from the
// first offset it is handed.
class FakeOutput : public CInst, public IPluginAudioOutput
{
  public:
    FakeOutput() : CInst(0, nullptr, nullptr, 0, 0) {}
    int GetDataOffset() override { return dataOffset; }
    void AllocateOffsets(uint32_t, int* offset) override
    {
        allocatedFrom = *offset;
        *offset += kReserved;
    }
    void CompileInput(uint32_t, uint8_t*, int section, StreamCodeBuffer* code,
                      int* position) override
    {
        calls->push_back("out:" + std::to_string(section));
        capacities.push_back(code->capacity);
        if (section >= 0 && section < 4)
            AppendBytes(code, position, sectionBytes[section]);
    }
    void InitInputData(uint32_t, CSoundProcess*, int lane) override { initLanes.push_back(lane); }

    int dataOffset = kOutputCell;
    int allocatedFrom = -1;
    std::vector<uint8_t> sectionBytes[4];
    std::vector<std::string> ownCalls;
    std::vector<std::string>* calls = &ownCalls; // may be shared with other doubles
    std::vector<int> capacities;
    std::vector<int> initLanes;
};

class FakeEndPoint : public IStreamEndPoint
{
  public:
    explicit FakeEndPoint(CSynth* engine) : IStreamEndPoint(engine) { Register(); }
    ~FakeEndPoint() override { Unregister(); }
    void Compile(uint32_t, uint8_t*, int section, StreamCodeBuffer* code, int* position) override
    {
        calls->push_back("ep:" + std::to_string(section));
        if (section >= 0 && section < 4)
            AppendBytes(code, position, sectionBytes[section]);
    }
    void AllocateOffsets(uint32_t, int* offset) override { *offset += 16; }
    void InitData(uint32_t, CSoundProcess*, int) override { ++inits; }
    void OnBlockEnd(int frames) override { blockEnds.push_back(frames); }
    void BeforeBlockEvents(int) override {}
    void AfterBlockEvents(int) override {}

    std::vector<uint8_t> sectionBytes[4];
    std::vector<std::string> ownCalls;
    std::vector<std::string>* calls = &ownCalls; // may be shared with other doubles
    int inits = 0;
    std::vector<int> blockEnds;
};

class FakeBufferedInput : public IBufferedInput
{
  public:
    explicit FakeBufferedInput(CSynth* engine) : IBufferedInput(engine) { Register(); }
    ~FakeBufferedInput() override { Unregister(); }
    void OnBlockStart(int frames) override { blockStarts.push_back(frames); }
    std::vector<int> blockStarts;
};

class FakeInput : public CInst, public IPluginAudioInput
{
  public:
    FakeInput() : CInst(0, nullptr, nullptr, 0, 0) {}
    void FillBuffer(const float* samples, int frames) override
    {
        received.assign(samples, samples + frames);
    }
    std::vector<float> received;
};

class FakePolyStart : public IPolyStreamStartPoint
{
  public:
    explicit FakePolyStart(CSynth* engine) : IPolyStreamStartPoint(engine) { Register(); }
    ~FakePolyStart() override { Unregister(); }
    void RebuildEndPoints(uint32_t) override { ++rebuilds; }
    void RefreshEndPoints(uint32_t) override {}
    void ReleaseVoices() override { ++releases; }
    void SetVoiceFloat(int, float) override {}
    bool HasVoiceProcess(CSoundProcess*) override { return false; }
    int rebuilds = 0;
    int releases = 0;
};

// A temporary folder for the assembler's files, removed with its contents.
class TempFolder
{
  public:
    TempFolder()
    {
        char pattern[] = "/tmp/kestrune-streams-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder()
    {
        if (!path.empty())
            kestrune::RunChildProcess("rm", {"-rf", path});
    }
    std::string path;
};

inline bool HaveBinutils()
{
    return access("/usr/bin/as", X_OK) == 0 && access("/usr/bin/objcopy", X_OK) == 0 &&
           access("/usr/bin/objdump", X_OK) == 0;
}

// Tests that assemble their code with GNU as skip where binutils are missing.
class BinutilsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HaveBinutils())
            GTEST_SKIP() << "GNU binutils (as, objcopy, objdump) are not installed";
    }
};

// GNU as (AT&T syntax, 64-bit) to flat machine code: `as --64`, then `objcopy -O binary`.
inline std::vector<uint8_t> Assemble(const std::string& text)
{
    TempFolder folder;
    const std::string source = folder.path + "/code.s", object = folder.path + "/code.o",
                      binary = folder.path + "/code.bin";
    std::ofstream(source) << text << "\n";
    auto as = kestrune::RunChildProcess("as", {"--64", "-o", object, source});
    EXPECT_EQ(as.outcome, kestrune::ChildOutcome::Exited);
    EXPECT_EQ(as.exitCode, 0) << as.output;
    auto copy =
        kestrune::RunChildProcess("objcopy", {"-O", "binary", "-j", ".text", object, binary});
    EXPECT_EQ(copy.exitCode, 0) << copy.output;
    std::ifstream in(binary, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The offsets of the instructions objdump finds in `code`.
inline std::vector<int> InstructionOffsets(const uint8_t* code, int size)
{
    TempFolder folder;
    const std::string binary = folder.path + "/dump.bin";
    std::ofstream(binary, std::ios::binary).write(reinterpret_cast<const char*>(code), size);
    auto dump = kestrune::RunChildProcess(
        "objdump", {"-D", "-b", "binary", "-mi386:x86-64", "--insn-width=16", binary});
    EXPECT_EQ(dump.exitCode, 0) << dump.output;
    std::vector<int> offsets;
    size_t at = 0;
    while (at < dump.output.size())
    {
        size_t end = dump.output.find('\n', at);
        if (end == std::string::npos)
            end = dump.output.size();
        const std::string line = dump.output.substr(at, end - at);
        at = end + 1;
        // "  1f:\t0f 28 85 ...\tmovaps ..." - an instruction line starts with its hex offset and a
        // colon.
        unsigned offset = 0;
        char colon = 0;
        if (line.size() > 2 && line[0] == ' ' &&
            std::sscanf(line.c_str(), " %x%c", &offset, &colon) == 2 && colon == ':' &&
            line.find('\t') != std::string::npos)
        {
            const size_t secondTab = line.find('\t', line.find('\t') + 1);
            if (secondTab != std::string::npos)
                offsets.push_back(static_cast<int>(offset));
        }
    }
    return offsets;
}

// The engine's per-sample code as bytes.
inline std::vector<uint8_t> StreamCodeBytes(const CSynth& engine)
{
    const uint8_t* data = CSynthRooms::Runner(engine).m_pStreamCode->Data();
    return std::vector<uint8_t>(data, data + CSynthRooms::Runner(engine).m_streamCodeSize);
}

template <class T> T DataCell(const CSynth& engine, int offset)
{
    T value;
    std::memcpy(&value, engine.GetMainSoundProcess()->GetDataMemory() + offset, sizeof value);
    return value;
}

inline int32_t FloatBits(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// An engine of the plugin with one fake output; the per-sample code is `perSample` and the
// initialisation code `init` (both between the glue), compiled at once.
struct PluginEngine
{
    explicit PluginEngine(std::vector<uint8_t> perSample = {}, std::vector<uint8_t> init = {})
    {
        ClearStreamCodeCrashInfo();
        output.sectionBytes[1] = std::move(perSample);
        output.sectionBytes[0] = std::move(init);
        engine.AddVstOutput(&output);
        engine.CompilePluginStreams(false);
    }
    ~PluginEngine()
    {
        engine.RemoveVstOutput(&output);
        ClearStreamCodeCrashInfo();
    }
    // One block into `buffers` (one vector per output).
    void Block(std::vector<std::vector<float>>& buffers, int frames, int offset,
               bool replace = true, bool playing = false)
    {
        std::vector<float*> outs;
        for (auto& b : buffers)
            outs.push_back(b.data());
        engine.ProcessBlock(nullptr, outs.data(), frames, offset, playing, replace);
    }
    CSynth engine;
    FakeOutput output;
};
} // namespace streamstest
