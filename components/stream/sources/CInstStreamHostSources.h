// The host transport stream sources: tempo, bar start, playing state, time signature and PPQ
// position (each in float and double lanes), and the sample position of the main sound
// process. Each copies one process-wide value per sample into the four lanes of its output:
// the host value cells (engine/HostValues.h; the playing cell's true is all bits set, which
// reaches the lanes unchanged), or, for the sample position, the frame position of the
// engine's active sound process through a pointer that follows it (a cell of zeros while
// there is none). The PPQ sources also fire their Float output when the host's position
// changed (at most once per block) and once when they register. Every source leaves the
// engine's listener lists in its destructor, whether or not it was unregistered first.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"
#include "engine/EngineListeners.h"
#include "engine/HostValues.h"

class CInstStreamHostValue : public CInstStreamPrimitive, public IPlaybackInfoListener
{
  public:
    ~CInstStreamHostValue() override;
    CString TemplateKey() const override { return GetRuntimeClassName(); }
    // ---- the PPQ sources' Float output (a source with a second, event output) ----
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void OnPlaybackInfoChanged(int kind, uint32_t stamp) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

  protected:
    CInstStreamHostValue(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         PrimitiveTexts texts, int kind, int secondKind, bool wide);
    CString TemplateText() const override;
    void ResolveExternals(CompiledCode& code) override;

  private:
    bool FiresEvents() const;

    int m_kind;
    int m_secondKind;
    bool m_wide;
};

#define HOST_SOURCE(Class, kind, second, wide, nameId, helpId)                                     \
    class Class : public CInstStreamHostValue                                                      \
    {                                                                                              \
      public:                                                                                      \
        Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);                  \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
    };
#include "components/stream/sources/HostSourceForms.def"
#undef HOST_SOURCE

// The sample position (180, float lanes; 1152, double lanes).
class CInstStreamSamplePosBase : public CInstStreamPrimitive, public IMainSoundProcessListener
{
  public:
    ~CInstStreamSamplePosBase() override;
    CString TemplateKey() const override { return GetRuntimeClassName(); }
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void OnMainSoundProcessChanged() override;

  protected:
    CInstStreamSamplePosBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                             PrimitiveTexts texts, bool wide);
    CString TemplateText() const override;
    void ResolveExternals(CompiledCode& code) override;

  private:
    bool m_wide;
};
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamSamplePos, CInstStreamSamplePosBase)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamSamplePosDouble, CInstStreamSamplePosBase)
