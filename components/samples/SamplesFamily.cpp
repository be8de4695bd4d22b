// The samples family's component classes: memory blocks, wave tables, wave and SFZ files.
#include "components/samples/CInstMemArrays.h"
#include "components/samples/CInstMemComponents.h"
#include "components/samples/CInstSFZ.h"
#include "components/samples/CInstWaveFiles.h"
#include "components/samples/CInstWaveTable.h"
#include "engine/ComponentFactory.h"

// Runs straight through one registration per class and keeps nothing itself, since the registry
// belongs to the caller and is filled through the reference. The macro takes the bare class name,
// so the class has to be declared by one of the headers included above. To add a component to the
// family, include its header and give it its own line here; a class without a line is not
// registered by this function. There is no condition or early return, so a call goes through the
// whole list.
void RegisterSamplesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstMemCreate);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemCopy);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemSection);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemInfo);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemReadByte);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemWriteByte);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemToFloatArray);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemStereoToFloatArray);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatArrayToFloatMem);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntArrayToFloatMem);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntArrayToIntMem);
    KESTRUNE_REGISTER_CLASS(registry, CInstSFZ);
    KESTRUNE_REGISTER_CLASS(registry, CInstCreateWaveTable);
    KESTRUNE_REGISTER_CLASS(registry, CInstDispWave);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemArraySetAt);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemToMemArray);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemToMipmap);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemGetAt);
    KESTRUNE_REGISTER_CLASS(registry, CInstMemArrayGetAt);
    KESTRUNE_REGISTER_CLASS(registry, CInstWaveLoad);
    KESTRUNE_REGISTER_CLASS(registry, CInstWaveFileArray);
    KESTRUNE_REGISTER_CLASS(registry, CInstWaveSave);
}
