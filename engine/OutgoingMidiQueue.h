// The queue of MIDI events that the plugin sends to its host. Whichever thread delivers an
// event to the MIDI-output bridge appends to it (normally the audio thread inside a block, but
// also the scheduler's clock thread, the UI side's trigger drain and device threads), and the
// audio thread takes everything at the end of each block to hand it to the host in one go.
//
// One mutex guards the vector, held only for one append or for the swap that takes the
// events out: nothing else is done under it, so it is never taken again while held and is
// never held across a call into the engine or the host. The taking side swaps in the vector
// it was handed (emptied), so the two vectors' storage goes back and forth and a steady
// stream of blocks allocates nothing once both have grown.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

template <class Event> class OutgoingMidiQueue
{
  public:
    explicit OutgoingMidiQueue(size_t reserve = 256) { m_events.reserve(reserve); }

    void Append(const Event& event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_queued.store(true, std::memory_order_release);
    }

    // Replaces out's contents with the queued events in arrival order and empties the queue;
    // false (out emptied) when nothing was queued. An empty queue is seen without the mutex
    // (most blocks send nothing): what is appended after that look goes with the next take, as
    // it would after the mutex.
    bool TakeAll(std::vector<Event>* out)
    {
        out->clear();
        if (!m_queued.load(std::memory_order_acquire))
            return false;
        std::lock_guard lock(m_mutex);
        if (m_events.empty())
            return false;
        m_events.swap(*out);
        m_queued.store(false, std::memory_order_relaxed);
        return true;
    }

    bool IsEmpty()
    {
        std::lock_guard lock(m_mutex);
        return m_events.empty();
    }

  private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
    std::atomic<bool> m_queued{false}; // m_events is not empty; written under m_mutex
};
