/*
 * Reads and changes a module GUI's panel rectangle, caption and edge alignment through a selection
 * record. Rectangles go out through ToOuter and come back through ToInner, so callers work in one
 * frame throughout.
 */
#include "schematic/GuiItemSelection.h"

#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"

Area GetGuiItemArea(const GuiItemSelection& item)
{
    if (!item.gui)
        return Area{};
    const Gdiplus::RectF r = item.gui->GetViewRect();
    return item.ToOuter(Area{r.X, r.Y, r.Width, r.Height});
}

void ApplyGuiItemArea(const GuiItemSelection& item, const Area& area)
{
    if (!item.gui)
        return;
    const Area inner = item.ToInner(area);
    SetModuleGuiViewRect(item.gui, true,
                         Gdiplus::RectF(inner.x, inner.y, inner.width, inner.height));
}

void OffsetGuiItems(const std::vector<GuiItemSelection>& items, float dx, float dy)
{
    for (const GuiItemSelection& item : items)
    {
        if (!item.gui)
            continue;
        // Shifting in the outer frame lets one dx and dy suit records with different view
        // transforms.
        Area area = GetGuiItemArea(item);
        area.x += dx;
        area.y += dy;
        ApplyGuiItemArea(item, area);
    }
}

CString GetGuiItemModuleName(const GuiItemSelection& item)
{
    // The qualified call picks CInst's own GetParent, whatever a derived class declares.
    CInstCustom* module = item.gui ? item.gui->CInst::GetParent() : nullptr;
    return module ? module->m_caption : CString();
}

bool GuiItemHasEdgeAlignment(const GuiItemSelection& item, uint8_t bits)
{
    return item.gui && item.gui->HasFollowEdge(bits);
}

void SetGuiItemEdgeAlignment(const GuiItemSelection& item, uint8_t bits, bool on)
{
    if (item.gui)
        item.gui->SetFollowEdges(true, bits, on);
}
