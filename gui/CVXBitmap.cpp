// The shared bitmap value and its equality (see CVXBitmap.h).
#include "gui/CVXBitmap.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <sys/stat.h>

using namespace Gdiplus;

CVXBitmap::CVXBitmap(Bitmap* drawing) : m_pBitmap(drawing)
{
    // A null drawing is accepted and leaves the size at 0 x 0.
    if (drawing)
    {
        m_nWidth = drawing->GetWidth();
        m_nHeight = drawing->GetHeight();
    }
}

CVXBitmap::CVXBitmap(const CString& path) : m_strPath(path)
{
    LoadFromFile();
}

CVXBitmap::~CVXBitmap()
{
    // The object owns both images. Either may be null, which delete accepts.
    delete m_pBitmap;
    delete m_pSource;
}

void CVXBitmap::LoadFromFile()
{
    struct stat st;
    // This test comes before anything is released, so an empty path or a missing file leaves the
    // present images and size as they were.
    if (m_strPath.IsEmpty() || ::stat(m_strPath.GetString(), &st) != 0)
        return;
    delete m_pBitmap;
    m_pBitmap = nullptr;
    std::unique_ptr<Bitmap> temp(Bitmap::FromFile(m_strPath.GetString()));
    m_nWidth = temp->GetWidth();
    m_nHeight = temp->GetHeight();
    // Through PNG in memory, so the source no longer depends on the file's format.
    std::vector<std::uint8_t> png;
    CLSID clsid;
    // On this exit m_pBitmap stays null, so IsEqual answers false for this object.
    if (FindImageEncoderClsid(L"image/png", &clsid) < 0 || temp->Save(&png, &clsid) != Ok)
        return;
    delete m_pSource;
    m_pSource = Bitmap::FromBytes(png.data(), png.size());
    m_pBitmap = m_pSource->Clone(Rect(0, 0, int(m_nWidth), int(m_nHeight)), PixelFormat32bppPARGB);
}

CVXBitmap* CVXBitmap::FromBytes(const void* data, size_t size)
{
    Bitmap* source = Bitmap::FromBytes(data, size);
    Bitmap* drawing = source->Clone(Rect(0, 0, int(source->GetWidth()), int(source->GetHeight())),
                                    PixelFormat32bppPARGB);
    // The constructor takes only the drawing copy, so the source is attached afterwards; from then
    // on the destructor frees both. The caller owns the returned object, whose path stays empty.
    auto* v = new CVXBitmap(drawing);
    v->m_nWidth = source->GetWidth();
    v->m_nHeight = source->GetHeight();
    v->m_pSource = source;
    return v;
}

bool CVXBitmap::IsEqual(const CVXBitmap& other) const
{
    // An object without a drawing bitmap equals nothing, not even itself.
    return m_pBitmap && other.m_pBitmap && BitmapsEqual(m_pBitmap, other.m_pBitmap);
}

bool MakeCompositedDib(const Bitmap* bitmap, CompositedDib* out)
{
    if (!bitmap || !bitmap->HasPixels())
        return false;
    out->width = int(bitmap->GetWidth());
    out->height = int(bitmap->GetHeight());
    std::vector<std::uint32_t> pre = bitmap->PremultipliedWords();
    out->bits.resize(pre.size() * 4);
    for (size_t i = 0; i < pre.size(); ++i)
    {
        // No sum exceeds 255, because a premultiplied channel is at most its alpha.
        // Half-transparent black (alpha 128, colour 0) gives 127, and a fully transparent pixel
        // gives 255.
        std::uint32_t v = pre[i], inv = 255 - (v >> 24);
        // premultiplied colour + white x (1 - alpha)
        for (int c = 0; c < 3; ++c)
            out->bits[4 * i + c] = std::uint8_t(((v >> (8 * c)) & 255) + inv);
        // The original alpha is dropped, so a fully transparent image equals an opaque white one
        // of the same size.
        out->bits[4 * i + 3] = 255;
    }
    return true;
}

int CompareGdiBitmaps(const CompositedDib* a, const CompositedDib* b)
{
    if (!a && !b)
        return 1;
    if (!a || !b)
        return 0;
    if (a->bits.empty() || b->bits.empty())
        return 2; // unreadable
    // Only the byte counts are compared here: 2 x 3 and 3 x 2 pixels both take 24 bytes.
    // BitmapsEqual therefore checks width and height first.
    if (a->bits.size() != b->bits.size())
        return 0;
    return std::memcmp(a->bits.data(), b->bits.data(), a->bits.size()) == 0 ? 1 : 0;
}

bool BitmapsEqual(const Bitmap* a, const Bitmap* b)
{
    if (!a || !b || a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight())
        return false;
    CompositedDib da, db;
    // The results can be ignored: a failed conversion leaves the bits empty, the comparison then
    // answers 2, and only 1 counts as equal.
    MakeCompositedDib(a, &da);
    MakeCompositedDib(b, &db);
    return CompareGdiBitmaps(&da, &db) == 1;
}

int FindImageEncoderClsid(const wchar_t* mime, CLSID* out)
{
    unsigned count = 0, size = 0;
    if (!mime || GetImageEncodersSize(&count, &size) != Ok || size == 0)
        return -1;
    std::vector<ImageCodecInfo> codecs(count);
    if (GetImageEncoders(count, size, codecs.data()) != Ok)
        return -1;
    for (unsigned i = 0; i < count; ++i)
        if (std::wcscmp(codecs[i].MimeType, mime) == 0)
        {
            // Callers that need only the index may pass null. Index 0 is a valid find, so test the
            // result for being negative, not for zero.
            if (out)
                *out = codecs[i].Clsid;
            return int(i);
        }
    return -1;
}

CString ImageFormatForWord(const CString& word)
{
    for (const char* w : {"bmp", "jpeg", "gif", "tiff", "png"})
        if (word == w)
        {
            CString mime("image/");
            mime += word;
            return mime;
        }
    // Near misses also end here: "JPEG" and "jpg" both give "image/png".
    return CString("image/png");
}

bool IsNoEmbedWord(const CString& word)
{
    // Test for this word before asking for a format, since ImageFormatForWord turns "none" into
    // "image/png".
    return word == "none";
}
