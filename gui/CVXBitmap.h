// CVXBitmap: one image of the schematic's bitmap store, kept as decoded (the source image,
// always PNG-representable, which is what gets saved) and as a premultiplied copy for drawing.
// Also the pixel-equality rule by which the store shares identical images (both composited on
// white and compared byte for byte), the encoder look-up by MIME type and the format words.
#pragma once

#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

class CVXBitmap : public CObject
{
  public:
    // Takes ownership of the drawing bitmap; the creator sets the source image.
    explicit CVXBitmap(Gdiplus::Bitmap* drawing);
    // Loads the file (nothing when it does not exist).
    explicit CVXBitmap(const CString& path);
    ~CVXBitmap() override;
    CVXBitmap(const CVXBitmap&) = delete;
    CVXBitmap& operator=(const CVXBitmap&) = delete;

    void LoadFromFile();
    bool IsEqual(const CVXBitmap& other) const;
    // Decodes encoded bytes: source image and drawing copy.
    static CVXBitmap* FromBytes(const void* data, size_t size);

    CString m_strPath;
    std::uint32_t m_nWidth = 0;
    std::uint32_t m_nHeight = 0;
    std::int32_t m_nUseCount = 0;
    Gdiplus::Bitmap* m_pSource = nullptr;
    Gdiplus::Bitmap* m_pBitmap = nullptr;
};

// The pixels of a bitmap composited on opaque white, as 32-bit rows (the comparison form).
struct CompositedDib
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;
};
bool MakeCompositedDib(const Gdiplus::Bitmap* bitmap, CompositedDib* out);
// 1 equal, 0 different; any other value when either could not be read.
int CompareGdiBitmaps(const CompositedDib* a, const CompositedDib* b);
bool BitmapsEqual(const Gdiplus::Bitmap* a, const Gdiplus::Bitmap* b);
// Index of the encoder of the MIME type, with its class id; -1 when there is none.
int FindImageEncoderClsid(const wchar_t* mime, Gdiplus::CLSID* out);
// "bmp", "jpeg", "gif", "tiff" or "png" (case-sensitive) give "image/<word>"; anything else
// gives "image/png".
CString ImageFormatForWord(const CString& word);
// The word that means: embed no image.
bool IsNoEmbedWord(const CString& word);
