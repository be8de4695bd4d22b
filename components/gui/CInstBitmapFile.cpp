// The bitmap file component (see CInstBitmapFile.h).
#include "components/gui/CInstBitmapFile.h"

#include "components/gui/BitmapCodec.h"
#include "engine/BitmapStore.h"
#include "engine/CEngineState.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "gui/CVXBitmap.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

// Holds one counted use of a bitmap store entry and serves its pixels, width and height to the
// outputs. A trigger fills the entry from a file or the clipboard, a load fills it from a store
// index or embedded bytes, and each of these releases the old entry first. Leaving the engine
// swaps the entry for its index, and registering again swaps it back.
KESTRUNE_STRING_TEXTS(CInstBitmapFile, 20541, 20540)

CInstBitmapFile::~CInstBitmapFile()
{
    ReleaseEntry();
    UnregisterFromParentModule();
}

BitmapStore& CInstBitmapFile::Store()
{
    // An entry has to go back to the store it came from, so it must not be kept across a change of
    // engine.
    CSynth* engine = GetSynth();
    return engine ? engine->GetBitmapStore() : SharedBitmapStore();
}

void CInstBitmapFile::ReleaseEntry()
{
    if (m_pEntry)
        Store().Release(m_pEntry);
    m_pEntry = nullptr;
}

void CInstBitmapFile::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 1)
    {
        const CString name =
            kestrune::ResolveSchematicPath(this, kestrune::PullString(this, 0, NewStamp()));
        ReleaseEntry();
        const CString path = kestrune::BitmapFilePath(name);
        // An empty path leaves no entry: the old image is gone and the outputs stay quiet.
        m_pEntry = path.IsEmpty() ? nullptr : Store().AddFromFile(path);
    }
    else if (inIndex == 2)
    {
        // Paste sets m_pEntry without looking at its old value, so the use held there must be
        // given back first. A clipboard without an image therefore leaves the component empty.
        ReleaseEntry();
        Paste();
    }
    else
        return;
    if (!m_pEntry)
        return;
    for (int k = 0; k < 3; ++k)
        kestrune::TriggerOutput(this, k, NewStamp());
}

void CInstBitmapFile::Paste()
{
    CSynth* engine = GetSynth();
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    std::vector<uint8_t> bytes;
    if (!window || !window->ReadClipboardImage(&bytes))
        return;
    // The clipboard's image draws as it is; its premultiplied copy is the saved source.
    Gdiplus::Bitmap* pasted = Gdiplus::Bitmap::FromBytes(bytes.data(), bytes.size());
    // Nothing else holds the decoded bitmap yet, so it is deleted here when the bytes gave no
    // pixels.
    if (!pasted->HasPixels())
    {
        delete pasted;
        return;
    }
    auto* entry = new CVXBitmap(pasted);
    // SaveBinData encodes m_pSource, so without it the pasted image would be missing from an
    // embedded save.
    entry->m_pSource = kestrune::CopyPremultiplied(pasted);
    m_pEntry = Store().AddShared(entry);
}

Gdiplus::Bitmap* CInstBitmapFile::R2L_GetBitmap(uint32_t, int)
{
    return m_pEntry ? m_pEntry->m_pBitmap : nullptr;
}

int CInstBitmapFile::R2L_GetInt(uint32_t, int outIndex)
{
    if (!m_pEntry)
        return 0;
    if (outIndex == 1)
        return static_cast<int>(m_pEntry->m_nWidth);
    if (outIndex == 2)
        return static_cast<int>(m_pEntry->m_nHeight);
    return 0;
}

void CInstBitmapFile::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    if (GetSynth() && m_pEntry)
    {
        // The index must be read before ReleaseEntry clears the pointer. A repeated call finds no
        // entry and leaves the saved index alone.
        m_nSavedIndex = Store().IndexOf(m_pEntry);
        ReleaseEntry();
    }
}

void CInstBitmapFile::RegisterWithSynth()
{
    if (GetSynth() && m_nSavedIndex >= 0)
    {
        if (!m_pEntry)
            m_pEntry = Store().AcquireAt(m_nSavedIndex);
        // Cleared so that a second call does not take another use of the entry.
        m_nSavedIndex = -1;
    }
}

void CInstBitmapFile::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstBitmapFile::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

bool CInstBitmapFile::TriggersOnInput(int)
{
    return false;
}

bool CInstBitmapFile::SavesIndex()
{
    // Store indexes mean something only where the store record is written with the
    // components: in an export. An ordinary schematic or module file carries no store, so
    // there the image is embedded, or it would be lost on the next load.
    CSynth* engine = GetSynth();
    return engine && engine->m_bSaveBitmapIndexes && engine->GetEngineState() &&
           engine->GetEngineState()->m_exportInProgress;
}

void CInstBitmapFile::SaveBinData(CArchive& ar)
{
    CSynth* engine = GetSynth();
    // Below version 79 there is no mode byte to tell an index from image bytes, so the image is
    // embedded even in an export. Without an engine the newer layout is used.
    const bool withMode = !engine || engine->GetSchematicWriteVersion() >= kModeByteVersion;
    if (withMode && SavesIndex())
    {
        // -1 stands for no entry; LoadBinData looks up only indexes from 0.
        ar << uint8_t{1} << static_cast<int32_t>(m_pEntry ? Store().IndexOf(m_pEntry) : -1);
        return;
    }
    if (withMode)
        ar << uint8_t{0};
    std::vector<uint8_t> png;
    if (m_pEntry && m_pEntry->m_pSource)
        kestrune::EncodeBitmap(*m_pEntry->m_pSource, "image/png", &png);
    // Written even when png is empty, because LoadBinData reads an image record whenever the mode
    // is 0.
    kestrune::WriteImageBytes(ar, png);
}

void CInstBitmapFile::LoadBinData(CArchive& ar, int16_t version)
{
    ReleaseEntry();
    // Stays 0 for versions before 79, which sends them down the embedded path.
    uint8_t mode = 0;
    if (version >= kModeByteVersion)
        ar >> mode;
    if (mode != 0)
    {
        const int32_t index = ar.ReadValue<int32_t>();
        if (index >= 0)
            m_pEntry = Store().AcquireAt(index);
        return;
    }
    const std::vector<uint8_t> bytes = kestrune::ReadImageBytes(ar);
    if (!bytes.empty())
        m_pEntry = Store().AddShared(CVXBitmap::FromBytes(bytes.data(), bytes.size()));
}
