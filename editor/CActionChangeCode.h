// The undoable change of an embedded code editor's state (a multi-line text box's text, line
// flags and top line, components/gui/CMultiLineStateData.h): executing sets the state after
// the edit, undoing the one before it, both through the component's SetData, as every
// recorded state change does.
#pragma once

#include "editor/UndoStack.h"

class CActionChangeCode : public CActionStateChange
{
  public:
    using CActionStateChange::CActionStateChange;
};
