#include "engine/BitmapStore.h"

#include "gui/CVXBitmap.h"
#include "platform/app/RunMode.h"
#include "platform/files/PathUtils.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>

namespace
{
bool g_releaseFlag = false;
} // namespace

bool GetBitmapReleaseFlag()
{
    return g_releaseFlag;
}

void SetBitmapReleaseFlag(bool release)
{
    g_releaseFlag = release;
}

BitmapStore& SharedBitmapStore()
{
    static BitmapStore store;
    return store;
}

BitmapStore::~BitmapStore()
{
    DeleteAll();
}

void BitmapStore::DeleteAll()
{
    for (CVXBitmap* b : m_entries)
        delete b;
    m_entries.clear();
}

CVXBitmap* BitmapStore::AddShared(CVXBitmap* b)
{
    if (!b)
        return nullptr;
    for (CVXBitmap* entry : m_entries)
        if (entry->IsEqual(*b))
        {
            if (entry != b)
                delete b;
            ++entry->m_nUseCount;
            return entry;
        }
    m_entries.push_back(b);
    ++b->m_nUseCount;
    return b;
}

CVXBitmap* BitmapStore::AddFromFile(const CString& path)
{
    if (!FileExists(path))
        return AddShared(nullptr);
    return AddShared(new CVXBitmap(path));
}

CVXBitmap* BitmapStore::AcquireAt(int index)
{
    CVXBitmap* b = GetAt(index);
    if (b)
        ++b->m_nUseCount;
    return b;
}

bool BitmapStore::Release(CVXBitmap* b)
{
    auto it = std::find(m_entries.begin(), m_entries.end(), b);
    if (it == m_entries.end())
        return false;
    if (--b->m_nUseCount != 0)
        return false;
    if (IsExportedRunMode() || g_releaseFlag)
    {
        m_entries.erase(it);
        delete b;
    }
    return true;
}

int BitmapStore::IndexOf(const CVXBitmap* b) const
{
    auto it = std::find(m_entries.begin(), m_entries.end(), b);
    return it == m_entries.end() ? 0 : static_cast<int>(it - m_entries.begin());
}

int BitmapStore::FindEqualBitmap(const Gdiplus::Bitmap* image) const
{
    if (!image)
        return -1;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->m_pBitmap && BitmapsEqual(m_entries[i]->m_pBitmap, image))
            return static_cast<int>(i);
    return -1;
}

Gdiplus::Bitmap* BitmapStore::GetDrawBitmapAt(int index) const
{
    CVXBitmap* b = GetAt(index);
    return b ? b->m_pBitmap : nullptr;
}

CVXBitmap* BitmapStore::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_entries[static_cast<size_t>(index)];
}

void BitmapStore::PurgeUnused(bool deleteThem)
{
    std::vector<CVXBitmap*> unused;
    for (CVXBitmap* b : m_entries)
        if (b->m_nUseCount == 0 && std::find(unused.begin(), unused.end(), b) == unused.end())
            unused.push_back(b);
    std::erase_if(m_entries, [&](CVXBitmap* b)
                  { return std::find(unused.begin(), unused.end(), b) != unused.end(); });
    if (deleteThem)
        for (CVXBitmap* b : unused)
            delete b;
}

void BitmapStore::BeginSave()
{
    m_backup = m_entries;
    m_saving = true;
    PurgeUnused(false);
}

void BitmapStore::SaveBitmaps(CArchive& ar) const
{
    ar << static_cast<int32_t>(m_entries.size());
    Gdiplus::CLSID png;
    const bool havePng = FindImageEncoderClsid(L"image/png", &png) >= 0;
    for (const CVXBitmap* b : m_entries)
    {
        std::vector<uint8_t> bytes;
        if (havePng && b && b->m_pBitmap && b->m_nUseCount > 0)
        {
            // The source image as decoded; an entry made from a drawing bitmap alone has none.
            const Gdiplus::Bitmap* image = b->m_pSource ? b->m_pSource : b->m_pBitmap;
            if (image->Save(&bytes, &png) != Gdiplus::Ok)
                bytes.clear();
        }
        ar << static_cast<int32_t>(bytes.size());
        ar.Write(bytes.data(), bytes.size());
    }
}

void BitmapStore::EndSave()
{
    if (!m_saving)
        return;
    m_entries = m_backup;
    m_backup.clear();
    m_saving = false;
}

void BitmapStore::LoadBitmaps(CArchive& ar, int16_t)
{
    int32_t count = ar.ReadValue<int32_t>();
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t length = ar.ReadValue<int32_t>();
        if (length == 0)
            continue;
        // A length from the stream is checked against what is left before it is allocated.
        if (length < 0)
            throw CArchiveException(CArchiveException::badSchema);
        ar.RequireBytes(static_cast<uint64_t>(length));
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        ar.ReadExact(bytes.data(), bytes.size());
        CVXBitmap* b = CVXBitmap::FromBytes(bytes.data(), bytes.size());
        b->m_nUseCount = 0;
        m_entries.push_back(b);
    }
}
