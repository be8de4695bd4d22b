// SchematicHitIndex: a uniform grid over the module in view that tells the view model's point
// hit tests which components and which links can lie under a point, so that a mouse move tests
// a few of them instead of every one (a schematic can hold thousands of each, and the hover
// tests on every move).
//
// The grid covers the module's extent (1024 grid units each way) at the zoom; what lies beyond
// it falls into the border cells, so every point has one cell. A component's cell span is the
// union of its rectangle and its name label, which holds every point the component can answer
// outside its selected-only connector labels (the selected items are tested before the index
// is asked, see CSchematicModifier::HitTest). A link is entered in every cell that one of its
// route's segments comes within the tolerance of. A cell keeps the positions in the module's
// lists in ascending order, so the callers walk its candidates in the same order as the plain
// walk over the lists and take the same answer: the candidates are only a filter in front of
// the same exact test.
//
// Keeping it current: every query compares the zoom, tolerance, link curvature and measuring
// surface with those the index was made for (a difference indexes that part again from
// scratch), and the module's two lists with the pointers it was made from: after a component or
// link was added, deleted or reordered (or a load, an undo of a delete) the entries of the items
// still listed move to their new positions, are checked as below, and the grid is filled again.
// What changes inside a listed item (its position, size, name, connectors, a link's ends, bend
// points or straight flag) is noted by the model's setters in GeometryGeneration
// (engine/GeometryGeneration.h); when the count moved, the next query compares each entry with what
// it was made from (the component's rectangle at zoom 1, position, symbol, kind, grid width and
// name; the link's ends and their positions, straight flag and bend points) and makes the changed
// ones again. The notes need not say what changed, so a setter only has to note that something did.
// As a safety net the same comparison also runs every kAuditEvery queries without a note; an entry
// it finds changed came through a setter that noted nothing (GetMissedChanges, which the tests
// expect to stay 0). The check on every query would cost about as much as testing every item (the
// items lie all over the heap), which is what the index is there to avoid.
//
// Used from the window's thread only, like the rest of the view model.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

class CInst;
class CInstConnector;
class CInstCustom;
class CLink;

namespace Gdiplus
{
class Graphics;
}

class SchematicHitIndex
{
  public:
    static constexpr int kAuditEvery = 64;

    // Positions in the module's component list whose rectangle or name label may hold p
    // (schematic pixels at `zoom`), ascending; `measure` is the surface the labels are measured
    // on. The reference holds until the next call.
    const std::vector<int32_t>& ComponentsNear(CInstCustom* module, float zoom,
                                               const Gdiplus::Graphics* measure, Gdiplus::PointF p);
    // Positions in the module's link list whose route may pass within `tolerance` of p,
    // ascending. The reference holds until the next call.
    const std::vector<int32_t>& LinksNear(CInstCustom* module, float zoom, float tolerance,
                                          Gdiplus::PointF p);

    // How often each part was indexed from scratch, how often it followed a list change by
    // keeping the entries of the items still listed, and how many entries were made again
    // (what the tests watch to see that an edit is noticed).
    int GetFullBuilds() const { return m_fullBuilds; }
    int GetRelists() const { return m_relists; }
    int GetEntryUpdates() const { return m_entryUpdates; }
    // How often the entries were compared with the model (after a note or for an audit).
    int GetChecks() const { return m_checks; }
    // Entries the audit found changed although no change was noted (see the file comment).
    int GetMissedChanges() const { return m_missedChanges; }
    // Every how many queries of a part the entries are checked although nothing was noted;
    // 0: never (what the tests use to see that the notes alone keep the index right).
    void SetAuditEvery(int queries) { m_auditEvery = queries; }

    // A grid of `side` x `side` cells over [0, extent) each way, border cells taking what lies
    // beyond; each cell lists positions in ascending order.
    struct Grid
    {
        int side = 0;
        float cell = 0; // pixels
        std::vector<std::vector<int32_t>> cells;
        std::vector<int32_t> everywhere; // entries with no usable bounds: candidates at every point
        // Which cells the entry being placed took already (cells whose mark is `mark`).
        std::vector<uint32_t> marks;
        uint32_t mark = 0;
        void Reset(int cellsPerSide, float extent);
        void NextMark();
        int CellOf(float v) const;
        const std::vector<int32_t>& At(Gdiplus::PointF p, std::vector<int32_t>* merged) const;
        void Insert(int cell, int32_t position);
        void Remove(int cell, int32_t position);
    };

  private:
    struct ComponentSource
    {
        CInst* inst = nullptr;
        Gdiplus::RectF rect; // GetRect(1)
        uint16_t x = 0, y = 0;
        bool module = false;
        const void* symbol = nullptr;
        int gridWidth = 0;
        CString caption;
    };
    struct ComponentEntry
    {
        ComponentSource source;
        bool everywhere = false;
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // cell span, inclusive
    };
    struct LinkSource
    {
        CLink* link = nullptr;
        const CInstConnector* output = nullptr;
        const CInstConnector* input = nullptr;
        int sx = 0, sy = 0, tx = 0, ty = 0;
        bool straight = false, hasPoints = false;
        std::vector<int16_t> bends;
    };
    struct LinkEntry
    {
        LinkSource source;
        bool everywhere = false;
        std::vector<int32_t> cells;
    };

    // Brings the component part in step with the module; the same for the links.
    void SyncComponents(CInstCustom* module, float zoom, const Gdiplus::Graphics* measure);
    void SyncLinks(CInstCustom* module, float zoom, float tolerance);
    // A part made from scratch, or (when a check is due) its changed entries made again.
    template <class Item, class Entry>
    void SyncEntries(bool rebuild, bool keysChanged, const std::vector<Item*>& list,
                     std::vector<Item*>* pointers, std::vector<Entry>* entries, Grid* grid,
                     float cellsPerEntry, float zoom, uint64_t* generation, int* queries);
    // After a list change alone: the entries of items still listed are kept (and checked), the
    // others made, and the grid filled again from them.
    template <class Item, class Entry>
    void Relist(const std::vector<Item*>& list, std::vector<Item*>* pointers,
                std::vector<Entry>* entries, Grid* grid, uint64_t* generation, int* queries);
    // Whether the entries are to be checked now: a change was noted, or an audit is due.
    bool ShouldCheck(uint64_t* seenGeneration, int* queries);
    void NoteChanged(int32_t position);
    void Place(int32_t position, ComponentEntry& entry);
    void Unplace(int32_t position, const ComponentEntry& entry);
    // Enters an entry in the cells it was placed in; Fill enters every entry of a part in order
    // into an emptied grid.
    template <class Entry> void Enter(Grid* grid, int32_t position, const Entry& entry);
    template <class Entry> void Fill(Grid* grid, const std::vector<Entry>& entries);
    void Place(int32_t position, LinkEntry& entry);
    void Unplace(int32_t position, const LinkEntry& entry);
    static void Read(CInst* c, ComponentSource* out);
    static bool Matches(const ComponentSource& s, CInst* c);
    static void Read(CLink* link, LinkSource* out);
    static bool Matches(const LinkSource& s, CLink* link);

    // The component part: made for this module, zoom and surface.
    CInstCustom* m_componentModule = nullptr;
    float m_componentZoom = 0;
    const Gdiplus::Graphics* m_measure = nullptr;
    float m_lineHeight = 0; // of the name labels at the zoom
    std::vector<CInst*> m_componentPointers;
    std::vector<ComponentEntry> m_components;
    Grid m_componentGrid;
    uint64_t m_componentGeneration = 0;
    int m_componentQueries = 0;
    // The link part: made for this module, zoom, tolerance and curvature.
    CInstCustom* m_linkModule = nullptr;
    float m_linkZoom = 0, m_tolerance = 0, m_curvature = 0;
    std::vector<CLink*> m_linkPointers;
    std::vector<LinkEntry> m_links;
    Grid m_linkGrid;
    uint64_t m_linkGeneration = 0;
    int m_linkQueries = 0;

    std::vector<int32_t> m_merged;
    std::vector<int32_t> m_scratch;
    int m_fullBuilds = 0;
    int m_relists = 0;
    int m_entryUpdates = 0;
    int m_missedChanges = 0;
    int m_checks = 0;
    int m_auditEvery = kAuditEvery;
    bool m_auditing = false;
    bool m_deferInsert = false; // Place only works out the cells (a Fill follows)
};
