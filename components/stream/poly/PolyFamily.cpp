// The poly family's component classes: the voice source, the poly end points of the
// poly-to-mono family, mono to poly, the impulse voice, the stream envelope, the signal
// analyser and the voice layer filter.
#include "components/stream/poly/CInstSignalAnalyser.h"
#include "components/stream/poly/CInstStreamEnvelope.h"
#include "components/stream/poly/CInstStreamMonoToPoly.h"
#include "components/stream/poly/CInstStreamPolyImpulse.h"
#include "components/stream/poly/CInstStreamPolyToMono.h"
#include "components/stream/poly/CInstVoiceFilterLayer.h"
#include "components/stream/poly/CInstVoicesToPoly.h"
#include "engine/ComponentFactory.h"

void RegisterPolyFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstVoicesToPoly);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPolyToMono);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPolyToMonoHop);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPolyToMonoMax);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPolyToMonoMin);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPolyToMonoSelective);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamMonoToPoly);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamPolyImpulse);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamEnvelope);
    KESTRUNE_REGISTER_CLASS(registry, CInstSignalAnalyser);
    KESTRUNE_REGISTER_CLASS(registry, CInstVoiceFilterLayer);
}
