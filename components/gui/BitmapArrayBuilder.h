// The base of the two bitmap array builders: the array they own, its growth by index (a
// negative index, or one at or above kMaxBitmapArraySlots, changes nothing), clearing, and the
// payload, in which each slot is saved in the format of the builder's format word.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

class CInstBitmapArrayBuilder : public CInst
{
  public:
    using CInst::CInst;
    // The most slots an index may grow an array to, or a payload may hold.
    static constexpr int32_t kMaxBitmapArraySlots = 65536;
    // Input 3 carries the format word, input 4 the clear trigger.
    static constexpr int kFormatInput = 3;
    static constexpr int kClearInput = 4;

    BitmapArray* R2L_GetBitmapArray(uint32_t stamp, int outIndex) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    BitmapArray m_array;

  protected:
    // The slot of the index with the array grown to hold it and the slot's bitmap deleted;
    // null for an index out of bounds (nothing changes then).
    Gdiplus::Bitmap** EmptySlot(int index);
    // Handles the clear trigger; true when it was one.
    bool Clear(int inIndex);
};
