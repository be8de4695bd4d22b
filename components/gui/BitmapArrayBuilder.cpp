// The base of the bitmap array builders (see BitmapArrayBuilder.h).
#include "components/gui/BitmapArrayBuilder.h"

#include "components/gui/BitmapCodec.h"
#include "components/strings/StringComponent.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CObject.h"

BitmapArray* CInstBitmapArrayBuilder::R2L_GetBitmapArray(uint32_t, int)
{
    return &m_array;
}

Gdiplus::Bitmap** CInstBitmapArrayBuilder::EmptySlot(int index)
{
    if (index < 0 || index >= kMaxBitmapArraySlots)
        return nullptr;
    std::vector<Gdiplus::Bitmap*>& slots = m_array.bitmaps;
    if (slots.size() < static_cast<size_t>(index) + 1)
        slots.resize(static_cast<size_t>(index) + 1, nullptr);
    Gdiplus::Bitmap*& slot = slots[static_cast<size_t>(index)];
    delete slot;
    slot = nullptr;
    return &slot;
}

bool CInstBitmapArrayBuilder::Clear(int inIndex)
{
    if (inIndex != kClearInput)
        return false;
    m_array.Clear();
    return true;
}

void CInstBitmapArrayBuilder::SaveBinData(CArchive& ar)
{
    ar << static_cast<int32_t>(m_array.bitmaps.size());
    for (Gdiplus::Bitmap* bitmap : m_array.bitmaps)
        kestrune::WriteEmbeddedImage(
            ar, bitmap, bitmap ? kestrune::PullString(this, kFormatInput, NewStamp()) : CString());
}

void CInstBitmapArrayBuilder::LoadBinData(CArchive& ar, int16_t)
{
    const int32_t count = ar.ReadValue<int32_t>();
    // Every slot takes at least its present byte.
    if (count < 0 || count > kMaxBitmapArraySlots)
        throw CArchiveException(CArchiveException::badSchema);
    ar.RequireBytes(static_cast<uint64_t>(count));
    for (int32_t i = 0; i < count; ++i)
        if (Gdiplus::Bitmap* loaded = kestrune::ReadEmbeddedImage(ar))
            m_array.bitmaps.push_back(loaded);
}
