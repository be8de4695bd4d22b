// The bitmap array's ownership: clearing it deletes the bitmaps it holds.
#include "gui/GuiValues.h"

#include "platform/gdiplus/Bitmap.h"

void BitmapArray::Clear()
{
    for (Gdiplus::Bitmap* bitmap : bitmaps)
        delete bitmap;
    bitmaps.clear();
}
