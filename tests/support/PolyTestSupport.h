// A poly network in the primitive harness: a voice source (366) whose outputs feed poly
// components and end points built by type id; voices are sent to it as a voices link would.
// The end points' mono outputs are watched by the harness; voice processes are read from the
// voice source. A header only.
#pragma once

#include "code/asm/CompiledCode.h"
#include "components/stream/poly/CInstStreamPolyToMonoBase.h"
#include "components/stream/poly/CInstVoicesToPoly.h"
#include "engine/CSoundProcess.h"
#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace polytest
{
struct PolyNet
{
    primtest::Harness h{8192};
    CInstVoicesToPoly* voices = nullptr;
    uint32_t stamp = 1;

    PolyNet()
    {
        voices = dynamic_cast<CInstVoicesToPoly*>(
            CreateComponent(h.Root(), CInstVoicesToPoly::kTypeId, &h.Engine(), 0, 0));
        EXPECT_NE(voices, nullptr);
        modeltest::Place(h.Root(), voices);
    }

    // A component of `typeId` from the factory; end points get their mono outputs watched.
    CInst* Add(int typeId)
    {
        CInst* c = CreateComponent(h.Root(), typeId, &h.Engine(), 0, 0);
        EXPECT_NE(c, nullptr) << typeId;
        if (dynamic_cast<CInstStreamPolyToMonoBase*>(c))
            return h.Place(c);
        return modeltest::Place(h.Root(), c);
    }
    CInstStreamPolyToMonoBase* AddEndPoint(int typeId)
    {
        return dynamic_cast<CInstStreamPolyToMonoBase*>(Add(typeId));
    }

    void NoteOn(int32_t id, int note, int velocity = 100, int tag = 0)
    {
        voices->L2R_VoiceNew(++stamp, id, note, velocity, tag, nullptr, 0);
    }
    void NoteOff(int32_t id, int note = 0) { voices->L2R_VoiceRelease(++stamp, id, note, 0, 0, 0); }
    void Update(int32_t id, int note, int velocity)
    {
        voices->L2R_VoiceUpdate(++stamp, id, note, velocity, 0, 0);
    }
};

// The four 32-bit lanes of a fixed field of a process.
inline std::array<uint32_t, 4> Field(const CSoundProcess* p, int offset)
{
    std::array<uint32_t, 4> lanes{};
    std::memcpy(lanes.data(), p->GetDataMemory() + offset, sizeof lanes);
    return lanes;
}
inline std::array<float, 4> FloatField(const CSoundProcess* p, int offset)
{
    std::array<float, 4> lanes{};
    std::memcpy(lanes.data(), p->GetDataMemory() + offset, sizeof lanes);
    return lanes;
}
} // namespace polytest
