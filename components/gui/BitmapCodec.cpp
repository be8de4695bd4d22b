// The bitmap components' shared encoding and payload helpers (see BitmapCodec.h).
#include "components/gui/BitmapCodec.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "gui/CVXBitmap.h"
#include "platform/files/CParsePath.h"
#include "platform/files/PathUtils.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CObject.h"

#include <memory>
#include <string>

using namespace Gdiplus;

namespace kestrune
{
bool EncodeBitmap(const Bitmap& bitmap, const CString& mime, std::vector<uint8_t>* out)
{
    out->clear();
    const std::string text(mime.GetString());
    const std::wstring wide(text.begin(), text.end());
    CLSID clsid;
    if (FindImageEncoderClsid(wide.c_str(), &clsid) < 0 || bitmap.Save(out, &clsid) != Ok)
    {
        out->clear();
        return false;
    }
    return true;
}

void WriteImageBytes(CArchive& ar, const std::vector<uint8_t>& bytes)
{
    ar << static_cast<int32_t>(bytes.size());
    if (!bytes.empty())
        ar.Write(bytes.data(), bytes.size());
}

std::vector<uint8_t> ReadImageBytes(CArchive& ar)
{
    const int32_t length = ar.ReadValue<int32_t>();
    if (length < 0)
        throw CArchiveException(CArchiveException::badSchema);
    ar.RequireBytes(static_cast<uint64_t>(length));
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (length > 0)
        ar.ReadExact(bytes.data(), bytes.size());
    return bytes;
}

void WriteEmbeddedImage(CArchive& ar, const Bitmap* bitmap, const CString& formatWord)
{
    if (!bitmap || IsNoEmbedWord(formatWord))
    {
        ar << uint8_t{0};
        return;
    }
    ar << uint8_t{1};
    std::vector<uint8_t> bytes;
    EncodeBitmap(*bitmap, ImageFormatForWord(formatWord), &bytes);
    WriteImageBytes(ar, bytes);
}

Bitmap* ReadEmbeddedImage(CArchive& ar)
{
    uint8_t present = 0;
    ar >> present;
    if (present != 1)
        return nullptr;
    const std::vector<uint8_t> bytes = ReadImageBytes(ar);
    return bytes.empty() ? nullptr : Bitmap::FromBytes(bytes.data(), bytes.size());
}

namespace
{
Bitmap* CopyArea(const Bitmap* bitmap, PixelFormat format)
{
    if (!bitmap)
        return nullptr;
    if (!bitmap->HasPixels())
        return Bitmap::FromBytes(nullptr, 0);
    Bitmap* copy = bitmap->Clone(
        Rect(0, 0, static_cast<int>(bitmap->GetWidth()), static_cast<int>(bitmap->GetHeight())),
        format);
    return copy ? copy : Bitmap::FromBytes(nullptr, 0);
}
} // namespace

Bitmap* CopyPremultiplied(const Bitmap* bitmap)
{
    return CopyArea(bitmap, PixelFormat32bppPARGB);
}

Bitmap* CopyInOwnFormat(const Bitmap* bitmap)
{
    return bitmap ? CopyArea(bitmap, bitmap->GetPixelFormat()) : nullptr;
}

CString BitmapFilePath(const CString& storedPath)
{
    return StoredPathToPosix(storedPath);
}

Bitmap* LoadThroughEncoder(const CString& storedPath, const CString& mime,
                           std::vector<uint8_t>* buffer)
{
    const CString path = BitmapFilePath(storedPath);
    if (path.IsEmpty() || !FileExists(path))
        return nullptr;
    std::unique_ptr<Bitmap> decoded(Bitmap::FromFile(path.GetString()));
    EncodeBitmap(*decoded, mime, buffer);
    return Bitmap::FromBytes(buffer->data(), buffer->size());
}

Bitmap* PullBitmap(CInst* c, int inIndex, uint32_t stamp)
{
    CInstInput* in = c->GetInput(inIndex);
    return in ? in->R2L_GetBitmap(stamp) : nullptr;
}
} // namespace kestrune
