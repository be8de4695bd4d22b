// CInstStreamEnvelope (type 481): ties an envelope generator written in stream code to the
// voice bookkeeping. Per lane it keeps a stage the voice machinery moves (1.0 at a voice's
// start or retrigger, 4.0 at its release) and its own code moves while the envelope runs:
// a stage in 0.5 to 2.5 steps up by 2 (so a new voice shows 1 for one sample, then 3), and
// where input 0 (the envelope's "done" mask) is true the stage becomes 5 (finished). Output 0
// is the stage before the sample's step, output 1 the fast-release flag (all bits after a
// voice update with velocity 0). Each voice lane registers the stage with its process; when
// input 1 is true the stage decides when the voice has ended, else it only follows the voice.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"

class CInstStreamEnvelope final : public CInstStreamFixed
{
  public:
    CInstStreamEnvelope(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamEnvelope"; }
    bool ReadsDataOnlyInCode() const override { return false; } // reads its stage in C++
    CString GetName() override;
    CString GetHelp() override;
    // The voice lane's registration (the binding's InitVoiceData slot).
    void InitVoiceData(uint32_t stamp, CSoundProcess* process, int lane) override;
    // The registrations follow the lanes' walks in turn.
    bool BindsLanesAlike() const override { return false; }
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
};
