// The view section (see CInstViewSection.h).
#include "components/gui/CInstViewSection.h"

#include "components/gui/CInstViewScale.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "platform/gdiplus/Graphics.h"
#include "resources/StringResources.h"

#include <algorithm>

// Shifts the part of the chain below it by an offset and can give it its own size. Drawing moves
// the world transform of the graphics, while mouse points and rectangles are shifted by plain
// addition or subtraction. The size inputs count only when linked, and they limit position
// queries, view areas and the rectangles sent up. GUI item records take this object as a transform
// through the helper shared with the view scale.
CInstViewSection::CInstViewSection(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstViewSection::GetName()
{
    return LoadResourceString(25794);
}
CString CInstViewSection::GetHelp()
{
    return LoadResourceString(25795);
}

// A missing input reads as 0, which for the offset means no shift.
float CInstViewSection::Pull(int input, uint32_t stamp)
{
    CInstInput* in = GetInput(input);
    return in ? in->R2L_GetFloat(stamp) : 0.0f;
}

// Separates an unlinked size input from one that delivers 0: the first sets no limit, the second
// is a real size of 0.
bool CInstViewSection::Linked(int input)
{
    CInstInput* in = GetInput(input);
    return in && in->GetLinkCount() > 0;
}

void CInstViewSection::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                                int inIndex, const Gdiplus::RectF* clip)
{
    CInstInput* view = GetInput(0);
    const ViewArea* area = view ? view->R2L_GetViewArea(stamp) : nullptr;
    // Without a view area nothing below is drawn either, since the pass ends here.
    if (!area || !g)
        return;
    // Copied before the pulls below, because the record belongs to its producer and may be reused
    // by them.
    const float areaWidth = area->width, areaHeight = area->height;
    // The offset is brought to zoomed units: 10 at zoom 8 becomes 80.
    const float ox = Pull(1, stamp) * zoom, oy = Pull(2, stamp) * zoom;
    const float width = (Linked(3) ? Pull(3, stamp) : areaWidth) * zoom;
    const float height = (Linked(4) ? Pull(4, stamp) : areaHeight) * zoom;
    Gdiplus::RectF inner(-ox, -oy, width, height);
    if (clip)
    {
        const float left = std::max(-ox, clip->X - ox);
        const float top = std::max(-oy, clip->Y - oy);
        const float right = std::min(clip->X - ox + clip->Width, width - ox);
        const float bottom = std::min(clip->Y - oy + clip->Height, height - oy);
        inner = Gdiplus::RectF(left, top, right - left, bottom - top);
    }
    // The offset goes through the linear part of the world transform only, so that a rotation
    // or scale above the section turns and scales the offset with everything else.
    Gdiplus::Matrix saved;
    // Needed twice: to turn the offset with the current transform and to restore it at the end.
    g->GetTransform(&saved);
    Gdiplus::PointF offset(ox, oy);
    saved.VectorTransformPoints(&offset);
    g->TranslateTransform(offset.X, offset.Y, Gdiplus::MatrixOrderAppend);
    // x and y go down unchanged, since the transform already holds the offset; adding it here too
    // would shift the content twice.
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, &inner);
    // Setting the whole matrix back also undoes any transform change left behind by the components
    // below.
    g->SetTransform(&saved);
}

// There is no size test here, so events outside the section go down too, with negative positions
// when left of or above it. The caller's position is restored afterwards.
void CInstViewSection::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex)
{
    const uint32_t s = NewStamp();
    const float x = event->m_x, y = event->m_y;
    event->m_x = x - Pull(1, s);
    event->m_y = y - Pull(2, s);
    CInstViewBase::L2R_MouseEvent(stamp, event, inIndex);
    event->m_x = x;
    event->m_y = y;
}

// Points outside the section find nothing, but its far edge still counts. With x offset 10 and a
// linked width of 50, x = 60 becomes 50 and passes, while x = 61 becomes 51 and gives null.
MousePositionInfo* CInstViewSection::L2R_GetMousePositionInfo(uint32_t stamp,
                                                              Gdiplus::PointF* point, int inIndex)
{
    const uint32_t s = NewStamp();
    Gdiplus::PointF inner(point->X - Pull(1, s), point->Y - Pull(2, s));
    if (inner.X < 0 || inner.Y < 0)
        return nullptr;
    if (Linked(3) && Pull(3, s) < inner.X)
        return nullptr;
    if (Linked(4) && Pull(4, s) < inner.Y)
        return nullptr;
    return CInstViewBase::L2R_GetMousePositionInfo(stamp, &inner, inIndex);
}

// A linked size can shrink the area but not enlarge it: in a view 200 wide, 50 gives 50 and 300
// gives 200. The change is made in a member copy, which the next call overwrites.
ViewArea* CInstViewSection::R2L_GetViewArea(uint32_t stamp, int outIndex)
{
    const ViewArea* outer = CInstViewBase::R2L_GetViewArea(stamp, outIndex);
    if (!outer)
        return nullptr;
    m_viewArea = *outer;
    const uint32_t s = NewStamp();
    if (Linked(3))
        m_viewArea.width = std::min(Pull(3, s), m_viewArea.width);
    if (Linked(4))
        m_viewArea.height = std::min(Pull(4, s), m_viewArea.height);
    return &m_viewArea;
}

// Only the size is limited, not the position: with x offset 10 and linked width 50, X 5 and Width
// 80 become X 15 and Width 50.
Gdiplus::RectF CInstViewSection::ToOuter(const Gdiplus::RectF& rect)
{
    const uint32_t s = NewStamp();
    Gdiplus::RectF outer(rect.X + Pull(1, s), rect.Y + Pull(2, s), rect.Width, rect.Height);
    if (Linked(3))
        outer.Width = std::min(Pull(3, s), outer.Width);
    if (Linked(4))
        outer.Height = std::min(Pull(4, s), outer.Height);
    return outer;
}

WndArea* CInstViewSection::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                                          int outIndex)
{
    Gdiplus::RectF outer = ToOuter(*rect);
    return CInstViewBase::R2L_GetWndArea(stamp, &outer, zoom, outIndex);
}

void CInstViewSection::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex)
{
    Gdiplus::RectF outer = ToOuter(*rect);
    CInstViewBase::R2L_InvalidateRect(stamp, &outer, outIndex);
}

void CInstViewSection::L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int)
{
    CollectGuiItemsThrough(this, this, stamp, items);
}

// Moves by the offset only; unlike ToOuter it leaves the size alone, so InverseTransformArea
// undoes it as long as the inputs stay the same.
Area* CInstViewSection::TransformArea(Area* out, const Area* in)
{
    const uint32_t s = NewStamp();
    *out = Area{in->x + Pull(1, s), in->y + Pull(2, s), in->width, in->height};
    return out;
}

Area* CInstViewSection::InverseTransformArea(Area* out, const Area* in)
{
    const uint32_t s = NewStamp();
    *out = Area{in->x - Pull(1, s), in->y - Pull(2, s), in->width, in->height};
    return out;
}
