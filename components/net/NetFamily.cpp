// The network family's component classes: the TCP and UDP client and server, the HTTP image
// download and form post, and the racing-simulator telemetry reader.
#include "components/net/CInstHttpGet.h"
#include "components/net/CInstHttpPost.h"
#include "components/net/CInstNetworkClient.h"
#include "components/net/CInstNetworkServer.h"
#include "components/net/CInstRacing.h"
#include "engine/ComponentFactory.h"

void RegisterNetFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstNetworkClient);
    KESTRUNE_REGISTER_CLASS(registry, CInstNetworkServer);
    KESTRUNE_REGISTER_CLASS(registry, CInstHttpPost);
    KESTRUNE_REGISTER_CLASS(registry, CInstHttpGet);
    KESTRUNE_REGISTER_CLASS(registry, CInstRacing);
}
