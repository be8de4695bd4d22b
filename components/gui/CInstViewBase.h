// CInstViewBase: the base of the view and drawing components of a front panel. Input 0 and
// output 0 of every derived component are its View connectors, and every operation of the
// view chain goes on through them unchanged (ViewChainPassThrough.h). A subclass overrides
// what it changes and calls the base to pass the rest on. No state of its own.
#pragma once

#include "components/gui/ViewChainPassThrough.h"

class CInstViewBase : public ViewChainPassThrough<CInst>
{
  public:
    using ViewChainPassThrough<CInst>::ViewChainPassThrough;
    const char* GetRuntimeClassName() const override { return "CInstViewBase"; }
};
