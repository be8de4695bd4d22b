// Triggers that reach nothing but last stamps. While the editor takes many components out of a
// module or puts them back (CSchematicModifier::DetachItems, ReattachItems), every link taken
// out or put back triggers its input's owner with a new stamp, and the trigger runs on through
// everything already linked behind it: a chain put back from its end runs n triggers down an
// ever longer tail. A component that only passes a trigger on (CInst::OnlyPassesTriggers: it
// keeps the stamp and triggers its output, nothing else) and whose every way downstream leads
// only through such components changes nothing by that run but their last stamps, which only
// a later trigger with the same stamp would read, and every later trigger brings a new one.
// During such an edit those components are marked quiet (CInst::m_triggerQuiet) and a trigger
// ends at them once they have kept its stamp; everything that does more with a trigger (a
// counter, a sample and hold, a module's connector) and everything upstream of it stays
// unmarked and gets every trigger as before.
//
// The marks are kept here, one edit at a time per thread (the thread that holds the engine for
// the edit); schematic/QuietTriggerBatch.h marks and unmarks them from the links.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

class CInst;

namespace quiet_triggers
{
struct Marks
{
    // The quiet components: authoritative, as a marked component may be deleted meanwhile.
    std::unordered_set<CInst*> quiet;
    // For each component, those whose links lead to it: who turns loud when it does.
    std::unordered_map<CInst*, std::vector<CInst*>> upstream;
};

// The marks of the edit this thread runs; null outside one.
inline thread_local Marks* t_active = nullptr;

// A component that goes during the edit leaves the marks (~CInst).
inline void Forget(CInst* c)
{
    if (Marks* marks = t_active)
    {
        marks->quiet.erase(c);
        marks->upstream.erase(c);
    }
}
} // namespace quiet_triggers
