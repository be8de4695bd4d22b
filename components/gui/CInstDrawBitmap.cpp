// The bitmap element. The bitmap and the opacity are pulled with fresh stamps, the area with
// the stamp of the pass.
#include "components/gui/CInstDrawBitmap.h"

#include "components/gui/ViewDrawing.h"
#include "engine/CInstInput.h"

#include "resources/StringResources.h"

CInstDrawBitmap::CInstDrawBitmap(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawBitmap::GetName()
{
    return LoadResourceString(21418);
}
CString CInstDrawBitmap::GetHelp()
{
    return LoadResourceString(21417);
}

void CInstDrawBitmap::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                               int inIndex, const Gdiplus::RectF* clip)
{
    // An opacity other than 255 becomes the alpha cell of an otherwise identity matrix.
    ColourMatrix fade;
    viewdraw::DrawWholeBitmap(this, stamp, g, {x, y, zoom},
                              [&]() -> const ColourMatrix*
                              {
                                  if (!viewdraw::IsLinked(this, 3))
                                      return nullptr;
                                  const int opacity = GetInput(3)->R2L_GetInt(NewStamp());
                                  if (opacity == 255)
                                      return nullptr;
                                  fade.m[3 * 5 + 3] = float(opacity / 255.0);
                                  return &fade;
                              });
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
