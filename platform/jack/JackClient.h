// Opening a JACK client, also while clients of other servers come and go. JACK's registry of
// shared memory is one per machine, and a client that opens while a client of another server
// opens or closes can fail its initialisation (the server answered, the client's shared
// segments did not attach). That failure passes: the open is tried again a few times. A server
// that does not answer fails at once, as before.
#pragma once

#include <jack/jack.h>

namespace kestrune
{
// As jack_client_open with JackNoStartServer; `server` names the server (null or empty: the
// default one); `status`, when given, gets the last try's status.
jack_client_t* OpenJackClient(const char* name, const char* server = nullptr,
                              jack_status_t* status = nullptr);
} // namespace kestrune
