// The undoable change of an embedded code editor's state (a multi-line text box's text, line
// flags and top line, components/gui/CMultiLineStateData.h): Do sets the state after the edit,
// Undo the one before it, both through the component's SetData, as every recorded state change
// does. The code is compiled into the stream code, so the engine rebuilds after it.
#pragma once

#include "editor/UndoStack.h"

class CActionChangeCode : public CActionStateChange
{
  public:
    using CActionStateChange::CActionStateChange;
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool AffectsStreams() const override { return true; }
};
