// The stream primitives' component classes: the built-in per-sample components, each one
// fixed assembler template (CInstStreamPrimitive.h). Every class is registered once here; the
// factory data (catalogue/FactoryTable.def) gives its ids, old ids included.
#include "components/stream/primitives/CInstStreamBiquad.h"
#include "components/stream/primitives/CInstStreamDelay.h"
#include "components/stream/primitives/CInstStreamGlide.h"
#include "components/stream/primitives/CInstStreamMath.h"
#include "components/stream/primitives/CInstStreamOsc.h"
#include "components/stream/primitives/CInstStreamPitchToFreq.h"
#include "components/stream/primitives/CInstStreamTableRead.h"
#include "components/stream/primitives/CInstStreamToFloat.h"
#include "components/stream/primitives/CInstStreamToFloatArray.h"
#include "components/stream/primitives/CInstStreamWaveMemory.h"
#include "engine/ComponentFactory.h"

void RegisterStreamPrimitivesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamMath);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamMathDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCompare);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCompareDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamRound);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamRoundDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamSelect);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamSelectDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPack);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPackDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamUnpack);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamUnpackDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamToDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDoubleToStream);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamBiquad);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamBiquadDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamBiquadCoefs);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamBiquadCoefsDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamOscSaw);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamOscSawDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamOscTriangle);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamOscTriangleDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamOscSine);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamOscSineDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamSin1);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamSin1Double);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCos1);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCos1Double);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamTan1);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamTan1Double);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPitchToFreq);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPitchToFreqDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDelay);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDelayDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDelaySample);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDelaySampleDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCounter);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCounterDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamGlide);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamRamp);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDezip);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamTableRead);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamWaveRead);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamWaveReadHop);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamWaveArrayRead);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamWaveWriteMono);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamWaveWriteStereo);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamFloatArrayRead);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamToFloat);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamToFloatArray);
}
