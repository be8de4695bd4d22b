#include "plugin/SchematicDocument.h"

#include "platform/msgbox/MessageSink.h"
#include "platform/text/Win1252.h"
#include "plugin/Scramble.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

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

std::string NativePath(const CString& path)
{
    return kestrune::Win1252ToUtf8(path.View());
}

// Adds the plain bytes as the one deflated entry; false when minizip refuses anything.
bool AddEntry(zipFile zf, const std::vector<uint8_t>& plain)
{
    zip_fileinfo info{};
    info.tmz_date.tm_mday = 1; // a fixed date (1980-01-01): the same stream zips the same
    info.tmz_date.tm_year = 1980;
    int zip64 = plain.size() >= 0xFFFFFFFFu ? 1 : 0;
    if (zipOpenNewFileInZip64(zf, SchematicDocument::kEntryName, &info, nullptr, 0, nullptr, 0,
                              nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK)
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
} // namespace

size_t SchematicDocument::GetMaxUnpackedBytes()
{
    return g_maxUnpackedBytes.load();
}

size_t SchematicDocument::SetMaxUnpackedBytes(size_t bytes)
{
    return g_maxUnpackedBytes.exchange(bytes);
}

SchematicDocument::SchematicDocument(const CString& path, bool load)
    : m_path(path), m_load(load), m_archive(&m_memory, load ? CArchive::load : CArchive::store)
{
    if (!load)
        return;
    unzFile zip = unzOpen64(NativePath(path).c_str());
    UnpackZip(zip, path);
}

SchematicDocument::SchematicDocument(CFile* target, bool load, bool scrambled)
    : m_load(load), m_scrambled(scrambled), m_target(target),
      m_archive(&m_memory, load ? CArchive::load : CArchive::store)
{
    if (!load || !target)
    {
        m_valid = !load;
        return;
    }
    MemoryZipStream stream;
    uint64_t position = target->GetPosition(), length = target->GetLength();
    stream.bytes.resize(size_t(position < length ? length - position : 0));
    stream.bytes.resize(target->Read(stream.bytes.data(), uint32_t(stream.bytes.size())));
    if (scrambled)
        kestrune::UnscrambleBytes(stream.bytes.data(), stream.bytes.size());
    zlib_filefunc64_def functions = MemoryFunctions(&stream);
    unzFile zip = unzOpen2_64(&stream, &functions);
    UnpackZip(zip, "the embedded schematic");
}

SchematicDocument::~SchematicDocument()
{
    Close();
}

void SchematicDocument::UnpackZip(void* handle, const CString& what)
{
    unzFile zip = static_cast<unzFile>(handle);
    m_valid = false;
    if (!zip)
        return; // not a zip: the stream stays empty and reading it ends at once
    auto fail = [&](const char* why)
    {
        kestrune::ShowMessage("The zipped schematic " + what + " " + why + ".");
        m_memory.SetLength(0);
    };
    if (unzGoToFirstFile(zip) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK)
    {
        const size_t limit = GetMaxUnpackedBytes();
        std::vector<uint8_t> chunk(kChunkBytes);
        size_t total = 0;
        bool ok = true;
        for (;;)
        {
            int n = unzReadCurrentFile(zip, chunk.data(), unsigned(kChunkBytes));
            if (n < 0)
            {
                fail("is damaged");
                ok = false;
                break;
            }
            if (n == 0)
                break;
            if (size_t(n) > limit - std::min(total, limit))
            {
                CString why;
                why.Format("unpacks to more than %zu bytes; it is not read", limit);
                fail(why.GetString());
                ok = false;
                break;
            }
            m_memory.Write(chunk.data(), uint32_t(n));
            total += size_t(n);
        }
        int closed = unzCloseCurrentFile(zip);
        if (ok && closed == UNZ_CRCERROR)
            fail("fails its check sum");
        else
            m_valid = ok;
    }
    m_memory.Seek(0, CFile::begin);
    unzClose(zip);
}

bool SchematicDocument::Close()
{
    if (m_closed)
        return m_valid;
    m_closed = true;
    if (m_load)
    {
        m_memory.Detach();
        return m_valid;
    }
    m_archive.Flush();
    std::vector<uint8_t> plain = m_memory.Detach();
    if (m_target)
        StoreToTarget(plain);
    else if (!m_path.IsEmpty())
        m_valid = StoreToPath(plain);
    return m_valid;
}

bool SchematicDocument::StoreToPath(const std::vector<uint8_t>& plain)
{
    zipFile zf = zipOpen64(NativePath(m_path).c_str(), APPEND_STATUS_CREATE);
    bool ok = zf && AddEntry(zf, plain);
    if (zf && zipClose(zf, nullptr) != ZIP_OK)
        ok = false;
    if (!ok)
        kestrune::ShowMessage("The schematic could not be saved to " + m_path + ".");
    return ok;
}

void SchematicDocument::StoreToTarget(const std::vector<uint8_t>& plain)
{
    try
    {
        m_target->SetLength(plain.size());
        m_target->Seek(0, CFile::begin);
        m_target->Write(plain.data(), uint32_t(plain.size()));
        if (plain.empty())
            return;
        // The zip only when it is smaller: the buffer may not grow beyond the plain size.
        MemoryZipStream stream;
        stream.limit = plain.size();
        zlib_filefunc64_def functions = MemoryFunctions(&stream);
        zipFile zf = zipOpen2_64(&stream, APPEND_STATUS_CREATE, nullptr, &functions);
        bool ok = zf && AddEntry(zf, plain);
        if (zf && zipClose(zf, nullptr) != ZIP_OK)
            ok = false;
        if (!ok || stream.bytes.size() >= plain.size())
            return;
        if (m_scrambled)
            kestrune::ScrambleBytes(stream.bytes.data(), stream.bytes.size());
        m_target->SetLength(stream.bytes.size());
        m_target->Seek(0, CFile::begin);
        m_target->Write(stream.bytes.data(), uint32_t(stream.bytes.size()));
    }
    catch (const CException&)
    {
        kestrune::ShowMessage("The schematic could not be stored.");
        m_valid = false;
    }
}

bool SchematicDocument::IsZipFile(const CString& path)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return false;
    char head[2];
    return file.Read(head, 2) == 2 && head[0] == 'P' && head[1] == 'K';
}

bool SchematicDocument::IsZipStream(CFile* file)
{
    if (!file)
        return false;
    file->Seek(0, CFile::begin);
    char head[2];
    bool zip = file->Read(head, 2) == 2 && head[0] == 'P' && head[1] == 'K';
    file->Seek(0, CFile::begin);
    return zip;
}
