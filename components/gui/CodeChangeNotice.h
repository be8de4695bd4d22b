// The end of an edit of a component's text (a code editor closing, a snippet inserted) as the
// engine's editor window hears it: one code change from the old state to the new, which the
// window records as an undo step unless the states are equal, and whether the click that
// ended the edit is to be replayed on the schematic. Nothing without an editor window.
#pragma once

class CInst;
class CMultiLineStateData;

void SendCodeChange(CInst* component, const CMultiLineStateData& oldState,
                    const CMultiLineStateData& newState, bool replayClick);
