// The view scale (see CInstViewScale.h).
#include "components/gui/CInstViewScale.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "resources/StringResources.h"

#include <cmath>

// Scales whatever is linked below by converting coordinates at each crossing. Draw and mouse calls
// are converted before the base sends them down, rectangles from below before it sends them up,
// and a view area is fetched first and converted on its way back. Factor gives the ratio for all
// of them. GUI item records carry this object as a transform, so their areas can be converted
// later.
CInstViewScale::CInstViewScale(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstViewScale::GetName()
{
    return LoadResourceString(21701);
}
CString CInstViewScale::GetHelp()
{
    return LoadResourceString(21702);
}

// An input of -2 gives 2, and 0 or a missing input gives 1, so the divisions by the result never
// divide by zero.
float CInstViewScale::Factor()
{
    CInstInput* in = GetInput(1);
    const float s = in ? std::fabs(in->R2L_GetFloat(NewStamp())) : 0.0f;
    return s == 0.0f ? 1.0f : s;
}

void CInstViewScale::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                              int inIndex, const Gdiplus::RectF* clip)
{
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom * Factor(), inIndex, clip);
}

// The event belongs to the caller, so its position is put back after the call. With s = 2 a point
// (100, 40) goes down as (50, 20) and is (100, 40) again on return.
void CInstViewScale::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex)
{
    const float s = Factor();
    const float x = event->m_x, y = event->m_y;
    event->m_x = x / s;
    event->m_y = y / s;
    CInstViewBase::L2R_MouseEvent(stamp, event, inIndex);
    event->m_x = x;
    event->m_y = y;
}

MousePositionInfo* CInstViewScale::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                            int inIndex)
{
    const float s = Factor();
    Gdiplus::PointF inner(point->X / s, point->Y / s);
    return CInstViewBase::L2R_GetMousePositionInfo(stamp, &inner, inIndex);
}

// The result points to a member that the next call overwrites, so read it before asking again.
ViewArea* CInstViewScale::R2L_GetViewArea(uint32_t stamp, int outIndex)
{
    const ViewArea* outer = CInstViewBase::R2L_GetViewArea(stamp, outIndex);
    if (!outer)
        return nullptr;
    InverseTransformArea(&m_viewArea, outer);
    return &m_viewArea;
}

// The zoom is multiplied as in the draw pass: with s = 2 a rectangle (10, 10, 20, 20) at zoom 1
// goes up as (20, 20, 40, 40) at zoom 2.
WndArea* CInstViewScale::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                                        int outIndex)
{
    const float s = Factor();
    Gdiplus::RectF outer(rect->X * s, rect->Y * s, rect->Width * s, rect->Height * s);
    return CInstViewBase::R2L_GetWndArea(stamp, &outer, zoom * s, outIndex);
}

void CInstViewScale::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex)
{
    const float s = Factor();
    Gdiplus::RectF outer(rect->X * s, rect->Y * s, rect->Width * s, rect->Height * s);
    CInstViewBase::R2L_InvalidateRect(stamp, &outer, outIndex);
}

void CInstViewScale::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 1)
        CInstViewBase::R2L_Invalidate(stamp, 0);
}

void CInstViewScale::L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int)
{
    CollectGuiItemsThrough(this, this, stamp, items);
}

Area* CInstViewScale::TransformArea(Area* out, const Area* in)
{
    const float s = Factor();
    *out = Area{in->x * s, in->y * s, in->width * s, in->height * s};
    return out;
}

Area* CInstViewScale::InverseTransformArea(Area* out, const Area* in)
{
    const float s = Factor();
    *out = Area{in->x / s, in->y / s, in->width / s, in->height / s};
    return out;
}

// Shared with the view section. Items are gathered in a local list first, so records already in
// the caller's list do not get this transform. Nested components append on the way back up, which
// leaves the innermost transform first. The records hold a plain pointer, so the component must
// outlive them.
void CollectGuiItemsThrough(CInst* component, IGuiItemTransform* transform, uint32_t stamp,
                            GuiItemList* items)
{
    CInstOutput* out = component->GetOutput(0);
    if (!out || !items)
        return;
    GuiItemList below;
    out->L2R_GetGuiItems(stamp, &below);
    for (GuiItemSelection& item : below)
    {
        item.transforms.push_back(transform);
        items->push_back(std::move(item));
    }
}
