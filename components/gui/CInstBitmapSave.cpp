// The bitmap save component (see CInstBitmapSave.h).
#include "components/gui/CInstBitmapSave.h"

#include "components/gui/BitmapCodec.h"
#include "gui/CVXBitmap.h"
#include "platform/files/CParsePath.h"
#include "platform/files/PathUtils.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/msgbox/Log.h"
#include "resources/StringResources.h"

// Encodes the input bitmap and writes it to a file on a trigger at input 2. L2R_TriggerId pulls
// the bitmap, path and format word, and SaveBitmapFile does the work and reports whether it
// succeeded. Without an input bitmap nothing is written and the output does not fire.
KESTRUNE_STRING_TEXTS(CInstBitmapSave, 20549, 20548)

bool CInstBitmapSave::SaveBitmapFile(const Gdiplus::Bitmap& bitmap, const CString& storedPath,
                                     const CString& formatWord)
{
    const CString path = kestrune::BitmapFilePath(storedPath);
    if (path.IsEmpty())
        return false;
    // The folder is created first, because a file cannot be written into a folder that does not
    // exist.
    const CString folder = GetFolderOfPath(path);
    if (!folder.IsEmpty())
        CreateFolderPath(folder);
    // The image is encoded fully in memory, so a failure to encode leaves the target file
    // untouched.
    std::vector<uint8_t> bytes;
    if (!kestrune::EncodeBitmap(bitmap, ImageFormatForWord(formatWord), &bytes))
        return false;
    return ReplaceFileContents(kestrune::StoredPathToNative(storedPath), bytes.data(),
                               bytes.size());
}

void CInstBitmapSave::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 2)
        return;
    Gdiplus::Bitmap* bitmap = kestrune::PullBitmap(this, 0, NewStamp());
    if (!bitmap)
        return;
    const CString name = kestrune::PullString(this, 1, NewStamp());
    const CString word = kestrune::PullString(this, 3, NewStamp());
    if (!SaveBitmapFile(*bitmap, name, word))
        kestrune::LogWarning("the bitmap could not be saved to \"" + name + "\"");
    kestrune::TriggerOutput(this, 0, NewStamp());
}
