// CInstHttpPost (605): a trigger at input 4 posts an HTML form (the names at input 2 and the
// values at input 3, as "name=value" pairs joined by "&", nothing escaped) to the path at
// input 1 of the server at input 0 ("http://" in front and ":port" behind are optional; port
// 80 by default) and outputs the success flag (output 0) and the response body (output 1).
//
// The request runs on a worker of the component, not on the thread of the trigger, and its
// result comes back as a device event: the outputs fire from the drain (0, then 1, with one
// new stamp). Success means the response was read to its end with a 2xx status. A trigger
// while a request runs is ignored. An empty server or path, a host that is not a plain name
// or address, a port that is not a number, or a path holding a CR, LF or space fails at once,
// without a request. The response is read in pieces of 255 bytes, each cut at its first NUL.
// Each phase (connect, send, the wait for bytes) ends after 30 s. Nothing is saved.
#pragma once

#include "components/devices/CSyncInst.h"

#include <atomic>
#include <string>
#include <thread>

class CInstHttpPost : public CSyncInst
{
  public:
    static constexpr int kTypeId = 605;
    // The time-out of each phase; tests make it short (0 puts the default back).
    static void SetPhaseTimeoutMs(long ms);

    CInstHttpPost(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstHttpPost() override;
    const char* GetRuntimeClassName() const override { return "CInstHttpPost"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;

    void Post();
    bool IsBusy() const { return m_busy; }

    bool m_success = false;
    CString m_response;

  private:
    void Finish(bool success, const CString& response);
    void JoinWorker();

    bool m_busy = false;
    std::thread m_worker;
    std::atomic<bool> m_abort{false};
};

// The URL of a post, or empty when the server, port or path are refused.
std::string BuildPostUrl(const CString& server, const CString& path);
