// CFile (a file on disk) and CMemFile (a growable block of memory) behind one interface, so
// that archives read and write either. File names are Windows-1252 CStrings and are converted
// to UTF-8 only here, at the edge; mapping stored Windows paths to POSIX is the caller's job.
#pragma once

#include "platform/mfc/CObject.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CFile : public CObject
{
  public:
    enum OpenFlags : unsigned
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyWrite = 0x0020,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeBinary = 0x8000,
    };
    enum SeekPosition
    {
        begin = 0,
        current = 1,
        end = 2,
    };

    CFile() = default;
    CFile(const CString& path, unsigned flags); // throws CFileException
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Answers false (and fills `error` when given) instead of throwing.
    virtual bool Open(const CString& path, unsigned flags, CFileException* error = nullptr);
    virtual void Close();
    virtual bool IsOpen() const { return m_fp != nullptr; }

    // Reads up to `count` bytes; answers how many were read (fewer only at the end).
    virtual uint32_t Read(void* buffer, uint32_t count);
    // Writes all bytes or throws CFileException.
    virtual void Write(const void* buffer, uint32_t count);
    virtual uint64_t Seek(int64_t offset, SeekPosition from);
    virtual uint64_t GetPosition() const;
    virtual uint64_t GetLength() const;
    // Cuts or extends the file (with zeros) to `length` bytes; throws CFileException.
    virtual void SetLength(uint64_t length);
    virtual void Flush();
    const CString& GetFilePath() const { return m_path; }
    const char* GetRuntimeClassName() const override { return "CFile"; }

  private:
    FILE* m_fp = nullptr;
    CString m_path;
};

class CMemFile : public CFile
{
  public:
    CMemFile() = default;
    // An empty memory file whose buffer grows by at least `growBytes` at a time (and never by
    // less than it already holds, so large streams are not copied over and over).
    explicit CMemFile(unsigned growBytes) : m_growBytes(growBytes) {}
    // A copy of the bytes, positioned at the start, for reading.
    CMemFile(const void* data, size_t size);
    explicit CMemFile(std::vector<uint8_t> data) : m_data(std::move(data)) {}

    bool Open(const CString&, unsigned, CFileException* = nullptr) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    uint64_t Seek(int64_t offset, SeekPosition from) override;
    uint64_t GetPosition() const override { return m_pos; }
    uint64_t GetLength() const override { return m_data.size(); }
    void SetLength(uint64_t length) override;
    void Flush() override {}
    const char* GetRuntimeClassName() const override { return "CMemFile"; }

    const std::vector<uint8_t>& Data() const { return m_data; }
    std::vector<uint8_t> Detach();

  private:
    void Reserve(size_t needed);

    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
    size_t m_growBytes = 0;
};
