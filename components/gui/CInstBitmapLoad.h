// The bitmap load component: reads an image file at run time into a private bitmap (through
// BMP bytes in memory, so the file is not held open); nothing is saved.
#pragma once

#include "components/strings/StringComponent.h"

#include <vector>

class CInstBitmapLoad : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstBitmapLoad, CInst)
    ~CInstBitmapLoad() override;
    CInstBitmapLoad(const CInstBitmapLoad&) = delete;
    CInstBitmapLoad& operator=(const CInstBitmapLoad&) = delete;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    bool TriggersOnInput(int inIndex) override;

    Gdiplus::Bitmap* m_pBitmap = nullptr; // owned
    std::vector<uint8_t> m_encoded;       // the last file read, as BMP
};
