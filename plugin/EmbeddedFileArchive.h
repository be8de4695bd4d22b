// The archive of embedded files appended to an exported plugin or application: the template
// binary, then the entries' bytes one after the other, a directory, the entry count and the
// magic "QTRV" as the file's last four bytes. It is found from the end, so the binary in front
// needs no change. All integers are little-endian int32; offsets count from the start of the
// whole file, so the file stays below 2 GiB.
//
//   entry blobs   in adding order, no padding
//   directory     per entry, in adding order: offset, size, name bytes (no terminator),
//                 name length (after the name, so a reader from the end meets it first)
//   count         int32
//   magic         "QTRV"
//
// The kind of an entry is the end of its name, case-sensitive: ".kts" a scrambled schematic
// stream (it becomes a memory file), ".dll" a DLL image (kept as bytes, mapped from memory
// only when a component of a running schematic calls it), anything else
// (".inf" too) is skipped. Entries the writer receives from memory are scrambled
// (plugin/Scramble.h, restarting at 0 for every entry); entries added from disk are copied
// unchanged.
//
// The reader trusts nothing it reads: the count, every name length, size and offset are
// checked against the file's real length before anything is allocated or read, and the
// entries must not overlap (so all of them together never claim more than the file). A directory
// that fails any check is not used at all (no entries, one message through the message sink);
// a file without the magic, or with a count of 0, simply has no entries.
#pragma once

#include "platform/dll/MemoryDll.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

// One entry: for a disk entry the name is the file's path and `source` is null; a memory
// entry reads `source` (not owned) from its current position when the archive is written.
struct EmbeddedFileEntry
{
    CString name;
    int32_t size = 0;
    int32_t offset = 0; // 0 until the entry's bytes are written
    CFile* source = nullptr;
    CString diskPath; // the writer's disk entries: the file read (the name may differ)
};

inline constexpr char kEmbeddedArchiveMagic[4] = {'Q', 'T', 'R', 'V'};

// Reads up to `count` bytes and unscrambles those actually read (position 0 at buffer[0]);
// answers how many were read.
uint32_t ReadUnscrambled(CFile& file, void* buffer, uint32_t count);
// Scrambles `count` bytes of the buffer in place (position 0 at buffer[0]) and writes them.
void WriteScrambled(CFile& file, void* buffer, uint32_t count);

class EmbeddedFileArchiveReader
{
  public:
    // Opens the file for reading, reads the directory and loads every entry. A file that
    // cannot be opened gives no entries.
    explicit EmbeddedFileArchiveReader(const CString& path);
    // The same over a file already open (a memory file in the tests and the fuzz target).
    explicit EmbeddedFileArchiveReader(CFile& file);
    EmbeddedFileArchiveReader(const EmbeddedFileArchiveReader&) = delete;
    EmbeddedFileArchiveReader& operator=(const EmbeddedFileArchiveReader&) = delete;

    // One memory file per schematic entry that held bytes, in reading order (the entry
    // written last comes first), each positioned at its start.
    std::vector<std::unique_ptr<CMemFile>> TakeMemoryFiles();
    // Entry name -> the DLL, deferred (DeferDllImage: mapped by the first lookup of a running
    // schematic, so the reader runs nothing it reads); empty for an image that would not map.
    EmbeddedDllMap TakeDllMap();
    // Every directory entry in reading order, last written first (names, sizes, offsets).
    const std::vector<EmbeddedFileEntry>& GetEntries() const { return m_entries; }

  private:
    void Read(CFile& file);
    bool ReadDirectory(CFile& file);
    void LoadEntry(CFile& file, const EmbeddedFileEntry& entry);
    // The path for messages ("the file" for a reader over an open file).
    CString Where() const;

    CString m_path;
    std::vector<EmbeddedFileEntry> m_entries;
    std::vector<std::unique_ptr<CMemFile>> m_memoryFiles;
    EmbeddedDllMap m_dlls;
};

class EmbeddedFileArchiveWriter
{
  public:
    // Results of WriteEntries and CreateArchiveFile.
    enum Result : int
    {
        kWritten = 0,
        kNoEntries = 1,
        kCopyFailed = 2,
        kWriteFailed = 3,  // the temporary copy could not be opened, or a file error
        kEntryMissing = 4, // a disk entry's file could not be opened
    };

    // `tempFolder` receives the temporary copy (the system's temporary folder when empty).
    EmbeddedFileArchiveWriter(const CString& templatePath, const CString& tempFolder);
    EmbeddedFileArchiveWriter(const EmbeddedFileArchiveWriter&) = delete;
    EmbeddedFileArchiveWriter& operator=(const EmbeddedFileArchiveWriter&) = delete;

    // A disk entry, stored unchanged, named by its path or by `name` when one is given (a name
    // that says nothing of the machine it was made on); false when the file cannot be opened.
    bool AddFile(const CString& path, const CString& name = CString());
    // A memory entry of the object's current length, scrambled when written; the object is
    // read from its current position then, so seek it to its start. False for null.
    bool AddMemoryFile(CFile* file, const CString& name);
    // Appends blobs, directory, count and magic at the current position of `out`: 0, 4 when a
    // disk entry's file cannot be opened (what was written stays), 3 on a file error (also a
    // position beyond what the 32-bit offsets can name).
    int WriteEntries(CFile& out);
    // The template with the archive appended, at `destination`: 0 done, 1 no entries, 2 a copy
    // failed (also: the destination is a folder), 3 the temporary copy could not be opened or
    // a file error, 4 a disk entry is missing. The temporary copy is a fresh file of a unique
    // name in the temporary folder (several exports may run at once) and is gone afterwards,
    // whatever the result. The result reaches the destination through a file beside it that
    // is renamed over it: a library a host has mapped keeps its bytes, and a failed copy
    // keeps the old file.
    int CreateArchiveFile(const CString& destination);

    const std::vector<EmbeddedFileEntry>& GetEntries() const { return m_entries; }

  private:
    CString m_templatePath;
    CString m_tempFolder;
    std::vector<EmbeddedFileEntry> m_entries;
};
