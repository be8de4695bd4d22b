// The draw clip (see CInstDrawClip.h).
#include "components/gui/CInstDrawClip.h"

#include "engine/CInstInput.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Graphics.h"
#include "resources/StringResources.h"

CInstDrawClip::CInstDrawClip(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawClip::GetName()
{
    return LoadResourceString(21424);
}
CString CInstDrawClip::GetHelp()
{
    return LoadResourceString(21423);
}

namespace
{
Gdiplus::CombineMode ModeOf(int mode)
{
    switch (mode)
    {
    case 1:
        return Gdiplus::CombineModeUnion;
    case 2:
        return Gdiplus::CombineModeComplement;
    case 3:
        return Gdiplus::CombineModeExclude;
    default:
        return mode <= 0 ? Gdiplus::CombineModeIntersect : Gdiplus::CombineModeXor;
    }
}
} // namespace

void CInstDrawClip::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                             int inIndex, const Gdiplus::RectF* clip)
{
    CInstInput* areaIn = GetInput(1);
    CInstInput* modeIn = GetInput(2);
    const AreaValue* area = areaIn ? areaIn->R2L_GetArea(stamp) : nullptr;
    if (!area || !g)
        return CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
    const Gdiplus::RectF rect(area->x * zoom - x, area->y * zoom - y, area->width * zoom,
                              area->height * zoom);
    const int mode = modeIn ? modeIn->R2L_GetInt(stamp) : 0;
    Gdiplus::Region saved;
    g->GetClip(&saved);
    g->SetClip(rect, ModeOf(mode));
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
    g->SetClip(&saved, Gdiplus::CombineModeReplace);
}
