// CInstStreamMonoEndPoint: the base of the primitives that carry a mono stream back to the event
// side (Stream To Float, Stream To Float Array, Stream To Ruby). Each is a stream end point of
// the main process: the engine compiles its input chain after its output components, and its
// template stores the newest input samples in blocks the component owns, where the event side
// reads them. The base answers the end-point slots by the component's own compile passes,
// registers the end point with the engine and with the parent module, and relinks the engine's
// outputs when its input chain changes.
//
// A derived constructor takes its code (TakeCode) and then calls RegisterEndPoint. A derived
// class that owns a block its template writes unregisters first in its own destructor, so no
// block goes while the end point is still listed.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"
#include "engine/EngineListeners.h"

#include <cstdint>

class CInstStreamMonoEndPoint : public CInstStreamPrimitive, public IStreamEndPoint
{
  public:
    ~CInstStreamMonoEndPoint() override;

    // ---- the end point: the component's own passes ----
    void Compile(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                 int* position) override;
    void AllocateOffsets(uint32_t stamp, int* offset) override;
    void InitData(uint32_t stamp, CSoundProcess* process, int lane) override;
    void OnBlockEnd(int) override {}
    void BeforeBlockEvents(int) override {}
    void AfterBlockEvents(int) override {}

    // ---- slots of CInst ----
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    bool L2R_StreamIsActive(uint32_t, int) override { return true; }
    bool ReadsDataOnlyInCode() const override { return false; }

  protected:
    CInstStreamMonoEndPoint(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                            PrimitiveTexts texts);
    // With an engine: the end point is listed (under the engine lock); then the component
    // registers with its parent module.
    void RegisterEndPoint();
};
