// Components that connect a schematic to moments in the life of its engine and host:
//
// - CInstAboutToClose (1068): output 0 fires when the engine is about to close; input 0 true
//   at that moment holds the close (the engine keeps running its timers) until input 1 is
//   triggered, from any thread. A hold ends by itself after kMaxHoldMs with a warning line,
//   so a schematic that never releases it cannot hang its host's shutdown.
// - CInstAfterLoad (258): output 0 fires once after each schematic load.
// - CInstAfterDuplicate (551): output 0 fires when its module is re-linked outside a load (a
//   clone, a paste, a module inserted from a file), so in the copy only.
// - CInstOfflineMode (473): output 0 reads whether the host renders offline and fires when
//   that flips (on the host's audio thread, inside its per-block update).
// - CInstClearAudio (501): a trigger tells the pre-compile listeners and rebuilds the stream.
// - CInstQuitExe (558): in an exported application (run mode 1) a trigger sends the quit
//   notification (1, a pointer to 999) to the application host; elsewhere it does nothing.
// None saves anything of its own.
#pragma once

#include "engine/CInst.h"
#include "engine/EngineListeners.h"
#include "engine/HostValues.h"

#include <atomic>

class CInstAboutToClose : public CInst, public IAboutToCloseListener
{
  public:
    static constexpr int kTypeId = 1068;
    static constexpr uint64_t kMaxHoldMs = 30000;
    // Milliseconds of a monotonic clock; tests inject one (null: the steady clock).
    using Clock = uint64_t (*)();
    static void SetClock(Clock clock);

    CInstAboutToClose(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstAboutToClose() override;
    const char* GetRuntimeClassName() const override { return "CInstAboutToClose"; }
    CString GetName() override;
    CString GetHelp() override;
    void Detach() override;
    void Reattach() override;
    bool TriggersOnInput(int) override { return false; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnAboutToClose() override;
    bool IsDelayingClose() override;

  private:
    std::atomic<bool> m_delay{false};
    uint64_t m_holdStart = 0;
};

class CInstAfterLoad : public CInst, public IAfterLoadListener
{
  public:
    static constexpr int kTypeId = 258;
    CInstAfterLoad(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstAfterLoad() override;
    const char* GetRuntimeClassName() const override { return "CInstAfterLoad"; }
    CString GetName() override;
    CString GetHelp() override;
    void Detach() override;
    void Reattach() override;
    void OnAfterLoad() override;
};

class CInstAfterDuplicate : public CInst
{
  public:
    static constexpr int kTypeId = 551;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstAfterDuplicate"; }
    CString GetName() override;
    CString GetHelp() override;
    void ReLinkStreamInputs() override;
};

class CInstOfflineMode : public CInst, public IPlaybackInfoListener
{
  public:
    static constexpr int kTypeId = 473;
    CInstOfflineMode(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstOfflineMode() override;
    const char* GetRuntimeClassName() const override { return "CInstOfflineMode"; }
    CString GetName() override;
    CString GetHelp() override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void OnPlaybackInfoChanged(int kind, uint32_t stamp) override;
};

class CInstClearAudio : public CInst
{
  public:
    static constexpr int kTypeId = 501;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstClearAudio"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

class CInstQuitExe : public CInst
{
  public:
    static constexpr int kTypeId = 558;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstQuitExe"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};
