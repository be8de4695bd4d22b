#include "platform/registry/CRegistryAccess.h"

#include "platform/msgbox/Log.h"

#include <cstring>

using kestrune::RegistryStore;
using kestrune::RegistryValue;

namespace
{
std::string LittleEndian(uint64_t bits, size_t size)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(bits >> (8 * i));
    return out;
}

uint64_t FromLittleEndian(const std::string& bytes)
{
    uint64_t bits = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        bits = bits << 8 | static_cast<unsigned char>(bytes[i]);
    return bits;
}
} // namespace

CRegistryAccess::~CRegistryAccess()
{
    m_keyPath.Empty();
    m_root = HKEY_CURRENT_USER;
    m_lazy = true;
}

bool CRegistryAccess::SetRootKey(HKEY root)
{
    switch (root)
    {
    case HKEY_CLASSES_ROOT:
    case HKEY_CURRENT_USER:
    case HKEY_LOCAL_MACHINE:
    case HKEY_USERS:
        m_root = root;
        return true;
    default:
        return false;
    }
}

bool CRegistryAccess::OpenKey(const CString& path, bool create, bool /*readOnlyAccess*/)
{
    if (path.IsEmpty())
    {
        m_keyPath.Empty();
        return true;
    }
    RegistryStore store(m_root);
    m_lastResult = create ? store.CreateKey(path.View(), !m_lazy) : store.CheckKey(path.View());
    if (m_lastResult != kestrune::kRegOk)
        return false;
    m_keyPath = path;
    return true;
}

bool CRegistryAccess::Query(const CString& name, RegistryValue& value)
{
    m_lastResult = RegistryStore(m_root).QueryValue(m_keyPath.View(), name.View(), value);
    return m_lastResult == kestrune::kRegOk;
}

bool CRegistryAccess::Write(const CString& name, uint32_t type, std::string data)
{
    RegistryValue value{type, std::move(data)};
    m_lastResult = RegistryStore(m_root).SetValue(m_keyPath.View(), name.View(), value, !m_lazy);
    return m_lastResult == kestrune::kRegOk;
}

uint32_t CRegistryAccess::GetValueType(const CString& name)
{
    RegistryValue value;
    return Query(name, value) ? value.type : REG_NONE;
}

bool CRegistryAccess::ReadBinary(const CString& name, void* buffer, size_t size)
{
    RegistryValue value;
    if (!Query(name, value) || value.data.size() != size)
        return false;
    std::memcpy(buffer, value.data.data(), size);
    return true;
}

int32_t CRegistryAccess::ReadInt(const CString& name, int32_t defaultValue)
{
    RegistryValue value;
    if (!Query(name, value) || value.data.size() != 4)
        return defaultValue;
    return static_cast<int32_t>(static_cast<uint32_t>(FromLittleEndian(value.data)));
}

int32_t CRegistryAccess::ReadBool(const CString& name, int32_t defaultValue)
{
    return ReadInt(name, defaultValue);
}

double CRegistryAccess::ReadDouble(const CString& name, double defaultValue)
{
    RegistryValue value;
    if (!Query(name, value) || value.data.size() != 8)
        return defaultValue;
    uint64_t bits = FromLittleEndian(value.data);
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

CString CRegistryAccess::ReadString(const CString& name, const CString& defaultValue)
{
    RegistryValue value;
    if (!Query(name, value) || (value.type != REG_SZ && value.type != REG_EXPAND_SZ) ||
        value.data.size() > static_cast<size_t>(kMaxStringLength))
        return defaultValue;
    return CString(std::string_view(value.data.c_str())); // up to the terminator
}

bool CRegistryAccess::WriteInt(const CString& name, int32_t value)
{
    return Write(name, REG_BINARY, LittleEndian(static_cast<uint32_t>(value), 4));
}

bool CRegistryAccess::WriteDouble(const CString& name, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Write(name, REG_BINARY, LittleEndian(bits, 8));
}

bool CRegistryAccess::WriteString(const CString& name, const CString& value)
{
    if (value.GetLength() >= kMaxStringLength)
    {
        CString text;
        text.Format("The setting \"%s\" was not stored: its text has %d characters, at most %d "
                    "can be kept.",
                    name.GetString(), value.GetLength(), kMaxStringLength - 1);
        kestrune::LogWarning(text);
        return false;
    }
    std::string data = value.Str();
    data += '\0';
    return Write(name, REG_SZ, std::move(data));
}

bool CRegistryAccess::WriteBinary(const CString& name, const void* data, size_t size)
{
    return Write(name, REG_BINARY, std::string(static_cast<const char*>(data), size));
}
