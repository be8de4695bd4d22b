// Stream components for the tests and benchmarks of the stream compile pass, each made from a
// short assembler template the way the stream primitives are: a constant source (a different
// value in every lane), a pass-through, an adder of two inputs, and a capture end point that
// keeps the last value it read and the running sum of every value (its initialisation code
// starts the sum at 0.5 per lane, so the sum also shows the section-0 code ran). A plugin
// output whose stream input the engine compiles stands for the engine's stream outputs. The
// components live in a module of an engine (TestEngine, Wire). OptimiserSwitch turns the stream
// code optimiser on or off for a scope. A header only.
#pragma once

#include "code/asm/CVar.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "engine/CInstStreamBase.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynthStreams.h"
#include "engine/EngineListeners.h"
#include "tests/support/ModelTestComponents.h"

#include <array>
#include <cstring>
#include <utility>

namespace streamtest
{
inline constexpr const char kConstantKey[] = "TestStreamConstant";
inline constexpr const char kConstantText[] =
    "float k={1.5,2.5,-3.25,4};movaps xmm0,k;movaps out0,xmm0;";
inline constexpr const char kPassKey[] = "TestStreamPass";
inline constexpr const char kPassText[] = "movaps xmm0,in0;movaps out0,xmm0;";
inline constexpr const char kAddKey[] = "TestStreamAdd";
inline constexpr const char kAddText[] = "movaps xmm0,in0;addps xmm0,in1;movaps out0,xmm0;";
inline constexpr const char kCaptureKey[] = "TestStreamCapture";
inline constexpr const char kCaptureText[] =
    "float last;float total;float half=0.5;"
    "stage0;movaps xmm0,half;movaps total,xmm0;"
    "stage2;movaps xmm0,in0;movaps last,xmm0;addps xmm0,total;movaps total,xmm0;";
// The constant source's lanes.
inline constexpr std::array<float, 4> kConstantLanes = {1.5f, 2.5f, -3.25f, 4.0f};

// Switches the stream code optimiser for a scope (compiles made in it) and back to on after.
struct OptimiserSwitch
{
    explicit OptimiserSwitch(bool on) { SetStreamCodeOptimiserEnabled(on); }
    ~OptimiserSwitch() { SetStreamCodeOptimiserEnabled(true); }
};

// A stream primitive in miniature: Mono inputs and outputs, code from the template cache.
class TestStreamComponent : public CInstStreamBase
{
  public:
    TestStreamComponent(CInstCustom* parent, const char* key, const char* text, int inputs,
                        int outputs)
        : CInstStreamBase(0, nullptr, parent, 0, 0)
    {
        for (int i = 0; i < inputs; ++i)
            AppendInput(kConnectorTypeMono, 0, static_cast<int16_t>(2 * i + 3));
        for (int i = 0; i < outputs; ++i)
            AppendOutput(kConnectorTypeMono, 4, static_cast<int16_t>(2 * i + 3));
        if (!ReplaceCodeFromCache(key))
            InitCodeFromTemplate(key, text);
    }
    const char* GetRuntimeClassName() const override { return "TestStreamComponent"; }
    // The offset a variable of the code was given (-1 without it).
    int OffsetOf(const char* name) const
    {
        const CVar* var = GetCode() ? GetCode()->FindVariable(name) : nullptr;
        return var ? var->GetOffset() : -1;
    }
};

inline TestStreamComponent* NewConstant(CInstCustom* parent)
{
    return new TestStreamComponent(parent, kConstantKey, kConstantText, 0, 1);
}
inline TestStreamComponent* NewPass(CInstCustom* parent)
{
    return new TestStreamComponent(parent, kPassKey, kPassText, 1, 1);
}
inline TestStreamComponent* NewAdd(CInstCustom* parent)
{
    return new TestStreamComponent(parent, kAddKey, kAddText, 2, 1);
}

// An IStreamEndPoint whose passes are the component's own right-to-left passes; it registers
// with the engine it is given while it lives.
template <class Component> class PassesAsEndPoint : public Component, public IStreamEndPoint
{
  public:
    template <class... Args>
    explicit PassesAsEndPoint(CSynth* engine, Args&&... args)
        : Component(std::forward<Args>(args)...), IStreamEndPoint(engine)
    {
        IStreamEndPoint::Register();
    }
    ~PassesAsEndPoint() override { IStreamEndPoint::Unregister(); }

    void Compile(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                 int* position) override
    {
        this->R2L_Compile(stamp, code, section, data, position, -1);
    }
    void AllocateOffsets(uint32_t stamp, int* offset) override
    {
        this->R2L_AllocateOffsets(stamp, offset, -1);
    }
    void InitData(uint32_t stamp, CSoundProcess* process, int lane) override
    {
        this->R2L_InitDataForProcess(stamp, process, lane, -1);
    }
    void OnBlockEnd(int) override {}
    void BeforeBlockEvents(int) override {}
    void AfterBlockEvents(int) override {}
    // A stream end point consumes what reaches it: poly end points feeding it take voices.
    bool L2R_StreamIsActive(uint32_t, int) override { return true; }
};

// The capture end point.
class TestStreamCapture : public PassesAsEndPoint<TestStreamComponent>
{
  public:
    explicit TestStreamCapture(CInstCustom* parent)
        : PassesAsEndPoint(parent->GetSynth(), parent, kCaptureKey, kCaptureText, 1, 0)
    {
    }
    const char* GetRuntimeClassName() const override { return "TestStreamCapture"; }

    // The four lanes of an own variable in `process`'s data memory.
    std::array<float, 4> Lanes(const CSoundProcess* process, const char* name) const
    {
        std::array<float, 4> lanes{};
        const int offset = OffsetOf(name);
        if (process && offset >= 0 && offset + 16 <= process->GetDataSize())
            std::memcpy(lanes.data(), process->GetDataMemory() + offset, sizeof lanes);
        return lanes;
    }
};

// The engine's stream output in the plugin: its one stream input is compiled into the engine's
// code and the host reads lane 0 of the slot it reads.
class TestStreamOutput : public CInst, public IPluginAudioOutput
{
  public:
    explicit TestStreamOutput(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeMono, 0, 3);
    }
    const char* GetRuntimeClassName() const override { return "TestStreamOutput"; }
    int GetDataOffset() override { return m_inputs[0]->GetStreamOffset(); }
    void AllocateOffsets(uint32_t stamp, int* offset) override
    {
        m_inputs[0]->R2L_AllocateOffsets(stamp, offset);
    }
    void CompileInput(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                      int* position) override
    {
        m_inputs[0]->R2L_Compile(stamp, code, section, data, position);
    }
    void InitInputData(uint32_t stamp, CSoundProcess* process, int lane) override
    {
        m_inputs[0]->R2L_InitDataForProcess(stamp, process, lane);
    }
};
} // namespace streamtest
