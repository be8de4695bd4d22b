// Triggers that reach nothing but last stamps. While the editor takes many components out of a
// module or puts them back (CSchematicModifier::DetachItems, ReattachItems), every link taken
// out or put back triggers its input's owner with a new stamp, and the trigger runs on through
// everything already linked behind it: a chain put back from its end runs n triggers down an
// ever longer tail. A component that only passes a trigger on (CInst::OnlyPassesTriggers: it
// keeps the stamp and triggers its output, nothing else) and whose every way downstream leads
// only through such components changes nothing by that run but their last stamps, which only
// a later trigger with the same stamp would read, and every later trigger brings a new one.
// During such an edit those components are marked quiet (CInst::m_quietSlot) and a trigger
// ends at them once they have kept its stamp; everything that does more with a trigger (a
// counter, a sample and hold, a module's connector) and everything upstream of it stays
// unmarked and gets every trigger as before.
//
// The marks are kept here, one edit at a time per thread (the thread that holds the engine for
// the edit); schematic/QuietTriggerBatch.h marks and unmarks them from the links. They are made
// at the first trigger a link change sends during the edit (Prepare), from the lists and links
// as they are then: an edit that sends none, as taking a chain out from its start, makes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CInst;
class CInstCustom;

namespace quiet_triggers
{
struct Marks
{
    // The quiet components, each at its CInst::m_quietSlot; null once loud or deleted, so
    // the slots stay valid while a marked component goes during the edit.
    std::vector<CInst*> quiet;
    // For each slot, the links into it from quiet components, as a list through `upstream`
    // (the first one's index, -1 for none): who turns loud when it does.
    struct Upstream
    {
        int32_t from; // a slot
        int32_t next; // the next in the list, -1 at its end
    };
    std::vector<int32_t> firstUpstream;
    std::vector<Upstream> upstream;
    // The modules whose lists the marks are made from, and what makes them; null once made.
    std::vector<CInstCustom*> modules;
    void (*make)(Marks&) = nullptr;
};

// The marks of the edit this thread runs; null outside one.
inline thread_local Marks* t_active = nullptr;

// Before a link change triggers an input's owner: the edit's marks are made if they are not.
inline void Prepare()
{
    if (Marks* marks = t_active; marks && marks->make)
    {
        void (*make)(Marks&) = marks->make;
        marks->make = nullptr;
        make(*marks);
    }
}

// A quiet component that goes during the edit leaves the marks (~CInst).
inline void Forget(const CInst* c, int32_t slot)
{
    if (Marks* marks = t_active; marks && slot >= 0 &&
                                 static_cast<size_t>(slot) < marks->quiet.size() &&
                                 marks->quiet[static_cast<size_t>(slot)] == c)
        marks->quiet[static_cast<size_t>(slot)] = nullptr;
}
} // namespace quiet_triggers
