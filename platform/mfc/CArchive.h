// CArchive: the framework's binary serialisation, byte for byte, since schematics, presets and
// caches written by the original program must load unchanged.
//
//   integers    little-endian, fixed width (never `long`: it is 32-bit in the files)
//   float       IEEE 754 single, double IEEE 754 double
//   bool        one byte, 0 or 1
//   string      length < 255:        [len:u8] bytes
//               length < 0xFFFE:     [FF] [len:u16] bytes
//               length < 0xFFFFFFFF: [FF] [FFFF] [len:u32] bytes
//               (0xFF 0xFFFE introduces a UTF-16 string; the reader accepts it and
//               converts to Windows-1252, the writer never emits it)
//   count       < 0xFFFF: [u16], else [FFFF] [u32]
//
// Every read that finds fewer bytes than it needs throws CArchiveException(endOfFile), and a
// string or block length larger than what is left in the file throws before anything is
// allocated, so a truncated or corrupt stream can never make a reader allocate or read wildly.
#pragma once

#include "platform/mfc/CFile.h"

#include <cstdint>
#include <vector>

class CArchive
{
  public:
    enum Mode : unsigned
    {
        store = 0,
        load = 1,
    };

    CArchive(CFile* file, unsigned mode) : m_file(file), m_loading(mode & load) {}
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_loading; }
    bool IsStoring() const { return !m_loading; }
    CFile* GetFile() const { return m_file; }
    void Flush() { m_file->Flush(); }
    void Close() { Flush(); }

    // Bytes between the read position and the end of the file.
    uint64_t BytesRemaining() const;

    // Reads up to `count` bytes and answers how many it got (fewer only at the end).
    uint32_t Read(void* buffer, uint32_t count) { return m_file->Read(buffer, count); }
    // Reads exactly `count` bytes or throws CArchiveException(endOfFile).
    void ReadExact(void* buffer, size_t count);
    void Write(const void* buffer, size_t count);

    // Throws endOfFile when fewer than `count` bytes are left: call it before allocating for
    // a length that came from the stream.
    void RequireBytes(uint64_t count) const;

    CArchive& operator<<(bool v) { return Put<uint8_t>(v ? 1 : 0); }
    CArchive& operator<<(int8_t v) { return Put(v); }
    CArchive& operator<<(uint8_t v) { return Put(v); }
    CArchive& operator<<(char v) { return Put(v); }
    CArchive& operator<<(int16_t v) { return Put(v); }
    CArchive& operator<<(uint16_t v) { return Put(v); }
    CArchive& operator<<(int32_t v) { return Put(v); }
    CArchive& operator<<(uint32_t v) { return Put(v); }
    CArchive& operator<<(int64_t v) { return Put(v); }
    CArchive& operator<<(uint64_t v) { return Put(v); }
    CArchive& operator<<(float v) { return Put(v); }
    CArchive& operator<<(double v) { return Put(v); }
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(const char* s) { return *this << CString(s); }

    CArchive& operator>>(bool& v);
    CArchive& operator>>(int8_t& v) { return Get(v); }
    CArchive& operator>>(uint8_t& v) { return Get(v); }
    CArchive& operator>>(char& v) { return Get(v); }
    CArchive& operator>>(int16_t& v) { return Get(v); }
    CArchive& operator>>(uint16_t& v) { return Get(v); }
    CArchive& operator>>(int32_t& v) { return Get(v); }
    CArchive& operator>>(uint32_t& v) { return Get(v); }
    CArchive& operator>>(int64_t& v) { return Get(v); }
    CArchive& operator>>(uint64_t& v) { return Get(v); }
    CArchive& operator>>(float& v) { return Get(v); }
    CArchive& operator>>(double& v) { return Get(v); }
    CArchive& operator>>(CString& s);

    void WriteCount(uint32_t count);
    uint32_t ReadCount();

    // A value read and returned: `int32_t n = ar.ReadValue<int32_t>();`
    template <class T> T ReadValue()
    {
        T v{};
        *this >> v;
        return v;
    }

  private:
    // x86-64 is little-endian, as the files are, so values go out as their bytes.
    template <class T> CArchive& Put(T v)
    {
        Write(&v, sizeof v);
        return *this;
    }
    template <class T> CArchive& Get(T& v)
    {
        ReadExact(&v, sizeof v);
        return *this;
    }

    CFile* m_file;
    bool m_loading;
};
