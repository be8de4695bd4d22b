// The bitmap sample-and-hold component: keeps a premultiplied copy of the bitmap at its input
// when triggered, and saves it with the schematic in the format of its format word.
#pragma once

#include "components/strings/StringComponent.h"

class CInstBitmapSH : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstBitmapSH, CInst)
    ~CInstBitmapSH() override;
    CInstBitmapSH(const CInstBitmapSH&) = delete;
    CInstBitmapSH& operator=(const CInstBitmapSH&) = delete;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    Gdiplus::Bitmap* m_pHeld = nullptr; // owned
};
