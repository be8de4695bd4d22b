// CInstStreamToFloat (type 227): a mono stream sampled as a Float event. Per sample the template
// stores lane 0 of input 0 in the component's sample cell; a trigger at any input sends that
// sample out of output 0, but only when it differs from the value sent last (a NaN never
// equals, so it always sends) or nothing was sent yet. Output 0 answers the value sent last.
#pragma once

#include "components/stream/primitives/CInstStreamMonoEndPoint.h"

class CInstStreamToFloat : public CInstStreamMonoEndPoint
{
  public:
    CInstStreamToFloat(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamToFloat"; }
    CString TemplateKey() const override { return GetRuntimeClassName(); }

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    // The newest sample the template stored.
    float GetSample() const;

  protected:
    CString TemplateText() const override;
    void ResolveExternals(CompiledCode& code) override;

  private:
    bool m_first = true;
    // Written by the template on the audio thread, read whole on the triggering thread.
    float m_sample = 0;
    float m_sent = 0;
};
