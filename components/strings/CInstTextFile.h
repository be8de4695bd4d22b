// Text file load and save. Files are bytes: no character set conversion, no signature
// detection, line ends as they are. Both resolve their path the same way (ResolveTextPath):
// a relative path or a bare file name is taken in the engine's schematic folder. The path
// reaches the file system only through StoredPathToNative (platform/files/CParsePath.h): an
// absolute POSIX path opens as it stands, a drive-letter path opens nothing; no shell and no
// wildcard is involved.
//
// A load opens only a regular file, never waits on it (a FIFO or a folder fires nothing), and
// refuses files above kMaxTextFileBytes; a read error leaves the text as it was and fires
// nothing. A save writes a temporary file next to the target and renames it into place, so a
// failed save leaves the old file whole and fires nothing.
#pragma once

#include "components/strings/StringComponent.h"

class CInstTextLoad : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstTextLoad, CInst)
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    CString m_text;
};

class CInstTextSave : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstTextSave, CInst)
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

namespace kestrune
{
// The stored path of `text` resolved against `schematicFolder` (none without an engine).
CString ResolveTextPath(const CString& text, const CString* schematicFolder);
// The file's bytes read in blocks of 100, each block kept up to its first zero byte; false
// (and `text` untouched) when the file cannot be opened, is no regular file, is too large or
// cannot be read.
bool LoadTextFile(const CString& storedPath, CString& text);
// False when nothing was written (no space, no folder, an I/O error).
bool SaveTextFile(const CString& storedPath, const CString& text);
} // namespace kestrune
