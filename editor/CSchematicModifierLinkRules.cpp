// The view model's link rules (which output may feed which input), the links a moved
// component would get from its level neighbours, and the plan of "Link Selected".
#include "editor/CSchematicModifier.h"
#include "editor/LinkRules.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "platform/app/CAppSettings.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModifierKeys.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using Gdiplus::PointF;

namespace
{
bool In(int t, std::initializer_list<int> set)
{
    return std::find(set.begin(), set.end(), t) != set.end();
}

bool IsStream(int t)
{
    return IsConnectorTypeInClass(t, kTypeClassStream);
}

bool IsMemory(int t)
{
    return IsConnectorTypeInClass(t, kTypeClassMemory);
}

// Of the nine pairings of the poly, mono and plain classes, the two missing are poly into mono and
// mono into poly. A plain stream may feed each class, and each may feed a plain one.
bool StreamClassesMayLink(int s, int d)
{
    const bool dPoly = IsConnectorTypeInClass(d, kTypeClassPoly);
    const bool dMono = IsConnectorTypeInClass(d, kTypeClassMono);
    const bool dPlain = IsConnectorTypeInClass(d, kTypeClassPlainStream);
    const bool sPoly = IsConnectorTypeInClass(s, kTypeClassPoly);
    const bool sMono = IsConnectorTypeInClass(s, kTypeClassMono);
    const bool sPlain = IsConnectorTypeInClass(s, kTypeClassPlainStream);
    return (dPoly && sPlain) || (dMono && sPlain) || (dPlain && sPlain) || (dPoly && sPoly) ||
           (dPlain && sPoly) || (dMono && sMono) || (dPlain && sMono);
}

// An empty list of choices means no restriction, not that nothing fits.
bool TemplateAccepts(const std::vector<int>& choices, int other)
{
    return choices.empty() || std::find(choices.begin(), choices.end(), other) != choices.end();
}
} // namespace

// The rules run in order and the first match accepts the pair. Most of them have a direction, so
// swapping s and d can change the answer.
bool ConnectorTypesMayLink(int s, int d, const std::vector<int>& sourceChoices,
                           const std::vector<int>& targetChoices)
{
    constexpr int T = kConnectorTypeTemplate;
    // Templates come before the other rules because their choices alone decide. Two templates are
    // accepted without a look at either list.
    if (s == T && d == T)
        return true;
    if (s == T)
        return TemplateAccepts(sourceChoices, d);
    if (d == T)
        return TemplateAccepts(targetChoices, s);
    if (s == d)
        return true;
    const int String = kConnectorTypeString, Float = kConnectorTypeFloat, Int = kConnectorTypeInt,
              Trigger = kConnectorTypeTrigger, Boolean = kConnectorTypeBoolean;
    // These five convert into one another in both directions.
    if (In(s, {String, Float, Int, Trigger, Boolean}) &&
        In(d, {String, Float, Int, Trigger, Boolean}))
        return true;
    // Covers one direction, a single value feeding a stream input.
    if (In(s, {Float, Int, Boolean, kConnectorTypeValue}) && IsStream(d))
        return true;
    if (StreamClassesMayLink(s, d))
        return true;
    if (In(s, {kConnectorTypeMidi, kConnectorTypePoly, kConnectorTypeFloatArray,
               kConnectorTypeIntArray, kConnectorTypePreset, kConnectorTypeStringArray}) &&
        d == String)
        return true;
    // Arrays into String are accepted just above, and arrays into Trigger are left to the trigger
    // rule below, so neither target is listed here.
    if (In(s, {kConnectorTypeFloatArray, kConnectorTypeIntArray, kConnectorTypeStringArray}) &&
        In(d, {Boolean, Float, Int}))
        return true;
    if (s == String &&
        In(d, {kConnectorTypeArea, kConnectorTypeColour, kConnectorTypePen, kConnectorTypeFont,
               kConnectorTypeStringFormat, kConnectorTypeFloatArray, kConnectorTypeIntArray,
               kConnectorTypeStringArray}))
        return true;
    // A trigger links with anything but streams and memory, on either side. The last rule then
    // lets the memory types listed there feed a Trigger, but not the other way round, as Trigger
    // is not among its sources.
    if ((s == Trigger && !IsStream(d) && !IsMemory(d)) ||
        (d == Trigger && !IsStream(s) && !IsMemory(s)))
        return true;
    return In(s, {kConnectorTypeMem, kConnectorTypeMemStereo, kConnectorTypeMemMono}) &&
           In(d, {Trigger, kConnectorTypeMem, kConnectorTypeMemStereo, kConnectorTypeMemMono});
}

bool CSchematicModifier::CanLinkConnectors(const CSchematicItem& source, int sourceConnector,
                                           const CSchematicItem& target, int targetInput) const
{
    // Holding Shift skips both the type rules and the poly check. The keys are read at the time of
    // the call, so it also widens what FirstLevelPair, and with it the automatic links, will
    // accept.
    if (ReadModifierKeys().shift)
        return true;
    // An index that is not an output of the source, or not an input of the target, counts as type
    // 0 instead of being looked up.
    const int s = source.IsOutputIndex(sourceConnector) ? source.GetOutputType(sourceConnector) : 0;
    const int d = target.IsValidInputIndex(targetInput) ? target.GetInputType(targetInput) : 0;
    const std::vector<int> none;
    // The choices are fetched for template connectors alone; for other types the empty list goes
    // unread.
    if (!ConnectorTypesMayLink(
            s, d,
            s == kConnectorTypeTemplate ? source.GetConnectorTypeChoices(sourceConnector) : none,
            d == kConnectorTypeTemplate ? target.GetConnectorTypeChoices(targetInput) : none))
        return false;
    return !source.WouldMixPolyEndPoints(sourceConnector, target, targetInput);
}

bool CSchematicModifier::CanLinkAtPoints(PointF from, PointF to, bool allowExisting) const
{
    CSchematicItem a, b;
    if (!HitTest(from, &a) || !HitTest(to, &b))
        return false;
    const float z = GetZoom();
    // A negative index means that the point lies on the item but on none of its connectors.
    const int i = a.HitTestConnector(from, z);
    const int j = b.HitTestConnector(to, z);
    if (i < 0 || j < 0)
        return false;
    // A position of -1 means that this output does not feed this input yet. With allowExisting
    // set, a pair that is already linked is judged by the rules like a new one.
    if (!allowExisting && b.GetInputLinkPositionFrom(j, a, i) != -1)
        return false;
    // The ends are not swapped: from is taken as the output and to as the input.
    return CanLinkConnectors(a, i, b, j);
}

// ---- automatic linking ----

namespace
{
std::vector<CSchematicItem> Neighbours(const CSchematicItem& item, bool left)
{
    std::vector<CSchematicItem> found;
    CInstCustom* module = item.GetParentModule().AsModule();
    if (!module)
        return found;
    std::vector<CInst*> near;
    // How far a neighbour may be comes from the user's settings, read afresh for each search. An
    // item outside a module has no neighbours.
    const int proximity = GetAppSettings()->m_autoLinkProximity;
    if (left)
        module->m_pContents->FindLeftNeighbours(item.GetInst(), &near, proximity);
    else
        module->m_pContents->FindRightNeighbours(item.GetInst(), &near, proximity);
    for (CInst* c : near)
        found.emplace_back(c);
    return found;
}

// The first level, unlinked, allowed pair from an output of `from` to an input of `to`; the
// outer loop runs over the connectors of the item the proposal is made for (inputsOuter: the
// target's inputs, else the source's outputs).
bool FirstLevelPair(const CSchematicModifier& model, const CSchematicItem& from,
                    const CSchematicItem& to, float zoom, bool inputsOuter, LinkEnds* out)
{
    const int outputs = from.GetOutputCount(), inputs = to.GetInputCount();
    for (int outer = 0; outer < (inputsOuter ? inputs : outputs); ++outer)
        for (int inner = 0; inner < (inputsOuter ? outputs : inputs); ++inner)
        {
            const int i = inputsOuter ? outer : inner;
            // An output's connector index starts after the inputs: with 2 inputs, output 0 is
            // connector 2.
            const int j = from.GetInputCount() + (inputsOuter ? inner : outer);
            // Level means exactly equal Y at the same zoom, with no tolerance, so connectors a
            // fraction apart are not paired.
            if (from.GetConnectorRect(j, zoom).Y == to.GetConnectorRect(i, zoom).Y &&
                to.GetInputLinkPositionFrom(i, from, j) == -1 &&
                model.CanLinkConnectors(from, j, to, i))
            {
                out->Init(from, j, to, i);
                return true;
            }
        }
    return false;
}
} // namespace

std::vector<LinkEnds> CSchematicModifier::ProposeInputLinks(const CSchematicItem& item) const
{
    std::vector<LinkEnds> proposal;
    if (item.GetInputCount() == 0)
        return proposal;
    LinkEnds ends;
    // Stops at the first left neighbour that gives a pair, so an item gets at most one proposed
    // input link. Its inputs drive the outer loop, so its first input that fits wins over the
    // neighbour's output order.
    for (const CSchematicItem& candidate : Neighbours(item, true))
        if (candidate.GetOutputCount() > 0 &&
            FirstLevelPair(*this, candidate, item, GetZoom(), true, &ends))
        {
            proposal.push_back(ends);
            break;
        }
    return proposal;
}

std::vector<LinkEnds> CSchematicModifier::ProposeOutputLinks(const CSchematicItem& item) const
{
    std::vector<LinkEnds> proposal;
    if (item.GetOutputCount() == 0)
        return proposal;
    LinkEnds ends;
    // The mirror of ProposeInputLinks: the item is now the source, its outputs drive the outer
    // loop, and again at most one link results.
    for (const CSchematicItem& candidate : Neighbours(item, false))
        if (candidate.GetInputCount() > 0 &&
            FirstLevelPair(*this, item, candidate, GetZoom(), false, &ends))
        {
            proposal.push_back(ends);
            break;
        }
    return proposal;
}

std::vector<LinkEnds>
CSchematicModifier::ProposeAutoLinks(const std::vector<CSchematicItem>& items) const
{
    // Input links come before output links for the whole list. Nothing removes repeats, so two
    // neighbours that are both in the list can yield the same link once from each side.
    std::vector<LinkEnds> all;
    for (const CSchematicItem& item : items)
        for (const LinkEnds& e : ProposeInputLinks(item))
            all.push_back(e);
    for (const CSchematicItem& item : items)
        for (const LinkEnds& e : ProposeOutputLinks(item))
            all.push_back(e);
    return all;
}

// ---- "Link Selected" ----

bool CSchematicModifier::FindFreeConnectorPair(const CSchematicItem& a, const CSchematicItem& b,
                                               const std::vector<LinkEnds>& planned,
                                               LinkEnds* out) const
{
    // Looks for free connectors only; whether their types fit is not asked here.
    if (a.GetOutputCount() == 0 || b.GetInputCount() == 0)
        return false;
    // Planned links are not in the model yet, so IsConnectorLinked cannot see them; these two
    // lambdas look them up in the plan instead.
    const auto plannedFrom = [&](int i)
    {
        return std::any_of(planned.begin(), planned.end(),
                           [&](const LinkEnds& e)
                           { return e.m_source == a && e.m_nSourceIndex == i; });
    };
    const auto plannedInto = [&](int j)
    {
        return std::any_of(planned.begin(), planned.end(),
                           [&](const LinkEnds& e)
                           { return e.m_target == b && e.m_nTargetIndex == j; });
    };
    for (int i = a.GetInputCount(); i < a.GetConnectorCount(); ++i)
    {
        // A sole output may be planned several times, which lets one source feed a whole column,
        // while an item with more outputs uses each once. An output already linked in the model is
        // skipped in both cases. Inputs follow the same rule below.
        if ((a.GetOutputCount() > 1 && plannedFrom(i)) || a.IsConnectorLinked(i))
            continue;
        for (int j = 0; j < b.GetInputCount(); ++j)
        {
            if ((b.GetInputCount() > 1 && plannedInto(j)) || b.IsInputLinked(j))
                continue;
            out->Init(a, i, b, j);
            return true;
        }
    }
    return false;
}

std::vector<LinkEnds> CSchematicModifier::PlanLinkSelected() const
{
    // Sorted as a copy, so the selection keeps its own order.
    std::vector<CSchematicItem> order = m_selection;
    std::stable_sort(order.begin(), order.end(),
                     [](const CSchematicItem& p, const CSchematicItem& q)
                     {
                         // Left to right, then top to bottom, so items with equal X stand together
                         // as a column. The inner loop below depends on this when it stops at the
                         // first different X.
                         const Gdiplus::Rect a = p.GetIntRect(), b = q.GetIntRect();
                         return a.X != b.X ? a.X < b.X : a.Y < b.Y;
                     });
    std::vector<LinkEnds> planned;
    for (size_t ai = 0; ai < order.size(); ++ai)
    {
        const CSchematicItem& a = order[ai];
        const Gdiplus::Rect ra = a.GetIntRect();
        const int aRight = ra.X + ra.Width;
        bool haveColumn = false;
        int column = 0;
        for (size_t bi = ai + 1; bi < order.size(); ++bi)
        {
            const Gdiplus::Rect rb = order[bi].GetIntRect();
            if (!haveColumn)
            {
                // Items that start at or before a's right edge are passed over. If a spans 0 to 50
                // and the others start at 20, 80, 80 and 120, the one at 20 is skipped, both at 80
                // are tried and 120 ends the search.
                if (!(aRight < rb.X))
                    continue;
                LinkEnds e;
                if (FindFreeConnectorPair(a, order[bi], planned, &e))
                    planned.push_back(e);
                // The column is fixed even when no free pair was found, so an item does not reach
                // past the nearest column to its right.
                haveColumn = true;
                column = rb.X;
                continue;
            }
            if (rb.X != column)
                break;
            if (ai + 1 < order.size())
            {
                // When the next item in order starts under a but ends before the column, a keeps
                // just its link attempt with the column's first item. With a from 0 to 50, the
                // next from 20 to 70 and the column at 80, the rest is left for the next item's
                // own turn.
                const Gdiplus::Rect next = order[ai + 1].GetIntRect();
                if (next.X < aRight && next.X + next.Width <= rb.X)
                    break;
            }
            LinkEnds e;
            if (FindFreeConnectorPair(a, order[bi], planned, &e))
                planned.push_back(e);
        }
    }
    return planned;
}
