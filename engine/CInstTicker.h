// Central tickers and the ticker components. A component that acts every 10, 25 or 40 ms on
// the UI thread derives from CInstTickerBase<N> and registers with the one central ticker of
// its period instead of owning a timer: the central ticker runs one shared window timer while
// at least one ticker is registered and calls every registered ticker on each tick.
//
// Locks of a tick: the engine lock first, then the redraw mutex of the first registered
// ticker's engine, released in reverse. Tick handlers trigger outputs whose handlers take the
// engine lock, and the engine's own code takes the redraw mutex under the engine lock, so
// taking the redraw mutex alone would invert that order and deadlock against the audio
// thread. Order of the process: UI lock -> engine lock -> redraw mutex.
//
// CInstTicker10, CInstTicker25 and CInstTicker40 are the plain periodic trigger components
// (one trigger on output 0 per tick) and the bases of the ticking components of other families.
#pragma once

#include "engine/CInst.h"
#include "engine/EngineListeners.h"
#include "engine/WindowsTimer.h"

#include <vector>

template <int N> class IWindowsTicker
{
  public:
    class CentralTicker;

    virtual ~IWindowsTicker() = default;
    virtual void OnTick() = 0;

    CSynth* m_pTickerSynth = nullptr; // the ticking component's engine, null until it has one
};

template <int N> class IWindowsTicker<N>::CentralTicker : public IWindowsTimer
{
  public:
    static CentralTicker& Get();

    // Starts the shared timer when none runs, then appends the ticker (duplicates allowed).
    void AddTicker(IWindowsTicker<N>* ticker);
    // Removes every occurrence; the removal that empties the list stops the shared timer.
    void RemoveTicker(IWindowsTicker<N>* ticker);
    void OnWindowsTimer(WindowsTimerEntry* entry) override;
    // Unload: forgets every ticker, stops and deletes the timer.
    void Shutdown();

    const std::vector<IWindowsTicker<N>*>& GetTickers() const { return m_tickers; }
    // The number of the tick pass that runs now, 0 outside a pass: tickers that share a
    // device refresh do it once per pass.
    uint64_t CurrentPass() const { return m_inPass ? m_passes : 0; }
    bool IsTimerRunning() const { return m_pEntry != nullptr; }
    uint32_t GetTimerId() const { return m_pEntry ? m_pEntry->timerId : 0; }

  private:
    void StopTimer();
    std::vector<IWindowsTicker<N>*> m_tickers;
    WindowsTimerEntry* m_pEntry = nullptr;
    uint64_t m_passes = 0;
    bool m_inPass = false;
};

// Stops the three central tickers (unload; tests between cases).
void ShutdownCentralTickers();

template <int N>
class CInstTickerBase : public CInst, public IWindowsTicker<N>, public IAboutToCloseListener
{
  public:
    CInstTickerBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstTickerBase() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void Detach() override;
    void Reattach() override;

    void OnAboutToClose() override;
    bool IsDelayingClose() override { return false; }
    // One trigger on the first output.
    void OnTick() override;
};

// The central tickers are instantiated in CInstTicker.cpp, where their members are defined.
// They have no extern template declaration: clang (14) then omits the vtable of a nested class
// of a template from the explicit instantiation that follows in the same file.
extern template class CInstTickerBase<10>;
extern template class CInstTickerBase<25>;
extern template class CInstTickerBase<40>;

class CInstTicker10 : public CInstTickerBase<10>
{
  public:
    using CInstTickerBase<10>::CInstTickerBase;
    const char* GetRuntimeClassName() const override { return "CInstTicker10"; }
    CString GetName() override;
    CString GetHelp() override;
};

class CInstTicker25 : public CInstTickerBase<25>
{
  public:
    using CInstTickerBase<25>::CInstTickerBase;
    const char* GetRuntimeClassName() const override { return "CInstTicker25"; }
    CString GetName() override;
    CString GetHelp() override;
};

class CInstTicker40 : public CInstTickerBase<40>
{
  public:
    using CInstTickerBase<40>::CInstTickerBase;
    const char* GetRuntimeClassName() const override { return "CInstTicker40"; }
    CString GetName() override;
    CString GetHelp() override;
};
