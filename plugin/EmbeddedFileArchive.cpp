#include "plugin/EmbeddedFileArchive.h"

#include "platform/dll/MemoryDllMapping.h"
#include "platform/files/ShellFileOperation.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/text/Win1252.h"
#include "plugin/Scramble.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unistd.h>

namespace
{
constexpr int32_t kRecordFixedBytes = 12; // offset, size, name length
constexpr int32_t kTailBytes = 8;         // count, magic
constexpr uint32_t kCopyChunk = 1 << 20;

// Reads exactly `count` bytes at `position` from the start of the file.
bool ReadAt(CFile& file, uint64_t position, void* buffer, uint32_t count)
{
    file.Seek(static_cast<int64_t>(position), CFile::begin);
    return file.Read(buffer, count) == count;
}

bool ReadInt32At(CFile& file, uint64_t position, int32_t& value)
{
    uint8_t b[4];
    if (!ReadAt(file, position, b, 4))
        return false;
    value = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                 uint32_t(b[3]) << 24);
    return true;
}

void WriteInt32(CFile& out, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.Write(b, 4);
}

// The offsets of the format are int32: nothing may start or end beyond that.
int32_t CheckedPosition(const CFile& out)
{
    uint64_t position = out.GetPosition();
    if (position > uint64_t(std::numeric_limits<int32_t>::max()))
        throw CFileException(CFileException::diskFull, out.GetFilePath());
    return static_cast<int32_t>(position);
}

std::string NativePath(const CString& path)
{
    return kestrune::Win1252ToUtf8(path.View());
}

bool ShellCopy(const CString& from, const CString& to)
{
    ShellFileOperation op;
    op.AddPath(ShellFileOperation::kSourceList, from);
    op.AddPath(ShellFileOperation::kDestinationList, to);
    op.m_op.wFunc = ShellFileOperation::kOperationCopy;
    op.m_op.fFlags = ShellFileOperation::kFilesOnly | ShellFileOperation::kNoConfirmation;
    return op.RunCopy() == 0;
}

void RemoveFile(const CString& path)
{
    std::error_code ec;
    std::filesystem::remove(NativePath(path), ec);
}

// Copies `from` to a fresh file beside `destination` and renames it over the destination, so
// a host that maps the old file keeps reading the old bytes, and a failed copy leaves the old
// file whole.
bool CopyBesideAndRename(const CString& from, const CString& destination)
{
    const std::filesystem::path target(NativePath(destination));
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".new-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    ::close(fd);
    const CString beside(kestrune::Utf8ToWin1252(pattern));
    if (!ShellCopy(from, beside) || ::rename(pattern.c_str(), target.c_str()) != 0)
    {
        RemoveFile(beside);
        return false;
    }
    return true;
}
} // namespace

uint32_t ReadUnscrambled(CFile& file, void* buffer, uint32_t count)
{
    uint32_t got = file.Read(buffer, count);
    kestrune::UnscrambleBytes(static_cast<uint8_t*>(buffer), got);
    return got;
}

void WriteScrambled(CFile& file, void* buffer, uint32_t count)
{
    kestrune::ScrambleBytes(static_cast<uint8_t*>(buffer), count);
    file.Write(buffer, count);
}

// ---- reader -----------------------------------------------------------------------------------

EmbeddedFileArchiveReader::EmbeddedFileArchiveReader(const CString& path) : m_path(path)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return;
    Read(file);
}

EmbeddedFileArchiveReader::EmbeddedFileArchiveReader(CFile& file)
{
    Read(file);
}

void EmbeddedFileArchiveReader::Read(CFile& file)
{
    try
    {
        if (!ReadDirectory(file))
        {
            m_entries.clear();
            return;
        }
        for (const EmbeddedFileEntry& entry : m_entries)
            LoadEntry(file, entry);
    }
    catch (const CException&)
    {
        kestrune::ShowMessage("The embedded files of " + Where() + " could not be read.");
        m_entries.clear();
        m_memoryFiles.clear();
        m_dlls.clear();
    }
}

CString EmbeddedFileArchiveReader::Where() const
{
    return m_path.IsEmpty() ? CString("the file") : m_path;
}

bool EmbeddedFileArchiveReader::ReadDirectory(CFile& file)
{
    const uint64_t length = file.GetLength();
    char magic[4];
    if (length < 4 || !ReadAt(file, length - 4, magic, 4) ||
        std::memcmp(magic, kEmbeddedArchiveMagic, 4) != 0)
        return false;
    auto damaged = [&](const char* why)
    {
        CString text("The embedded files of ");
        text += Where();
        text += " are damaged (";
        text += why;
        text += "): none are loaded.";
        kestrune::ShowMessage(text);
        return false;
    };
    int32_t count = 0;
    if (length < uint64_t(kTailBytes) || !ReadInt32At(file, length - 8, count))
        return damaged("no entry count");
    if (count == 0)
        return false;
    if (count < 0 || uint64_t(count) > (length - kTailBytes) / kRecordFixedBytes)
        return damaged("entry count");
    uint64_t d = kTailBytes; // bytes from the end already consumed
    for (int32_t i = 0; i < count; ++i)
    {
        if (length - d < uint64_t(kRecordFixedBytes))
            return damaged("directory");
        int32_t n = 0, size = 0, offset = 0;
        if (!ReadInt32At(file, length - d - 4, n))
            return damaged("directory");
        if (n < 0)
            return damaged("negative name length");
        if (uint64_t(n) > length - d - kRecordFixedBytes)
            return damaged("name length");
        std::string name(static_cast<size_t>(n), '\0');
        if (!ReadAt(file, length - d - 4 - uint64_t(n), name.data(), uint32_t(n)) ||
            !ReadInt32At(file, length - d - uint64_t(n) - 8, size) ||
            !ReadInt32At(file, length - d - uint64_t(n) - 12, offset))
            return damaged("directory");
        d += uint64_t(n) + kRecordFixedBytes;
        if (size < 0 || offset < 0)
            return damaged("entry size or offset");
        size_t zero = name.find('\0');
        if (zero != std::string::npos)
            name.resize(zero);
        m_entries.push_back(EmbeddedFileEntry{CString(std::move(name)), size, offset, nullptr});
    }
    // The entries' bytes lie one after another in front of the directory, as the writer lays
    // them: overlapping entries would let a small file claim its bytes many times over.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const EmbeddedFileEntry& entry : m_entries)
        spans.emplace_back(uint64_t(entry.offset), uint64_t(entry.offset) + uint64_t(entry.size));
    std::sort(spans.begin(), spans.end());
    uint64_t end = 0;
    for (const auto& [first, last] : spans)
    {
        if (first < end)
            return damaged("entries overlap");
        end = last;
    }
    if (end > length - d)
        return damaged("entry outside the file");
    return true;
}

void EmbeddedFileArchiveReader::LoadEntry(CFile& file, const EmbeddedFileEntry& entry)
{
    const CString ending = entry.name.Right(4);
    const bool schematic = ending == ".kts", dll = ending == ".dll";
    if (!schematic && !dll)
        return;
    // The size was checked against the file's length, so this allocation is bounded by it.
    std::vector<uint8_t> bytes(static_cast<size_t>(entry.size));
    file.Seek(entry.offset, CFile::begin);
    if (schematic)
    {
        uint32_t got = ReadUnscrambled(file, bytes.data(), uint32_t(entry.size));
        if (got == 0)
            return;
        bytes.resize(got);
        m_memoryFiles.push_back(std::make_unique<CMemFile>(std::move(bytes)));
        return;
    }
    // Kept as bytes: reading an archive (listing it, loading its schematic) never maps or runs
    // the library; a component's first call does.
    bytes.resize(file.Read(bytes.data(), uint32_t(entry.size)));
    m_dlls[entry.name] = ShareMemoryDll(DeferDllImage(std::move(bytes)));
}

std::vector<std::unique_ptr<CMemFile>> EmbeddedFileArchiveReader::TakeMemoryFiles()
{
    return std::move(m_memoryFiles);
}

EmbeddedDllMap EmbeddedFileArchiveReader::TakeDllMap()
{
    return std::move(m_dlls);
}

// ---- writer -----------------------------------------------------------------------------------

EmbeddedFileArchiveWriter::EmbeddedFileArchiveWriter(const CString& templatePath,
                                                     const CString& tempFolder)
    : m_templatePath(templatePath), m_tempFolder(tempFolder)
{
}

bool EmbeddedFileArchiveWriter::AddFile(const CString& path, const CString& name)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return false;
    uint64_t length = file.GetLength();
    int32_t size = static_cast<int32_t>(
        std::min<uint64_t>(length, uint64_t(std::numeric_limits<int32_t>::max())));
    m_entries.push_back(EmbeddedFileEntry{name.IsEmpty() ? path : name, size, 0, nullptr, path});
    return true;
}

bool EmbeddedFileArchiveWriter::AddMemoryFile(CFile* file, const CString& name)
{
    if (!file)
        return false;
    int32_t size = static_cast<int32_t>(
        std::min<uint64_t>(file->GetLength(), uint64_t(std::numeric_limits<int32_t>::max())));
    m_entries.push_back(EmbeddedFileEntry{name, size, 0, file});
    return true;
}

int EmbeddedFileArchiveWriter::WriteEntries(CFile& out)
{
    try
    {
        // The directory records what was really written, so it always matches the blobs.
        for (EmbeddedFileEntry& entry : m_entries)
        {
            if (entry.source)
            {
                entry.offset = CheckedPosition(out);
                std::vector<uint8_t> bytes(static_cast<size_t>(entry.size));
                uint32_t got = entry.source->Read(bytes.data(), uint32_t(entry.size));
                WriteScrambled(out, bytes.data(), got);
                entry.size = static_cast<int32_t>(got);
            }
            else
            {
                CFile in;
                if (!in.Open(entry.diskPath, CFile::modeRead | CFile::typeBinary))
                    return kEntryMissing;
                entry.offset = CheckedPosition(out);
                std::vector<uint8_t> chunk(std::min<uint32_t>(uint32_t(entry.size), kCopyChunk));
                uint32_t left = uint32_t(entry.size), copied = 0;
                while (left > 0)
                {
                    uint32_t got = in.Read(chunk.data(), std::min<uint32_t>(left, kCopyChunk));
                    if (got == 0)
                        break;
                    out.Write(chunk.data(), got);
                    copied += got;
                    left -= got;
                }
                entry.size = static_cast<int32_t>(copied);
            }
            CheckedPosition(out);
        }
        for (const EmbeddedFileEntry& entry : m_entries)
        {
            WriteInt32(out, entry.offset);
            WriteInt32(out, entry.size);
            out.Write(entry.name.GetString(), uint32_t(entry.name.GetLength()));
            WriteInt32(out, entry.name.GetLength());
        }
        WriteInt32(out, static_cast<int32_t>(m_entries.size()));
        out.Write(kEmbeddedArchiveMagic, 4);
        CheckedPosition(out);
    }
    catch (const CException&)
    {
        return kWriteFailed;
    }
    return kWritten;
}

int EmbeddedFileArchiveWriter::CreateArchiveFile(const CString& destination)
{
    if (m_entries.empty())
        return kNoEntries;
    // A folder would take the copy by the temporary file's own name, and keep it.
    std::error_code folderError;
    if (std::filesystem::is_directory(NativePath(destination), folderError))
        return kCopyFailed;
    // A fresh file of a unique name: exports running at once never share a temporary copy.
    std::string folder = m_tempFolder.IsEmpty() ? std::filesystem::temp_directory_path().string()
                                                : NativePath(m_tempFolder);
    std::string pattern = folder + "/kestrune-export-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return kCopyFailed;
    ::close(fd);
    const CString temp(kestrune::Utf8ToWin1252(pattern));
    if (!ShellCopy(m_templatePath, temp))
    {
        RemoveFile(temp);
        return kCopyFailed;
    }
    int result = kWritten;
    uint64_t end = 0;
    {
        CFile out;
        if (!out.Open(temp, CFile::modeWrite | CFile::typeBinary))
        {
            RemoveFile(temp);
            return kWriteFailed;
        }
        try
        {
            out.Seek(0, CFile::end);
            result = WriteEntries(out);
            end = out.GetPosition();
        }
        catch (const CException&)
        {
            result = kWriteFailed;
        }
        out.Close();
    }
    // Data lost when the file was closed (a full disk) shows as a short file.
    std::error_code ec;
    if (result == kWritten && std::filesystem::file_size(pattern, ec) != end)
        result = kWriteFailed;
    if (result != kWritten)
    {
        RemoveFile(temp);
        return result;
    }
    bool copied = CopyBesideAndRename(temp, destination);
    RemoveFile(temp);
    return copied ? kWritten : kCopyFailed;
}
