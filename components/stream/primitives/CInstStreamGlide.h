// Primitives that shape control signals in time:
//
// - CInstStreamGlide (533): moves its output in a straight line to each new target (input 0)
//   over the glide time in samples (input 1). The step is recomputed on samples whose running
//   counter is a multiple of 128, from the samples left; when they run out the output lands
//   exactly on the target. The output slot itself carries the current value.
// - CInstStreamRamp (32): a phase from 0 towards 1 that advances by rate / 2 per sample and
//   wraps once per sample; a rising edge of the boolean input 1 restarts it at 0.
// - CInstStreamDezip (535; 534 is read as 535): a module around a glide, read from the built-in
//   module resource 4005. It turns its time input (milliseconds, 0 meaning 40) into samples at
//   the engine's sample rate, rounded down to whole periods of 128, and writes that into the
//   integer edit box inside, which feeds the glide's time. It is stored, cloned and drawn as a
//   plain primitive: the schematic holds its type id, position and caption only.
#pragma once

#include "components/stream/primitives/CInstStreamDelay.h"
#include "engine/EngineListeners.h"
#include "schematic/CInstCustomPrimitive.h"

KESTRUNE_STREAM_FINAL_CLASS(CInstStreamGlide, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamRamp, CInstStreamFixed)

class CInstStreamDezip : public CInstCustomPrimitive, public ISampleRateListener
{
  public:
    static constexpr int kTypeId = 535;
    static constexpr int kResourceId = 4005;
    static constexpr int kEditBoxTypeId = 29;

    CInstStreamDezip(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamDezip() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamDezip"; }
    CString GetName() override;
    CString GetHelp() override;

    // A plain primitive's record, drawing and box, not the module's.
    void LoadBin(CArchive& ar, int16_t version) override { CInst::LoadBin(ar, version); }
    void SaveBin(CArchive& ar) override { CInst::SaveBin(ar); }
    CInst* Clone(CInstCustom* module) override { return CInst::Clone(module); }
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override
    {
        CInst::DrawAt(g, pos, zoom);
    }
    Gdiplus::RectF GetRect(float zoom) override { return CInst::GetRect(zoom); }

    // Detach and Reattach are the module's, which unregister and register through the two
    // below.
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSampleRateChanged() override;

    // The smoothing length of the last recomputation, in samples (-1 before any).
    int GetSmoothingSamples() const { return m_samples; }
    // int(t x rate / 128000) x 128 for a time of t milliseconds (0 counts as 40), in float
    // arithmetic; out-of-range results give INT_MIN, as the processor's conversion does.
    static int SmoothingSamples(float milliseconds, float sampleRate);

  private:
    void Recompute();

    int m_samples = -1;
};
