// What CInst::DrawAt draws before the connectors, for a component that draws over its symbol
// and then adds the connectors and caption itself (CInst::DrawConnectorsAndCaption): the
// shadow pass while the option is on, the symbol's shapes and the error or "sup" border. The
// component must have a symbol.
#pragma once

#include "engine/CInstTypes.h"

class CInst;

void DrawSymbolBody(CInst* c, Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);
