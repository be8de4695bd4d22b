// Opening and closing JACK clients (see JackClient.h).
#include "platform/jack/JackClient.h"

#include <jack/thread.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune
{
// One open client: its notification thread, and its server's state.
struct JackClientRecord
{
    std::atomic<jack_client_t*> client{nullptr};
    std::mutex mutex;
    std::condition_variable threadEnded;
    // The last thread the library started while the client opened. The first open in the
    // process also starts the library's message thread, which lives as long as any client, but
    // it starts before the client's own.
    unsigned notificationThread = 0;
    bool notificationThreadEnded = true;
    bool gone = false;
    void (*onGone)(void*) = nullptr;
    void* onGoneArg = nullptr;
};

namespace
{
// The clients open in the process, and whether one has lost its server since the last open
// (the library's own test for closing them all).
std::mutex g_openMutex;
std::vector<std::shared_ptr<JackClientRecord>> g_open;
std::atomic<bool> g_serverLost{false};

// The client being opened on this thread: the library creates a client's threads on the
// thread that opens it.
thread_local std::shared_ptr<JackClientRecord> t_opening;

// The library closes and deletes the process' clients inside an open that comes after a server
// loss. When that loss lands between the open's own look at it and the library's, the library
// says so in an error message first, on the opening thread: the open here then knows every
// client it had is gone.
constexpr const char kLibraryCleanup[] = "Jack server was closed but clients are still allocated";
thread_local bool t_libraryCleanedUp = false;

// Our callbacks on the library's threads run with cancellation off: a close that cancels the
// thread meanwhile takes effect after them (a cancel inside one would leave held the stream's
// lock, a handler's, or the library's own when it reports an error under it).
class NoCancel
{
  public:
    NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_state); }
    ~NoCancel() { pthread_setcancelstate(m_state, nullptr); }
    NoCancel(const NoCancel&) = delete;
    NoCancel& operator=(const NoCancel&) = delete;

  private:
    int m_state = PTHREAD_CANCEL_ENABLE;
};

// As the library's own error function: the message and a new line on stderr.
void OnLibraryError(const char* message)
{
    NoCancel noCancel;
    if (t_opening && std::strncmp(message, kLibraryCleanup, sizeof kLibraryCleanup - 1) == 0)
        t_libraryCleanedUp = true;
    std::fprintf(stderr, "%s\n", message);
}

// A thread started while a client opened; it tells the client's record when it ends, however
// it ends: thread-local destructors also run after a cancel has unwound the thread.
struct ThreadOfClient
{
    std::shared_ptr<JackClientRecord> record;
    unsigned number = 0;
    ~ThreadOfClient()
    {
        if (!record)
            return;
        std::lock_guard lock(record->mutex);
        if (record->notificationThread == number)
            record->notificationThreadEnded = true;
        record->threadEnded.notify_all();
    }
};
thread_local ThreadOfClient t_threadOfClient;
// Whether this thread started while a client opened (plain, so that any thread reads it).
thread_local bool t_startedByAnOpen = false;

struct ThreadStart
{
    void* (*function)(void*);
    void* arg;
    std::shared_ptr<JackClientRecord> record;
    unsigned number;
};

void* RunThread(void* data)
{
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(data));
    t_threadOfClient.record = std::move(start->record);
    t_threadOfClient.number = start->number;
    t_startedByAnOpen = t_threadOfClient.record != nullptr;
    void* (*function)(void*) = start->function;
    void* arg = start->arg;
    start.reset();
    return function(arg);
}

int CreateThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
                 void* arg)
{
    static std::atomic<unsigned> s_numbers{0};
    const unsigned number = t_opening ? ++s_numbers : 0;
    auto start = std::make_unique<ThreadStart>(ThreadStart{function, arg, t_opening, number});
    if (t_opening)
    {
        // Marked before the thread runs, so that an end it reaches at once is not lost.
        std::lock_guard lock(t_opening->mutex);
        t_opening->notificationThread = number;
        t_opening->notificationThreadEnded = false;
    }
    const int result = pthread_create(thread, attributes, RunThread, start.get());
    if (result == 0)
        start.release();
    else if (t_opening)
    {
        std::lock_guard lock(t_opening->mutex);
        t_opening->notificationThreadEnded = true;
    }
    return result;
}

void OnShutdown(void* data)
{
    NoCancel noCancel;
    auto* record = static_cast<JackClientRecord*>(data);
    g_serverLost = true;
    void (*handler)(void*) = nullptr;
    void* arg = nullptr;
    {
        std::lock_guard lock(record->mutex);
        record->gone = true;
        handler = record->onGone;
        arg = record->onGoneArg;
    }
    if (handler)
        handler(arg);
}

// Closes the record's client once. After a server loss, only once its notification thread has
// ended: the server's socket is closed, so the thread reads its end within moments; the bound
// keeps a close from waiting for ever on a client whose server is still there.
void CloseRecord(JackClientRecord& record, bool afterLoss)
{
    std::unique_lock lock(record.mutex);
    jack_client_t* client = record.client.exchange(nullptr);
    record.onGone = nullptr;
    if (!client)
        return;
    if (afterLoss || record.gone)
        record.threadEnded.wait_for(lock, std::chrono::seconds(2),
                                    [&] { return record.notificationThreadEnded; });
    lock.unlock();
    jack_client_close(client);
}
} // namespace

// The library makes the threads it starts asynchronously cancellable, and closing a client
// cancels its notification thread: at whatever instruction it is on, also inside the C library
// while that holds a lock of its own (strerror holds the locale lock while the thread reports
// that its server has gone, and every later setlocale, newlocale and freelocale, the one at exit
// among them, then waits for ever). The threads started while a client opens stay deferred
// instead: a cancel lands where the thread waits for its server, holding nothing.
//
// This definition takes the C library's place for the programs that link this file; in a
// plugin the host's lookup finds the C library's first, and the cancels stay asynchronous.
extern "C" __attribute__((visibility("default"))) int pthread_setcanceltype(int type, int* oldType)
{
    using Function = int (*)(int, int*);
    static const auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    if (type == PTHREAD_CANCEL_ASYNCHRONOUS && t_startedByAnOpen)
        type = PTHREAD_CANCEL_DEFERRED;
    return next(type, oldType);
}

JackClientRef::operator jack_client_t*() const
{
    return m_record ? m_record->client.load() : nullptr;
}

JackClientRef OpenJackClient(const char* name, const char* server, jack_status_t* status)
{
    static std::once_flag creator;
    std::call_once(creator,
                   []
                   {
                       jack_set_thread_creator(CreateThread);
                       jack_set_error_function(OnLibraryError);
                   });
    std::lock_guard openLock(g_openMutex);
    if (g_serverLost.exchange(false))
    {
        for (const std::shared_ptr<JackClientRecord>& record : g_open)
            CloseRecord(*record, true);
        g_open.clear();
    }
    constexpr int kTries = 10;
    const bool named = server && *server;
    const auto options =
        static_cast<jack_options_t>(JackNoStartServer | (named ? JackServerName : 0));
    for (int attempt = 1;; ++attempt)
    {
        jack_status_t got{};
        auto record = std::make_shared<JackClientRecord>();
        t_opening = record;
        t_libraryCleanedUp = false;
        jack_client_t* client = named ? jack_client_open(name, options, &got, server)
                                      : jack_client_open(name, options, &got);
        t_opening.reset();
        if (t_libraryCleanedUp)
        {
            for (const std::shared_ptr<JackClientRecord>& deleted : g_open)
                deleted->client = nullptr;
            g_open.clear();
        }
        if (status)
            *status = got;
        if (client)
        {
            record->client = client;
            jack_on_shutdown(client, OnShutdown, record.get());
            g_open.push_back(record);
            JackClientRef ref;
            ref.m_record = std::move(record);
            return ref;
        }
        if (!(got & JackInitFailure) || (got & JackServerFailed) || attempt == kTries)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    }
}

void SetJackServerGoneHandler(const JackClientRef& client, void (*handler)(void*), void* arg)
{
    if (!client.m_record)
        return;
    std::lock_guard lock(client.m_record->mutex);
    client.m_record->onGone = handler;
    client.m_record->onGoneArg = arg;
}

bool JackServerGone(const JackClientRef& client)
{
    if (!client.m_record)
        return false;
    std::lock_guard lock(client.m_record->mutex);
    return client.m_record->gone;
}

void CloseJackClient(JackClientRef& client)
{
    if (!client.m_record)
        return;
    {
        std::lock_guard openLock(g_openMutex);
        std::erase(g_open, client.m_record);
    }
    CloseRecord(*client.m_record, false);
    client.m_record.reset();
}
} // namespace kestrune
