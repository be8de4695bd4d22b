// The input layout of the fuzz targets that read a schematic-stream record: the stream's format
// version (little-endian int16) and then the record's bytes. scripts/fuzz writes its seeds this
// way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct VersionedRecord
{
    int16_t version;
    std::vector<uint8_t> bytes;
};

inline VersionedRecord SplitVersionedRecord(const std::uint8_t* data, size_t size)
{
    if (size < 2)
        return {0, {}};
    return {static_cast<int16_t>(data[0] | (data[1] << 8)),
            std::vector<uint8_t>(data + 2, data + size)};
}
