// The bitmap element with a colour matrix. The bitmap and the matrix are pulled with fresh
// stamps, the area with the stamp of the pass.
#include "components/gui/CInstDrawBitmapRC.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

CInstDrawBitmapRC::CInstDrawBitmapRC(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawBitmapRC::GetName()
{
    return LoadResourceString(21422);
}
CString CInstDrawBitmapRC::GetHelp()
{
    return LoadResourceString(21421);
}

void CInstDrawBitmapRC::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                                 int inIndex, const Gdiplus::RectF* clip)
{
    viewdraw::DrawWholeBitmap(this, stamp, g, {x, y, zoom},
                              [&] { return viewdraw::PullColourMatrix(this, 3, NewStamp()); });
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
