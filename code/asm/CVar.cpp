// Code variables: references, listing texts and the stream record in all its layouts.
#include "code/asm/CVar.h"

#include "platform/mfc/CArchive.h"

#include <cstring>
#include <limits>
#include <type_traits>

std::unique_ptr<CVar> CVar::CreateByTag(int tag)
{
    switch (tag)
    {
    case TagFloat:
        return std::make_unique<CVarFloat>();
    case TagFloatArray:
        return std::make_unique<CVarFloatArray>();
    case TagInt:
        return std::make_unique<CVarInt>();
    case TagDouble:
        return std::make_unique<CVarDouble>();
    case TagDoubleArray:
        return std::make_unique<CVarDoubleArray>();
    case TagIntArray:
        return std::make_unique<CVarIntArray>();
    case TagMemRef:
        return std::make_unique<CVarMemRef>();
    case TagMemArrayRef:
        return std::make_unique<CVarMemArrayRef>();
    default:
        return nullptr;
    }
}

void CVar::AddReference(int32_t position, int32_t addend, int32_t section)
{
    m_refs.push_back({position, section, addend});
}

const CVarReference* CVar::GetReference(int i) const
{
    return i >= 0 && i < GetReferenceCount() ? &m_refs[static_cast<size_t>(i)] : nullptr;
}

CString CVar::Dump() const
{
    return DumpValues() + DumpReferences();
}

CString CVar::DumpReferences() const
{
    if (m_refs.empty())
        return CString();
    CString text("  ");
    for (const CVarReference& r : m_refs)
        text.AppendFormat("%d.%d,", r.section, r.position);
    return text + "\r\n";
}

void CVar::Save(CArchive& ar) const
{
    ar << static_cast<uint8_t>(m_tag);
    SaveFields(ar);
}

void CVar::Load(CArchive& ar, int version)
{
    LoadFields(ar, version);
}

void CVar::SaveReferences(CArchive& ar) const
{
    ar << static_cast<int16_t>(m_refs.size());
    for (const CVarReference& r : m_refs)
        ar << r.position << static_cast<uint8_t>(r.section) << r.addend;
}

void CVar::LoadReferences(CArchive& ar, int version)
{
    m_refs.clear();
    int16_t count = ar.ReadValue<int16_t>();
    if (count < 0)
        throw CArchiveException(CArchiveException::badIndex);
    ar.RequireBytes(uint64_t(count) * 4);
    for (int i = 0; i < count; ++i)
    {
        CVarReference r{};
        if (version >= 39)
            r.position = ar.ReadValue<int32_t>();
        else
            r.position = ar.ReadValue<uint16_t>();
        r.section = ar.ReadValue<uint8_t>();
        if (version >= 140)
            r.addend = ar.ReadValue<int32_t>();
        else
            r.addend = ar.ReadValue<uint8_t>() * 4; // old records kept addend / 4 in a byte
        m_refs.push_back(r);
    }
}

namespace
{
template <class T> const char* LaneFormat()
{
    return std::is_same_v<T, int32_t> ? "={%d,%d,%d,%d}\r\n" : "={%f,%f,%f,%f}\r\n";
}

// printf arguments: int stays int, float and double go as double.
template <class T> auto Arg(T v)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return v;
    else
        return static_cast<double>(v);
}

template <class T> void FormatLanes(CString& text, const std::array<T, 4>& v)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    text.AppendFormat(LaneFormat<T>(), Arg(v[0]), Arg(v[1]), Arg(v[2]), Arg(v[3]));
#pragma GCC diagnostic pop
}

template <class T> void ReadLanes(CArchive& ar, std::array<T, 4>& lanes, bool fourValues)
{
    if (fourValues)
    {
        for (T& v : lanes)
            ar >> v;
    }
    else
    {
        T v;
        ar >> v;
        lanes.fill(v);
    }
}
} // namespace

void CVar::Bind(CInst*, uint8_t* data, int)
{
    m_pData = data ? data + m_offset : nullptr;
}

void CVar::Unbind(uint8_t*, int)
{
    m_pData = nullptr;
}

template <class T, int TagV>
void CVarScalar<T, TagV>::Bind(CInst* component, uint8_t* data, int lane)
{
    CVar::Bind(component, data, lane);
    if (m_pData && lane >= 0 && lane < 4)
        std::memcpy(m_pData + sizeof(T) * static_cast<size_t>(lane),
                    &m_lanes[static_cast<size_t>(lane)], sizeof(T));
}

template <class T, int TagV> CString CVarScalar<T, TagV>::DumpValues() const
{
    CString text = m_name;
    FormatLanes(text, m_lanes);
    return text;
}

template <class T, int TagV> void CVarScalar<T, TagV>::SaveFields(CArchive& ar) const
{
    ar << m_name;
    for (T v : m_lanes)
        ar << v;
    ar << m_offset;
    SaveReferences(ar);
}

template <class T, int TagV> void CVarScalar<T, TagV>::LoadFields(CArchive& ar, int version)
{
    ar >> m_name;
    ReadLanes(ar, m_lanes, version >= 142);
    ar >> m_offset;
    LoadReferences(ar, version);
}

template <class T, int TagV>
CVarArray<T, TagV>::CVarArray(CString name, int32_t count)
    : CVar(TagV, std::move(name)),
      randLow(std::is_same_v<T, int32_t> ? std::numeric_limits<T>::min() : T(0)),
      randHigh(std::is_same_v<T, int32_t> ? std::numeric_limits<T>::max() : T(1)), m_count(count)
{
}

template <class T, int TagV> CString CVarArray<T, TagV>::DumpValues() const
{
    CString text;
    text.Format("%s[%d]", m_name.GetString(), m_count);
    switch (initKind)
    {
    case 0:
        text += "=Zero\r\n";
        break;
    case 1:
        FormatLanes(text, fill);
        break;
    case 2:
        if constexpr (std::is_same_v<T, int32_t>)
            text.AppendFormat("=rand(%d,%d)\r\n", randLow, randHigh);
        else
            text.AppendFormat("=rand(%f,%f)\r\n", double(randLow), double(randHigh));
        break;
    default:
        break;
    }
    return text;
}

template <class T, int TagV> void CVarArray<T, TagV>::SaveFields(CArchive& ar) const
{
    ar << m_name << m_count << m_offset;
    SaveReferences(ar);
    ar << static_cast<uint8_t>(initKind);
    if (initKind == 1)
        for (T v : fill)
            ar << v;
    else if (initKind == 2)
        ar << randLow << randHigh;
    else if (initKind == 3)
        ar << inputIndex;
}

template <class T, int TagV> void CVarArray<T, TagV>::LoadFields(CArchive& ar, int version)
{
    constexpr bool isFloat = TagV == TagFloatArray;
    ar >> m_name >> m_count >> m_offset;
    LoadReferences(ar, version);
    if (isFloat && version < 38)
        return;
    initKind = ar.ReadValue<uint8_t>();
    if (initKind == 1)
        ReadLanes(ar, fill, version >= 142);
    else if (initKind == 2)
        ar >> randLow >> randHigh;
    else if (initKind == 3 && !(isFloat && version < 138))
        ar >> inputIndex;
}

template <int TagV, int DataSize> CString CVarMemoryRef<TagV, DataSize>::DumpValues() const
{
    return m_name + "\r\n";
}

template <int TagV, int DataSize> void CVarMemoryRef<TagV, DataSize>::SaveFields(CArchive& ar) const
{
    ar << m_name << m_offset;
    SaveReferences(ar);
    ar << inputIndex;
}

template <int TagV, int DataSize>
void CVarMemoryRef<TagV, DataSize>::LoadFields(CArchive& ar, int version)
{
    ar >> m_name >> m_offset;
    LoadReferences(ar, version);
    ar >> inputIndex;
}

template class CVarScalar<float, CVar::TagFloat>;
template class CVarScalar<int32_t, CVar::TagInt>;
template class CVarScalar<double, CVar::TagDouble>;
template class CVarArray<float, CVar::TagFloatArray>;
template class CVarArray<int32_t, CVar::TagIntArray>;
template class CVarArray<double, CVar::TagDoubleArray>;
template class CVarMemoryRef<CVar::TagMemRef, 48>;
template class CVarMemoryRef<CVar::TagMemArrayRef, 64>;
