// The document container: a schematic stream stored plainly or as a zip archive whose first
// entry holds the whole stream ("schematic.qtv" when we write it; any name when we read it).
// Code that reads or writes the stream uses GetArchive() and never sees the difference.
//
//   path mode    load: the zip file's first entry is unpacked into memory at construction;
//                store: the stream collects in memory and becomes the zip file at Close()
//   memory mode  load: the target's bytes (from its position to its end), unscrambled when
//                asked, are opened as a zip and unpacked; store: at Close() the target gets
//                the zip, or the plain stream when the zip would not be smaller, so readers
//                test for "PK" (IsZipStream) and take either
//
// Unpacking never believes the size the zip states: it takes what the inflater really gives,
// in chunks of 1,000,000 bytes, up to GetMaxUnpackedBytes() (1 GiB). A bigger entry (a zip
// bomb or a lying size), a damaged entry or a failed check sum leave the stream empty, so
// that reading it fails in the archive, and say so through the message sink. A store that
// fails (the zip file cannot be made or written) is reported too, and Close() answers false.
// The scramble of the memory form is the one of plugin/Scramble.h, counted from the zip's
// first byte. The zip archives themselves are made and read by platform/zip/SingleEntryZip.h
// (the engine's goal reader opens zipped schematics there too, below this layer).
#pragma once

#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/CString.h"
#include "platform/zip/SingleEntryZip.h"

#include <cstddef>
#include <vector>

class SchematicDocument
{
  public:
    static constexpr const char* kEntryName = "schematic.qtv";
    static constexpr size_t kChunkBytes = kestrune::kZipChunkBytes;
    static constexpr unsigned kMemoryGrowBytes = 2000000;

    SchematicDocument(const CString& path, bool load);
    // `target` is not owned; a stored document is in it once the container is closed.
    SchematicDocument(CFile* target, bool load, bool scrambled);
    ~SchematicDocument();
    SchematicDocument(const SchematicDocument&) = delete;
    SchematicDocument& operator=(const SchematicDocument&) = delete;

    // The archive over the plain stream: loading or storing as the document is.
    CArchive& GetArchive() { return m_archive; }
    // Load: releases the stream. Store: packs it into the file or the target. Runs once (the
    // destructor runs it too); false when a store failed or a load had failed.
    bool Close();
    // Load: the zip was opened and its first entry unpacked whole. Store: no store failed.
    bool IsValid() const { return m_valid; }

    // True when the file's first two bytes are "PK"; false when it cannot be opened or is
    // shorter.
    static bool IsZipFile(const CString& path);
    // True when the object's first two bytes are "PK"; the object is left at position 0.
    // False for null.
    static bool IsZipStream(CFile* file);

    // The most a zipped stream may unpack to; the tests lower it (answers the previous one).
    static size_t GetMaxUnpackedBytes();
    static size_t SetMaxUnpackedBytes(size_t bytes);

  private:
    // Writes into the plain stream.
    kestrune::UnzipSink MemorySink();
    // The stream is valid when the unpacking succeeded; otherwise it is emptied, and a
    // damaged or oversized zip is reported.
    void Unpacked(kestrune::UnzipResult result, const CString& what);
    bool StoreToPath(const std::vector<uint8_t>& plain);
    void StoreToTarget(const std::vector<uint8_t>& plain);

    CString m_path;
    bool m_load;
    bool m_scrambled = false;
    bool m_closed = false;
    bool m_valid = true;
    CMemFile m_memory{kMemoryGrowBytes};
    CFile* m_target = nullptr;
    CArchive m_archive;
};
