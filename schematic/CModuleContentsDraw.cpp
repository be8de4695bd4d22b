// Drawing of a module's inside (see CModuleContents::Draw).
#include "schematic/CModuleContents.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/app/RunMode.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"

#include <algorithm>

namespace
{
// A null list holds nothing, so an absent `except` leaves every component to be drawn.
bool Holds(const std::vector<CInst*>* list, const CInst* c)
{
    return list && std::find(list->begin(), list->end(), c) != list->end();
}
} // namespace

void CModuleContents::DrawComponent(Gdiplus::Graphics* g, CInst* c, float zoom,
                                    const Gdiplus::RectF* clip,
                                    bool connectorsOnlyForBackgroundModules)
{
    auto* module = c->IsModule() ? dynamic_cast<CInstCustom*>(c) : nullptr;
    // Only this case stops at the connectors. The flag has no effect on a module without a
    // background, which is drawn whole.
    if (module && connectorsOnlyForBackgroundModules && module->GuiShowsBackground())
        c->DrawConnectors(g, zoom);
    else if (module)
        module->DrawModuleAt(g, Gdiplus::PointF(c->m_x, c->m_y), zoom, clip);
    else
        c->Draw(g, zoom);
}

void CModuleContents::Draw(Gdiplus::Graphics* g, float zoom, const std::vector<CInst*>* only,
                           const std::vector<CInst*>* except, bool filterLinks,
                           const Gdiplus::RectF* clip, bool connectorsOnlyForBackgroundModules,
                           bool linksOnTop, bool noLinks)
{
    if (!g)
        return;
    // An empty `only` counts as no restriction, the same as null.
    const bool haveOnly = only && !only->empty();
    const std::vector<CInst*>& set = haveOnly ? *only : m_components;
    if (IsExportedRunMode())
    {
        // The run-time shows front panels only: child modules, no primitives and no links.
        for (CInst* c : set)
            if (c && c->IsModule())
                DrawComponent(g, c, zoom, clip, false);
        return;
    }
    auto drawComponents = [&]
    {
        // With a non-empty `only`, `except` is not consulted: a component named in both lists is
        // drawn.
        for (CInst* c : set)
            if (c && (haveOnly || !Holds(except, c)))
                DrawComponent(g, c, zoom, clip, connectorsOnlyForBackgroundModules);
    };
    auto drawLinks = [&]
    {
        if (noLinks)
            return;
        const bool haveExcept = except && !except->empty();
        for (CLink* link : m_links)
        {
            // A link with an open end has no owner on that side to test or draw to.
            if (!link || !link->m_pInput || !link->m_pOutput)
                continue;
            const CInst* a = link->m_pInput->m_pOwner;
            const CInst* b = link->m_pOutput->m_pOwner;
            // One end in `only` is enough to keep the link.
            if (filterLinks && haveOnly && !Holds(only, a) && !Holds(only, b))
                continue;
            // One end in `except` is enough to drop it. A filtered pass with `except` = S and
            // another with `only` = S thus share out the links: each complete link is drawn in
            // exactly one of them.
            if (filterLinks && !haveOnly && haveExcept && (Holds(except, a) || Holds(except, b)))
                continue;
            link->Draw(g, zoom, false, nullptr, 0);
        }
    };
    // What is drawn later covers what was drawn before.
    if (linksOnTop)
    {
        drawComponents();
        drawLinks();
    }
    else
    {
        drawLinks();
        drawComponents();
    }
}
