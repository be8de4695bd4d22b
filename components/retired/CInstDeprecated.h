// CInstDeprecated: the stand-in for a component type that no longer exists. Schematics of
// earlier versions may still hold one of 71 retired type ids; the factory builds this module
// (type id 1) for each. It fills itself from the built-in replacement module that the old id
// selects (MODULE resources 4500 to 4562), keeps the old component's position and caption, and
// consumes the old component's payload so that the rest of the stream loads in step: a few
// ids carry bytes that are skipped, and five hand theirs to a component inside the
// replacement that reads the same data. Saved again it is an ordinary module record, so the
// conversion is permanent.
#pragma once

#include "schematic/CInstCustom.h"

class CInstDeprecated : public CInstCustom
{
  public:
    CInstDeprecated(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDeprecated"; }

    // The common component part (position, caption; an empty caption keeps the
    // replacement's), then the old payload of the kept type id.
    void LoadBin(CArchive& ar, int16_t version) override;
    // Old id 146 sizes its module GUI to the area at input 1; old id 178 lets its inner
    // transform compute once; every other id does nothing (and does not pass the call to the
    // children).
    void ReLinkStreamInputs() override;

    // The MODULE resource standing in for the old type id; 4500 for an id not listed.
    static int GetReplacementModuleId(int oldTypeId);
    int GetReplacementModuleId() const { return GetReplacementModuleId(m_deprecatedType); }
    // The type id of the inner component that reads the old payload; 0 for none.
    static int GetPayloadReaderType(int oldTypeId);

    int16_t m_deprecatedType;

  private:
    void ConsumeOldPayload(CArchive& ar, int16_t version);
    // The old GUI component's panel is the area at input 1: the module GUI's body takes it
    // and the module grows by the old margins around it.
    void SizeModuleGuiToArea();
};
