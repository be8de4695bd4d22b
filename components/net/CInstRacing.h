// CInstRacing (1090): while input 0 is true, a worker polls the racing simulator's telemetry
// (components/net/TelemetryReader.h) every 16 ms and, for each new data buffer, posts the text
// of every variable with its value as a device event; output 1 shows it, output 0 whether
// telemetry arrives. The simulator publishes nothing on this system; a bridge would have to.
//
// The first text after an enable is the previous one (the first poll only sizes the buffer).
// When the simulator goes (its connected bit clears, or no data for 30 s) the worker ends by
// itself and output 0 falls; a new rising enable tries again. The worker is never killed: a
// stop flags it, and it ends within a poll; a worker that ended by itself is joined once.
// Nothing is saved.
#pragma once

#include "components/devices/CSyncInst.h"

#include <atomic>
#include <mutex>
#include <thread>

class CInstRacing : public CSyncInst
{
  public:
    static constexpr int kTypeId = 1090;
    CInstRacing(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstRacing() override;
    const char* GetRuntimeClassName() const override { return "CInstRacing"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    void UnregisterFromSynth() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;

    void Start();
    void Stop();
    bool IsWorkerRunning();

    bool m_connected = false;
    CString m_text;

  private:
    std::mutex m_mutex; // serialises Start and Stop
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{true};
};
