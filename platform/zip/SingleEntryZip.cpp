#include "platform/zip/SingleEntryZip.h"

#include "platform/mfc/CFile.h"
#include "platform/text/Win1252.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>

namespace kestrune
{
namespace
{
std::atomic<size_t> g_maxUnpackedBytes{size_t(1) << 30};

// A zip in memory for minizip's I/O callbacks: reading a buffer, or writing one that may not
// grow beyond `limit` bytes (a write past it fails, and so does the zip).
struct MemoryZipStream
{
    std::vector<uint8_t> bytes;
    size_t position = 0;
    size_t limit = std::numeric_limits<size_t>::max();
};

voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* s = static_cast<MemoryZipStream*>(stream);
    size_t left = s->position < s->bytes.size() ? s->bytes.size() - s->position : 0;
    size_t n = std::min<size_t>(size, left);
    if (n)
        std::memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    return uLong(n);
}

uLong ZCALLBACK WriteStream(voidpf, voidpf stream, const void* buffer, uLong size)
{
    auto* s = static_cast<MemoryZipStream*>(stream);
    if (s->position > s->limit || size > s->limit - s->position)
        return 0;
    if (s->position + size > s->bytes.size())
        s->bytes.resize(s->position + size);
    if (size)
        std::memcpy(s->bytes.data() + s->position, buffer, size);
    s->position += size;
    return size;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream)
{
    return static_cast<MemoryZipStream*>(stream)->position;
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<MemoryZipStream*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->position
                                                       : s->bytes.size();
    if (offset > std::numeric_limits<uint64_t>::max() - base || base + offset > s->bytes.size())
        return -1;
    s->position = size_t(base + offset);
    return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK ErrorStream(voidpf, voidpf)
{
    return 0;
}

zlib_filefunc64_def MemoryFunctions(MemoryZipStream* stream)
{
    zlib_filefunc64_def f{};
    f.zopen64_file = OpenStream;
    f.zread_file = ReadStream;
    f.zwrite_file = WriteStream;
    f.ztell64_file = TellStream;
    f.zseek64_file = SeekStream;
    f.zclose_file = CloseStream;
    f.zerror_file = ErrorStream;
    f.opaque = stream;
    return f;
}

UnzipResult Unpack(unzFile zip, size_t limit, const UnzipSink& sink)
{
    if (!zip)
        return UnzipResult::NotAZip;
    UnzipResult result = UnzipResult::NotAZip;
    if (unzGoToFirstFile(zip) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK)
    {
        std::vector<uint8_t> chunk(kZipChunkBytes);
        size_t total = 0;
        result = UnzipResult::Unpacked;
        for (;;)
        {
            int n = unzReadCurrentFile(zip, chunk.data(), unsigned(kZipChunkBytes));
            if (n < 0)
            {
                result = UnzipResult::Damaged;
                break;
            }
            if (n == 0)
                break;
            if (size_t(n) > limit - std::min(total, limit))
            {
                result = UnzipResult::TooBig;
                break;
            }
            sink(chunk.data(), size_t(n));
            total += size_t(n);
        }
        int closed = unzCloseCurrentFile(zip);
        if (result == UnzipResult::Unpacked && closed == UNZ_CRCERROR)
            result = UnzipResult::BadCheckSum;
    }
    unzClose(zip);
    return result;
}

// Adds the plain bytes as the one deflated entry; false when minizip refuses anything.
bool AddEntry(zipFile zf, const char* name, const std::vector<uint8_t>& plain)
{
    zip_fileinfo info{};
    info.tmz_date.tm_mday = 1; // a fixed date (1980-01-01): the same stream zips the same
    info.tmz_date.tm_year = 1980;
    int zip64 = plain.size() >= 0xFFFFFFFFu ? 1 : 0;
    if (zipOpenNewFileInZip64(zf, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < plain.size();)
    {
        unsigned n = unsigned(std::min<size_t>(plain.size() - done, 1u << 30));
        ok = zipWriteInFileInZip(zf, plain.data() + done, n) == ZIP_OK;
        done += n;
    }
    return zipCloseFileInZip(zf) == ZIP_OK && ok;
}

// Adds the entry and closes the zip; false when either fails (or there is no zip).
bool FinishZip(zipFile zf, const char* name, const std::vector<uint8_t>& plain)
{
    bool ok = zf && AddEntry(zf, name, plain);
    if (zf && zipClose(zf, nullptr) != ZIP_OK)
        ok = false;
    return ok;
}

std::string NativePath(const CString& path)
{
    return Win1252ToUtf8(path.View());
}
} // namespace

UnzipResult UnzipFirstEntry(const CString& path, size_t limit, const UnzipSink& sink)
{
    return Unpack(unzOpen64(NativePath(path).c_str()), limit, sink);
}

UnzipResult UnzipFirstEntry(std::vector<uint8_t> bytes, size_t limit, const UnzipSink& sink)
{
    MemoryZipStream stream;
    stream.bytes = std::move(bytes);
    zlib_filefunc64_def functions = MemoryFunctions(&stream);
    return Unpack(unzOpen2_64(&stream, &functions), limit, sink);
}

bool ZipOneEntryToFile(const CString& path, const char* name, const std::vector<uint8_t>& plain)
{
    return FinishZip(zipOpen64(NativePath(path).c_str(), APPEND_STATUS_CREATE), name, plain);
}

std::optional<std::vector<uint8_t>>
ZipOneEntryInMemory(const char* name, const std::vector<uint8_t>& plain, size_t limit)
{
    MemoryZipStream stream;
    stream.limit = limit;
    zlib_filefunc64_def functions = MemoryFunctions(&stream);
    if (!FinishZip(zipOpen2_64(&stream, APPEND_STATUS_CREATE, nullptr, &functions), name, plain))
        return std::nullopt;
    return std::move(stream.bytes);
}

bool FileStartsWithZipMark(const CString& path)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return false;
    uint8_t head[2];
    return BytesStartWithZipMark(head, file.Read(head, 2));
}

bool BytesStartWithZipMark(const uint8_t* bytes, size_t size)
{
    return size >= 2 && bytes[0] == 'P' && bytes[1] == 'K';
}

size_t GetMaxUnpackedZipBytes()
{
    return g_maxUnpackedBytes.load();
}

size_t SetMaxUnpackedZipBytes(size_t bytes)
{
    return g_maxUnpackedBytes.exchange(bytes);
}
} // namespace kestrune
