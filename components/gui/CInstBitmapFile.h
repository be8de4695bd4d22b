// The bitmap file component: an image chosen from a file or pasted from the editor window's
// clipboard that lives in the engine's shared bitmap store (one counted use at a time) and is
// saved with the schematic, either as its store index (while the store record is written
// beside the components, in an export) or as embedded PNG bytes.
#pragma once

#include "components/strings/StringComponent.h"

class BitmapStore;
class CVXBitmap;

class CInstBitmapFile : public CInst
{
    KESTRUNE_STRING_COMPONENT_WITH(CInstBitmapFile, CInst, RegisterWithParentModule();)
    ~CInstBitmapFile() override;
    CInstBitmapFile(const CInstBitmapFile&) = delete;
    CInstBitmapFile& operator=(const CInstBitmapFile&) = delete;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void Detach() override;
    void Reattach() override;
    bool TriggersOnInput(int inIndex) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    // The first format version whose payload starts with the mode byte.
    static constexpr int16_t kModeByteVersion = 79;

    CVXBitmap* m_pEntry = nullptr; // the store's, not owned
    int32_t m_nSavedIndex = -1;    // while out of the engine

  private:
    BitmapStore& Store();
    void ReleaseEntry();
    // The editor window's clipboard image (PNG, else BMP) as a new entry; nothing without one.
    void Paste();
    // Whether this save writes a store index (the store record goes with it).
    bool SavesIndex();
};
