// The bitmap store: the images of an engine's bitmap components, shared. A component hands its
// image to the store, which keeps one entry for identical images (pixel equality, see
// gui/CVXBitmap.h) and counts the components that use each entry. An exported plugin carries
// the store as a counted list of PNG images in its header, and components name their image by
// its index in that list:
//
//   BitmapStoreRecord   int32 count N, then N times: int32 length L (0 = no image), L bytes PNG
//
// Each CSynth owns one store (CSynth::GetBitmapStore); SharedBitmapStore() serves components
// that have no engine. The length of every image is checked against the bytes left in the
// archive before anything is allocated: a damaged record raises the archive exception, as an
// early end of the stream does. Not locked: used on the loading or editing thread.
#pragma once

#include <cstdint>
#include <vector>

class CArchive;
class CString;
class CVXBitmap;
namespace Gdiplus
{
class Bitmap;
}

class BitmapStore
{
  public:
    BitmapStore() = default;
    ~BitmapStore();
    BitmapStore(const BitmapStore&) = delete;
    BitmapStore& operator=(const BitmapStore&) = delete;

    // Deletes every entry and empties the list.
    void DeleteAll();
    // The first equal entry (b is deleted) or b itself, appended; its use count goes up by
    // one. Null for null.
    CVXBitmap* AddShared(CVXBitmap* b);
    // A new entry from the file through AddShared; null when no file matches the path.
    CVXBitmap* AddFromFile(const CString& path);
    // The entry at the index with its use count raised; null out of range (nothing changes).
    CVXBitmap* AcquireAt(int index);
    // Lowers the use count of the entry; true when it reached 0. Then in run modes 1 and 2, or
    // with the release flag set, the entry is taken out and deleted; otherwise it stays at its
    // index with count 0, so a component put back can acquire it again. False when absent.
    bool Release(CVXBitmap* b);
    // The first position holding b; 0 when b is absent (the same as the first entry).
    int IndexOf(const CVXBitmap* b) const;
    // The first entry whose drawing bitmap equals the image; -1 when none does.
    int FindEqualBitmap(const Gdiplus::Bitmap* image) const;
    // The drawing bitmap at the index, or null out of range; the use count stays.
    Gdiplus::Bitmap* GetDrawBitmapAt(int index) const;
    // Takes every entry of use count 0 out of the list; deletes them when asked.
    void PurgeUnused(bool deleteThem);

    // A save: BeginSave keeps a copy of the list and takes the unused entries out (alive), so
    // that the indices saved by the components count only used entries; SaveBitmaps writes
    // the record; EndSave puts the list back as it was.
    void BeginSave();
    void SaveBitmaps(CArchive& ar) const;
    void EndSave();
    // Appends the record's images with use count 0 (no equality check); a length of 0 adds
    // nothing. An image that cannot be decoded still gives an entry, without a drawing bitmap.
    void LoadBitmaps(CArchive& ar, int16_t version);

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    CVXBitmap* GetAt(int index) const;

  private:
    std::vector<CVXBitmap*> m_entries; // owned
    std::vector<CVXBitmap*> m_backup;  // not owning: the list kept during a save
    bool m_saving = false;             // between BeginSave and EndSave
};

// The store of bitmap components without an engine; one for the process.
BitmapStore& SharedBitmapStore();

// The process-wide release flag: with it set, Release deletes entries in every run mode.
bool GetBitmapReleaseFlag();
void SetBitmapReleaseFlag(bool release);
