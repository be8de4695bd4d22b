// The quiet marks of one edit of many components (engine/QuietTriggers.h): made over the
// components the given modules list (those taken out are listed until they go, those put back
// once they are back, CSchematicItem::RestoreIntoParents), kept true while links come and go
// during the edit, cleared at its end. An edit inside another joins it.
//
// A component is quiet when it only passes triggers on and every link its outputs list (which
// a trigger it passes on runs along) leads to a quiet component and has its trigger limit flag
// clear. The marks are found once over the components and their outputs' links, as the
// largest set with that property (a cycle of pass-on components is quiet); during the edit a
// link that joins a quiet component to one that is not (NoteLinked, run by every change of a
// link's ends and every hook back) makes the quiet one loud and everything quiet upstream of
// it in turn. Taking links out keeps the marks true, so they are never found again during the
// edit: each component turns loud at most once.
#pragma once

#include "engine/QuietTriggers.h"

#include <vector>

class CInst;
class CInstCustom;
class CLink;

class QuietTriggerBatch
{
  public:
    explicit QuietTriggerBatch(const std::vector<CInstCustom*>& modules);
    ~QuietTriggerBatch();
    QuietTriggerBatch(const QuietTriggerBatch&) = delete;
    QuietTriggerBatch& operator=(const QuietTriggerBatch&) = delete;

    // A link whose ends changed or that went back into its connectors' lists.
    static void NoteLinked(const CLink* link);

  private:
    quiet_triggers::Marks m_marks;
    bool m_outermost;
};
