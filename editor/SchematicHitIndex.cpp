// The hit index of the module in view (see SchematicHitIndex.h): checked against the module on
// every query, entries made again where their inputs changed.
#include "editor/SchematicHitIndex.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/GeometryGeneration.h"
#include "platform/app/CAppSettings.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicItem.h"
#include "schematic/CSchematicLink.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// The module's extent in grid units (CSchematicModifier::kExtentUnits).
constexpr float kExtentUnits = 1024;
constexpr int kMaxCellsPerSide = 128;
// Widens every entry's bounds: the exact tests compare floats made the same way, this only
// absorbs rounding between the bounds and them.
constexpr float kMarginPixels = 1;

const std::vector<int32_t> kNone;

struct Span
{
    float left, top, right, bottom;
    bool Finite() const
    {
        return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) &&
               std::isfinite(bottom);
    }
};

// The edges of r, whichever sign its width and height have.
Span SpanOf(const RectF& r)
{
    return {std::min(r.X, r.X + r.Width), std::min(r.Y, r.Y + r.Height),
            std::max(r.X, r.X + r.Width), std::max(r.Y, r.Y + r.Height)};
}

Span Joined(const Span& a, const Span& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

int CellsPerSide(size_t entries, float perEntry)
{
    const double side = std::ceil(std::sqrt(static_cast<double>(entries)) * perEntry);
    return static_cast<int>(std::clamp(side, 1.0, static_cast<double>(kMaxCellsPerSide)));
}

const std::vector<CInst*>* ComponentsOf(CInstCustom* module)
{
    return module && module->m_pContents ? &module->m_pContents->m_components : nullptr;
}

const std::vector<CLink*>* LinksOf(CInstCustom* module)
{
    return module && module->m_pContents ? &module->m_pContents->m_links : nullptr;
}
// The cells an entry was placed in: a component's span, a link's list.
template <class Entry, class F>
auto ForEachCell(const Entry& entry, int side, F f) -> decltype(entry.x0, void())
{
    for (int y = entry.y0; y <= entry.y1; ++y)
        for (int x = entry.x0; x <= entry.x1; ++x)
            f(y * side + x);
}

template <class Entry, class F>
auto ForEachCell(const Entry& entry, int, F f) -> decltype(entry.cells, void())
{
    for (int32_t cell : entry.cells)
        f(cell);
}
} // namespace

// ---- the grid ----

void SchematicHitIndex::Grid::Reset(int cellsPerSide, float extent)
{
    side = cellsPerSide;
    cell = extent / static_cast<float>(cellsPerSide);
    if (!(cell > 0) || !std::isfinite(cell))
    {
        // A zoom no view stores (zero, negative, not a number): one cell holds everything.
        side = 1;
        cell = 1;
    }
    cells.assign(static_cast<size_t>(side) * static_cast<size_t>(side), {});
    marks.assign(cells.size(), 0);
    mark = 0;
    everywhere.clear();
}

void SchematicHitIndex::Grid::NextMark()
{
    if (++mark == 0)
    {
        std::fill(marks.begin(), marks.end(), 0);
        mark = 1;
    }
}

int SchematicHitIndex::Grid::CellOf(float v) const
{
    // Clamped as a float first: a far coordinate never overflows the conversion.
    if (side <= 1)
        return 0;
    const float c = std::floor(v / cell);
    if (!(c > 0))
        return 0;
    return c >= static_cast<float>(side - 1) ? side - 1 : static_cast<int>(c);
}

const std::vector<int32_t>& SchematicHitIndex::Grid::At(PointF p,
                                                        std::vector<int32_t>* merged) const
{
    if (side == 0 || !std::isfinite(p.X) || !std::isfinite(p.Y))
        return everywhere;
    const std::vector<int32_t>& here =
        cells[static_cast<size_t>(CellOf(p.Y)) * static_cast<size_t>(side) +
              static_cast<size_t>(CellOf(p.X))];
    if (everywhere.empty())
        return here;
    merged->clear();
    std::merge(here.begin(), here.end(), everywhere.begin(), everywhere.end(),
               std::back_inserter(*merged));
    return *merged;
}

void SchematicHitIndex::Grid::Insert(int index, int32_t position)
{
    std::vector<int32_t>& list = cells[static_cast<size_t>(index)];
    if (list.empty() || list.back() < position)
    {
        list.push_back(position); // a build from scratch goes in order
        return;
    }
    const auto at = std::lower_bound(list.begin(), list.end(), position);
    if (at == list.end() || *at != position)
        list.insert(at, position);
}

void SchematicHitIndex::Grid::Remove(int index, int32_t position)
{
    std::vector<int32_t>& list = cells[static_cast<size_t>(index)];
    const auto at = std::lower_bound(list.begin(), list.end(), position);
    if (at != list.end() && *at == position)
        list.erase(at);
}

// ---- components ----

void SchematicHitIndex::Read(CInst* c, ComponentSource* out)
{
    out->inst = c;
    if (!c)
        return;
    out->rect = c->GetRect(1.0f);
    out->x = c->GetX();
    out->y = c->GetY();
    out->module = c->IsModule();
    out->symbol = c->GetSymbol();
    out->gridWidth = out->module ? static_cast<CInstCustom*>(c)->GetGridWidth() : 0;
    out->caption = c->m_caption;
}

bool SchematicHitIndex::Matches(const ComponentSource& s, CInst* c)
{
    if (s.inst != c)
        return false;
    if (!c)
        return true;
    const RectF r = c->GetRect(1.0f);
    // A NaN edge must not read as a change every time.
    const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (!same(r.X, s.rect.X) || !same(r.Y, s.rect.Y) || !same(r.Width, s.rect.Width) ||
        !same(r.Height, s.rect.Height) || c->GetX() != s.x || c->GetY() != s.y ||
        c->GetSymbol() != s.symbol || c->IsModule() != s.module)
        return false;
    if (s.module && static_cast<CInstCustom*>(c)->GetGridWidth() != s.gridWidth)
        return false;
    return c->m_caption == s.caption;
}

void SchematicHitIndex::Place(int32_t position, ComponentEntry& entry)
{
    entry.everywhere = false;
    entry.x0 = entry.y0 = 0;
    entry.x1 = entry.y1 = -1;
    CInst* c = entry.source.inst;
    if (!c)
        return;
    const CSchematicItem item(c);
    const float z = m_componentZoom;
    // The label counts even for an empty name: Ctrl makes it answer.
    const Span box =
        Joined(SpanOf(item.GetRect(z)), SpanOf(item.GetLabelRect(m_measure, z, m_lineHeight)));
    if (!box.Finite())
        entry.everywhere = true;
    else
    {
        entry.x0 = m_componentGrid.CellOf(box.left - kMarginPixels);
        entry.x1 = m_componentGrid.CellOf(box.right + kMarginPixels);
        entry.y0 = m_componentGrid.CellOf(box.top - kMarginPixels);
        entry.y1 = m_componentGrid.CellOf(box.bottom + kMarginPixels);
    }
    if (!m_deferInsert)
        Enter(&m_componentGrid, position, entry);
}

void SchematicHitIndex::Unplace(int32_t position, const ComponentEntry& entry)
{
    if (entry.everywhere)
    {
        std::vector<int32_t>& all = m_componentGrid.everywhere;
        all.erase(std::remove(all.begin(), all.end(), position), all.end());
        return;
    }
    for (int y = entry.y0; y <= entry.y1; ++y)
        for (int x = entry.x0; x <= entry.x1; ++x)
            m_componentGrid.Remove(y * m_componentGrid.side + x, position);
}

bool SchematicHitIndex::ShouldCheck(uint64_t* seenGeneration, int* queries)
{
    const uint64_t now = GeometryGeneration::Current();
    if (now != *seenGeneration)
    {
        *seenGeneration = now;
        *queries = 0;
        return true;
    }
    if (m_auditEvery > 0 && ++*queries >= m_auditEvery)
    {
        *queries = 0;
        m_auditing = true;
        return true;
    }
    return false;
}

void SchematicHitIndex::NoteChanged(int32_t position)
{
    m_scratch.push_back(position);
    // A change found by the audit alone came through a setter that noted nothing.
    if (m_auditing)
        ++m_missedChanges;
}

template <class Entry>
void SchematicHitIndex::Enter(Grid* grid, int32_t position, const Entry& entry)
{
    if (entry.everywhere)
    {
        std::vector<int32_t>& all = grid->everywhere;
        all.insert(std::lower_bound(all.begin(), all.end(), position), position);
        return;
    }
    ForEachCell(entry, grid->side, [&](int cell) { grid->Insert(cell, position); });
}

template <class Entry> void SchematicHitIndex::Fill(Grid* grid, const std::vector<Entry>& entries)
{
    // Counted first, so that each cell's list is made once at its size.
    std::vector<uint32_t> counts(grid->cells.size(), 0);
    for (const Entry& entry : entries)
        if (!entry.everywhere)
            ForEachCell(entry, grid->side, [&](int cell) { ++counts[static_cast<size_t>(cell)]; });
    for (size_t c = 0; c < counts.size(); ++c)
    {
        grid->cells[c].clear();
        grid->cells[c].reserve(counts[c]);
    }
    grid->everywhere.clear();
    for (size_t i = 0; i < entries.size(); ++i)
        Enter(grid, static_cast<int32_t>(i), entries[i]);
}

template <class Item, class Entry>
void SchematicHitIndex::Relist(const std::vector<Item*>& list, std::vector<Item*>* pointers,
                               std::vector<Entry>* entries, Grid* grid, uint64_t* generation,
                               int* queries)
{
    ++m_relists;
    *generation = GeometryGeneration::Current();
    *queries = 0;
    // The entries of items still listed move to their new positions; they are checked as after
    // a note, since the list change may come with other changes.
    std::unordered_map<const Item*, size_t> was;
    was.reserve(pointers->size());
    for (size_t j = 0; j < pointers->size(); ++j)
        was.emplace((*pointers)[j], j);
    std::vector<char> taken(pointers->size(), 0);
    std::vector<Entry> moved(list.size());
    std::vector<char> remake(list.size(), 0);
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto found = was.find(list[i]);
        if (found != was.end() && !taken[found->second])
        {
            taken[found->second] = 1;
            moved[i] = std::move((*entries)[found->second]);
            if (Matches(moved[i].source, list[i]))
                continue;
        }
        Read(list[i], &moved[i].source);
        remake[i] = 1;
    }
    *entries = std::move(moved);
    *pointers = list;
    m_deferInsert = true;
    for (size_t i = 0; i < list.size(); ++i)
        if (remake[i])
        {
            ++m_entryUpdates;
            Place(static_cast<int32_t>(i), (*entries)[i]);
        }
    m_deferInsert = false;
    Fill(grid, *entries);
}

template <class Item, class Entry>
void SchematicHitIndex::SyncEntries(bool rebuild, bool keysChanged, const std::vector<Item*>& list,
                                    std::vector<Item*>* pointers, std::vector<Entry>* entries,
                                    Grid* grid, float cellsPerEntry, float zoom,
                                    uint64_t* generation, int* queries)
{
    if (rebuild && !keysChanged && grid->side == CellsPerSide(list.size(), cellsPerEntry))
    {
        Relist(list, pointers, entries, grid, generation, queries);
        return;
    }
    if (rebuild)
    {
        ++m_fullBuilds;
        *generation = GeometryGeneration::Current();
        *queries = 0;
        *pointers = list;
        entries->assign(list.size(), {});
        grid->Reset(CellsPerSide(list.size(), cellsPerEntry), kExtentUnits * zoom);
        m_deferInsert = true;
        for (size_t i = 0; i < list.size(); ++i)
        {
            Read(list[i], &(*entries)[i].source);
            Place(static_cast<int32_t>(i), (*entries)[i]);
        }
        m_deferInsert = false;
        Fill(grid, *entries);
        return;
    }
    if (!ShouldCheck(generation, queries))
        return;
    ++m_checks;
    m_scratch.clear();
    for (size_t i = 0; i < list.size(); ++i)
        if (!Matches((*entries)[i].source, list[i]))
            NoteChanged(static_cast<int32_t>(i));
    m_auditing = false;
    for (int32_t i : m_scratch)
    {
        ++m_entryUpdates;
        Entry& entry = (*entries)[static_cast<size_t>(i)];
        Unplace(i, entry);
        Read(list[static_cast<size_t>(i)], &entry.source);
        Place(i, entry);
    }
}

void SchematicHitIndex::SyncComponents(CInstCustom* module, float zoom,
                                       const Gdiplus::Graphics* measure)
{
    const std::vector<CInst*>& list = *ComponentsOf(module);
    const bool keysChanged =
        module != m_componentModule || zoom != m_componentZoom || measure != m_measure;
    const bool rebuild = keysChanged || list != m_componentPointers;
    if (keysChanged)
    {
        m_componentModule = module;
        m_componentZoom = zoom;
        m_measure = measure;
        m_lineHeight = CSchematicItem::LabelLineHeight(measure, zoom);
    }
    SyncEntries(rebuild, keysChanged, list, &m_componentPointers, &m_components, &m_componentGrid,
                1.0f, zoom, &m_componentGeneration, &m_componentQueries);
}

const std::vector<int32_t>& SchematicHitIndex::ComponentsNear(CInstCustom* module, float zoom,
                                                              const Gdiplus::Graphics* measure,
                                                              PointF p)
{
    if (!ComponentsOf(module))
        return kNone;
    SyncComponents(module, zoom, measure);
    return m_componentGrid.At(p, &m_merged);
}

// ---- links ----

void SchematicHitIndex::Read(CLink* link, LinkSource* out)
{
    out->link = link;
    out->output = link ? link->m_pOutput : nullptr;
    out->input = link ? link->m_pInput : nullptr;
    out->sx = out->output ? out->output->GetAbsoluteX() : 0;
    out->sy = out->output ? out->output->GetAbsoluteY() : 0;
    out->tx = out->input ? out->input->GetAbsoluteX() : 0;
    out->ty = out->input ? out->input->GetAbsoluteY() : 0;
    out->straight = link && (link->m_flags & CLink::kFlagEndSentinel);
    out->hasPoints = link && link->m_pPoints;
    if (out->hasPoints)
        out->bends = link->m_pPoints->GetValues();
    else
        out->bends.clear();
}

bool SchematicHitIndex::Matches(const LinkSource& s, CLink* link)
{
    if (s.link != link)
        return false;
    if (!link)
        return true;
    const CInstConnector* output = link->m_pOutput;
    const CInstConnector* input = link->m_pInput;
    if (output != s.output || input != s.input ||
        (output && (output->GetAbsoluteX() != s.sx || output->GetAbsoluteY() != s.sy)) ||
        (input && (input->GetAbsoluteX() != s.tx || input->GetAbsoluteY() != s.ty)) ||
        ((link->m_flags & CLink::kFlagEndSentinel) != 0) != s.straight ||
        (link->m_pPoints != nullptr) != s.hasPoints)
        return false;
    return !s.hasPoints || link->m_pPoints->GetValues() == s.bends;
}

void SchematicHitIndex::Place(int32_t position, LinkEntry& entry)
{
    entry.everywhere = false;
    entry.cells.clear();
    if (!entry.source.link || !entry.source.output || !entry.source.input)
        return; // a link without both ends lies nowhere
    const std::vector<PointF> route =
        CSchematicLink(entry.source.link).GetRoutePolyline(m_linkZoom);
    Grid& g = m_linkGrid;
    g.NextMark();
    const float reach = m_tolerance + kMarginPixels;
    const bool finite =
        std::all_of(route.begin(), route.end(),
                    [](const PointF& p) { return std::isfinite(p.X) && std::isfinite(p.Y); });
    if (!finite || !std::isfinite(reach))
    {
        entry.everywhere = true;
        if (!m_deferInsert)
            Enter(&g, position, entry);
        return;
    }
    // Each segment in pieces no longer than a cell: every point the segment test takes lies
    // within the tolerance of a piece, so inside that piece's box widened by it.
    for (size_t k = 0; k + 1 < route.size(); ++k)
    {
        const PointF a = route[k], b = route[k + 1];
        const float length = std::hypot(b.X - a.X, b.Y - a.Y);
        const int pieces = static_cast<int>(
            std::clamp(std::ceil(length / g.cell), 1.0f, static_cast<float>(4 * g.side)));
        for (int i = 0; i < pieces; ++i)
        {
            const float u0 = static_cast<float>(i) / static_cast<float>(pieces);
            const float u1 = static_cast<float>(i + 1) / static_cast<float>(pieces);
            const PointF p0(a.X + (b.X - a.X) * u0, a.Y + (b.Y - a.Y) * u0);
            const PointF p1 =
                i + 1 == pieces ? b : PointF(a.X + (b.X - a.X) * u1, a.Y + (b.Y - a.Y) * u1);
            const int x0 = g.CellOf(std::min(p0.X, p1.X) - reach);
            const int x1 = g.CellOf(std::max(p0.X, p1.X) + reach);
            const int y0 = g.CellOf(std::min(p0.Y, p1.Y) - reach);
            const int y1 = g.CellOf(std::max(p0.Y, p1.Y) + reach);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                {
                    const int cell = y * g.side + x;
                    if (g.marks[static_cast<size_t>(cell)] == g.mark)
                        continue; // a neighbouring piece took it already
                    g.marks[static_cast<size_t>(cell)] = g.mark;
                    entry.cells.push_back(cell);
                }
        }
    }
    if (!m_deferInsert)
        Enter(&g, position, entry);
}

void SchematicHitIndex::Unplace(int32_t position, const LinkEntry& entry)
{
    if (entry.everywhere)
    {
        std::vector<int32_t>& all = m_linkGrid.everywhere;
        all.erase(std::remove(all.begin(), all.end(), position), all.end());
        return;
    }
    for (int32_t cell : entry.cells)
        m_linkGrid.Remove(cell, position);
}

void SchematicHitIndex::SyncLinks(CInstCustom* module, float zoom, float tolerance)
{
    const std::vector<CLink*>& list = *LinksOf(module);
    const float curvature = GetAppSettings()->m_linkCurvature;
    const auto differs = [](float a, float b)
    { return a != b && !(std::isnan(a) && std::isnan(b)); };
    const bool keysChanged = module != m_linkModule || zoom != m_linkZoom ||
                             differs(tolerance, m_tolerance) || differs(curvature, m_curvature);
    const bool rebuild = keysChanged || list != m_linkPointers;
    if (keysChanged)
    {
        m_linkModule = module;
        m_linkZoom = zoom;
        m_tolerance = tolerance;
        m_curvature = curvature;
    }
    SyncEntries(rebuild, keysChanged, list, &m_linkPointers, &m_links, &m_linkGrid, 1.0f, zoom,
                &m_linkGeneration, &m_linkQueries);
}

const std::vector<int32_t>& SchematicHitIndex::LinksNear(CInstCustom* module, float zoom,
                                                         float tolerance, PointF p)
{
    if (!LinksOf(module))
        return kNone;
    SyncLinks(module, zoom, tolerance);
    return m_linkGrid.At(p, &m_merged);
}
