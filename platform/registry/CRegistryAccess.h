// CRegistryAccess: the small typed accessor of the registry, used by the settings and by the
// scripts' registry class. It names a root key and a current key path; every value operation
// opens that key afresh in the store (platform/registry/RegistryStore.h) and closes it again, so
// an accessor holds nothing open between calls.
//
// Encodings: integers and booleans are 4-byte REG_BINARY values (little-endian int32), doubles
// 8-byte REG_BINARY values, strings REG_SZ with their terminating zero. Reads take the value
// only when its size fits exactly; otherwise, or when the key or value is missing, they answer
// the default.
//
// The lazy flag (on by default) means writes are not flushed: the store still replaces its file
// atomically, but only with the flag off are the data and the folder fsync'ed ("flushed").
#pragma once

#include "platform/mfc/CString.h"
#include "platform/registry/RegistryStore.h"

#include <cstddef>
#include <cstdint>

class CRegistryAccess
{
  public:
    // Strings of this many characters or more are not written.
    static constexpr int kMaxStringLength = 255;

    CRegistryAccess() = default;
    ~CRegistryAccess();
    CRegistryAccess(const CRegistryAccess&) = delete;
    CRegistryAccess& operator=(const CRegistryAccess&) = delete;

    // Accepts HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS only.
    bool SetRootKey(HKEY root);

    // An empty path clears the current path and succeeds. Otherwise creates the key (with the
    // keys above it) when `create` is set, else checks that it exists; on success the path
    // becomes the current path (and is flushed unless lazy). `readOnlyAccess` asks for query
    // access only, which every store grants when it can read its file.
    bool OpenKey(const CString& path, bool create = false, bool readOnlyAccess = false);
    // The scripts' name for OpenKey.
    bool SetKey(const CString& path, bool create, bool readOnlyAccess)
    {
        return OpenKey(path, create, readOnlyAccess);
    }

    // The value's registry type; 0 when the key or value is missing.
    uint32_t GetValueType(const CString& name);

    int32_t ReadInt(const CString& name, int32_t defaultValue);
    // The stored 4-byte int as it is (callers decide which values mean true).
    int32_t ReadBool(const CString& name, int32_t defaultValue);
    double ReadDouble(const CString& name, double defaultValue);
    // REG_SZ or REG_EXPAND_SZ values of at most 255 bytes (terminator included), not expanded.
    CString ReadString(const CString& name, const CString& defaultValue);
    // Exactly `size` bytes of the value, whatever its type; false (buffer untouched) otherwise.
    bool ReadBinary(const CString& name, void* buffer, size_t size);

    // Each answers whether the value was written; none creates the key.
    bool WriteInt(const CString& name, int32_t value);
    bool WriteDouble(const CString& name, double value);
    // Only strings shorter than kMaxStringLength characters; a longer one is not written, and
    // the refusal is logged (kestrune::LogWarning) so that it is not lost without a trace.
    bool WriteString(const CString& name, const CString& value);
    bool WriteBinary(const CString& name, const void* data, size_t size);

    HKEY GetRootKey() const { return m_root; }
    const CString& GetKeyPath() const { return m_keyPath; }
    bool IsLazy() const { return m_lazy; }
    void SetLazy(bool lazy) { m_lazy = lazy; }
    // The result code of the last store operation (kestrune::RegistryResult, 0 on success).
    int32_t GetLastResult() const { return m_lastResult; }

  private:
    bool Query(const CString& name, kestrune::RegistryValue& value);
    bool Write(const CString& name, uint32_t type, std::string data);

    int32_t m_lastResult = 0;
    HKEY m_root = HKEY_CURRENT_USER;
    CString m_keyPath;
    bool m_lazy = true;
};
