// Opening and closing JACK clients, also while clients of other servers come and go and while
// a server goes away.
//
// JACK's registry of shared memory is one per machine, and a client that opens while a client
// of another server opens or closes can fail its initialisation (the server answered, the
// client's shared segments did not attach). That failure passes: the open is tried again a few
// times. A server that does not answer fails at once, as before.
//
// Once a client of the process has lost its server, the library's next open closes and deletes
// every client the process still has, whichever server it is on. The open here closes them
// itself first, and each owner's JackClientRef reads null from then on instead of a deleted
// client.
//
// Closing a client cancels its notification thread at whatever instruction it is on. While a
// dying server sends its last notices, that thread holds the library's one synchro mutex, and a
// cancel then leaves the mutex locked for good: every later close and open in the process
// hangs. So a client whose server has gone is closed only once the threads the library started
// for it when it opened have ended (they end by themselves when the server's socket closes).
// And those threads are cancelled only where they wait (deferred): a close that races the
// server's end would otherwise cancel one inside the C library, holding its locale lock.
#pragma once

#include <jack/jack.h>

#include <cstddef>
#include <memory>

namespace kestrune
{
struct JackClientRecord;

// An open client, as the jack_* calls take it: null when none, and once closed.
class JackClientRef
{
  public:
    JackClientRef() = default;
    JackClientRef(std::nullptr_t) {}
    operator jack_client_t*() const;

  private:
    friend JackClientRef OpenJackClient(const char*, const char*, jack_status_t*);
    friend void SetJackServerGoneHandler(const JackClientRef&, void (*)(void*), void*);
    friend bool JackServerGone(const JackClientRef&);
    friend void CloseJackClient(JackClientRef&);
    std::shared_ptr<JackClientRecord> m_record;
};

// As jack_client_open with JackNoStartServer; `server` names the server (null or empty: the
// default one); `status`, when given, gets the last try's status.
JackClientRef OpenJackClient(const char* name, const char* server = nullptr,
                             jack_status_t* status = nullptr);

// What runs (on a thread of the library's) when the client's server goes away: JACK's
// shutdown callback, which OpenJackClient keeps for itself and passes on.
void SetJackServerGoneHandler(const JackClientRef& client, void (*handler)(void*), void* arg);

// True once the client's server has gone.
bool JackServerGone(const JackClientRef& client);

// Closes (and so deactivates) the client, if it is still open; `client` reads null after.
void CloseJackClient(JackClientRef& client);
} // namespace kestrune
