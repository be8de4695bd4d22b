// Zip archives of one entry, read and written with minizip over zlib (only SingleEntryZip.cpp
// includes their headers). This is the zip half of the document container: the container
// itself (plugin/SchematicDocument.*) decides what goes in and what the bytes mean; the
// engine's goal reader opens zipped schematics through the same reader.
//
// Reading takes the first entry whatever its name and never believes the size the zip states:
// it takes what the inflater really gives, in chunks of kZipChunkBytes, up to a limit. Writing
// makes one deflated entry (level 6, dated 1980-01-01, so the same bytes always zip the same).
#pragma once

#include "platform/mfc/CString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrune
{
inline constexpr size_t kZipChunkBytes = 1000000;

enum class UnzipResult
{
    Unpacked,    // the whole first entry went to the sink
    NotAZip,     // the zip could not be opened, or it has no entry
    Damaged,     // the inflater failed
    TooBig,      // the entry unpacks to more than the limit
    BadCheckSum, // the data does not match the entry's check sum
};

// Receives the unpacked data, one chunk at a time, in order.
using UnzipSink = std::function<void(const uint8_t* data, size_t size)>;

// The first entry of the zip file at `path` (a Windows-1252 path) or of the zip in `bytes`,
// handed to `sink`. With any result but Unpacked, what the sink received is incomplete.
UnzipResult UnzipFirstEntry(const CString& path, size_t limit, const UnzipSink& sink);
UnzipResult UnzipFirstEntry(std::vector<uint8_t> bytes, size_t limit, const UnzipSink& sink);

// A zip file at `path` holding `plain` as the one entry `name`; false when it cannot be made.
bool ZipOneEntryToFile(const CString& path, const char* name, const std::vector<uint8_t>& plain);
// The same zip in memory; none when it fails or would be longer than `limit` bytes.
std::optional<std::vector<uint8_t>>
ZipOneEntryInMemory(const char* name, const std::vector<uint8_t>& plain, size_t limit);

// Whether the first two bytes are "PK" (the file: false when it cannot be opened or is
// shorter).
bool FileStartsWithZipMark(const CString& path);
bool BytesStartWithZipMark(const uint8_t* bytes, size_t size);

// The most a zipped schematic may unpack to, process-wide (1 GiB); the tests lower it.
// Set answers the previous limit.
size_t GetMaxUnpackedZipBytes();
size_t SetMaxUnpackedZipBytes(size_t bytes);
} // namespace kestrune
