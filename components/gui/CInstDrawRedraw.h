// CInstDrawRedraw: the base of the front-panel components that request a redraw. A request
// runs the redraw at once, or on the next 10 ms tick when it comes while incoming MIDI or host
// automation is being delivered (that thread only sets the pending flag; the tick runs the
// redraw on the UI thread). Requests while the engine holds redraws are dropped, not
// deferred, and in the plugin a pending redraw does not run while the editor is closed. Every
// operation of the view chain goes on as in CInstViewBase.
#pragma once

#include "components/gui/ViewChainPassThrough.h"

#include <atomic>

class CInstDrawRedraw : public ViewChainPassThrough<CInstTicker10>
{
  public:
    using ViewChainPassThrough<CInstTicker10>::ViewChainPassThrough;
    const char* GetRuntimeClassName() const override { return "CInstDrawRedraw"; }

    // The component's own redraw; nothing here.
    virtual void DoRedraw() {}

    void RequestRedraw();
    void OnTick() override;
    bool IsRedrawPending() const { return m_redrawPending; }

  private:
    // Set on the delivering thread, read and cleared by the tick on the UI loop.
    std::atomic<bool> m_redrawPending{false};
};
