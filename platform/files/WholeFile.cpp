#include "platform/files/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kestrune
{
namespace
{
struct FileCloser
{
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
} // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw FileAccessError("cannot read '" + path + "': " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file.get()))
        throw FileAccessError("cannot read '" + path + "': " + std::strerror(errno));
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file)
        throw FileAccessError("cannot write '" + path + "': " + std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0)
        throw FileAccessError("cannot write '" + path + "': " + std::strerror(errno));
}
} // namespace kestrune
