// The bitmap array element: a copy of one slot of the input array, in the slot's own pixel
// format; taken on a trigger and once after a load.
#pragma once

#include "components/strings/StringComponent.h"

class CInstBitmapGetAt : public CInst
{
    KESTRUNE_STRING_COMPONENT_CREATED_AFTER_LOAD(CInstBitmapGetAt, CInst)
    ~CInstBitmapGetAt() override;
    CInstBitmapGetAt(const CInstBitmapGetAt&) = delete;
    CInstBitmapGetAt& operator=(const CInstBitmapGetAt&) = delete;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    void ReLinkStreamInputs() override;

    Gdiplus::Bitmap* m_pCopy = nullptr; // owned

  private:
    // Takes the slot; false (nothing changed) when there is none.
    bool Take(uint32_t stamp);
};
