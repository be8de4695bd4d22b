// The arrays family's component classes.
#include "components/arrays/CInstAllArrayColumn.h"
#include "components/arrays/CInstAllArrays.h"
#include "components/arrays/CInstArrayAccess.h"
#include "components/arrays/CInstArrayBuilders.h"
#include "components/arrays/CInstArrayQueues.h"
#include "components/arrays/CInstArrayResample.h"
#include "components/arrays/CInstArrayTransforms.h"
#include "components/arrays/CInstBiquadResponse.h"
#include "components/arrays/CInstFloatArrayDraw.h"
#include "components/arrays/CInstFourierArrays.h"
#include "engine/ComponentFactory.h"

// Enters the array components in the registry it is given, one macro call for each class, grouped
// by the kind of work they do. The macro needs the full class, which is why the family's headers
// are included above, and a new component needs both its header and a line here.
void RegisterArraysFamily(ComponentClassRegistry& registry)
{
    // builders, element access and extremes
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArray2);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntArray);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatGetAt);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntGetAt);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayMax);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayMin);
    // This is a class of its own beside CInstFloatArray2, so neither registration stands in for
    // the other.
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArray);
    // transforms and spectra
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayNorm);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayDecibel);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArraySection);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayShift);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayFFT);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayIFFT);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayToMagPhase);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayFromMagPhase);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayResample);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayHistory);
    // queues, stacks, drawing, biquad responses
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatQueue);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatStack);
    // The integer queue and stack are separate classes from the float ones, unlike the generic
    // builder and splitter below, which hold their element type as a value that can change at run
    // time.
    KESTRUNE_REGISTER_CLASS(registry, CInstIntQueue);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntStack);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayDraw);
    KESTRUNE_REGISTER_CLASS(registry, CInstBiquadFreq);
    KESTRUNE_REGISTER_CLASS(registry, CInstBiquadPhase);
    // generic arrays
    KESTRUNE_REGISTER_CLASS(registry, CInstAllArrayAppend);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllLength);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllSort);
    // The builder's constructor looks at the type id it is created with: 1007, 1008 and 1009
    // preset string, integer and float elements.
    KESTRUNE_REGISTER_CLASS(registry, CInstAllArrayBuilder);
    // Shares its column template with the builder, with the growing side on the outputs.
    KESTRUNE_REGISTER_CLASS(registry, CInstAllArraySplit);
}
