// CModuleContents: a module's components and links, in saved order. A component's position in
// the component list is its index (CInst::m_index), by which link records name link ends;
// entries are null only in the middle of a load, while placeholders are still in place. The
// contents own both lists: the destructor deletes the components (each connector deletes the
// links that end at it) and then whatever links are left.
//
// ModuleContentsRecord, inside the module record (little-endian):
//
//   [n: u8]  or, when that byte is 0xFF and version > 106, [0xFF] [n: i16]
//   n entries: [-1: i16] (an empty placeholder) or a whole component record (type id first)
//   [m: u8 before version 78, else i16]  m link records
//
// The writer always writes the current layout; while an export runs, a child module flagged
// m_excludedFromExport is written as a placeholder and the links touching it are left out.
// A type id without a class ends the load of the whole schematic: the length of that
// component's payload is unknown, so nothing after it can be read in step. The load then
// throws UnknownTypeException (a CArchiveException of cause badClass) after its message, like
// a truncated stream does, and every module on the way keeps what it read so far (placeholders
// removed, indexes renumbered). The exception names the type and where its record stood, so
// a tool can tell the user what is missing; a caller that says so itself, in one line that
// begins with the same words (the export, the plugin and application entries), holds a
// LoadFailureDescribedScope over the load, and the load's own message is left out.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "schematic/PositionCounts.h"

#include <cstdint>
#include <vector>

namespace Gdiplus
{
class Graphics;
}

class CArchive;
class CInst;
class CInstCustom;
class CLink;

// A component record whose type id has no class in this build.
class UnknownTypeException : public CArchiveException
{
  public:
    UnknownTypeException(int16_t typeId, const CString& modulePath)
        : CArchiveException(badClass), m_typeId(typeId), m_modulePath(modulePath)
    {
    }
    int16_t m_typeId;
    // The captions of the modules around the record, outermost first, each followed by a
    // backslash ("Synth\Filter\"; "[noname]" for an empty caption); the engine's root module
    // is left out.
    CString m_modulePath;
};

// While one lives on a thread, the loads it runs leave the unknown type's message to the
// caller.
class LoadFailureDescribedScope
{
  public:
    LoadFailureDescribedScope() { ++Depth(); }
    ~LoadFailureDescribedScope() { --Depth(); }
    LoadFailureDescribedScope(const LoadFailureDescribedScope&) = delete;
    LoadFailureDescribedScope& operator=(const LoadFailureDescribedScope&) = delete;
    static bool IsActive() { return Depth() > 0; }

  private:
    static int& Depth()
    {
        thread_local int depth = 0;
        return depth;
    }
};

// A component record whose payload could not be read: which record (its type id, caption and
// the modules around it, as above) and why, as the reader said (the cause and text of the
// exception it threw: endOfFile when the bytes ran out). The innermost record is named: a
// module whose contents fail passes its component's exception on unchanged.
class ComponentRecordException : public CArchiveException
{
  public:
    ComponentRecordException(int16_t typeId, const CString& caption, const CString& modulePath,
                             Cause cause, const char* reason)
        : CArchiveException(cause), m_typeId(typeId), m_caption(caption), m_modulePath(modulePath),
          m_reason(reason)
    {
    }
    int16_t m_typeId;
    CString m_caption;
    CString m_modulePath;
    CString m_reason;
};

// The numbers the statistics command shows; CountStatistics adds to them.
struct SchematicCounts
{
    int links = 0;
    int modules = 0;
    int primitives = 0;
    int panelLinks = 0;
    int panelModules = 0;
    int panelPrimitives = 0;
    int panelLevel = 0;
    int duplicateModuleIds = 0;
    // ---- engine root: filled by CSynth::CountSchematicItems ----
    int wirelessReceivers = 0;
};

class CModuleContents
{
  public:
    CModuleContents() = default;
    explicit CModuleContents(CInstCustom* module) : m_pModule(module) {}
    ~CModuleContents();
    CModuleContents(const CModuleContents&) = delete;
    CModuleContents& operator=(const CModuleContents&) = delete;

    int GetComponentCount() const { return static_cast<int>(m_components.size()); }
    // Null for a position outside the list (and for a placeholder).
    CInst* GetComponent(int position) const;
    // Sets the component's index to the current count, then appends it.
    void AddComponent(CInst* component);
    // Undo of a deletion: back at its index (appended when that is out of range), reattached,
    // every index renumbered.
    void InsertComponent(CInst* component);
    // The components put into the list where InsertComponent, run on each in that order, would
    // put them (each at its index in the list as it is by then, else at the end), in one pass,
    // and every index renumbered; nothing is reattached. Putting a thousand components back one
    // by one otherwise moves the list a thousand times.
    void PutBack(const std::vector<CInst*>& components);
    // Takes the component out (not deleted), detaches it and renumbers the rest. The index it
    // keeps is its place in the list as it is then.
    void RemoveComponent(CInst* component);
    // While held, the components and links taken out (RemoveComponent, RemoveLink) stay where
    // they are in the lists, marked, and the last release takes them out in one pass over each
    // list and renumbers. Taking a thousand components out one by one otherwise moves both
    // lists a thousand times. HoldsComponent and HoldsLink answer as if they had gone at once,
    // a component taken out keeps the index it would have had then, and one is detached while
    // still in the list, so that everything its links' changes reach is still listed. Other
    // readers of the lists see them marked in place until the release.
    void HoldRemovals() { ++m_removalHolds; }
    void ReleaseRemovals();
    bool HoldsComponent(const CInst* component) const;
    bool ContainsComponent(const CInst* component) const { return HoldsComponent(component); }

    // Appends the link.
    void AddLink(CLink* link);
    // Removes the first occurrence; nothing when the link is not listed.
    void RemoveLink(CLink* link);
    bool HoldsLink(const CLink* link) const;

    void LoadBin(CArchive& ar, int16_t version);
    void SaveBin(CArchive& ar);

    // Components of the type, depth first; a module of another type is searched in place.
    void CollectComponentsOfType(std::vector<CInst*>* out, int typeId);
    // The largest right and bottom edges of the components at zoom 1 (each from 0).
    void GetExtent(float* right, float* bottom);
    // The editor's automatic-link proposals: components whose box lies left (right) of a's,
    // overlapping it vertically, less than `distance` grid units away; nearest first, then
    // by y. True when out is not empty.
    bool FindLeftNeighbours(CInst* a, std::vector<CInst*>* out, int distance);
    bool FindRightNeighbours(CInst* a, std::vector<CInst*>* out, int distance);
    // The module's inside: its components and links at the zoom, with the transform already
    // moved by the module's scroll offset. In run modes 1 and 2 only child modules are drawn.
    // `only` (when not empty) names what is drawn, else everything but `except`; the link
    // filter keeps links that touch `only`, or none of `except`. Modules that show a
    // background draw their connectors only when connectorsOnlyForBackgroundModules is set.
    void Draw(Gdiplus::Graphics* g, float zoom, const std::vector<CInst*>* only,
              const std::vector<CInst*>* except, bool filterLinks, const Gdiplus::RectF* clip,
              bool connectorsOnlyForBackgroundModules, bool linksOnTop, bool noLinks);
    // The editor's stepping order: column by column, top to bottom inside a column.
    void BuildNavigationOrder(std::vector<CInst*>* out, bool editableOnly);
    CInst* GetNextInOrder(CInst* component, bool editableOnly);
    CInst* GetPreviousInOrder(CInst* component, bool editableOnly);
    void CountStatistics(SchematicCounts* counts, bool countModules, bool countPrimitives,
                         bool countLinks, bool countDuplicateIds);

    CInstCustom* m_pModule = nullptr;
    std::vector<CLink*> m_links;
    std::vector<CInst*> m_components;

  private:
    CString LoadingModulePath() const;
    // Inside a handler of a record's exception: rethrows an archive failure that names no
    // record as a ComponentRecordException of this one; returns for any other.
    void NameFailedRecord(int16_t typeId, const CString& caption) const;
    // Drops the placeholders and renumbers: the end of every load, complete or not.
    void RemovePlaceholders();
    void Renumber();
    // The position of the component in the list, not counting those taken out under a hold;
    // -1 when it is not listed.
    int ListedAt(const CInst* component) const;
    bool IsTakenAt(size_t position) const
    {
        return position < m_takenAt.size() && m_takenAt[position];
    }
    // Takes out of the lists what a hold left marked (RemoveComponent, RemoveLink).
    void SettleComponents();
    void SettleLinks();
    int m_removalHolds = 0;
    // Under a hold: the components taken out, by their position in m_components (empty when
    // none is), how many and the last position. The index of the next one counts those before
    // it: all of them while they go in list order, else a count made from the marks on the
    // first one out of order and kept from then on.
    std::vector<bool> m_takenAt;
    size_t m_takenCount = 0;
    size_t m_takenLast = 0;
    PositionCounts m_takenCounts;
    // Under a hold: the links taken out, once for each occurrence that leaves m_links.
    std::vector<CLink*> m_linksTaken;
    CInst* ReplaceHostComponent(CInst* loaded);
    void FeedVoicesFromMidiInput(CInst* voices);
    bool EndsInside(const CLink* link) const;
    CInst* StepInOrder(CInst* component, bool editableOnly, int step);
    bool FindNeighbours(CInst* a, std::vector<CInst*>* out, int distance, bool left);
    void DrawComponent(Gdiplus::Graphics* g, CInst* c, float zoom, const Gdiplus::RectF* clip,
                       bool connectorsOnlyForBackgroundModules);

  public:
    // ---- load nesting limit ----
    // A load refuses contents nested deeper than this many modules below the root: every walk
    // of the module tree (load, save, deletion, pulls across module edges) recurses once per
    // level, so a crafted stream would otherwise run the stack out.
    static constexpr int kMaxLoadNesting = 1000;
};
