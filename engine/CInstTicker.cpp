// The central tickers of 10, 25 and 40 ms and the ticker component base (see CInstTicker.h).
#include "engine/CInstTicker.h"

#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <mutex>

// Never destroyed: the plugin's unload hook stops the tickers (ShutdownCentralTickers) also
// when it runs after the exit handlers destroyed the static objects, and a timer still
// running at the exit never reaches a destroyed ticker.
template <int N> typename IWindowsTicker<N>::CentralTicker& IWindowsTicker<N>::CentralTicker::Get()
{
    static CentralTicker* ticker = new CentralTicker;
    return *ticker;
}

template <int N> void IWindowsTicker<N>::CentralTicker::AddTicker(IWindowsTicker<N>* ticker)
{
    if (!m_pEntry)
        m_pEntry = StartWindowsTimer(new WindowsTimerEntry, N, this);
    m_tickers.push_back(ticker);
}

template <int N> void IWindowsTicker<N>::CentralTicker::RemoveTicker(IWindowsTicker<N>* ticker)
{
    std::erase(m_tickers, ticker);
    if (m_tickers.empty())
        StopTimer();
}

template <int N> void IWindowsTicker<N>::CentralTicker::StopTimer()
{
    if (!m_pEntry)
        return;
    StopWindowsTimer(m_pEntry);
    delete m_pEntry;
    m_pEntry = nullptr;
}

template <int N> void IWindowsTicker<N>::CentralTicker::Shutdown()
{
    m_tickers.clear();
    StopTimer();
}

template <int N> void IWindowsTicker<N>::CentralTicker::OnWindowsTimer(WindowsTimerEntry*)
{
    if (m_tickers.empty())
        return;
    // Engine lock before the redraw mutex (see the header): the handlers may take it.
    EngineLock engineLock;
    std::unique_lock<std::recursive_mutex> redraw;
    if (CSynth* engine = m_tickers.front()->m_pTickerSynth)
        redraw = std::unique_lock(engine->RedrawMutex());
    // A handler may remove tickers (a component deleted or detached): call each ticker of the
    // tick's list only while it is still registered, so a removed one is never reached.
    const std::vector<IWindowsTicker<N>*> tick = m_tickers;
    ++m_passes;
    const bool outer = !m_inPass;
    m_inPass = true;
    for (IWindowsTicker<N>* ticker : tick)
        if (std::find(m_tickers.begin(), m_tickers.end(), ticker) != m_tickers.end())
            ticker->OnTick();
    if (outer)
        m_inPass = false;
}

void ShutdownCentralTickers()
{
    IWindowsTicker<10>::CentralTicker::Get().Shutdown();
    IWindowsTicker<25>::CentralTicker::Get().Shutdown();
    IWindowsTicker<40>::CentralTicker::Get().Shutdown();
}

template <int N>
CInstTickerBase<N>::CInstTickerBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                    int y)
    : CInst(typeId, engine, parent, x, y), IAboutToCloseListener(engine)
{
    RegisterWithParentModule();
    IAboutToCloseListener::Register();
    RegisterWithSynth();
}

template <int N> CInstTickerBase<N>::~CInstTickerBase()
{
    IWindowsTicker<N>::CentralTicker::Get().RemoveTicker(this);
    IAboutToCloseListener::Unregister();
    UnregisterFromParentModule();
}

template <int N> void CInstTickerBase<N>::UnregisterFromSynth()
{
    IWindowsTicker<N>::CentralTicker::Get().RemoveTicker(this);
}

template <int N> void CInstTickerBase<N>::RegisterWithSynth()
{
    if (CSynth* engine = GetSynth())
    {
        this->m_pTickerSynth = engine;
        IWindowsTicker<N>::CentralTicker::Get().AddTicker(this);
    }
}

template <int N> void CInstTickerBase<N>::Detach()
{
    UnregisterFromSynth();
    IAboutToCloseListener::Unregister();
    UnregisterFromParentModule();
    CInst::Detach();
}

template <int N> void CInstTickerBase<N>::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    IAboutToCloseListener::Register();
    RegisterWithParentModule();
}

template <int N> void CInstTickerBase<N>::OnAboutToClose()
{
    IWindowsTicker<N>::CentralTicker::Get().RemoveTicker(this);
}

template <int N> void CInstTickerBase<N>::OnTick()
{
    FireFirstOutput(this);
}

template class IWindowsTicker<10>::CentralTicker;
template class IWindowsTicker<25>::CentralTicker;
template class IWindowsTicker<40>::CentralTicker;
template class CInstTickerBase<10>;
template class CInstTickerBase<25>;
template class CInstTickerBase<40>;

// The product's own name and help strings of these components are not among the resources:
// both answer the catalogue's name.
CString CInstTicker10::GetName()
{
    return LoadResourceString(31981);
}
CString CInstTicker10::GetHelp()
{
    return LoadResourceString(31981);
}
CString CInstTicker25::GetName()
{
    return LoadResourceString(31978);
}
CString CInstTicker25::GetHelp()
{
    return LoadResourceString(31978);
}
CString CInstTicker40::GetName()
{
    return LoadResourceString(30551);
}
CString CInstTicker40::GetHelp()
{
    return LoadResourceString(30551);
}
