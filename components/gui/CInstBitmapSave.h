// The bitmap save component: writes the bitmap at its input to a file in the chosen format.
// The file is written beside its target and renamed over it, so a failed save keeps the old
// file; the failure is logged, and the trigger output fires either way.
#pragma once

#include "components/strings/StringComponent.h"

class CInstBitmapSave : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstBitmapSave, CInst)
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // Writes the bitmap to the stored path in the format of the word; false when it failed.
    static bool SaveBitmapFile(const Gdiplus::Bitmap& bitmap, const CString& storedPath,
                               const CString& formatWord);
};
