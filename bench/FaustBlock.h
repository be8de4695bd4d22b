// What the Faust-generated voices of bench/voice_sum.cpp need around them: the base types the
// generated class names (no user interface, no metadata) and a runner that computes one block.
#pragma once

#define FAUSTFLOAT float

#include <algorithm>
#include <cmath>
#include <cstdint>

struct Meta
{
    virtual ~Meta() = default;
    void declare(const char*, const char*) {}
};

struct Soundfile;

struct UI
{
    virtual ~UI() = default;
    void openTabBox(const char*) {}
    void openHorizontalBox(const char*) {}
    void openVerticalBox(const char*) {}
    void closeBox() {}
    void declare(float*, const char*, const char*) {}
};

class dsp
{
  public:
    virtual ~dsp() = default;
};

class FaustBlock
{
  public:
    virtual ~FaustBlock() = default;
    virtual void Init(int sampleRate) = 0;
    virtual void Compute(int frames, float* out) = 0;
};

template <class D> class FaustBlockOf final : public FaustBlock
{
  public:
    void Init(int sampleRate) override { m_dsp.init(sampleRate); }
    void Compute(int frames, float* out) override
    {
        float* outs[1] = {out};
        m_dsp.compute(frames, nullptr, outs);
    }

  private:
    D m_dsp;
};

FaustBlock* MakeFaustVoice4();
FaustBlock* MakeFaustVoice16();
FaustBlock* MakeFaustVoice64();
FaustBlock* MakeFaustVoice256();
