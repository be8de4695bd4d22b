// An audio thread for tests: runs the engine's blocks (256 frames, stereo, no input) one
// after another until stopped, counting them, so a test can check that work on the UI side
// never keeps the blocks waiting. A header only.
#pragma once

#include "engine/CSynth.h"

#include <atomic>
#include <thread>
#include <vector>

class BlockThread
{
  public:
    explicit BlockThread(CSynth& engine)
        : m_thread(
              [this, &engine]
              {
                  std::vector<float> left(256), right(256);
                  float* outs[2] = {left.data(), right.data()};
                  while (!m_done.load())
                  {
                      engine.ProcessBlock(nullptr, outs, 256, 0, true, true);
                      ++m_blocks;
                  }
              })
    {
    }
    ~BlockThread() { Stop(); }
    BlockThread(const BlockThread&) = delete;
    BlockThread& operator=(const BlockThread&) = delete;

    void Stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    long Blocks() const { return m_blocks.load(); }
    // Waits until two blocks more have run (so one began after the call).
    void WaitForNewBlocks() const
    {
        const long seen = m_blocks.load();
        while (m_blocks.load() < seen + 2)
            std::this_thread::yield();
    }

  private:
    std::atomic<long> m_blocks{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
