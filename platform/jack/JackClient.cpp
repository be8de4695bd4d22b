// Opening a JACK client (see JackClient.h).
#include "platform/jack/JackClient.h"

#include <chrono>
#include <thread>

namespace kestrune
{
jack_client_t* OpenJackClient(const char* name, const char* server, jack_status_t* status)
{
    constexpr int kTries = 10;
    const bool named = server && *server;
    const auto options =
        static_cast<jack_options_t>(JackNoStartServer | (named ? JackServerName : 0));
    for (int attempt = 1;; ++attempt)
    {
        jack_status_t got{};
        jack_client_t* client = named ? jack_client_open(name, options, &got, server)
                                      : jack_client_open(name, options, &got);
        if (status)
            *status = got;
        if (client || !(got & JackInitFailure) || (got & JackServerFailed) || attempt == kTries)
            return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    }
}
} // namespace kestrune
