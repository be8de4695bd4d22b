// What the bitmap components share: encoding a bitmap with the encoder of a MIME type, the
// length-prefixed image bytes of their payloads (lengths checked against the archive before
// anything is allocated), premultiplied copies, and reading a file through an encoder so that
// the bitmap no longer refers to the file.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

class CArchive;
class CInst;
namespace Gdiplus
{
class Bitmap;
}

namespace kestrune
{
// The bytes of the bitmap encoded for the MIME type ("image/png" ...); false, with `out`
// empty, when there is no such encoder or encoding failed (a bitmap without pixels).
bool EncodeBitmap(const Gdiplus::Bitmap& bitmap, const CString& mime, std::vector<uint8_t>* out);
// int32 length, then the bytes.
void WriteImageBytes(CArchive& ar, const std::vector<uint8_t>& bytes);
// An int32 length and that many bytes; a negative length or one beyond the end of the
// archive raises the archive exception before anything is allocated.
std::vector<uint8_t> ReadImageBytes(CArchive& ar);
// One embedded image: uint8 present (0 without a bitmap or for the word "none"), then when 1
// the bitmap encoded for the format word (ImageFormatForWord) as length and bytes.
void WriteEmbeddedImage(CArchive& ar, const Gdiplus::Bitmap* bitmap, const CString& formatWord);
// Reads one; null when none is present or its length is 0 (the caller owns the bitmap).
Gdiplus::Bitmap* ReadEmbeddedImage(CArchive& ar);
// The bitmap's whole area in 32 bpp premultiplied ARGB; a bitmap without pixels gives a
// bitmap without pixels. Null for null. The caller owns it.
Gdiplus::Bitmap* CopyPremultiplied(const Gdiplus::Bitmap* bitmap);
// The bitmap's whole area in its own pixel format (the same rules).
Gdiplus::Bitmap* CopyInOwnFormat(const Gdiplus::Bitmap* bitmap);
// The file (a stored path, through the one path mapping) decoded, encoded with the MIME
// type's encoder into `buffer` and decoded again; null when the path opens nothing.
Gdiplus::Bitmap* LoadThroughEncoder(const CString& storedPath, const CString& mime,
                                    std::vector<uint8_t>* buffer);
// The stored path as the file functions take it; empty when it opens nothing.
CString BitmapFilePath(const CString& storedPath);
// The bitmap pulled from an input, or null.
Gdiplus::Bitmap* PullBitmap(CInst* c, int inIndex, uint32_t stamp);
} // namespace kestrune
